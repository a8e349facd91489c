#!/usr/bin/env bash
# bench/desktop_reading_panels.sh [Google Benchmark arguments…]
# A click on "Why These Suggestions?" on a pupil's record and a reading level chosen in the Books
# filter, each until the window is drawn (Qt's offscreen platform), on a generated library of
# 1,500 students and 150,000 loans (VV_BENCH_LOANS for another number), beside their true floors
# (plain C++ over rows read once; plain SQL on a second connection).
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_reading_panels
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_reading_panels "$@"
