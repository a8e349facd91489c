#pragma once

#include <compare>
#include <cstdint>

namespace vevuvez {

// A point in time: seconds since 1970-01-01 UTC, fractions kept. The database stores whole
// seconds since 1970; JSON and the records' wire form count from 2001-01-01 UTC.
struct Date {
    static constexpr double referenceOffset = 978307200.0;  // 2001-01-01 in seconds since 1970

    double secondsSince1970 = 0;

    constexpr Date() = default;
    constexpr explicit Date(double since1970) : secondsSince1970(since1970) {}

    static Date now();
    static constexpr Date fromSince2001(double s) { return Date(s + referenceOffset); }
    static constexpr Date fromDatabase(int64_t wholeSeconds) { return Date(double(wholeSeconds)); }

    constexpr double since2001() const { return secondsSince1970 - referenceOffset; }
    // Truncated toward zero, as every INTEGER time column holds it.
    int64_t databaseValue() const;

    constexpr Date adding(double seconds) const { return Date(secondsSince1970 + seconds); }
    constexpr double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
    friend constexpr bool operator==(const Date&, const Date&) = default;
};

}  // namespace vevuvez
