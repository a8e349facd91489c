#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vevuvez::Money {

// Whole minor units as display text: 250 and "£" give "£2.50", -250 gives "-£2.50".
std::string format(int64_t amount, std::string_view symbol);

// A typed amount in minor units, or none: trimmed, "," read as ".", anything before the first
// digit (a currency sign) dropped, at most one ".", at most two decimals, whole part below 1,000,000.
std::optional<int64_t> parse(std::string_view text);

}  // namespace vevuvez::Money
