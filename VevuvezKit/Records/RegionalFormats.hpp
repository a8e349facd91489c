#pragma once

// Dates as every screen, page, receipt and mail writes them: in the library's regional style and a
// language the caller names (by default the interface language in use).

#include <memory>
#include <string>
#include <string_view>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Records/RegionStyle.hpp"

namespace vevuvez {

// One ICU date format with its locale. Not for use by two threads at once.
class DateFormatter {
public:
    enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

    DateFormatter(std::unique_ptr<icu::DateFormat> format, icu::Locale locale)
        : format_(std::move(format)), locale_(std::move(locale)) {}

    std::string string(Date date) const;
    const icu::Locale& locale() const { return locale_; }
    icu::DateFormat& icuFormat() { return *format_; }

private:
    std::unique_ptr<icu::DateFormat> format_;
    icu::Locale locale_;
};

namespace AppFormat {

// The process-wide style, `uk` until set; safe to read and write from any thread. A formatter keeps
// the locale it was made with.
RegionStyle region();
void setRegion(RegionStyle style);

// The code of the interface language in use ("en", "de", "zh-Hans", …).
std::string interfaceLanguageCode();

// en_US under the American style whatever the language; else en_GB for "en" and the code itself.
icu::Locale locale(std::string_view languageCode);

// The platform's own styles for the locale; no fixed pattern.
DateFormatter makeDateFormatter(DateFormatter::Style dateStyle, DateFormatter::Style timeStyle,
                                std::string_view languageCode);

// Medium date, without the time.
std::string dateText(Date date, std::string_view languageCode);
std::string dateText(Date date);
// Medium date and short time.
std::string dateTimeText(Date date, std::string_view languageCode);
std::string dateTimeText(Date date);
// Day and abbreviated month as the language writes them ("16 Dec", "Dec 16", "16. Dez.", "12月16日").
std::string dayMonth(Date date, std::string_view languageCode);
std::string dayMonth(Date date);

}  // namespace AppFormat
}  // namespace vevuvez
