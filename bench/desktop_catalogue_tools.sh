#!/usr/bin/env bash
# bench/desktop_catalogue_tools.sh [Google Benchmark arguments…]
# A keystroke in the bulk edit value over the whole catalogue and opening the duplicates panel,
# each until the window is drawn (Qt's offscreen platform), on a generated library of 20,000
# books (VV_BENCH_LOANS old loans), beside plain SQL and C++ giving the same preview and groups.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_catalogue_tools
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_catalogue_tools "$@"
