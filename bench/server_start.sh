#!/usr/bin/env bash
# bench/server_start.sh [Google Benchmark arguments…]
# The standalone server's start, after a normal restart and with its backup due, until its first
# answer and until a signed-in desk's first lend, beside the least a program can do for the same
# answers (vv_start_floor_server, bench/web/start_floor_server.cpp), on a generated library
# (VV_BENCH_LOANS loans, 150,000 by default). --benchmark_repetitions=3 for min and median.
# VV_BENCH_SERVER=program runs another server build (the floor is taken from beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_server_start VevuvezWeb vv_start_floor_server
exec build/bin/vv_bench_server_start "$@"
