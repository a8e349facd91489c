/*
 * Drives all library errors from one table with a row per case: its JSON name, its payload labels
 * and its message. The factories store a case with its texts or limit; description, text and
 * toJson then look up the row by the case's number to interpret them. fromJson goes the other way,
 * from the name to the row's index and so to the case. Adding a case therefore means keeping the
 * enum, caseCount, the table and a factory in step.
 */
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

namespace {

using Case = LibraryError::Case;

// How each case is named, what it carries and what it says. Payload labels are in declared order;
// "limit" is the one integer. `order` lists the payload indexes in the order the message takes them.
struct CaseInfo {
    // Serves as the member name in JSON and as the result of caseName, so renaming it changes the
    // stored form.
    std::string_view name;
    // Filled from the front; an empty label ends the list. The position of a text label is also
    // the index of its value in texts_.
    std::array<std::string_view, 3> labels;
    std::string_view message;  // empty: the text at `passThrough` is the message itself
    // Needed where the message names the values in another order than the payload. The first
    // labelCount entries must be a permutation of the indexes below that count.
    std::array<int, 3> order = {0, 1, 2};
    // Index into texts_, or -1 when the message is a template to translate and fill.
    int passThrough = -1;
};

// Gives 0 for a case without payload and stops at 3 when all labels are in use, so the loops over
// k stay inside the arrays.
size_t labelCount(const CaseInfo& info) {
    size_t n = 0;
    while (n < info.labels.size() && !info.labels[n].empty()) ++n;
    return n;
}

// The rows must stand in the order of LibraryError::Case, since info uses the enum value as the
// index; a row out of place would give two cases each other's names and messages. Too many rows
// won't compile, but too few would leave blank rows at the end.
const std::array<CaseInfo, LibraryError::caseCount>& cases() {
    static const std::array<CaseInfo, LibraryError::caseCount> table{{
        {"missingField", {"_0"}, "%@ is required."},
        {"duplicateBarcode", {"_0"}, "Another book already uses the barcode %@."},
        {"duplicateAdmissionNumber", {"_0"}, "Another student already has the ID %@."},
        {"bookNotFound", {}, "No book matches that barcode."},
        {"studentNotFound", {}, "No student matches that ID."},
        {"bookOnLoan", {"title", "to"}, "%@ is already on loan to %@."},
        {"bookNotOnLoan", {"title"}, "%@ is not currently on loan."},
        {"loanLimitReached", {"student", "limit"}, "%@ already has %@ out."},
        {"hasActiveLoans", {"_0"}, "%@ has books on loan, so it can't be deleted."},
        {"bookReserved", {"title", "for"}, "%@ is being kept for %@."},
        {"bookAvailable", {"title"}, "%@ is on the shelf, so it can be borrowed instead of reserved."},
        {"alreadyHaveBook", {"title"}, "You already have %@."},
        {"alreadyReserved", {"title"}, "%@ is already reserved for this student."},
        {"notBorrower", {"title"}, "%@ isn't borrowed by this student."},
        {"reservationNotFound", {}, "That reservation no longer exists."},
        {"invalidCustomValue", {"field", "value"}, "\u201c%@\u201d isn't a valid value for %@.", {1, 0, 2}},
        {"duplicateFieldName", {"_0"}, "There is already a field called %@."},
        {"finesOutstanding", {"student", "owed"}, "%@ owes %@ in library fines."},
        {"hasOutstandingFines", {"_0"}, "%@ has unpaid fines, so it can't be deleted."},
        {"fineNotFound", {}, "That fine no longer exists."},
        {"studentHasLeft", {"_0"}, "%@ has left the school."},
        {"backupUnreadable", {"_0"}, "This backup can't be restored: %@."},
        {"invalidPhoto", {"_0"}, "", {0, 1, 2}, 0},
        {"invalidLogin", {"_0"}, "", {0, 1, 2}, 0},
        {"staffNotFound", {}, "That account no longer exists."},
        {"lastAdministrator", {}, "There must always be at least one administrator."},
        {"stocktakeNotFound", {}, "That stocktake no longer exists."},
        {"stocktakeFinished", {}, "That stocktake is finished. Start a new one to scan more books."},
        {"requestNotFound", {}, "That request no longer exists."},
        {"notReturned", {"title"}, "%@ hasn't been read yet."},
        {"aboveReadingLevel", {"student", "book", "why"}, "", {0, 1, 2}, 2},
        {"libraryKeyMissing",
         {},
         "This library is encrypted and the key for it isn't on this computer. Enter the recovery key to open it."},
        {"libraryKeyWrong", {}, "That key doesn't open this library."},
        {"backupNeedsKey",
         {},
         "This backup was made with a different encryption key. Enter the recovery key of the library it came from."},
        {"undoUnavailable",
         {},
         "That can't be undone any more, because the records have changed since or it was too long ago."},
        {"leaverHasLoans", {"_0"}, "%@ has books on loan, so they can't be marked as left until they're returned."},
        {"invalidReportRule", {"_0"}, "", {0, 1, 2}, 0},
        {"duplicateReportName", {"_0"}, "Another custom report is already called \u201c%@\u201d."},
    }};
    return table;
}

// There is no range check: kind has to be one of the declared cases.
const CaseInfo& info(Case kind) { return cases()[size_t(kind)]; }

// The names alone, in table order, in the form singleCase takes. Built once on first use; the
// views point at string literals, so they stay valid.
const std::array<std::string_view, LibraryError::caseCount>& caseNames() {
    static const auto names = [] {
        std::array<std::string_view, LibraryError::caseCount> out{};
        for (size_t i = 0; i < out.size(); ++i) out[i] = cases()[i].name;
        return out;
    }();
    return names;
}

// The label alone decides that a value is the integer, so no text payload may be called "limit".
bool isLimit(std::string_view label) { return label == "limit"; }

}  // namespace

