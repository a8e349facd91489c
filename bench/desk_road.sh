#!/usr/bin/env bash
# bench/desk_road.sh [Google Benchmark arguments…]
# The web desk's road of one loan (POST /desk/checkout, its 303, the GET of the desk URL) against the
# real standalone server on a generated library (VV_BENCH_LOANS loans, 150,000 by default), beside
# the same loan and loan list through the JSON API. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_desk_road VevuvezWeb
exec build/bin/vv_bench_desk_road "$@"
