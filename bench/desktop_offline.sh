#!/usr/bin/env bash
# bench/desktop_offline.sh [Google Benchmark arguments…]
# The desktop's offline copy over the real standalone server on a generated library (VV_BENCH_LOANS
# loans, 150,000 by default): taking the copy, and sending 500 queued lends and then their 500
# returns, each through a store of its own as the desktop's workers make them, beside the same
# offline-desk work on a store over the file.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_offline VevuvezWeb
exec build/bin/vv_bench_desktop_offline "$@"
