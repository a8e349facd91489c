#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// One school holiday; both days, as "yyyy-MM-dd", belong to it.
struct HolidayPeriod {
    std::string name;
    std::string start;
    std::string end;

    // Both days read as real days of the Gregorian calendar and the end is not before the start.
    bool isValid() const;
    // First and last day as day numbers (Calendar's), when valid.
    struct Days {
        int64_t first, last;
    };
    std::optional<Days> days() const;
    // The day a key names (three whole numbers joined by "-", year first), as days since
    // 1970-01-01; none unless it names a real day.
    static std::optional<int64_t> dayNumber(std::string_view key);
    // The key of a day counted from 1970-01-01: "yyyy-MM-dd".
    static std::string dayKey(int64_t day);

    Json toJson() const;
    static HolidayPeriod fromJson(const Json& json);
    friend bool operator==(const HolidayPeriod&, const HolidayPeriod&) = default;
};

}  // namespace vevuvez
