#!/usr/bin/env bash
# bench/settings_setter.sh [Google Benchmark arguments…]
# One desktop settings setter (the save, the read-back, the student window's refresh, the backup
# list) on a generated library of 20,000 books, 1,500 students and 150,000 loans, locally and over
# the real standalone server on a loopback port, each beside its floor in plain SQL on a copy of
# the file (the setting's upsert and read-back, the backup folder listed; over the server one
# loopback request as well).
# --benchmark_repetitions=3 for min and median.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j4 --target vv_bench_settings_setter
exec build/bin/vv_bench_settings_setter "$@"
