#!/usr/bin/env bash
# bench/year_end.sh [Google Benchmark arguments…]
# The year-end rollover's plan, preview and confirmation steps against the real standalone server on
# a generated school of 1,500 students, each beside the same store work without HTTP or page.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_year_end VevuvezWeb
exec build/bin/vv_bench_year_end "$@"
