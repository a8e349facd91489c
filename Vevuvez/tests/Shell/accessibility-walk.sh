#!/usr/bin/env bash
# accessibility-walk.sh PEER: shows the desktop program's windows (PEER steps through every section,
# the desk's modes, the record forms, every settings pane and the student window) on a private X
# server, in a private D-Bus session with its own accessibility bus, and reads each state's tree
# with a real screen-reader client (pyatspi, with the system's Python). Needs xvfb, at-spi2-core and
# python3-pyatspi.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
  peer=$1
  for tool in dbus-run-session Xvfb dbus-send; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/bootstrap.sh installs it)"; exit 1; }
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "missing at-spi2-core"; exit 1; }
  /usr/bin/python3 -c 'import pyatspi' || { echo "missing python3-pyatspi"; exit 1; }
  exec timeout 280 dbus-run-session -- "$0" --inside "$peer"
fi

peer=$2
# shellcheck source=../../../tools/private-x-session.sh
source "$here/../../../tools/private-x-session.sh"
start_x_server 1280x900x24

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
wait_for 100 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress

mkdir -p "$work/home" "$work/data"
: >"$work/commands"
HOME="$work/home" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR="$work" VEVUVEZ_TEST_HOST=1 \
  "$peer" "$work/data" "$work/commands" >"$work/peer.out" 2>"$work/peer.err" &
pids+=($!)

/usr/bin/python3 "$here/walk_accessibility_tree.py" "$work/peer.out" "$work/commands" ||
  { echo "--- peer's errors"; tail -n 30 "$work/peer.err"; exit 1; }
