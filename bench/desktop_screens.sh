#!/usr/bin/env bash
# bench/desktop_screens.sh [Google Benchmark arguments…]
# The desktop's On Loan, Fines and Reminders screens opened, and a class set of 30 lent, on a generated
# library of 20,000 books, 1,500 students and 150,000 loans, each beside its floor on the same
# library. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_screens
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_screens "$@"
