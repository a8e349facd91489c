#!/usr/bin/env bash
# bench/desktop_model.sh [Google Benchmark arguments…]
# The desktop model's Books, Students and circulation reloads, opening a student and saving a book,
# on a generated library of 20,000 books, 1,500 students and 150,000 loans, each beside the same
# store calls made bare.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j6 --target vv_bench_desktop_model
exec build/bin/vv_bench_desktop_model "$@"
