#!/usr/bin/env bash
# bench/desktop_reading_summaries.sh [Google Benchmark arguments…]
# One keystroke in the reading summaries' "Year or form" listing all 1,500 pupils of the generated
# library with their counts, read off the interface thread, until the list is drawn (Qt's offscreen
# platform), beside plain SQL on a second connection giving what the list shows (VV_BENCH_LOANS old
# loans).
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_reading_summaries
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_reading_summaries "$@"
