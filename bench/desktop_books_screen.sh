#!/usr/bin/env bash
# bench/desktop_books_screen.sh [Google Benchmark arguments…]
# A keystroke in the Books search from the key to the drawn window (on Qt's offscreen platform), on
# the library file, with a reading level chosen, and over the real standalone server, beside plain
# SQL giving the rows shown. VV_BENCH_LOANS for 1,000,000. --benchmark_repetitions=3 for min and
# median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_books_screen VevuvezWeb
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_books_screen "$@"
