#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/RecordField.hpp"

namespace vevuvez {

// One lending of one copy.
struct Loan {
    int64_t id = 0;
    int64_t bookID = 0;
    int64_t studentID = 0;
    Date loanedAt;
    Date dueAt;
    std::optional<Date> returnedAt;  // none while the book is out

    // Calls v(field, value…) for every field with that field of each record given (const or not).
    // Loans are written by the lending steps, never saved whole.
    template <class Visitor, class... Self>
    static void forEachField(Visitor&& v, Self&... s) {
        using enum RecordField::Saved;
        v(RecordField{"id", "id", "", never}, s.id...);
        v(RecordField{"bookID", "book_id", "", never}, s.bookID...);
        v(RecordField{"studentID", "student_id", "", never}, s.studentID...);
        v(RecordField{"loanedAt", "loaned_at", "", never}, s.loanedAt...);
        v(RecordField{"dueAt", "due_at", "", never}, s.dueAt...);
        v(RecordField{"returnedAt", "returned_at", "", never}, s.returnedAt...);
    }

    // Still out and due strictly before `at`.
    bool isOverdue(Date at) const { return !returnedAt && dueAt < at; }

    Json toJson() const;
    static Loan fromJson(const Json& json);
    friend bool operator==(const Loan&, const Loan&) = default;
};

// A loan with the display fields read with it.
struct LoanDetail {
    Loan loan;
    std::string bookTitle;
    std::string bookBarcode;
    std::string studentName;
    std::string admissionNumber;

    int64_t id() const { return loan.id; }

    Json toJson() const;
    static LoanDetail fromJson(const Json& json);
    friend bool operator==(const LoanDetail& a, const LoanDetail& b);
};

}  // namespace vevuvez
