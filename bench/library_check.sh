#!/usr/bin/env bash
# bench/library_check.sh [Google Benchmark arguments…]
# The check a library gets when it is opened (PRAGMA quick_check) on a generated library with
# 1,000,000 returned loans (VV_BENCH_LOANS for another number), beside the floor of every page of
# every b-tree read once through the same cipher; three repetitions, min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j8 --target vv_bench_library_check
exec build/bin/vv_bench_library_check "$@"
