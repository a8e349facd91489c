#pragma once

// Code 128 barcodes of book barcodes and admission numbers, in code sets B and C only.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vevuvez::Code128 {

// The text is empty or holds a character outside printable ASCII (32 to 126).
struct EncodeError : std::runtime_error {
    enum Case { unsupported };
    Case kind = unsupported;
    EncodeError() : std::runtime_error("unsupported") {}
};

// Start, data, check symbol and stop.
std::vector<int> symbols(std::string_view text);
// Bar, space, bar… widths in modules: six per symbol, seven for the stop.
std::vector<int> modules(std::string_view text);
// One unit high, stretched by the page; none when the text cannot be encoded.
std::optional<std::string> svg(std::string_view text, int quietZone);

}  // namespace vevuvez::Code128
