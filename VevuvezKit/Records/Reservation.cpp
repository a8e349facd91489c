/*
 * Works out when a hold lapses, and turns reservations into JSON and back. A detail nests its
 * reservation as an object of its own with the display fields beside it, so each type codes only
 * its own members. Writing and reading name the same keys separately, so a key renamed on one side
 * must be renamed on the other.
 */
#include "VevuvezKit/Records/Reservation.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

std::optional<Date> Reservation::holdEnds(int64_t holdDays) const {
    // A count below 1 means the hold has no end, not one already past. The state is tested as well
    // as readyAt because the type lets a fulfilled or cancelled reservation keep its readyAt.
    if (holdDays < 1 || state != ReservationState::ready || !readyAt) return std::nullopt;
    // Converting before multiplying keeps a huge count from overflowing int64_t. Three days add
    // 259200 seconds.
    return readyAt->adding(double(holdDays) * 86400.0);
}

Json Reservation::toJson() const {
    Json j = {
        {"id", id},
        {"bookID", bookID},
        {"studentID", studentID},
        {"reservedAt", json::fromDate(reservedAt)},
        {"state", json::fromRawEnum(state)},
    };
    json::putOptional(j, "readyAt", readyAt);
    return j;
}

Reservation Reservation::fromJson(const Json& j) {
    using namespace json;
    return Reservation{
        .id = read<int64_t>(j, "id"),
        .bookID = read<int64_t>(j, "bookID"),
        .studentID = read<int64_t>(j, "studentID"),
        .reservedAt = read<Date>(j, "reservedAt"),
        .state = readRawEnum<ReservationState>(j, "state"),
        .readyAt = readOptional<Date>(j, "readyAt"),
    };
}

Json ReservationDetail::toJson() const {
    return {
        {"reservation", reservation.toJson()}, {"bookTitle", bookTitle},
        {"bookBarcode", bookBarcode},          {"studentName", studentName},
        {"admissionNumber", admissionNumber},  {"position", position},
    };
}

ReservationDetail ReservationDetail::fromJson(const Json& j) {
    using namespace json;
    return ReservationDetail{
        .reservation = readRecord<Reservation>(j, "reservation"),
        .bookTitle = read<std::string>(j, "bookTitle"),
        .bookBarcode = read<std::string>(j, "bookBarcode"),
        .studentName = read<std::string>(j, "studentName"),
        .admissionNumber = read<std::string>(j, "admissionNumber"),
        .position = read<int64_t>(j, "position"),
    };
}

// The texts go through canonicallyEqual, where a defaulted comparison would use std::string's
// bytewise ==.
bool operator==(const ReservationDetail& a, const ReservationDetail& b) {
    using text::canonicallyEqual;
    return a.reservation == b.reservation && canonicallyEqual(a.bookTitle, b.bookTitle) &&
           canonicallyEqual(a.bookBarcode, b.bookBarcode) && canonicallyEqual(a.studentName, b.studentName) &&
           canonicallyEqual(a.admissionNumber, b.admissionNumber) && a.position == b.position;
}

}  // namespace vevuvez
