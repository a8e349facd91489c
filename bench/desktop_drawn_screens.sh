#!/usr/bin/env bash
# bench/desktop_drawn_screens.sh [Google Benchmark arguments…]
# A keystroke in the Books search and opening the pupil with the longest history, each from the
# input to the screen drawn in a window on Qt's offscreen platform, with the text measurements kept
# and with them shaped afresh, beside plain SQL giving the rows shown. VV_BENCH_LOANS for 1,000,000.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_drawn_screens
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_drawn_screens "$@"
