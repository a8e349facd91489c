#!/usr/bin/env bash
# tools/fuzz-workbook.sh [seconds per target] [target…]
# Seeds the workbook readers' fuzz targets (zip, xlsx, ods) from the test fixtures, the bombs
# left out, then has tools/fuzz.sh build and run them for a bounded time. Inputs that are not
# archives are split at NUL bytes into XML members (shared-readers/fuzz/WorkbookFuzzing.hpp),
# so the seeds are also the members of real workbooks joined that way. Not part of ./run.sh test.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_zip fuzz_xlsx fuzz_ods)
fixtures=shared-readers/tests/fixtures

for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  case "$t" in
    fuzz_zip) cp -n "$fixtures"/zip-*.zip "$fixtures"/py-*.zip "$fixtures"/gnumeric.* "$corpus"/ ;;
    fuzz_xlsx) cp -n "$fixtures"/xlsxwriter*.xlsx "$fixtures"/openpyxl*.xlsx "$fixtures"/libreoffice.xlsx "$corpus"/ ;;
    fuzz_ods) cp -n "$fixtures"/libreoffice.ods "$fixtures"/gnumeric.ods "$corpus"/ ;;
  esac
  python3 - "$t" "$corpus" "$fixtures" <<'PY'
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
    # Unclosed tags, the shape that once grew the parser's tag stack without bound.
    deep = b"<t>" * 2000
    (corpus / "split-deep").write_bytes(b"\0".join(deep if i in (1, 2, 3) or target == "fuzz_ods" else b"" for i in range(len(names))))
PY
done
exec tools/fuzz.sh "$seconds" "${targets[@]}"
