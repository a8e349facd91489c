#!/usr/bin/env bash
# bench/desktop_import.sh [Google Benchmark arguments…]
# The desktop import page, drawn, checking a 1,500-pupil roster CSV and a 5,000-book xlsx
# (LibreOffice, soffice on PATH) against a generated library of 20,000 books, beside plain SQL and
# one C++ pass deciding the same rows. --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_import
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec build/bin/vv_bench_desktop_import "$@"
