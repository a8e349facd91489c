#!/usr/bin/env bash
# bench/stocktake_road.sh [Google Benchmark arguments…]
# A stocktake scan's round trip (POST, 303, GET of the page) early in a whole-library stocktake
# against the real standalone server on the generated library, beside the same scan and result on
# a store of its own without HTTP or page. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_stocktake_road VevuvezWeb
exec build/bin/vv_bench_stocktake_road "$@"
