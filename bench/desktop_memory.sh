#!/usr/bin/env bash
# bench/desktop_memory.sh [--screen-reader] [Google Benchmark arguments…]
# The desktop's resident memory connected to the real standalone server of a generated library
# (150,000 loans; VV_BENCH_LOANS for another number) with the Desk, Books, Students and On Loan
# opened, beside the same process before connecting plus the bytes of the rows those screens show.
# visitsMemory: On Loan (or Books) and the Desk visited 200 times in the program's main window, the
# memory after 20 and after 200.
# Run as a school runs the program: on the X11 platform of a private X server (Xvfb) under a
# window manager (openbox), in a private D-Bus session; --screen-reader turns on the accessibility
# bus and Qt's bridge to it, as a running screen reader does. --benchmark_repetitions=3 for min
# and median. Needs xvfb, openbox and dbus (at-spi2-core for --screen-reader).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
  cd "$here/.."
  [ -f build/build.ninja ] || ./run.sh build
  cmake --build build -j4 --target vv_bench_desktop_memory
  # shellcheck source=../tools/private-x-session.sh
  source tools/private-x-session.sh --tools-only
  for tool in dbus-run-session Xvfb openbox; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/bootstrap.sh installs it)"; exit 1; }
  done
  exec dbus-run-session -- "$here/desktop_memory.sh" --inside "$PWD/build/bin/vv_bench_desktop_memory" "$@"
fi

bench=$2
shift 2
screenReader=0
if [ "${1:-}" = --screen-reader ]; then
  screenReader=1
  shift
fi
# shellcheck source=../tools/private-x-session.sh
source "$here/../tools/private-x-session.sh"
start_x_server 1280x900x24
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
if [ $screenReader = 1 ]; then
  start_accessibility_bus
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
fi
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$bench" "$@"
