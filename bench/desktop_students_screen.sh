#!/usr/bin/env bash
# bench/desktop_students_screen.sh [Google Benchmark arguments…]
# One keystroke in the Students search and opening the pupil with the longest history with the
# reading journey, change history and suggestions panel on, each from the input to the screen drawn
# on Qt's offscreen platform, beside plain SQL on a second connection giving the rows shown.
# VV_BENCH_LOANS for 1,000,000. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_students_screen
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_students_screen "$@"
