/*
 * Carries the featured book, its loan count and its two flags to and from JSON, and titles a mode.
 */
#include "VevuvezKit/Reading/BookOfTheWeek.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

Json BookOfTheWeek::toJson() const {
    return {{"book", book.toJson()},
            {"borrowedThisWeek", borrowedThisWeek},
            {"chosenByStaff", chosenByStaff},
            {"available", available}};
}

BookOfTheWeek BookOfTheWeek::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.book = readRecord<Book>(j, "book"),
            .borrowedThisWeek = read<int64_t>(j, "borrowedThisWeek"),
            .chosenByStaff = read<bool>(j, "chosenByStaff"),
            .available = read<bool>(j, "available")};
}

// The raw value is itself the translation key, so rewording it also changes which translation is
// looked up.
std::string title(BookOfTheWeekMode mode) { return tr(rawValue(mode)); }

}  // namespace vevuvez
