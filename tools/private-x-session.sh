# Sourced by the checks that show windows on a private X server: a work folder `work`, and the
# processes listed in `pids` are ended and the folder removed on exit; `wait_for` polls a command;
# `start_x_server SCREEN` starts Xvfb with that screen (e.g. 800x600x24) and exports DISPLAY;
# `start_accessibility_bus` starts the session's accessibility bus and waits until it answers.
# `require_accessibility_tools` (before the session) says what is missing for the screen-reader checks.

require_accessibility_tools() {
  for tool in dbus-run-session Xvfb dbus-send; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/bootstrap.sh installs it)"; return 1; }
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "missing at-spi2-core"; return 1; }
  /usr/bin/python3 -c 'import pyatspi' || { echo "missing python3-pyatspi"; return 1; }
}

# Only the checks themselves start the session; sourcing for the tool check alone makes no folder.
[ "${1:-}" = --tools-only ] && return 0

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

start_accessibility_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/launcher.log" 2>&1 &
  pids+=($!)
  wait_for 100 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}
