#!/usr/bin/env bash
# bench/report_pages.sh [Google Benchmark arguments…]
# GET /reports/view (Loan History, all time) and the custom report editor on a loans report against
# the real standalone server on a generated library (VV_BENCH_LOANS loans, 150,000 by default), each
# beside its true floor in plain SQL on a connection of its own (the count and the page of 300 rows).
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_report_pages VevuvezWeb
exec build/bin/vv_bench_report_pages "$@"
