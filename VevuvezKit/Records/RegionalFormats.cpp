#include "VevuvezKit/Records/RegionalFormats.hpp"

#include <atomic>
#include <cmath>
#include <vector>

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

// Making a format reads ICU's locale data afresh, so each thread keeps the ones it made. A format
// holds the time zone that was the default when it was made, so one is only used again while that
// zone is still the default: a zone set since is met by a new format.
// Each keeps the last texts it made too: a page shows the same few due dates over and over, and
// formatting one costs more than the rest of its row. A text of the day alone is the same for every
// moment of that day where the format's zone is, so it is kept by that day.
struct KeptFormat {
    std::string kind, locale;
    DateFormatter formatter;
    bool ofDayAlone = false;
    std::vector<std::pair<double, std::string>> texts{};
    size_t next = 0;

    std::string text(Date date) {
        double key = date.secondsSince1970;
        if (ofDayAlone) {
            UErrorCode status = U_ZERO_ERROR;
            int32_t raw = 0, saving = 0;
            formatter.icuFormat().getTimeZone().getOffset(icuMillis(date), false, raw, saving, status);
            if (U_FAILURE(status)) return formatter.string(date);
            key = std::floor((icuMillis(date) + raw + saving) / 86400000.0);
        }
        for (const auto& [at, made] : texts)
            if (at == key) return made;
        constexpr size_t remembered = 32;
        std::string made = formatter.string(date);
        if (texts.size() < remembered)
            texts.emplace_back(key, made);
        else
            texts[next++ % remembered] = {key, made};
        return made;
    }
};

template <class Make>
KeptFormat& keptFormatter(std::string_view kind, const icu::Locale& loc, Make make) {
    constexpr size_t kept = 16;
    thread_local std::vector<KeptFormat> formats;
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    for (auto it = formats.begin(); it != formats.end(); ++it) {
        if (it->kind != kind || it->locale != loc.getName()) continue;
        if (zone && it->formatter.icuFormat().getTimeZone() == *zone) return *it;
        formats.erase(it);
        break;
    }
    if (formats.size() >= kept) formats.erase(formats.begin());
    return formats.emplace_back(
        KeptFormat{std::string(kind), loc.getName(), make(), kind == "date" || kind == "dayMonth"});
}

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

namespace {

DateFormatter formatterIn(DateFormatter::Style dateStyle, DateFormatter::Style timeStyle, const icu::Locale& loc) {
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

}  // namespace

DateFormatter makeDateFormatter(DateFormatter::Style dateStyle, DateFormatter::Style timeStyle,
                                std::string_view languageCode) {
    return formatterIn(dateStyle, timeStyle, locale(languageCode));
}

std::string dateText(Date date, std::string_view languageCode) {
    const icu::Locale loc = locale(languageCode);
    return keptFormatter(
               "date", loc,
               [&] { return formatterIn(DateFormatter::Style::mediumStyle, DateFormatter::Style::none, loc); })
        .text(date);
}
std::string dateText(Date date) { return dateText(date, interfaceLanguageCode()); }

std::string dateTimeText(Date date, std::string_view languageCode) {
    const icu::Locale loc = locale(languageCode);
    return keptFormatter(
               "dateTime", loc,
               [&] { return formatterIn(DateFormatter::Style::mediumStyle, DateFormatter::Style::shortStyle, loc); })
        .text(date);
}
std::string dateTimeText(Date date) { return dateTimeText(date, interfaceLanguageCode()); }

std::string dayMonth(Date date, std::string_view languageCode) {
    const icu::Locale loc = locale(languageCode);
    return keptFormatter("dayMonth", loc,
                         [&] {
                             UErrorCode status = U_ZERO_ERROR;
                             std::unique_ptr<icu::DateTimePatternGenerator> generator(
                                 icu::DateTimePatternGenerator::createInstance(loc, status));
                             icu::UnicodeString pattern =
                                 U_SUCCESS(status) ? generator->getBestPattern("dMMM", status) : "d MMM";
                             if (U_FAILURE(status)) {
                                 status = U_ZERO_ERROR;
                                 pattern = "d MMM";
                             }
                             return DateFormatter(std::make_unique<icu::SimpleDateFormat>(pattern, loc, status), loc);
                         })
        .text(date);
}
std::string dayMonth(Date date) { return dayMonth(date, interfaceLanguageCode()); }

}  // namespace AppFormat
}  // namespace vevuvez
