#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vevuvez::Money {

// Whole minor units as display text: 250 and "£" give "£2.50", -250 gives "-£2.50".
// The same in every language: what a field holds and what a CSV file or report carries.
std::string format(int64_t amount, std::string_view symbol);

// An amount as the interface language writes it for people to read: its decimal separator, its
// grouping and the symbol's place ("2,60 €" in German, "€2.60" in Japanese); English as format().
// Digits after the point as the currency has them (none for the yen or the won), unless the amount
// needs them: "¥3", "¥1.5".
std::string shown(int64_t amount, std::string_view symbol);

// A typed amount in minor units, or none: trimmed, "," read as ".", anything before the first
// digit (a currency sign) dropped, at most one ".", at most two decimals, whole part below 1,000,000.
std::optional<int64_t> parse(std::string_view text);

}  // namespace vevuvez::Money
