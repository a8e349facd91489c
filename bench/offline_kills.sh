#!/usr/bin/env bash
# bench/offline_kills.sh [Google Benchmark arguments…]
# The desktop's offline queue sent to the real standalone server, which is SIGKILLed during most
# sendings and started again; the queue is sent again as after a lost answer, every other round
# from a clock VV_BENCH_AHEAD (7200) seconds fast, each round sent whole once more after a restart,
# and the loans are compared with the queue at the end. VV_BENCH_ROUNDS (40) rounds of
# VV_BENCH_PAIRS (150) lends and their returns; VV_BENCH_SERVER for another server program.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_offline_kills VevuvezWeb
exec build/bin/vv_bench_offline_kills "$@"
