#pragma once

#include "shared-readers/Limits.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Workbooks arrive as uploads from the web, so everything a small file can make large
// (inflated members, repeated rows and cells, spaces) is bounded here in one place.
// The web upload limit defaults to 64 MiB; each bound is a generous multiple of what
// such an upload can honestly hold.
namespace readers::limits {

// The first output buffer of a member never exceeds this, whatever size the archive claims.
inline constexpr std::size_t firstMemberAllocation = 16u << 20;
// Inflated bytes of one member.
inline constexpr std::size_t memberBytes = 512u << 20;
// Inflated bytes of all the members read from one archive together.
inline constexpr std::uint64_t archiveBytes = 1u << 30;
// Columns of a row: the widest sheet either workbook format allows.
inline constexpr std::size_t columns = 16'384;
// Copies of one repeated ods row.
inline constexpr std::size_t rowCopies = 100'000;
// Cells (padding included) of all the sheets of one workbook together: the bound of one
// sheet of text. Bytes of one cell are bounded by maxCellBytes, as for text.
inline constexpr std::size_t cells = maxCellsPerSheet;
// The memory that the rows of one workbook may take together, counted as they are read (each
// cell, its text and each row) before anything is built: a shared string or a repeated row
// counts every time it is used. Members are parsed as they are inflated and never held whole,
// so this is most of what reading a workbook costs.
inline constexpr std::size_t workbookMemory = 256u << 20;
// What one cell and one row cost beside the cell's text; a row also takes room in the growing
// list of rows, which may be twice as long as what it holds.
inline constexpr std::size_t cellCost = sizeof(std::string);
inline constexpr std::size_t rowCost = 3 * sizeof(std::vector<std::string>) + 16;
// Bytes of one XML token (a tag with its attributes, a comment) held while it is parsed.
inline constexpr std::size_t tokenBytes = 8 * maxCellBytes;
// Spaces that one ods space element may stand for.
inline constexpr std::size_t spaces = 65'535;

}  // namespace readers::limits

namespace readers {

// Raises DataSourceError.unreadable carrying a reason for logs and tests.
[[noreturn]] void unreadable(const std::string& reason);

}  // namespace readers
