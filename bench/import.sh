#!/usr/bin/env bash
# bench/import.sh [Google Benchmark arguments…]
# Previewing and applying an import of 20,000 books from an xlsx workbook made by LibreOffice
# (soffice on PATH) into a generated library of 20,000 books, each beside a floor of bare statements
# doing the same work on the same file; min and median of three.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_import
exec build/bin/vv_bench_import "$@"
