#include "VevuvezKit/Records/Loan.hpp"

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

Json Loan::toJson() const {
    Json j = {
        {"id", id},
        {"bookID", bookID},
        {"studentID", studentID},
        {"loanedAt", json::fromDate(loanedAt)},
        {"dueAt", json::fromDate(dueAt)},
    };
    json::putOptional(j, "returnedAt", returnedAt);
    return j;
}

Loan Loan::fromJson(const Json& j) {
    using namespace json;
    return Loan{
        .id = read<int64_t>(j, "id"),
        .bookID = read<int64_t>(j, "bookID"),
        .studentID = read<int64_t>(j, "studentID"),
        .loanedAt = read<Date>(j, "loanedAt"),
        .dueAt = read<Date>(j, "dueAt"),
        .returnedAt = readOptional<Date>(j, "returnedAt"),
    };
}

Json LoanDetail::toJson() const {
    return {
        {"loan", loan.toJson()},
        {"bookTitle", bookTitle},
        {"bookBarcode", bookBarcode},
        {"studentName", studentName},
        {"admissionNumber", admissionNumber},
    };
}

LoanDetail LoanDetail::fromJson(const Json& j) {
    using namespace json;
    return LoanDetail{
        .loan = readRecord<Loan>(j, "loan"),
        .bookTitle = read<std::string>(j, "bookTitle"),
        .bookBarcode = read<std::string>(j, "bookBarcode"),
        .studentName = read<std::string>(j, "studentName"),
        .admissionNumber = read<std::string>(j, "admissionNumber"),
    };
}

bool operator==(const LoanDetail& a, const LoanDetail& b) {
    using text::canonicallyEqual;
    return a.loan == b.loan && canonicallyEqual(a.bookTitle, b.bookTitle) &&
           canonicallyEqual(a.bookBarcode, b.bookBarcode) && canonicallyEqual(a.studentName, b.studentName) &&
           canonicallyEqual(a.admissionNumber, b.admissionNumber);
}

}  // namespace vevuvez
