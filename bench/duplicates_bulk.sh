#!/usr/bin/env bash
# bench/duplicates_bulk.sh [Google Benchmark arguments…]
# GET /duplicates for books and for students and a bulk change preview over every book against the real
# standalone server on a generated library (VV_BENCH_LOANS loans, 150,000 by default), beside the
# store work the books' page needs without HTTP or page, and plain SQL for the students' page and the
# preview. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_duplicates_bulk VevuvezWeb
exec build/bin/vv_bench_duplicates_bulk "$@"
