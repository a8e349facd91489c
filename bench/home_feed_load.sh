#!/usr/bin/env bash
# bench/home_feed_load.sh [Google Benchmark arguments…]
# A pupil's home page on the real standalone server (VV_BENCH_LOANS loans, 150,000 by default),
# one pupil after another and eight at the same moment, beside the feed's statements in plain SQL.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_home_feed_load VevuvezWeb
exec build/bin/vv_bench_home_feed_load "$@"
