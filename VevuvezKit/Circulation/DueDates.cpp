/*
 * Keeps the school holidays as JSON text within the library settings and works out due dates that
 * make up for them. Due dates are reckoned in whole day numbers and turned back into a date at the
 * end.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez {

std::vector<HolidayPeriod> LibrarySettings::holidays() const {
    // With exceptions switched off, malformed text gives a discarded value, which is not an array
    // and so yields no holidays.
    Json parsed = Json::parse(holidaysJSON, nullptr, false);
    if (!parsed.is_array()) return {};
    std::vector<HolidayPeriod> periods;
    try {
        for (const auto& element : parsed) periods.push_back(HolidayPeriod::fromJson(element));
    } catch (const DecodingError&) {
        // One undecodable element empties the whole list, including periods already read.
        return {};
    } catch (const Json::exception&) {
        return {};
    }
    return periods;
}

void LibrarySettings::setHolidays(const std::vector<HolidayPeriod>& periods) {
    Json list = Json::array();
    for (const auto& period : periods)
        if (period.isValid()) list.push_back(period.toJson());
    holidaysJSON = list.dump();
}

Date LibrarySettings::dueDate(Date from, const Calendar& calendar) const {
    std::string stored = text::trimmed(holidaysJSON);
    // Without holidays the loan is a plain count of seconds, and the weekday adjustment below does
    // not apply.
    if (stored.empty() || stored == "[]") return from.adding(double(loanDays) * 86'400);

    // Periods that aren't valid count for nothing.
    std::vector<HolidayPeriod::Days> spans;
    for (const auto& period : holidays())
        if (auto days = period.days()) spans.push_back(*days);
    int64_t start = calendar.day(from);
    bool moved = false;
    for (const auto& span : spans) {
        // A loan made during a holiday counts from the day after it. That period then ends before
        // `start`, so the loop below does not add it again.
        if (span.first <= start && start <= span.last) {
            start = span.last + 1;
            moved = true;
            break;
        }
    }
    int64_t due = start + std::max<int64_t>(loanDays, 0);
    // Each period inside the loan lengthens it by its whole length; the longer loan may reach
    // further periods, so go round until none is left.
    std::vector<bool> counted(spans.size(), false);
    bool lengthened = false;
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < spans.size(); ++i) {
            // With start 100 and due 114, a holiday from 110 to 116 adds 7 and makes due 121,
            // which may now reach one starting at 120. The `counted` flags let each period add its
            // days once, so the loop ends.
            if (counted[i] || spans[i].last < start || spans[i].first > due) continue;
            counted[i] = true;
            due += spans[i].last - spans[i].first + 1;
            lengthened = again = true;
        }
    }
    // Only a date changed by holidays is adjusted. Weekdays 6 and 0 both move on to weekday 1.
    if (moved || lengthened) {
        int weekday = Calendar::weekday(due);
        if (weekday == 6) due += 2;
        if (weekday == 0) due += 1;
    }
    return calendar.sameTime(from, due);
}

}  // namespace vevuvez
