#!/usr/bin/env bash
# bench/stocktake.sh [Google Benchmark arguments…]
# One stocktake scan against 10,000 recorded scans on a generated library of 20,000 books
# (bench/LibraryGenerator), for the whole library and for a section, beside a bare look-up and
# INSERT transaction on the same file; and the result the desk re-reads after each count.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j8 --target vv_bench_stocktake
exec build/bin/vv_bench_stocktake "$@"
