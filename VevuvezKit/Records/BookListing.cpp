/*
 * Turns a catalogue row into JSON and back, leaving the book and its availability to their own
 * coding; the member names in both methods must match.
 */
#include "VevuvezKit/Records/BookListing.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

Json BookListing::toJson() const {
    return {
        {"book", book.toJson()}, {"availability", availability.toJson()}, {"reservationCount", reservationCount},
        {"copies", copies},      {"copiesAvailable", copiesAvailable},
    };
}

BookListing BookListing::fromJson(const Json& j) {
    using namespace json;
    // Designated initialisers have to follow the order in which BookListing declares its fields.
    return BookListing{
        .book = readRecord<Book>(j, "book"),
        .availability = readRecord<Availability>(j, "availability"),
        .reservationCount = read<int64_t>(j, "reservationCount"),
        .copies = read<int64_t>(j, "copies"),
        .copiesAvailable = read<int64_t>(j, "copiesAvailable"),
    };
}

}  // namespace vevuvez
