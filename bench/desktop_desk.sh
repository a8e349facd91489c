#!/usr/bin/env bash
# bench/desktop_desk.sh [Google Benchmark arguments…]
# The desktop model's desk road (student scan, book scan that lends, scan that returns, with the
# reloads) on a generated library of 20,000 books, 1,500 students and 150,000 loans, locally and
# over the real standalone server on a loopback port, each beside the bare store calls of one road.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j "$(nproc)" --target vv_bench_desktop_desk
exec build/bin/vv_bench_desktop_desk "$@"
