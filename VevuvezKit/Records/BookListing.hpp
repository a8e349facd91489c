#pragma once

#include <cstdint>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/Availability.hpp"
#include "VevuvezKit/Records/Book.hpp"

namespace vevuvez {

// One row of a catalogue list or search.
struct BookListing {
    Book book;  // the copy that stands for its title when copies are grouped
    Availability availability;
    int64_t reservationCount = 0;
    int64_t copies = 0;
    int64_t copiesAvailable = 0;

    int64_t id() const { return book.id; }

    Json toJson() const;
    static BookListing fromJson(const Json& json);
    friend bool operator==(const BookListing&, const BookListing&) = default;
};

}  // namespace vevuvez
