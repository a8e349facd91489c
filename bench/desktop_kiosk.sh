#!/usr/bin/env bash
# bench/desktop_kiosk.sh [Google Benchmark arguments…]
# The student window's search keystroke (48 listings and the book of the week) and a tap on its
# Home tab with a pupil identified, each to the window drawn on Qt's offscreen platform, on a
# generated library (VV_BENCH_LOANS for 1,000,000), beside plain SQL and C++ over rows read once
# giving the same rows (bench/ReadingFloors.hpp). --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_kiosk
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_kiosk "$@"
