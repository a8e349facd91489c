#!/usr/bin/env bash
# bench/readers_workbook.sh [rows]   (default 100,000)
# Makes an xlsx of that many rows with xlsxwriter (not kept), times our reader on it with
# Google Benchmark, times openpyxl's read-only mode reading every value of the same file,
# and prints the ratio. Needs python3-xlsxwriter and python3-openpyxl, and a build (./run.sh build).
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-100000}
py=/usr/bin/python3
bench=build/bin/vv_bench_readers_workbook
[ -x "$bench" ] || { echo "build first: ./run.sh build" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
book="$tmp/books.xlsx"

"$py" - "$book" "$rows" <<'PY'
import sys, datetime, xlsxwriter
path, rows = sys.argv[1], int(sys.argv[2])
wb = xlsxwriter.Workbook(path)
ws = wb.add_worksheet("Books")
date = wb.add_format({"num_format": "yyyy-mm-dd"})
price = wb.add_format({"num_format": "0.00"})
ws.write_row(0, 0, ["Title", "Author", "ISBN", "Year", "Price", "Added", "Copies", "On loan"])
start = datetime.date(2020, 1, 1)
for r in range(1, rows + 1):
    ws.write_string(r, 0, f"Book number {r}")
    ws.write_string(r, 1, f"Author {r % 997}")
    ws.write_string(r, 2, f"978{r:010d}")
    ws.write_number(r, 3, 1950 + r % 70)
    ws.write_number(r, 4, (r % 5000) / 100 + 0.99, price)
    ws.write_datetime(r, 5, start + datetime.timedelta(days=r % 1500), date)
    ws.write_number(r, 6, r % 7)
    ws.write_boolean(r, 7, r % 3 == 0)
wb.close()
PY
ls -l "$book"

ours=$(VV_BENCH_XLSX="$book" "$bench" --benchmark_format=json --benchmark_repetitions=3 \
       --benchmark_report_aggregates_only=true | "$py" -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
print(next(b["real_time"] for b in runs if b["name"].endswith("_median")) / 1000)')

theirs=$("$py" - "$book" <<'PY'
import sys, time, openpyxl
best = None
for _ in range(3):
    t = time.perf_counter()
    wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
    cells = sum(len(row) for ws in wb.worksheets for row in ws.iter_rows(values_only=True))
    wb.close()
    elapsed = time.perf_counter() - t
    best = elapsed if best is None else min(best, elapsed)
print(best)
PY
)
"$py" -c "
ours, theirs = $ours, $theirs
print(f'$rows rows: ours {ours:.3f} s (median of 3), openpyxl read-only {theirs:.3f} s (best of 3): {theirs / ours:.1f} times faster')"
