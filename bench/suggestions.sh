#!/usr/bin/env bash
# bench/suggestions.sh [Google Benchmark arguments…]
# Book suggestions for every pupil of a generated library (1,500 pupils, 150,000 loans) in one
# summary run, beside its floor and beside the same pupils asked about one call at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_suggestions
exec build/bin/vv_bench_suggestions "$@"
