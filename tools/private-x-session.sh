# Sourced by the checks that show windows on a private X server: a work folder `work`, and the
# processes listed in `pids` are ended and the folder removed on exit; `wait_for` polls a command;
# `start_x_server SCREEN` starts Xvfb with that screen (e.g. 800x600x24) and exports DISPLAY.

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries=$1; shift
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "gave up waiting for: $*"
  return 1
}

start_x_server() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1" 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  wait_for 100 test -s "$work/display" || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
}
