#!/usr/bin/env bash
# bench/desktop_stocktake.sh [Google Benchmark arguments…]
# One scan in the drawn Stocktake screen (the code and Return, to the count, message and lists
# drawn) early and late in a whole-library stocktake of a generated library of 20,000 books, beside
# plain SQL giving what the screen shows. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_stocktake
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_stocktake "$@"
