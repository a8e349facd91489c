#!/usr/bin/env bash
# tools/fuzz-workbook.sh [seconds per target] [target…]
# Builds the workbook readers' fuzz targets (zip, xlsx, ods in shared-readers/fuzz/) with clang,
# libFuzzer, ASan and UBSan into build-fuzz/, seeds them from the test fixtures (the bombs
# left out) and runs each for a bounded time. Not part of ./run.sh test; crashes and their
# inputs stay in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
out=build-fuzz
CXX=${CXX:-clang++-14}
command -v "$CXX" >/dev/null || CXX=clang++
jobs=${JOBS:-8}
fixtures=shared-readers/tests/fixtures

compile=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined)
libs=(-licui18n -licuuc -licudata -lexpat -lz -lpthread)

mkdir -p "$out/workbook-obj"
sources=(shared-readers/*.cpp OstrinLocalisation/*.cpp)
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c \
  '"$@" -c "$0" -o "'"$out"'/workbook-obj/$(basename "$0").o"' {} "$CXX" "${compile[@]}" -fsanitize=fuzzer-no-link
objects=("$out"/workbook-obj/*.o)

# Split seeds: the XML members of real workbooks joined by NUL bytes, in the order the
# targets name them, beside whole archives.
seed() {
  local target=$1 corpus=$2
  mkdir -p "$corpus"
  case "$target" in
    fuzz_zip) cp -n "$fixtures"/zip-*.zip "$fixtures"/py-*.zip "$fixtures"/gnumeric.* "$corpus"/ ;;
    fuzz_xlsx) cp -n "$fixtures"/xlsxwriter.xlsx "$fixtures"/openpyxl.xlsx "$fixtures"/libreoffice.xlsx "$corpus"/ ;;
    fuzz_ods) cp -n "$fixtures"/libreoffice.ods "$fixtures"/gnumeric.ods "$corpus"/ ;;
  esac
  python3 - "$target" "$corpus" "$fixtures" <<'PY'
import sys, zipfile, pathlib
target, corpus, fixtures = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
names = {"fuzz_xlsx": ["xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                       "xl/_rels/workbook.xml.rels", "_rels/.rels", "xl/worksheets/sheet2.xml"],
         "fuzz_ods": ["content.xml"]}.get(target)
if names:
    for book in sorted(fixtures.glob("*.ods" if target == "fuzz_ods" else "*.xlsx")):
        if book.name.startswith("bomb"):
            continue
        with zipfile.ZipFile(book) as z:
            present = set(z.namelist())
            parts = [z.read(n) if n in present else b"" for n in names]
        (corpus / ("split-" + book.stem)).write_bytes(b"\0".join(parts))
PY
}

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_zip fuzz_xlsx fuzz_ods)

status=0
for t in "${targets[@]}"; do
  "$CXX" "${compile[@]}" -fsanitize=fuzzer "shared-readers/fuzz/$t.cpp" "${objects[@]}" "${libs[@]}" -o "$out/$t"
  seed "$t" "$out/corpus/$t"
  echo "== $t for ${seconds}s"
  # Bounded memory: a process over 2 GB counts as a failure.
  if ! (cd "$out" && "./$t" "corpus/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 2>"$t.log"); then
    status=1
    echo "$t: FAILED (see $out/$t.log)"
  fi
  tail -n 12 "$out/$t.log" | grep -E "stat::number_of_executed_units|stat::peak_rss_mb|Done|ERROR|SUMMARY" || true
done
exit $status
