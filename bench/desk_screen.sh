#!/usr/bin/env bash
# bench/desk_screen.sh [Google Benchmark arguments…]
# The desktop desk screen in an offscreen window on a generated library of 20,000 books, 1,500
# students and 150,000 loans (VV_BENCH_LOANS for 1,000,000): one type-ahead keystroke (search and
# redraw) in each field and mode, and one fast-scan lend and one return typed into the field, each
# to the drawn desk, beside plain SQL on a second connection giving the rows shown or written.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desk_screen
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desk_screen "$@"
