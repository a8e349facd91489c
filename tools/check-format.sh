#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what .clang-format makes of it.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
mapfile -t files < <(find platform OstrinLocalisation shared-readers VevuvezKit shared-ui VevuvezWebServer Vevuvez bench tools \
  \( -name '*.cpp' -o -name '*.hpp' \) -not -path '*/fixtures/*' 2>/dev/null | sort)
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format says"
