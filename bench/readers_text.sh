#!/usr/bin/env bash
# bench/readers_text.sh [build folder]
# Times our MARC 21 reader against yaz-marcdump (Debian package yaz) on the same 50 MB file: the
# fixtures' records concatenated. Best of five runs each; prints seconds and the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench="$build/bin/vv_bench_readers_text"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 2; }
command -v yaz-marcdump >/dev/null || { echo "yaz-marcdump is missing (apt-get install yaz)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/records.mrc"
python3 - "$file" <<'PY'
import sys
def records(path):
    d = open(path, 'rb').read(); end = 0
    while len(d) - end >= 24:
        n = int(d[end:end + 5])
        if n < 24 or n > len(d) - end: break
        end += n
    return d[:end]
base = 'shared-readers/tests/fixtures/marc/'
r = records(base + 'microlif.mrc') + records(base + 'specials.mrc')
with open(sys.argv[1], 'wb') as f:
    written = 0
    while written < 50 << 20:
        f.write(r); written += len(r)
PY

best() {  # best wall time in seconds of five runs of a command
  python3 - "$@" <<'PY'
import subprocess, sys, time
times = []
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    times.append(time.perf_counter() - t)
print(f"{min(times):.3f}")
PY
}

yaz_parse=$(best yaz-marcdump -n "$file")
yaz_lines=$(best yaz-marcdump "$file")
ours=$(VV_BENCH_MARC_FILE="$file" "$bench" --benchmark_filter=MARC21 --benchmark_repetitions=5 \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print("%.3f" % (min(b["real_time"] for b in runs) / 1000))')

size=$(stat -c %s "$file")
echo "file: $size bytes"
echo "ours (read into a sheet):            ${ours} s"
echo "yaz-marcdump -n (parse only):        ${yaz_parse} s   ratio ours/yaz $(python3 -c "print(f'{$ours/$yaz_parse:.2f}')")"
echo "yaz-marcdump (line format, /dev/null): ${yaz_lines} s   ratio ours/yaz $(python3 -c "print(f'{$ours/$yaz_lines:.2f}')")"
