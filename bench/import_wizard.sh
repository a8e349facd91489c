#!/usr/bin/env bash
# bench/import_wizard.sh [Google Benchmark arguments…]
# The web import wizard's upload and preview of an xlsx workbook of 20,000 new books made by
# LibreOffice, against the real standalone server on the generated library, with how long a desk
# page waited on the store lock meanwhile; beside the same read and preview without HTTP.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_import_wizard VevuvezWeb
exec build/bin/vv_bench_import_wizard "$@"
