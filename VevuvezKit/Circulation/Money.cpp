#include "VevuvezKit/Circulation/Money.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez::Money {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// Whether the language writes `code`'s currency with `symbol`, in the given style.
bool writesWith(const UChar* code, const icu::UnicodeString& symbol, const char* locale, UCurrNameStyle style) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const UChar* name = ucurr_getName(code, locale, style, nullptr, &length, &status);
    return U_SUCCESS(status) && name && symbol == icu::UnicodeString(name, length);
}

// Whether the language counts `code`'s currency in the word `symbol`, its name or the name's last
// word ("円" of "日本円", "원" of "대한민국 원").
bool countsIn(const UChar* code, const icu::UnicodeString& symbol, const char* locale) {
    for (bool plural : {true, false}) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        const UChar* name = plural ? ucurr_getPluralName(code, locale, nullptr, "other", &length, &status)
                                   : ucurr_getName(code, locale, UCURR_LONG_NAME, nullptr, &length, &status);
        if (U_FAILURE(status) || !name) continue;
        const icu::UnicodeString written(name, length);
        if (written == symbol || written.endsWith(symbol)) return true;
    }
    return false;
}

// A currency written as a word ("円", "руб.", "CHF") rather than a sign ("¥", "€"): letters, and
// at most a full stop.
bool isWord(const icu::UnicodeString& symbol) {
    bool letters = false;
    for (int32_t i = 0; i < symbol.length(); i = symbol.moveIndex32(i, 1)) {
        UChar32 c = symbol.char32At(i);
        if (u_isalpha(c)) {
            letters = true;
        } else if (c != u'.') {
            return false;
        }
    }
    return letters;
}

int32_t fractionDigits(const UChar* code) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucurr_getDefaultFractionDigits(code, &status);
    return U_SUCCESS(status) ? n : 2;
}

// The digits after the point of the currency written with `symbol` (ICU's: 0 for the yen and the
// won), 2 when none is written so. The language's own region's currency goes first, as "¥" is the
// yen in Japanese and the yuan in Chinese; then any currency's full symbol, then a narrow one.
int32_t findMinorDigits(const icu::UnicodeString& wanted, const icu::Locale& language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale likely(language);
    likely.addLikelySubtags(status);
    UChar own[4] = {};
    status = U_ZERO_ERROR;
    // Japanese itself writes "￥": the narrow sign of any language counts for the own currency.
    if (ucurr_forLocale(likely.getName(), own, 4, &status) > 0 && U_SUCCESS(status))
        for (const char* locale : {language.getName(), "en", ""})
            for (UCurrNameStyle style : {UCURR_SYMBOL_NAME, UCURR_NARROW_SYMBOL_NAME})
                if (writesWith(own, wanted, locale, style)) return fractionDigits(own);
    if (U_SUCCESS(status) && countsIn(own, wanted, language.getName())) return fractionDigits(own);
    for (UCurrNameStyle style : {UCURR_SYMBOL_NAME, UCURR_NARROW_SYMBOL_NAME}) {
        status = U_ZERO_ERROR;
        UEnumeration* codes = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
        std::optional<int32_t> found;
        for (const UChar* code = nullptr; !found && U_SUCCESS(status) && (code = uenum_unext(codes, nullptr, &status));)
            if (writesWith(code, wanted, language.getName(), style)) found = fractionDigits(code);
        uenum_close(codes);
        if (found) return *found;
    }
    return 2;
}

int32_t minorDigitsIn(std::string_view symbol, const icu::Locale& language) {
    if (symbol.empty()) return 2;
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, int32_t> known;
    std::pair key{std::string(symbol), std::string(language.getName())};
    {
        std::lock_guard guard(lock);
        if (auto it = known.find(key); it != known.end()) return it->second;
    }
    int32_t digits = findMinorDigits(unicode(symbol), language);
    std::lock_guard guard(lock);
    known.emplace(std::move(key), digits);
    return digits;
}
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
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(ostrin::AppLanguages::rawValue(language), status);
    // Fewer digits only where the amount keeps its value: a yen library's 150 is "¥1.5", its 200 "¥2".
    const int32_t minor = U_SUCCESS(status) ? std::min(minorDigitsIn(symbol, locale), int32_t(2)) : 2;
    if (language == ostrin::AppLanguage::english) {
        std::string out = format(amount, symbol);
        for (int32_t dropped = 2; dropped > minor && out.back() == '0'; --dropped) out.pop_back();
        if (out.back() == '.') out.pop_back();
        return out;
    }
    // A currency word goes after the number, as the languages write one: "190円", "190 руб.".
    const bool word = isWord(unicode(symbol));
    std::unique_ptr<icu::NumberFormat> formatter(word ? icu::NumberFormat::createInstance(locale, status)
                                                      : icu::NumberFormat::createCurrencyInstance(locale, status));
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(formatter.get());
    if (U_FAILURE(status) || !decimal) return format(amount, symbol);
    // The language's pattern with the library's own symbol, always to the minor unit.
    icu::DecimalFormatSymbols symbols(*decimal->getDecimalFormatSymbols());
    symbols.setSymbol(icu::DecimalFormatSymbols::kCurrencySymbol, unicode(symbol));
    decimal->setDecimalFormatSymbols(symbols);
    decimal->setMinimumFractionDigits(minor);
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
    if (word) {
        const bool closeUp = language == ostrin::AppLanguage::japanese || language == ostrin::AppLanguage::korean ||
                             language == ostrin::AppLanguage::simplifiedChinese;
        out += (closeUp ? "" : "\u00A0") + std::string(symbol);
    }
    return out;
}

int32_t minorDigits(std::string_view symbol) {
    ostrin::AppLanguage language = ostrin::AppLanguages::resolved(ostrin::Translator::language());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(ostrin::AppLanguages::rawValue(language), status);
    return U_SUCCESS(status) ? std::min(minorDigitsIn(symbol, locale), int32_t(2)) : 2;
}

int64_t defaultFinePerDay(std::string_view symbol) { return minorDigits(symbol) == 0 ? 1000 : 10; }
int64_t defaultFineMaxPerLoan(std::string_view symbol) { return minorDigits(symbol) == 0 ? 50000 : 500; }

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
