#!/usr/bin/env bash
# bench/desktop_guide_tick.sh [Google Benchmark arguments…]
# The guide runner's tick with every known target registered, beside its floor.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_guide_tick
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_guide_tick "$@"
