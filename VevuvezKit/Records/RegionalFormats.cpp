#include "VevuvezKit/Records/RegionalFormats.hpp"

#include <atomic>
#include <optional>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

namespace RegionStyles {

std::string title(RegionStyle style) { return style == RegionStyle::us ? tr("United States") : tr("United Kingdom"); }

std::optional<std::string> wordingRegion(RegionStyle style) {
    if (style == RegionStyle::us) return "US";
    return std::nullopt;
}

std::string currencySymbol(RegionStyle style) { return style == RegionStyle::us ? "$" : "£"; }

}  // namespace RegionStyles

namespace {

std::atomic<RegionStyle> currentRegion{RegionStyle::uk};

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::none:
            return icu::DateFormat::kNone;
        case DateFormatter::Style::shortStyle:
            return icu::DateFormat::kShort;
        case DateFormatter::Style::mediumStyle:
            return icu::DateFormat::kMedium;
        case DateFormatter::Style::longStyle:
            return icu::DateFormat::kLong;
        case DateFormatter::Style::fullStyle:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

double icuMillis(Date date) { return date.secondsSince1970 * 1000.0; }

}  // namespace

std::string DateFormatter::string(Date date) const {
    icu::UnicodeString out;
    format_->format(icuMillis(date), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

namespace AppFormat {

RegionStyle region() { return currentRegion.load(std::memory_order_relaxed); }
void setRegion(RegionStyle style) { currentRegion.store(style, std::memory_order_relaxed); }

std::string interfaceLanguageCode() { return ostrin::AppLanguages::rawValue(ostrin::Translator::language()); }

icu::Locale locale(std::string_view languageCode) {
    if (region() == RegionStyle::us) return icu::Locale("en_US");
    if (languageCode == "en") return icu::Locale("en_GB");
    return icu::Locale(std::string(languageCode).c_str());
}

DateFormatter makeDateFormatter(DateFormatter::Style dateStyle, DateFormatter::Style timeStyle,
                                std::string_view languageCode) {
    icu::Locale loc = locale(languageCode);
    std::unique_ptr<icu::DateFormat> format;
    if (dateStyle == DateFormatter::Style::none && timeStyle == DateFormatter::Style::none) {
        // Neither part asked for: an empty text, as the platform's formatter gives.
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), loc, status);
    } else {
        format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), loc));
    }
    if (!format) {
        // ICU has no data for this locale at all: fall back to its root pattern.
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(status);
    }
    return DateFormatter(std::move(format), loc);
}

std::string dateText(Date date, std::string_view languageCode) {
    // Making the format costs more than the page row it writes: each thread keeps its last one,
    // made again when the language, the style or the default time zone has changed since.
    struct Kept {
        std::string language;
        RegionStyle region = RegionStyle::uk;
        std::optional<DateFormatter> formatter;
    };
    thread_local Kept kept;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!kept.formatter || kept.language != languageCode || kept.region != region() ||
        !(kept.formatter->icuFormat().getTimeZone() == *zone)) {
        kept.formatter.reset();
        kept.formatter.emplace(
            makeDateFormatter(DateFormatter::Style::mediumStyle, DateFormatter::Style::none, languageCode));
        kept.language = std::string(languageCode);
        kept.region = region();
    }
    return kept.formatter->string(date);
}
std::string dateText(Date date) { return dateText(date, interfaceLanguageCode()); }

std::string dateTimeText(Date date, std::string_view languageCode) {
    return makeDateFormatter(DateFormatter::Style::mediumStyle, DateFormatter::Style::shortStyle, languageCode)
        .string(date);
}
std::string dateTimeText(Date date) { return dateTimeText(date, interfaceLanguageCode()); }

std::string dayMonth(Date date) {
    icu::Locale loc(region() == RegionStyle::us ? "en_US" : "en_GB");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    icu::UnicodeString pattern = U_SUCCESS(status) ? generator->getBestPattern("dMMM", status) : "d MMM";
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        pattern = "d MMM";
    }
    icu::SimpleDateFormat format(pattern, loc, status);
    icu::UnicodeString out;
    format.format(icuMillis(date), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace AppFormat
}  // namespace vevuvez
