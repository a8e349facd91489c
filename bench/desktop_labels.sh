#!/usr/bin/env bash
# bench/desktop_labels.sh [Google Benchmark arguments…]
# The labels screen on a generated library of 20,000 books and 1,500 students with photos: loading
# every label and every card through the label worker until the screen is drawn (Qt's offscreen
# platform), and printing them, each beside its floor in plain SQL (VV_BENCH_LOANS old loans).
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_labels
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_labels "$@"
