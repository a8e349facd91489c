#pragma once

// The system clipboard's plain text.

#include <string>

namespace ui {

void copyToClipboard(const std::string& text);
std::string clipboardText();

}  // namespace ui
