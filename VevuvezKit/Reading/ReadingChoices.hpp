#pragma once

// The reading programme's choice lists held by library settings; each case is stored and sent as
// its English text.

#include <array>
#include <string_view>

#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

enum class BookOfTheWeekMode { off, chosen, popular };
enum class LeaderboardMode { off, form, school };
enum class LeaderboardMeasure { books, pages };
enum class LeaderboardPeriod { week, month, year, allTime };

template <>
struct RawValues<BookOfTheWeekMode> {
    static constexpr std::array<std::string_view, 3> texts{"Off", "Chosen by staff", "Most borrowed this week"};
};
template <>
struct RawValues<LeaderboardMode> {
    static constexpr std::array<std::string_view, 3> texts{"Off", "Within each class", "Whole school"};
};
template <>
struct RawValues<LeaderboardMeasure> {
    static constexpr std::array<std::string_view, 2> texts{"Books read", "Pages read"};
};
template <>
struct RawValues<LeaderboardPeriod> {
    static constexpr std::array<std::string_view, 4> texts{"This week", "This month", "This school year", "All time"};
};

}  // namespace vevuvez
