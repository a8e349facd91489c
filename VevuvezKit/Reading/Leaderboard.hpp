#pragma once

// Leaderboards: the pupils who gave back most books or pages in a period, ranked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"

namespace vevuvez {

class Calendar;

// Between the parts of a heading made of several titles.
inline constexpr const char* headingSeparator = " \u00B7 ";

// The raw values translated.
std::string title(LeaderboardMode mode);
std::string title(LeaderboardMeasure measure);
std::string title(LeaderboardPeriod period);

// The first instant of the period that holds `now`, in `calendar`. Weeks start at Monday 00:00
// UTC's local day (so Sunday in zones behind UTC); the school year on 1 September.
Date periodStart(LeaderboardPeriod period, const Calendar& calendar, Date now);

struct LeaderboardEntry {
    int64_t rank = 0;
    int64_t studentID = 0;
    std::string name;
    std::string form;
    int64_t books = 0;
    int64_t pages = 0;

    int64_t value(LeaderboardMeasure measure) const { return measure == LeaderboardMeasure::pages ? pages : books; }
    // The first name trimmed, and the last name's first character upper-cased with "." after a
    // space: "Sam J.".
    static std::string displayName(std::string_view firstName, std::string_view lastName);

    Json toJson() const;
    static LeaderboardEntry fromJson(const Json& json);
    friend bool operator==(const LeaderboardEntry&, const LeaderboardEntry&) = default;
};

struct LeaderboardSection {
    std::string heading;
    std::optional<std::string> className;  // none for a whole-school section
    LeaderboardMeasure measure = LeaderboardMeasure::books;
    std::vector<LeaderboardEntry> rows;

    Json toJson() const;
    static LeaderboardSection fromJson(const Json& json);
    friend bool operator==(const LeaderboardSection&, const LeaderboardSection&) = default;
};

}  // namespace vevuvez
