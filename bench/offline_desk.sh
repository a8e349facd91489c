#!/usr/bin/env bash
# bench/offline_desk.sh [Google Benchmark arguments…]
# The offline desk's snapshot and a 500-action sync (500 lends, then their 500 returns) against the
# real standalone server on a generated library (VV_BENCH_LOANS loans, 150,000 by default), each
# beside the same store work on a store of its own, without HTTP or JSON.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_offline_desk VevuvezWeb
exec build/bin/vv_bench_offline_desk "$@"
