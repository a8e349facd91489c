#!/usr/bin/env bash
# accessibility-bus.sh PEER: shows PEER's window on a private X server, in a private D-Bus session
# with its own accessibility bus, and reads the window's tree with a real screen-reader client
# (pyatspi, with the system's Python), which also presses a drawn button. Needs xvfb, at-spi2-core
# and python3-pyatspi.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
  peer=$1
  # shellcheck source=../../../tools/private-x-session.sh
  source "$here/../../../tools/private-x-session.sh" --tools-only
  require_accessibility_tools || exit 1
  exec timeout 120 dbus-run-session -- "$0" --inside "$peer"
fi

peer=$2
# shellcheck source=../../../tools/private-x-session.sh
source "$here/../../../tools/private-x-session.sh"
start_x_server 800x600x24

start_accessibility_bus

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR="$work" "$peer" >"$work/peer.out" 2>"$work/peer.err" &
pids+=($!)
wait_for 200 grep -q ready "$work/peer.out" || { cat "$work/peer.err"; exit 1; }

/usr/bin/python3 "$here/read_accessibility_tree.py" "$work/peer.out"
