#pragma once

#include <string>

#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

// One school holiday; both days, as "yyyy-MM-dd", belong to it.
struct HolidayPeriod {
    std::string name;
    std::string start;
    std::string end;

    // Both days read as real days of the Gregorian calendar and the end is not before the start.
    bool isValid() const;

    Json toJson() const;
    static HolidayPeriod fromJson(const Json& json);
    friend bool operator==(const HolidayPeriod&, const HolidayPeriod&) = default;
};

}  // namespace vevuvez