// The factories pass their texts in the label order of the case's row. Nothing checks this:
// swapped arguments would compile and end up under each other's labels in the message and the
// JSON.
LibraryError LibraryError::missingField(std::string label) { return LibraryError(Case::missingField, {label}); }
LibraryError LibraryError::duplicateBarcode(std::string barcode) {
    return LibraryError(Case::duplicateBarcode, {barcode});
}
LibraryError LibraryError::duplicateAdmissionNumber(std::string admissionNumber) {
    return LibraryError(Case::duplicateAdmissionNumber, {admissionNumber});
}
LibraryError LibraryError::bookNotFound() { return LibraryError(Case::bookNotFound); }
LibraryError LibraryError::studentNotFound() { return LibraryError(Case::studentNotFound); }
LibraryError LibraryError::bookOnLoan(std::string title, std::string to) {
    return LibraryError(Case::bookOnLoan, {title, to});
}
LibraryError LibraryError::bookNotOnLoan(std::string title) { return LibraryError(Case::bookNotOnLoan, {title}); }
LibraryError LibraryError::loanLimitReached(std::string student, int64_t limit) {
    // The limit travels outside the texts. Its label comes last in the row, so "student" still
    // matches texts_[0], and texts_[1] stays empty.
    return LibraryError(Case::loanLimitReached, {student}, limit);
}
LibraryError LibraryError::hasActiveLoans(std::string name) { return LibraryError(Case::hasActiveLoans, {name}); }
LibraryError LibraryError::bookReserved(std::string title, std::string forName) {
    // The second text is labelled "for" in JSON, a word C++ reserves, hence the parameter's other
    // name.
    return LibraryError(Case::bookReserved, {title, forName});
}
LibraryError LibraryError::bookAvailable(std::string title) { return LibraryError(Case::bookAvailable, {title}); }
LibraryError LibraryError::alreadyHaveBook(std::string title) { return LibraryError(Case::alreadyHaveBook, {title}); }
LibraryError LibraryError::alreadyReserved(std::string title) { return LibraryError(Case::alreadyReserved, {title}); }
LibraryError LibraryError::notBorrower(std::string title) { return LibraryError(Case::notBorrower, {title}); }
LibraryError LibraryError::reservationNotFound() { return LibraryError(Case::reservationNotFound); }
LibraryError LibraryError::invalidCustomValue(std::string field, std::string value) {
    return LibraryError(Case::invalidCustomValue, {field, value});
}
LibraryError LibraryError::duplicateFieldName(std::string name) {
    return LibraryError(Case::duplicateFieldName, {name});
}
LibraryError LibraryError::finesOutstanding(std::string student, std::string owed) {
    return LibraryError(Case::finesOutstanding, {student, owed});
}
LibraryError LibraryError::hasOutstandingFines(std::string name) {
    return LibraryError(Case::hasOutstandingFines, {name});
}
LibraryError LibraryError::fineNotFound() { return LibraryError(Case::fineNotFound); }
LibraryError LibraryError::studentHasLeft(std::string name) { return LibraryError(Case::studentHasLeft, {name}); }
LibraryError LibraryError::backupUnreadable(std::string reason) {
    return LibraryError(Case::backupUnreadable, {reason});
}
LibraryError LibraryError::invalidPhoto(std::string message) { return LibraryError(Case::invalidPhoto, {message}); }
LibraryError LibraryError::invalidLogin(std::string message) { return LibraryError(Case::invalidLogin, {message}); }
LibraryError LibraryError::invalidReportRule(std::string message) {
    return LibraryError(Case::invalidReportRule, {message});
}
LibraryError LibraryError::duplicateReportName(std::string name) {
    return LibraryError(Case::duplicateReportName, {name});
}
LibraryError LibraryError::staffNotFound() { return LibraryError(Case::staffNotFound); }
LibraryError LibraryError::lastAdministrator() { return LibraryError(Case::lastAdministrator); }
LibraryError LibraryError::stocktakeNotFound() { return LibraryError(Case::stocktakeNotFound); }
LibraryError LibraryError::stocktakeFinished() { return LibraryError(Case::stocktakeFinished); }
LibraryError LibraryError::requestNotFound() { return LibraryError(Case::requestNotFound); }
LibraryError LibraryError::notReturned(std::string title) { return LibraryError(Case::notReturned, {title}); }
LibraryError LibraryError::aboveReadingLevel(std::string student, std::string book, std::string why) {
    // Only why reaches the description; student and book are kept for text() and the JSON.
    return LibraryError(Case::aboveReadingLevel, {student, book, why});
}
LibraryError LibraryError::libraryKeyMissing() { return LibraryError(Case::libraryKeyMissing); }
LibraryError LibraryError::libraryKeyWrong() { return LibraryError(Case::libraryKeyWrong); }
LibraryError LibraryError::backupNeedsKey() { return LibraryError(Case::backupNeedsKey); }
LibraryError LibraryError::undoUnavailable() { return LibraryError(Case::undoUnavailable); }
LibraryError LibraryError::leaverHasLoans(std::string name) { return LibraryError(Case::leaverHasLoans, {name}); }

