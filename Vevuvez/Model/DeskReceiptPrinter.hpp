#pragma once

// Receipts leave the desktop as a page the system's default program opens for printing; tests
// put their own opener in its place.

#include <filesystem>
#include <functional>
#include <string>

namespace vevuvez::desktop::ReceiptPrinter {

// Writes the page to a temporary file and opens it; throws when it can't be written or opened.
void open(const std::string& html);

// Replaces the default way of opening a written page (none: the default again). Tests only.
void setOpener(std::function<void(const std::string& html)> opener);

}  // namespace vevuvez::desktop::ReceiptPrinter
