#!/usr/bin/env bash
# accessibility-walk.sh PEER: shows the desktop program's windows (PEER steps through every section,
# the desk's modes, the record forms, every settings pane and the student window) on a private X
# server, in a private D-Bus session with its own accessibility bus, and reads each state's tree
# with a real screen-reader client (pyatspi, with the system's Python), pressing keys with xdotool.
# Needs xvfb, at-spi2-core, python3-pyatspi and xdotool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
  peer=$1
  # shellcheck source=../../../tools/private-x-session.sh
  source "$here/../../../tools/private-x-session.sh" --tools-only
  require_accessibility_tools || exit 1
  command -v xdotool >/dev/null || { echo "missing xdotool (tools/bootstrap.sh installs it)"; exit 1; }
  exec timeout 280 dbus-run-session -- "$0" --inside "$peer"
fi

peer=$2
# shellcheck source=../../../tools/private-x-session.sh
source "$here/../../../tools/private-x-session.sh"
start_x_server 1280x900x24

start_accessibility_bus

mkdir -p "$work/home" "$work/data"
: >"$work/commands"
HOME="$work/home" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR="$work" VEVUVEZ_TEST_HOST=1 \
  "$peer" "$work/data" "$work/commands" >"$work/peer.out" 2>"$work/peer.err" &
pids+=($!)

/usr/bin/python3 "$here/walk_accessibility_tree.py" "$work/peer.out" "$work/commands" ||
  { echo "--- peer's errors"; tail -n 30 "$work/peer.err"; exit 1; }
