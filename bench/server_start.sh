#!/usr/bin/env bash
# bench/server_start.sh [Google Benchmark arguments…]
# The standalone server's start with its backup due, until its first answer, beside the same
# start with nothing due, on a generated library (VV_BENCH_LOANS loans, 150,000 by default).
# --benchmark_repetitions=3 for min and median. VV_BENCH_SERVER=program runs another server build.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_server_start VevuvezWeb
exec build/bin/vv_bench_server_start "$@"
