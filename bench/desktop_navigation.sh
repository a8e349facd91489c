#!/usr/bin/env bash
# bench/desktop_navigation.sh [Google Benchmark arguments…]
# Desk → Books → Students → Desk in the desktop model on a generated library of 20,000 books,
# 1,500 students and 150,000 loans, beside the store reads those screens show made bare.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_navigation
exec build/bin/vv_bench_desktop_navigation "$@"
