#pragma once

#include <cstddef>

namespace readers::limits {

// Outside files decide how much a reader allocates, so what one file can make is bounded.
// Both bounds are far beyond any school's spreadsheet or catalogue; beyond them a reader fails
// with DataSourceError::unreadable.
inline constexpr size_t maxCellsPerSheet = 10'000'000;
// Bytes of UTF-8 in one cell.
inline constexpr size_t maxCellBytes = 1 << 20;
// Elements open at once in an XML document. Real workbooks and MARCXML nest about 20 deep;
// expat keeps every open tag, so a file of unclosed tags would otherwise grow without bound.
inline constexpr size_t maxXMLDepth = 256;

}  // namespace readers::limits
