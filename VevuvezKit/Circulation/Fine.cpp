/*
 * Converts fines, alone or with their book and student details, to JSON and back, and compares the
 * detailed form. FineDetail relies on Fine for its nested part, so a change to Fine's keys shows
 * up in both.
 */
#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

Json Fine::toJson() const {
    Json j = {
        {"id", id},
        {"loanID", loanID},
        {"studentID", studentID},
        {"amount", amount},
        {"daysLate", daysLate},
        {"createdAt", json::fromDate(createdAt)},
        {"state", json::fromRawEnum(state)},
    };
    // Handled apart from the list above because a fine that is still owed may have no settlement
    // date.
    json::putOptional(j, "settledAt", settledAt);
    return j;
}

Fine Fine::fromJson(const Json& j) {
    using namespace json;
    // Members are read in the order written, so with several bad keys the first in this list is
    // the one reported.
    return Fine{
        .id = read<int64_t>(j, "id"),
        .loanID = read<int64_t>(j, "loanID"),
        .studentID = read<int64_t>(j, "studentID"),
        .amount = read<int64_t>(j, "amount"),
        .daysLate = read<int64_t>(j, "daysLate"),
        .createdAt = read<Date>(j, "createdAt"),
        .state = readRawEnum<FineState>(j, "state"),
        .settledAt = readOptional<Date>(j, "settledAt"),
    };
}

// The fine sits under its own key and is not merged with the texts beside it.
Json FineDetail::toJson() const {
    return {
        {"fine", fine.toJson()},
        {"bookTitle", bookTitle},
        {"studentName", studentName},
        {"admissionNumber", admissionNumber},
    };
}

FineDetail FineDetail::fromJson(const Json& j) {
    using namespace json;
    return FineDetail{
        .fine = readRecord<Fine>(j, "fine"),
        .bookTitle = read<std::string>(j, "bookTitle"),
        .studentName = read<std::string>(j, "studentName"),
        .admissionNumber = read<std::string>(j, "admissionNumber"),
    };
}

// Written out because a defaulted operator would compare the three texts byte for byte instead of
// through canonicallyEqual.
bool operator==(const FineDetail& a, const FineDetail& b) {
    using text::canonicallyEqual;
    return a.fine == b.fine && canonicallyEqual(a.bookTitle, b.bookTitle) &&
           canonicallyEqual(a.studentName, b.studentName) && canonicallyEqual(a.admissionNumber, b.admissionNumber);
}

}  // namespace vevuvez
