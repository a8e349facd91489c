#!/usr/bin/env bash
# bench/desks.sh [Google Benchmark arguments…]
# Five desks against the real standalone server over the JSON API on loopback: four lending and
# returning, one loading the full listing, for VV_BENCH_SECONDS (20) seconds on a generated
# library (VV_BENCH_LOANS loans, 150,000 by default), beside one desk alone; with the server's
# resident memory before, at its peak and after. --benchmark_repetitions=3 for min and median.
# VV_BENCH_SERVER=program runs another server build (VV_BENCH_PLAIN_SCHEMA=1 without the speed indexes).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_desks VevuvezWeb
exec build/bin/vv_bench_desks "$@"
