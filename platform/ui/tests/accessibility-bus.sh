#!/usr/bin/env bash
# accessibility-bus.sh PEER: shows PEER's window on a private X server, in a private D-Bus session
# with its own accessibility bus, and reads the window's tree with a real screen-reader client
# (pyatspi, with the system's Python), which also presses a drawn button. Needs xvfb, at-spi2-core
# and python3-pyatspi.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
  peer=$1
  for tool in dbus-run-session Xvfb dbus-send; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/bootstrap.sh installs it)"; exit 1; }
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "missing at-spi2-core"; exit 1; }
  /usr/bin/python3 -c 'import pyatspi' || { echo "missing python3-pyatspi"; exit 1; }
  exec timeout 120 dbus-run-session -- "$0" --inside "$peer"
fi

peer=$2
# shellcheck source=../../../tools/private-x-session.sh
source "$here/../../../tools/private-x-session.sh"
start_x_server 800x600x24

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
wait_for 100 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR="$work" "$peer" >"$work/peer.out" 2>"$work/peer.err" &
pids+=($!)
wait_for 200 grep -q ready "$work/peer.out" || { cat "$work/peer.err"; exit 1; }

/usr/bin/python3 "$here/read_accessibility_tree.py" "$work/peer.out"
