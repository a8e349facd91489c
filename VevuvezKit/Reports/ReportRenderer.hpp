#pragma once

// Any Report as a self-contained page for printing, or as CSV text for spreadsheets.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Printing/Report.hpp"

namespace vevuvez::ReportRenderer {

// With `csvLink`, a bar of "Save as CSV…" (that link) and "Save as PDF…" that printing hides.
// A logo only when its bytes are a PNG, JPEG or WebP picture.
std::string html(const Report& report, std::string_view schoolName, const std::optional<Bytes>& logo, bool autoPrint,
                 const std::optional<std::string>& csvLink);
// The headings, then the rows; "," between cells, a line feed after every line, no BOM.
std::string csv(const Report& report);
// A cell a spreadsheet would run as a formula gets an apostrophe in front (a signed number
// stays a number); then quoted when it holds a comma, a double quote or a line break.
std::string csvCell(std::string_view cell);

}  // namespace vevuvez::ReportRenderer
