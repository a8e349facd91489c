#!/usr/bin/env bash
# bench/books_list.sh [Google Benchmark arguments…]
# GET /books with a reading level and an age against the real standalone server on a generated
# library (VV_BENCH_LOANS loans, 150,000 by default), beside the store reads the page needs
# without HTTP or page. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_books_list VevuvezWeb
exec build/bin/vv_bench_books_list "$@"
