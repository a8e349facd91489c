#!/usr/bin/env bash
# bench/desktop_books_screen.sh [Google Benchmark arguments…]
# A keystroke in the Books search (with and without a level filter) and opening a book with 25
# copies, in the desktop model on a generated library of 20,000 books and 150,000 loans, beside
# the bare store reads. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_books_screen
exec build/bin/vv_bench_desktop_books_screen "$@"
