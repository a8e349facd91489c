/*
 * Codes loans through their field table, but a loan's display details by hand, so a member added
 * to LoanDetail must also be added to its toJson, fromJson and equality.
 */
#include "VevuvezKit/Records/Loan.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RecordCoding.hpp"

namespace vevuvez {

Json Loan::toJson() const { return recordCoding::toJson(*this); }

Loan Loan::fromJson(const Json& j) { return recordCoding::fromJson<Loan>(j); }

// The loan stays a nested object under "loan", so its own keys never mix with the display texts.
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
    // Ids and dates must match exactly through Loan's defaulted equality; only the four texts
    // compare by canonical equivalence.
    return a.loan == b.loan && canonicallyEqual(a.bookTitle, b.bookTitle) &&
           canonicallyEqual(a.bookBarcode, b.bookBarcode) && canonicallyEqual(a.studentName, b.studentName) &&
           canonicallyEqual(a.admissionNumber, b.admissionNumber);
}

}  // namespace vevuvez
