#!/usr/bin/env bash
# bench/circulation_lists.sh [Google Benchmark arguments…]
# GET /loans, /fines and /reminders against the real standalone server on a generated library
# (VV_BENCH_LOANS loans, 150,000 by default, with 2,000 owed fines and 5,000 reminders logged), each
# beside the same store read without HTTP or page.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_circulation_lists VevuvezWeb
exec build/bin/vv_bench_circulation_lists "$@"
