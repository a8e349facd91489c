#!/usr/bin/env bash
# bench/desktop_catalogue_tools.sh [Google Benchmark arguments…]
# A keystroke in the bulk edit value over the whole catalogue and opening the duplicates panel,
# in the desktop model on a generated library of 20,000 books, beside the bare store calls.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_catalogue_tools
exec build/bin/vv_bench_desktop_catalogue_tools "$@"
