#!/usr/bin/env bash
# bench/desktop_server.sh [Google Benchmark arguments…]
# The desktop putting the real standalone server's library in use, and one round of the
# library-change watch after another computer's write, on a generated library of 20,000 books,
# 1,500 students and 150,000 loans, to the main window drawn, each beside plain SQL on the
# server's file giving the rows its lists show.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_server
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_server "$@"
