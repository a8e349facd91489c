#!/usr/bin/env bash
# bench/library.sh [Google Benchmark arguments…]
# Generates a library of 20,000 books, 1,500 students and 150,000 loans (bench/LibraryGenerator)
# in a temporary SQLCipher file and times finding and listing on it, each beside its floor.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j8 --target vv_bench_library
exec build/bin/vv_bench_library "$@"
