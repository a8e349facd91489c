#!/usr/bin/env bash
# bench/desktop_start.sh [Google Benchmark arguments…]
# The desktop's cold start to the main window drawn and the student window opened to its Home tab
# drawn with its feed, on a generated library (VV_BENCH_LOANS loans, 150,000 by default), each
# beside its true floor in plain SQL. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_start
exec build/bin/vv_bench_desktop_start "$@"
