#pragma once

// The scripts the printable documents (reports, labels, cards, receipts, reading summaries) carry,
// one text each, so that a page that serves them can allow exactly these and no other.

#include <string>
#include <string_view>

namespace vevuvez {

// Opens the print window that many milliseconds after the document has loaded; the code alone.
std::string printOnLoadScript(int delayMilliseconds);
// The same inside its <script> element.
std::string printOnLoadElement(int delayMilliseconds);

// The delays the documents use: the label and card sheets wait a little longer for their layout.
inline constexpr int documentPrintDelay = 250;
inline constexpr int sheetPrintDelay = 300;

// What a document's own print button runs when clicked.
inline constexpr std::string_view printButtonAction = "window.print()";

}  // namespace vevuvez