// Searches the labels of this error's own case. "limit" also gives the empty text, as its value is
// a number to be had from limit().
const std::string& LibraryError::text(std::string_view label) const {
    // Static, so the reference returned for an unknown label stays valid. A reference to a found
    // text lasts only as long as this error.
    static const std::string none;
    const CaseInfo& i = info(kind_);
    for (size_t k = 0; k < labelCount(i); ++k)
        if (i.labels[k] == label && !isLimit(label)) return texts_[k];
    return none;
}

std::string_view LibraryError::caseName(Case kind) { return info(kind).name; }
std::string LibraryError::caseName() const { return std::string(caseName(kind_)); }

// Fills the row's message with the payload in message order. For invalidCustomValue with field
// "Year" and value "abc", order {1, 0, 2} makes the arguments "abc", "Year", which gives: “abc”
// isn't a valid value for Year.
std::string LibraryError::description() const {
    const CaseInfo& i = info(kind_);
    // Must come before the translation: these rows have an empty message, and their text is
    // already complete.
    if (i.passThrough >= 0) return texts_[size_t(i.passThrough)];
    FormatArgs args;
    for (size_t k = 0; k < labelCount(i); ++k) {
        size_t at = size_t(i.order[k]);
        // The limit goes in as a counted phrase, because the message "%@ already has %@ out." has
        // no noun for it. Label and text are both taken at the reordered index, so they stay
        // together.
        args.emplace_back(isLimit(i.labels[at]) ? VevuvezLocalisation::plural(limit_, "%@ book", "%@ books")
                                                : texts_[at]);
    }
    return tr(i.message, args);
}

std::string LibraryError::descriptionForSavedBook() const {
    // The usual text speaks of a barcode that doesn't match, which would mislead someone who was
    // editing a known book.
    if (kind_ == Case::bookNotFound) return tr("That book no longer exists. It may have been deleted meanwhile.");
    return description();
}

// Writes the payload in declared order by label and ignores the message order. A loan limit error
// for "A" with limit 3 becomes {"loanLimitReached": {"student": "A", "limit": 3}}.
Json LibraryError::toJson() const {
    const CaseInfo& i = info(kind_);
    // Starts as an object rather than null, so a case without payload writes {} and meets the
    // requireObject check in fromJson.
    Json payload = Json::object();
    for (size_t k = 0; k < labelCount(i); ++k) {
        std::string label(i.labels[k]);
        if (isLimit(label))
            payload[label] = limit_;
        else
            payload[label] = texts_[k];
    }
    return {{std::string(i.name), payload}};
}

// Rebuilds an error from its name and labels alone; the translated message is never stored, so
// description words it afresh in the reader's language.
LibraryError LibraryError::fromJson(const Json& j) {
    using namespace json;
    std::string_view name = singleCase(j, caseNames());
    // The search has no end test. It relies on singleCase returning one of the names it was given.
    size_t index = 0;
    while (caseNames()[index] != name) ++index;
    const CaseInfo& i = cases()[index];
    return within(name, [&] {
        const Json& payload = requireObject(j.at(std::string(name)));
        // The index found among the names is also the enum value, because the table follows the
        // enum's order. The texts start empty and the limit at 0, and the loop fills just what
        // this case carries.
        LibraryError error{static_cast<Case>(index)};
        for (size_t k = 0; k < labelCount(i); ++k) {
            if (isLimit(i.labels[k]))
                error.limit_ = read<int64_t>(payload, i.labels[k]);
            else
                error.texts_[k] = read<std::string>(payload, i.labels[k]);
        }
        return error;
    });
}

}  // namespace vevuvez
