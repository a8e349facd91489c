#!/usr/bin/env bash
# bench/desktop_students_screen.sh [Google Benchmark arguments…]
# A keystroke in the student search and opening the student with the longest loan history, in the
# desktop model on a generated library of 1,500 students and 150,000 loans, beside the bare store
# reads. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_students_screen
exec build/bin/vv_bench_desktop_students_screen "$@"
