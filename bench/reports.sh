#!/usr/bin/env bash
# bench/reports.sh [Google Benchmark arguments…]
# Every built-in report kind on a generated library of 20,000 books and 150,000 loans
# (bench/LibraryGenerator), beside its own statements stepped bare; min and median of three.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_reports
exec build/bin/vv_bench_reports "$@"
