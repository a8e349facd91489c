#!/usr/bin/env bash
# bench/reading_scale.sh [Google Benchmark arguments…]
# The reading programme's store reads (book of the week, suggestions for one pupil, the home feed,
# the leaderboards) on a generated library, each beside its floor; VV_BENCH_LOANS=1000000 for ten
# years of loans.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_reading_scale
exec build/bin/vv_bench_reading_scale "$@"
