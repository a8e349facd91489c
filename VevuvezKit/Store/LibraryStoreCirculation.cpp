/*
 * Lends or takes back a whole set of scanned codes in one go, and decides what a single scan at
 * the desk means. Both bulk methods clean the codes with distinctCodes and give bulkRun two
 * callbacks, one that handles a code and returns the book's title, and one that builds the undo
 * title. bulkRun gathers successes and refusals and records at most one undo entry for the set.
 * fastScanAction changes nothing itself; it returns the action to take.
 */
#include <algorithm>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Trimmed, without blanks, each code once in the order of its first appearance.
std::vector<std::string> distinctCodes(const std::vector<std::string>& codes) {
    // Duplicates are compared after trimming, so {" 12", "A", "12"} gives "12", "A". A vector with
    // a linear search keeps the scanning order, which a sorted set would lose.
    std::vector<std::string> out;
    for (const auto& code : codes) {
        std::string trimmed = text::trimmed(code);
        if (!trimmed.empty() && std::find(out.begin(), out.end(), trimmed) == out.end()) out.push_back(trimmed);
    }
    return out;
}

std::string joined(const std::vector<std::string>& titles) {
    std::string out;
    for (const auto& title : titles) out += (out.empty() ? "" : ", ") + title;
    return out;
}

}  // namespace

BulkResult LibraryStore::checkOutMany(const std::vector<std::string>& codes, int64_t studentID,
                                      bool overrideReservations, Date at) {
    if (remote_) return remoteCall(calls::checkOutMany, codes, studentID, overrideReservations);
    auto student = this->student(studentID);
    // A missing student stops the call before any book is tried, unlike a missing book, which
    // bulkRun lists as a failure for its own code.
    if (!student) throw LibraryError::studentNotFound();
    std::string name = student->fullName();
    // A class set ignores the loan limit and fines owed; every other check of a single loan holds.
    LendingOverrides overrides{
        .overrideLimit = true, .overrideReservation = overrideReservations, .overrideFines = true};
    return internals().bulkRun(
        distinctCodes(codes), studentID,
        [&](const std::vector<std::string>& titles) { return Internals::lendTitle(joined(titles), name); },
        [&](const std::string& code) {
            // The book is looked up inside the same transaction that lends it. With several copies
            // of a title, the preference asks for one that can be lent; for returns, checkInMany
            // asks for one on loan.
            return transaction([&] {
                auto book = bookScanned(code, ScanPreference::available);
                if (!book) throw LibraryError::bookNotFound();
                internals().performCheckOut(book->id, studentID, at, overrides);
                return book->title;
            });
        });
}

BulkResult LibraryStore::checkInMany(const std::vector<std::string>& codes, Date at) {
    if (remote_) return remoteCall(calls::checkInMany, codes);
    return internals().bulkRun(
        distinctCodes(codes), std::nullopt,
        [&](const std::vector<std::string>& titles) { return Internals::returnTitle(joined(titles)); },
        [&](const std::string& code) {
            return transaction([&] {
                auto book = bookScanned(code, ScanPreference::onLoan);
                if (!book) throw LibraryError::bookNotFound();
                internals().performCheckIn(book->id, true, at);
                return book->title;
            });
        });
}

