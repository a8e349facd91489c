#!/usr/bin/env bash
# bench/desktop_reading_panels.sh [Google Benchmark arguments…]
# Opening the "Why These Suggestions?" panel for a pupil and one Books reload with the level
# filter, in the desktop model on a generated library of 1,500 students and 150,000 loans, beside
# the bare store reads. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_reading_panels
exec build/bin/vv_bench_desktop_reading_panels "$@"
