#pragma once

// Any Report as a self-contained page for printing, or as CSV text for spreadsheets.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Printing/Report.hpp"

namespace vevuvez::ReportRenderer {

// One page of a long report's rows on screen: the report given holds those rows only.
struct ReportPaging {
    size_t first = 0;                    // the index of the page's first row among all the rows
    size_t total = 0;                    // every row of the report
    std::string previousLink, nextLink;  // empty where there is no such page
    std::string printLink;               // the whole report, printed
};

// With `csvLink`, a bar of "Save as CSV…" (that link) and "Save as PDF…" that printing hides.
// With `paging`, the page's place among the rows under the table with links to its neighbours,
// and "Save as PDF…" opens the whole report. A logo only when its bytes are a PNG, JPEG or WebP
// picture.
std::string html(const Report& report, std::string_view schoolName, const std::optional<Bytes>& logo, bool autoPrint,
                 const std::optional<std::string>& csvLink, const std::optional<ReportPaging>& paging = std::nullopt);
// The headings, then the rows; "," between cells, a line feed after every line, no BOM.
std::string csv(const Report& report);
// A cell a spreadsheet would run as a formula gets an apostrophe in front (a signed number
// stays a number); then quoted when it holds a comma, a double quote or a line break.
std::string csvCell(std::string_view cell);

}  // namespace vevuvez::ReportRenderer
