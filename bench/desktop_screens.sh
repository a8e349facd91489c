#!/usr/bin/env bash
# bench/desktop_screens.sh [Google Benchmark arguments…]
# A click on the sidebar's On Loan, Fines and Reminders, and a class set of 30 lent from the Class
# Sets screen, each to the main window drawn on Qt's offscreen platform, on a generated library
# (VV_BENCH_LOANS for 1,000,000), beside plain SQL on a second connection giving the rows shown or
# written. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_screens
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_screens "$@"
