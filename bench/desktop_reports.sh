#!/usr/bin/env bash
# bench/desktop_reports.sh [Google Benchmark arguments…]
# A keystroke on the Reports screen, drawn in a window on Qt's offscreen platform, on a generated
# library of 150,000 old loans (VV_BENCH_LOANS for another number): typing into "From" for the
# kinds that read the period, and into the custom report builder's name: the time the keystroke
# holds the user-interface thread and the time until the window is drawn with its report, beside
# plain SQL on a second connection giving the rows the screen shows; and Loan History over all
# time opened and left, with the memory it keeps.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_reports
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_reports "$@"
