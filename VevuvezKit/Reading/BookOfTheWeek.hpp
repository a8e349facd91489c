#pragma once

// The title the pupils' pages feature this week: chosen by staff, or borrowed most in seven days.

#include <cstdint>
#include <string>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"

namespace vevuvez {

struct BookOfTheWeek {
    static constexpr int64_t weekSeconds = 604'800;

    Book book;                     // the copy shown: the first on the shelf, else the first copy
    int64_t borrowedThisWeek = 0;  // loans of any copy begun in the week before the call
    bool chosenByStaff = false;
    bool available = false;  // `book` has no open loan

    Json toJson() const;
    static BookOfTheWeek fromJson(const Json& json);
    friend bool operator==(const BookOfTheWeek&, const BookOfTheWeek&) = default;
};

// The raw value translated.
std::string title(BookOfTheWeekMode mode);

}  // namespace vevuvez
