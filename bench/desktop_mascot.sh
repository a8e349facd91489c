#!/usr/bin/env bash
# bench/desktop_mascot.sh [Google Benchmark arguments…]
# One frame of the mascot (rig, draw list and paint) for the celebrating pose with its confetti,
# three mascots in one window, beside the same window painting a fixed draw list.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_mascot
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_mascot "$@"
