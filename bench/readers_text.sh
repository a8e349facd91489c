#!/usr/bin/env bash
# bench/readers_text.sh [build folder]
# Times our MARC 21 reader against yaz-marcdump (Debian package yaz) on the same 50 MB files: the
# fixtures' UTF-8 records concatenated, and their MARC-8 records (leader position 9 blank)
# concatenated, which yaz converts to UTF-8 as we do. Three runs each; prints the min and the
# median in seconds and the ratios of the minimums.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench="$build/bin/vv_bench_readers_text"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 2; }
command -v yaz-marcdump >/dev/null || { echo "yaz-marcdump is missing (apt-get install yaz)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
def records(path):
    d = open(path, 'rb').read(); end = 0
    while len(d) - end >= 24:
        n = int(d[end:end + 5])
        if n < 24 or n > len(d) - end: break
        end += n
    return d[:end]
base = 'shared-readers/tests/fixtures/marc/'
for name, r in (('utf8.mrc', records(base + 'microlif.mrc') + records(base + 'specials.mrc')),
                ('marc8.mrc', records(base + 'marc8.mrc'))):
    with open(sys.argv[1] + '/' + name, 'wb') as f:
        written = 0
        while written < 50 << 20:
            f.write(r); written += len(r)
PY

runs() {  # min and median wall time in seconds of three runs of a command
  python3 - "$@" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(3):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    times.append(time.perf_counter() - t)
print(f"{min(times):.3f} {statistics.median(times):.3f}")
PY
}

ours() {  # min and median of three readings of a file into a sheet
  VV_BENCH_MARC_FILE="$1" "$bench" --benchmark_filter=MARC21 --benchmark_repetitions=3 \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, statistics, sys
runs = [b["real_time"] / 1000 for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print("%.3f %.3f" % (min(runs), statistics.median(runs)))'
}

ratio() { python3 -c "print(f'{$1/$2:.2f}')"; }

for kind in utf8 marc8; do
  file="$work/$kind.mrc"
  if [ "$kind" = utf8 ]; then conv=(); else conv=(-f MARC-8 -t UTF-8); fi
  read -r our_min our_med < <(ours "$file")
  read -r parse_min parse_med < <(runs yaz-marcdump "${conv[@]}" -n "$file")
  read -r lines_min lines_med < <(runs yaz-marcdump "${conv[@]}" "$file")
  echo "$kind file: $(stat -c %s "$file") bytes (min / median of three, seconds)"
  echo "  ours (read into a sheet):              $our_min / $our_med"
  echo "  yaz-marcdump ${conv[*]} -n (parse only): $parse_min / $parse_med   ratio ours/yaz $(ratio "$our_min" "$parse_min")"
  echo "  yaz-marcdump ${conv[*]} (line format):   $lines_min / $lines_med   ratio ours/yaz $(ratio "$our_min" "$lines_min")"
done
