#!/usr/bin/env bash
# bench/lending.sh [Google Benchmark arguments…]
# Lends and returns one copy on a generated library with 150,000 returned loans (VV_BENCH_LOANS=1000000
# for a million), journaled and with the undo journal suspended, beside the floor of two
# bare transactions (one INSERT, one UPDATE) on the same file, timed between the store's runs.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j8 --target vv_bench_lending
exec build/bin/vv_bench_lending "$@"
