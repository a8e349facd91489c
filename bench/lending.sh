#!/usr/bin/env bash
# bench/lending.sh [Google Benchmark arguments…]
# Lends and returns one copy on a generated library with 150,000 returned loans
# (bench/LibraryGenerator), journaled and with the undo journal suspended, beside the floor of one
# bare INSERT + UPDATE transaction on the same file.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j8 --target vv_bench_lending
exec build/bin/vv_bench_lending "$@"
