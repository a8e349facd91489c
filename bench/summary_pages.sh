#!/usr/bin/env bash
# bench/summary_pages.sh [Google Benchmark arguments…]
# GET /reports/summaries for the whole school (last 12 months) against the real standalone server
# on a generated library (VV_BENCH_LOANS loans, 150,000 by default) moved to today's clock, beside
# the list's pupils and counts in plain SQL and C++ on a connection of its own.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_summary_pages VevuvezWeb
exec build/bin/vv_bench_summary_pages "$@"
