#pragma once

// A receipt as a page a browser prints, or as a column of text for printers that print lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Printing/Receipt.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"

namespace vevuvez::ReceiptRenderer {

// A complete page laid out for the paper; the logo only when its bytes are a known picture;
// `autoPrint` opens the print dialog 250 ms after loading.
std::string html(const Receipt& receipt, ReceiptSize size, const std::optional<Bytes>& logo, bool autoPrint);
// Lines of at most max(width, 24) user-perceived characters where wrapped (the class, times, due
// lines and headings are taken whole), each ended by a line feed.
std::string text(const Receipt& receipt, int64_t width);
// Words (cut at spaces only) filled into lines of at most `width` characters; a longer word is
// cut. An empty or blank text gives one empty line.
std::vector<std::string> wrap(std::string_view text, int64_t width);

}  // namespace vevuvez::ReceiptRenderer

namespace vevuvez {
// Medium date style without the time, as receipts and reports write dates.
std::string mediumDateText(Date date);
}  // namespace vevuvez
