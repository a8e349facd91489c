#!/usr/bin/env bash
# bench/pupils_pages.sh [Google Benchmark arguments…]
# The pupils' pages against the real standalone server on a generated library (VV_BENCH_LOANS
# loans, 150,000 by default), each beside the same store work without HTTP or page.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_pupils_pages VevuvezWeb
exec build/bin/vv_bench_pupils_pages "$@"
