#!/usr/bin/env bash
# bench/desktop_navigation.sh [Google Benchmark arguments…]
# A click on the sidebar's Books, Students and Desk, each to the main window drawn on Qt's
# offscreen platform, on a generated library of 20,000 books, 1,500 students and 150,000 loans
# (VV_BENCH_LOANS for 1,000,000), beside plain SQL on a second connection giving the rows each
# screen shows. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_navigation
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_navigation "$@"
