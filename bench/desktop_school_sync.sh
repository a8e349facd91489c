#!/usr/bin/env bash
# bench/desktop_school_sync.sh [Google Benchmark arguments…]
# A first sync of 1,500 pupils from a OneRoster service through the desktop's school-system
# model (the real client over a fake service in the program, the plan, its application) into a
# fresh copy of the generated library, beside the pages parsed and the same pupils written in
# plain SQL.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_school_sync
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_school_sync "$@"
