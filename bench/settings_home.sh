#!/usr/bin/env bash
# bench/settings_home.sh [Google Benchmark arguments…]
# GET /settings/home and a save of its automatic lists against the real standalone server on a
# generated library (VV_BENCH_LOANS loans, 150,000 by default), each beside plain SQL and C++ on a
# copy of the file giving what the page shows. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_settings_home VevuvezWeb
exec build/bin/vv_bench_settings_home "$@"
