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

// The digits after the point of the currency written with `symbol` in the interface language, at
// most 2: 0 for "¥", "円" and "₩".
int32_t minorDigits(std::string_view symbol);

// The daily late fine a library starts with and its most for one loan: ten of the smallest coins
// and five units ("£0.10", "£5"), or ten and five hundred whole units of a currency without minor
// units ("¥10", "¥500"), as amounts are kept in hundredths of a unit.
int64_t defaultFinePerDay(std::string_view symbol);
int64_t defaultFineMaxPerLoan(std::string_view symbol);

// A typed amount in minor units, or none: trimmed, "," read as ".", anything before the first
// digit (a currency sign) dropped, at most one ".", at most two decimals, whole part below 1,000,000.
std::optional<int64_t> parse(std::string_view text);

}  // namespace vevuvez::Money
