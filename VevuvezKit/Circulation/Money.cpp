#include "VevuvezKit/Circulation/Money.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <memory>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez::Money {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string format(int64_t amount, std::string_view symbol) {
    // The magnitude in unsigned arithmetic, so the most negative amount does not overflow.
    uint64_t magnitude = amount < 0 ? uint64_t(0) - uint64_t(amount) : uint64_t(amount);
    uint64_t cents = magnitude % 100;
    std::string out = amount < 0 ? "-" : "";
    out += symbol;
    out += std::to_string(magnitude / 100);
    out += '.';
    out += char('0' + cents / 10);
    out += char('0' + cents % 10);
    return out;
}

std::string shown(int64_t amount, std::string_view symbol) {
    ostrin::AppLanguage language = ostrin::AppLanguages::resolved(ostrin::Translator::language());
    if (language == ostrin::AppLanguage::english) return format(amount, symbol);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(ostrin::AppLanguages::rawValue(language), status);
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createCurrencyInstance(locale, status));
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(formatter.get());
    if (U_FAILURE(status) || !decimal) return format(amount, symbol);
    // The language's pattern with the library's own symbol, always to the minor unit.
    icu::DecimalFormatSymbols symbols(*decimal->getDecimalFormatSymbols());
    symbols.setSymbol(icu::DecimalFormatSymbols::kCurrencySymbol,
                      icu::UnicodeString::fromUTF8(icu::StringPiece(symbol.data(), int32_t(symbol.size()))));
    decimal->setDecimalFormatSymbols(symbols);
    decimal->setMinimumFractionDigits(2);
    decimal->setMaximumFractionDigits(2);
    // A decimal number of its digits, so no amount passes through binary fractions.
    std::string digits = format(amount, "");
    icu::Formattable value(icu::StringPiece(digits), status);
    icu::UnicodeString written;
    decimal->format(value, written, status);
    if (U_FAILURE(status)) return format(amount, symbol);
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\u202F'; };
    int32_t start = 0, end = written.length();
    while (start < end && isSpace(written.charAt(start))) ++start;
    while (end > start && isSpace(written.charAt(end - 1))) --end;
    std::string out;
    written.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::optional<int64_t> parse(std::string_view typed) {
    std::string s = text::trimmed(typed);
    for (char& c : s)
        if (c == ',') c = '.';
    size_t first = 0;
    while (first < s.size() && !isDigit(s[first])) ++first;
    if (first == s.size()) return std::nullopt;
    // A point just before the first digit starts the decimals (".5" is fifty pence, not five pounds).
    if (first > 0 && s[first - 1] == '.') --first;
    std::string_view rest = std::string_view(s).substr(first);

    size_t point = rest.find('.');
    std::string_view whole = rest.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
    if (decimals.size() > 2) return std::nullopt;
    int64_t units = 0;
    for (char c : whole) {
        if (!isDigit(c)) return std::nullopt;
        units = units * 10 + (c - '0');
        if (units >= 1'000'000) return std::nullopt;
    }
    int64_t cents = 0;
    for (size_t i = 0; i < 2; ++i) {
        char c = i < decimals.size() ? decimals[i] : '0';
        if (!isDigit(c)) return std::nullopt;
        cents = cents * 10 + (c - '0');
    }
    return units * 100 + cents;
}

}  // namespace vevuvez::Money
