/*
 * Reads a typed date by trying a fixed list of ICU patterns until one fits the whole text, then
 * writes the day as "yyyy-MM-dd". The region, asked for on each call, picks both the list and the
 * locale whose month names are understood.
 */
#include "VevuvezKit/Records/DateParsing.hpp"

#include <memory>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "VevuvezKit/Records/RegionalFormats.hpp"

namespace vevuvez::DateParsing {

namespace {

// The order settles ambiguous dates, as the first fitting pattern wins: "03/04/2025" gives
// 2025-03-04 from this list but 2025-04-03 from the other.
constexpr const char* usPatterns[] = {"yyyy-MM-dd",   "MM/dd/yyyy", "M/d/yyyy",   "M/d/yy",
                                      "MM-dd-yyyy",   "yyyy/MM/dd", "dd.MM.yyyy", "MMM d, yyyy",
                                      "MMMM d, yyyy", "d MMM yyyy", "d MMMM yyyy"};
constexpr const char* otherPatterns[] = {"yyyy-MM-dd",  "dd/MM/yyyy",  "d/M/yyyy",    "d/M/yy",
                                         "dd.MM.yyyy",  "dd-MM-yyyy",  "yyyy/MM/dd",  "d MMM yyyy",
                                         "d MMMM yyyy", "MMM d, yyyy", "MMMM d, yyyy"};

std::unique_ptr<icu::SimpleDateFormat> formatter(const char* pattern, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern, -1, US_INV), locale, status);
    if (U_FAILURE(status)) return nullptr;
    // Parsing and writing share UTC, so the day can't shift between them. The formatter takes
    // ownership of the zone.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    // Not lenient: no 31 February, no day 40 rolling into the next month.
    format->setLenient(false);
    return format;
}

}  // namespace

std::optional<std::string> isoDate(std::string_view text) {
    bool us = AppFormat::region() == RegionStyle::us;
    icu::Locale locale(us ? "en_US" : "en_GB");
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    auto output = formatter("yyyy-MM-dd", locale);
    if (!output) return std::nullopt;
    auto tryPatterns = [&](const auto& patterns) -> std::optional<UDate> {
        for (const char* pattern : patterns) {
            auto format = formatter(pattern, locale);
            if (!format) continue;
            icu::ParsePosition position(0);
            UDate date = format->parse(input, position);
            // parse is content with a matching beginning, so the end position is checked too;
            // otherwise "2025-03-04 noon" would pass.
            if (position.getErrorIndex() < 0 && position.getIndex() == input.length()) return date;
        }
        return std::nullopt;
    };
    auto date = us ? tryPatterns(usPatterns) : tryPatterns(otherPatterns);
    if (!date) return std::nullopt;
    icu::UnicodeString written;
    output->format(*date, written);
    std::string utf8;
    written.toUTF8String(utf8);
    return utf8;
}

}  // namespace vevuvez::DateParsing
