#!/usr/bin/env bash
# bench/school_hour.sh [Google Benchmark arguments…]
# A school hour at the kiosks and the desk against the real standalone server on a generated
# library (VV_BENCH_LOANS loans, 150,000 by default), the hour compressed into VV_BENCH_SECONDS (60).
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_school_hour VevuvezWeb
exec build/bin/vv_bench_school_hour "$@"
