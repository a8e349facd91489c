#!/usr/bin/env bash
# kiosk-lock.sh PEER SCREENSHOTS: the student window locked as a kiosk on a private X server
# under a real window manager (openbox). A window shown 0.3 s after the lock is asked for is
# locked; the system's switching keys, minimising, moving, sizing and closing from outside leave
# it full screen, above the rest and focused; the staff button gives back its place and closes it.
# A window shown well after the second of looking (3 s, so a busy machine's slow timers keep a
# wide margin) is not locked. Needs xvfb, openbox, xdotool, x11-utils
# and imagemagick (tools/bootstrap.sh installs them).
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  for tool in Xvfb openbox xdotool xprop xwininfo import; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/bootstrap.sh installs it)"; exit 1; }
  done
  exec timeout 120 "$0" --inside "$@"
fi
peer=$2
shots=$3
# shellcheck source=../../../tools/private-x-session.sh
source "$(cd "$(dirname "$0")" && pwd)/../../../tools/private-x-session.sh"

fail() {
  echo "FAIL: $*"
  for f in "$work"/peer*.out "$work"/peer*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}

start_x_server 1024x768x24 || fail "no X server"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 100 xprop -root _NET_SUPPORTING_WM_CHECK || fail "no window manager"
wait_for 300 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

export HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb VEVUVEZ_TEST_HOST=1

student_id() { xdotool search --name '^Student Library$' 2>/dev/null | head -n1 || true; }

# Why the window is not locked in place, or nothing: it must be viewable, cover the screen, be
# full screen and above the rest according to the window manager, and be the active window.
not_in_place() {
  local id info state
  id=$(student_id)
  [ -n "$id" ] || { echo "the student window is gone"; return; }
  info=$(xwininfo -id "$id" 2>&1 || true)
  grep -q "Map State: IsViewable" <<<"$info" || { echo "not viewable"; return; }
  grep -q "Absolute upper-left X:  0$" <<<"$info" && grep -q "Absolute upper-left Y:  0$" <<<"$info" ||
    { echo "moved: $info"; return; }
  grep -q "Width: 1024$" <<<"$info" && grep -q "Height: 768$" <<<"$info" || { echo "not the screen's size: $info"; return; }
  state=$(xprop -id "$id" _NET_WM_STATE 2>&1 || true)
  grep -q _NET_WM_STATE_FULLSCREEN <<<"$state" || { echo "not full screen: $state"; return; }
  grep -q _NET_WM_STATE_ABOVE <<<"$state" || { echo "not above: $state"; return; }
  [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$id" ] || echo "another window is active"
}
in_place() { [ -z "$(not_in_place)" ]; }

# The window manager and the program answer in their own time: up to 30 s on a busy machine.
check_in_place() {
  wait_for 300 in_place || fail "$1: $(not_in_place)"
}

# ---- shown 0.3 s after the lock is asked for: locked --------------------------------------------
"$peer" 0.3 "$work/commands" >"$work/peer1.out" 2>"$work/peer1.err" &
peer1=$!
pids+=($peer1)
wait_for 300 grep -q "^before" "$work/peer1.out" || fail "the student window was not shown"
wait_for 300 grep -q "^locked" "$work/peer1.out" || fail "not locked once shown"
check_in_place "once locked"

for key in alt+F4 alt+Tab alt+Escape alt+space ctrl+Escape Super_L Super_R Menu; do
  xdotool key "$key" || true
  sleep 0.3
  check_in_place "after $key"
done
xdotool key Escape  # whatever a menu opened by a key that got through would show
xdotool windowminimize "$(student_id)" || true
sleep 0.5
check_in_place "after windowminimize"
xdotool windowmove "$(student_id)" 120 90 || true
sleep 0.5
check_in_place "after windowmove"
xdotool windowsize "$(student_id)" 300 200 || true
sleep 0.5
check_in_place "after windowsize"
xdotool windowclose "$(student_id)" 2>/dev/null || true
sleep 0.5
check_in_place "after windowclose"
kill -0 "$peer1" 2>/dev/null || fail "the program ended"

mkdir -p "$shots"
import -window root "$shots/StudentWindow-xvfb-locked.png"

# The window manager's frame, as the staff window has it.
staff=$(xdotool search --name '^Staff Desk$' 2>/dev/null | head -n1 || true)
read -r left _ top _ < <(xprop -id "$staff" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,) || true
echo exit >"$work/commands"
wait_for 300 grep -q "^closed" "$work/peer1.out" || fail "the staff button did not close the window"
# The place it had before the lock, wherever the window manager had put it by then; one locked
# before the window manager framed it may come back framed, shifted by the frame's left and top.
closed=$(sed -n 's/^closed //p' "$work/peer1.out")
framed=$(sed -n 's/^before //p' "$work/peer1.out" |
  while read -r x y width height; do echo "$((x + ${left:-0})) $((y + ${top:-0})) $width $height"; done)
grep -qx "before $closed" "$work/peer1.out" || grep -qx "$closed" <<<"$framed" ||
  fail "the old place and size were not given back: $(sed -n 's/^before //p' "$work/peer1.out" | paste -sd/) then $closed"
wait "$peer1" || fail "the program failed"
rm -f "$work/commands"

# ---- shown 3 s after: left unlocked ----------------------------------------------------------------
"$peer" 3 "$work/commands" >"$work/peer2.out" 2>"$work/peer2.err" &
peer2=$!
pids+=($peer2)
wait_for 300 grep -q "^before" "$work/peer2.out" || fail "the late window was not shown"
sleep 1
grep -q "^locked" "$work/peer2.out" && fail "a window shown after more than a second was locked"
id=$(student_id)
[ -n "$id" ] || fail "the late window is not shown"
state=$(xprop -id "$id" _NET_WM_STATE || true)
grep -q _NET_WM_STATE_FULLSCREEN <<<"$state" && fail "the late window is full screen"
kill "$peer2"
echo "kiosk lock: all checks passed"
