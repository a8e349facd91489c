#!/usr/bin/env bash
# bench/desktop_memory.sh [Google Benchmark arguments…]
# The desktop's resident memory connected to the real standalone server of a generated library
# (150,000 loans; VV_BENCH_LOANS for another number) with the Desk, Books, Students and On Loan
# opened, beside the same process before connecting plus the bytes of the rows those screens show.
# visitsMemory: On Loan and the Desk visited 200 times, the memory after 20 and after 200.
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_desktop_memory
QT_QPA_PLATFORM=offscreen exec build/bin/vv_bench_desktop_memory "$@"
