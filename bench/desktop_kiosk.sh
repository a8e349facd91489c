#!/usr/bin/env bash
# bench/desktop_kiosk.sh [Google Benchmark arguments…]
# The student window's search keystroke (48 listings and the book of the week) and a pupil's
# home-feed reload on a generated library of 20,000 books and 150,000 loans, each beside the same
# store calls made bare.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_kiosk
exec build/bin/vv_bench_desktop_kiosk "$@"
