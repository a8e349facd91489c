#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// The one error of library operations: a case and the few values its message needs. JSON: an
// object with one member named after the case, holding an object of the payload.
class LibraryError : public Error {
public:
    enum class Case {
        missingField,
        duplicateBarcode,
        duplicateAdmissionNumber,
        bookNotFound,
        studentNotFound,
        bookOnLoan,
        bookNotOnLoan,
        loanLimitReached,
        hasActiveLoans,
        bookReserved,
        bookAvailable,
        alreadyHaveBook,
        alreadyReserved,
        notBorrower,
        reservationNotFound,
        invalidCustomValue,
        duplicateFieldName,
        finesOutstanding,
        hasOutstandingFines,
        fineNotFound,
        studentHasLeft,
        backupUnreadable,
        invalidPhoto,
        invalidLogin,
        staffNotFound,
        lastAdministrator,
        stocktakeNotFound,
        stocktakeFinished,
        requestNotFound,
        notReturned,
        aboveReadingLevel,
        libraryKeyMissing,
        libraryKeyWrong,
        backupNeedsKey,
        undoUnavailable,
        leaverHasLoans,
        invalidReportRule,
        duplicateReportName,
    };
    static constexpr size_t caseCount = 38;

    static LibraryError missingField(std::string label);
    static LibraryError duplicateBarcode(std::string barcode);
    static LibraryError duplicateAdmissionNumber(std::string admissionNumber);
    static LibraryError bookNotFound();
    static LibraryError studentNotFound();
    static LibraryError bookOnLoan(std::string title, std::string to);
    static LibraryError bookNotOnLoan(std::string title);
    static LibraryError loanLimitReached(std::string student, int64_t limit);
    static LibraryError hasActiveLoans(std::string name);
    static LibraryError bookReserved(std::string title, std::string forName);
    static LibraryError bookAvailable(std::string title);
    static LibraryError alreadyHaveBook(std::string title);
    static LibraryError alreadyReserved(std::string title);
    static LibraryError notBorrower(std::string title);
    static LibraryError reservationNotFound();
    static LibraryError invalidCustomValue(std::string field, std::string value);
    static LibraryError duplicateFieldName(std::string name);
    static LibraryError finesOutstanding(std::string student, std::string owed);
    static LibraryError hasOutstandingFines(std::string name);
    static LibraryError fineNotFound();
    static LibraryError studentHasLeft(std::string name);
    static LibraryError backupUnreadable(std::string reason);
    // These two carry a complete, already translated message.
    static LibraryError invalidPhoto(std::string message);
    static LibraryError invalidLogin(std::string message);
    static LibraryError staffNotFound();
    static LibraryError lastAdministrator();
    static LibraryError stocktakeNotFound();
    static LibraryError stocktakeFinished();
    static LibraryError requestNotFound();
    static LibraryError notReturned(std::string title);
    // `why` is the complete, already translated explanation.
    static LibraryError aboveReadingLevel(std::string student, std::string book, std::string why);
    static LibraryError libraryKeyMissing();
    static LibraryError libraryKeyWrong();
    static LibraryError backupNeedsKey();
    static LibraryError undoUnavailable();
    // Marking a student as left while they still have books out, without returning them.
    static LibraryError leaverHasLoans(std::string name);
    // A custom report's rule that can't run; the message is the problem's text alone.
    static LibraryError invalidReportRule(std::string message);
    // Saving a custom report under the name of another; carries that other's name.
    static LibraryError duplicateReportName(std::string name);

    Case kind() const { return kind_; }
    // The payload by its JSON name ("_0", "title", "to", "for", …); empty when the case has none.
    const std::string& text(std::string_view label) const;
    int64_t limit() const { return limit_; }  // loanLimitReached only

    // Translated into the interface language at the moment it is asked for; three cases pass
    // their text through untouched.
    std::string description() const override;
    // The text for a failure of a change to a book that was saved before (an edit, its cover, its
    // copies), where bookNotFound means the book has been deleted meanwhile; otherwise the
    // description. The case and its JSON stay bookNotFound.
    std::string descriptionForSavedBook() const;
    std::string caseName() const override;
    static std::string_view caseName(Case kind);

    Json toJson() const;
    static LibraryError fromJson(const Json& json);

    friend bool operator==(const LibraryError& a, const LibraryError& b) {
        return a.kind_ == b.kind_ && a.texts_ == b.texts_ && a.limit_ == b.limit_;
    }

private:
    explicit LibraryError(Case kind, std::array<std::string, 3> texts = {}, int64_t limit = 0)
        : kind_(kind), texts_(std::move(texts)), limit_(limit) {}

    Case kind_;
    std::array<std::string, 3> texts_;  // text payloads in declared order
    int64_t limit_;
};

}  // namespace vevuvez
