#!/usr/bin/env bash
# bench/labels.sh [Google Benchmark arguments…]
# GET /labels/print of every book (20,000 labels) and of every pupil's card (1,500, with photos)
# against the real standalone server on a generated library, each beside the same store reads and
# renderer call without HTTP. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_labels VevuvezWeb
exec build/bin/vv_bench_labels "$@"
