#pragma once

// Functions every library connection has, so a statement can compare text exactly as the
// program's own text helpers do:
//   vv_equals_ignoring_case(a, b)  1 or 0, by text::equalsIgnoringCase
//   vv_search_folded(a)            text::searchFolded
//   vv_lowercased(a)               text::lowercased
//   vv_ceil(x)                     the least whole number not below x
// NULL reads as the empty text, as a row's text() gives it.

struct sqlite3;

namespace vevuvez {

void addSQLFunctions(sqlite3* db);

}  // namespace vevuvez