BulkResult LibraryStore::Internals::bulkRun(const std::vector<std::string>& codes, std::optional<int64_t> studentID,
                                            const std::function<std::string(const std::vector<std::string>&)>& title,
                                            const std::function<std::string(const std::string&)>& each) {
    BulkResult result;
    std::optional<UndoJournal::Entry> entry;
    // Read before undo is suspended, so that the answer reflects the caller's state and not the
    // suspension. While suspended, the single steps don't add entries of their own beside the one
    // for the set.
    bool journal = journaling();
    auto pause = suspendUndo();
    // One write transaction for the whole set, each book a savepoint of its own: a refused book
    // takes back only its own steps, and a fault or a kill midway leaves no part of the set lent.
    db_.enclosingTransaction([&] {
        if (journal) {
            try {
                // The snapshots must be taken before the loop, since they hold the state that
                // undoing returns to.
                entry.emplace();
                entry->scopes = bulkUndoScopes(codes, studentID);
                entry->before = undoSnapshots(entry->scopes);
            } catch (...) {
                // No entry; the run goes on all the same.
                entry.reset();
            }
        }
        for (const auto& code : codes) {
            // Only a LibraryError counts as a refusal of one code. Anything else leaves the loop
            // and the enclosing transaction, ending the run.
            try {
                result.titles.push_back(each(code));
            } catch (const LibraryError& refusal) {
                result.failures.push_back({.code = code, .message = refusal.description()});
            }
        }
        // A run in which each code was refused has nothing to undo, so its entry is dropped.
        if (entry && !result.titles.empty()) {
            try {
                entry->title = title(result.titles);
                entry = undoEntryAfter(std::move(*entry));
            } catch (...) {
                entry.reset();
            }
        } else {
            entry.reset();
        }
    });
    // Appended after the enclosing transaction has ended: if that throws, this line isn't reached
    // and no entry describes work that was taken back.
    if (entry) appendUndo(std::move(*entry));
    return result;
}

std::vector<UndoScope> LibraryStore::Internals::bulkUndoScopes(const std::vector<std::string>& codes,
                                                               std::optional<int64_t> studentID) {
    std::vector<int64_t> ids;
    for (const auto& code : codes) {
        // A code is widened to all books sharing its title_key, because the scan may settle on a
        // different copy from the one whose barcode was typed. ?1 appears twice but is bound once.
        for (const auto& row : db_.query("SELECT id FROM books WHERE title_key IN "
                                         "(SELECT title_key FROM books WHERE barcode = ?1 OR isbn = ?1)",
                                         {SQLiteValue(code)}))
            ids.push_back(row.int_("id"));
    }
    std::sort(ids.begin(), ids.end());
    // unique removes only neighbouring duplicates, so it depends on the sort above. Two codes for
    // one title would otherwise list its copies twice.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string books = UndoScope::idList(ids);
    UndoScope reservations{"reservations", "book_id IN (" + books + ")", {}};
    // Lending to a student can touch that student's reservations, so these are covered as well,
    // whichever book they are for.
    if (studentID) reservations = {"reservations", "student_id = ? OR book_id IN (" + books + ")", {*studentID}};
    return {
        reservations,
        {"loans", "book_id IN (" + books + ")", {}},
        {"fines", "loan_id IN (SELECT id FROM loans WHERE book_id IN (" + books + "))", {}},
    };
}

// Tries the text as a student card, then as a book, and last as a name, so an exact code wins over
// a name search. Scanning the current student's card again finishes with that student; a different
// card switches to its owner.
FastScanAction LibraryStore::fastScanAction(const std::string& text, const std::optional<Student>& current) {
    std::string code = text::trimmed(text);
    auto card = [&](const Student& student) {
        return current && current->id == student.id ? FastScanAction::finishStudent(student)
                                                    : FastScanAction::selectStudent(student);
    };
    if (auto student = studentScanned(code)) return card(*student);
    auto prefer = current ? ScanPreference::available : ScanPreference::onLoan;
    if (auto book = bookScanned(code, prefer)) {
        // A book on loan is returned even when a student is selected; lending is offered only for
        // a book without an active loan.
        if (activeLoan(book->id)) return FastScanAction::returnBook(*book);
        return current ? FastScanAction::lend(*book, *current) : FastScanAction::needStudent(*book);
    }
    // Shorter texts match too many names to stand for one student.
    if (text::graphemeCount(code) >= 3) {
        // Two results are enough to tell a single match from an ambiguous one; with two, no
        // student is picked and the text is reported as not found.
        auto matches = searchStudents(code, 2, false);
        if (matches.size() == 1) return card(matches.front());
    }
    return FastScanAction::notFound(code);
}

}  // namespace vevuvez
