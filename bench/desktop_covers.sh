#!/usr/bin/env bash
# bench/desktop_covers.sh [Google Benchmark arguments…]
# The desktop's cover cache on a generated library of 20,000 books, a quarter with covers:
# asking for every row's cover from an empty cache, and one whole fetch pass, each beside its
# floor (the pass's: every cover stepped in one plain SQL statement and written). VV_BENCH_LOANS
# old loans. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_covers
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_covers "$@"
