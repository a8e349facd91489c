// The desk's two fields: turning the student field into the borrower, and the type-ahead list
// under either field with its keys.

#include <algorithm>
#include <initializer_list>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// Caps all three branches of suggestionRows: the two store searches take it as their limit, and
// the loan filter stops by itself on reaching it.
constexpr int64_t suggestionsShown = 8;

// Skips empty parts before adding a separator, so none is left dangling: {"A12", "", "Year 7"}
// gives "A12 · Year 7", and all-empty input gives an empty string.
std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += " · ";
        out += part;
    }
    return out;
}

}  // namespace

// Sets studentID and leaves bookID empty; pickSuggestion tells the two kinds of row apart by that.
// The "s" prefix keeps student 5 ("s5") distinct from book 5 ("b5").
Suggestion AppModel::studentSuggestion(const Student& student) {
    return {
        .id = "s" + std::to_string(student.id),
        .title = student.fullName(),
        .subtitle = joined({student.admissionNumber, student.form, student.yearGroup}),
        .studentID = student.id,
        .bookID = std::nullopt,
        .hasCover = false,
    };
}

// The borrowers map goes from book id to the name of whoever has the book. A book found there
// shows "On loan to" in place of its authors; the barcode follows either way.
Suggestion AppModel::bookSuggestion(const Book& book, const std::map<int64_t, std::string>& borrowers) {
    auto borrower = borrowers.find(book.id);
    std::string first = borrower != borrowers.end() ? tr("On loan to %@", {borrower->second}) : book.authors;
    return {
        .id = "b" + std::to_string(book.id),
        .title = book.title,
        .subtitle = joined({first, book.barcode}),
        .studentID = std::nullopt,
        .bookID = book.id,
        .hasCover = book.hasCover,
    };
}

// Takes one of three routes: the offline copy, a queued job when the desk works in the background,
// or a direct read of the store. An empty field or no store leaves everything as it was, the
// suggestions included.
void AppModel::deskFindStudent() {
    if (!store) return;
    const std::string code = text::trimmed(deskStudentCode.peek());
    if (code.empty()) return;
    clearSuggestions();
    // While background work is still under way, an offline lookup is queued too, so it keeps its
    // place behind earlier scans. lookupTurn checks isOffline again when its turn comes.
    if (isOffline.peek() && !(deskWorksInBackground() && deskIsWorking())) {
        offlineSelectStudent(code, deskStudentFocused.peek());
        return;
    }
    if (deskWorksInBackground()) {
        // A Return typed behind a pupil's scan still out ends a book's scan, lent to that pupil
        // once found: the field gives it up and goes on showing the pupil's code.
        if (const std::optional<std::string> asked = deskStudentAsked;
            asked && code.size() > asked->size() && code.compare(0, asked->size(), *asked) == 0) {
            // With "1042" still being looked up and "10429781" in the field, the field returns to
            // "1042" and "9781" is queued as a book scan carrying that lookup's number. The code
            // must be strictly longer than the one asked, so entering "1042" again is an ordinary
            // new lookup. Since the code is already trimmed, the remainder can't be empty.
            deskStudentCode = *asked;
            runAtDesk(bookScanJob(text::trimmed(code.substr(asked->size())), deskMode.peek() == DeskMode::checkIn,
                                  std::nullopt, deskStudentAskedNumber),
                      true);
            return;
        }
        // Whether the field has the keyboard is noted now, because the focus may have moved by the
        // time the answer is applied.
        runAtDesk(studentLookupJob(code, deskStudentFocused.peek()));
        return;
    }
    std::optional<Student> found;
    try {
        // An exact scan match wins; the typed text is tried as a search only when there is none.
        // Two or more search hits count as no match, so an ambiguous name never selects a student.
        found = store->studentScanned(code);
        if (!found) {
            // Asking for two is enough to tell exactly one from several.
            std::vector<Student> named = store->searchStudents(code, 2, false);
            if (named.size() == 1) found = named.front();
        }
    } catch (const std::exception& error) {
        // When the failure turns out to mean the server is out of reach, the same code is tried at
        // once against the offline copy, so it needn't be entered again.
        if (goOfflineIfUnreachable(error))
            offlineSelectStudent(code, deskStudentFocused.peek());
        else
            showError(error);
        return;
    }
    if (found) {
        chooseDeskStudent(*found);
        deskBookFocused = true;
    } else {
        showDeskMessage([code] { return tr("No student matches “%@”.", {code}); }, true);
        showFailedScan(deskStudentCode, deskStudentSelect, code);
    }
}

// Records the code and number of the newest lookup. A later lookup overwrites both, and
// deskFindStudent uses the code to recognise a book scan typed behind it.
AppModel::DeskStart AppModel::studentLookupJob(std::string code, bool hadKeyboard) {
    const uint64_t number = ++deskStudentLookups;
    deskStudentAsked = code;
    deskStudentAskedNumber = number;
    return lookupTurn(std::move(code), hadKeyboard, number);
}

// Builds a job in three stages: the outer function checks the state when the job's turn comes, the
// DeskWork reads from the store it is handed, and the DeskApply changes the desk. The middle stage
// may run on a worker, so it uses only captured values and that store and leaves the model's
// fields alone.
AppModel::DeskStart AppModel::lookupTurn(std::string code, bool hadKeyboard, uint64_t number) {
    // Answered: the scans entered behind it are the Book field's again.
    auto answered = [this, number] {
        // If lookups 3 and 4 are both queued, the answer to 3 must not clear the record of 4,
        // which is still out.
        if (deskStudentAskedNumber != number) return;
        deskStudentAsked = std::nullopt;
        deskStudentAskedNumber = 0;
    };
    auto fromCopy = [this, code, hadKeyboard, number] {
        // Reset first, so that it holds this lookup's number only if the offline selection ended
        // with a student and no error message.
        deskStudentFoundBy = 0;
        offlineSelectStudent(code, hadKeyboard);
        if (deskStudent.peek() && !deskMessageIsError.peek()) deskStudentFoundBy = number;
    };
    return [this, code, hadKeyboard, number, answered, fromCopy]() -> std::optional<DeskWork> {
        // Checked when the job starts, not when it was queued, since the connection may have been
        // lost in between. Returning no work means the queue moves straight on to the next job.
        if (isOffline.peek()) {
            answered();
            fromCopy();
            return std::nullopt;
        }
        return DeskWork([this, code, hadKeyboard, number, answered, fromCopy](LibraryStore& on) -> DeskApply {
            std::optional<Student> found;
            try {
                found = on.studentScanned(code);
                if (!found) {
                    std::vector<Student> named = on.searchStudents(code, 2, false);
                    if (named.size() == 1) found = named.front();
                }
            } catch (...) {
                // The exception is carried back as a pointer and rethrown in the apply step,
                // because handling it changes the model and may show messages.
                return [this, code, hadKeyboard, number, answered, fromCopy, failure = std::current_exception()] {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const std::exception& error) {
                        if (goOfflineIfUnreachable(error)) {
                            answered();
                            fromCopy();
                        } else if (deskJobWaits(error)) {
                            // Asked again in its turn, before the scans behind it.
                            deskJobs.push_front({lookupTurn(code, hadKeyboard, number), false});
                        } else {
                            answered();
                        }
                    }
                };
            }
            if (!found)
                return [this, code, answered] {
                    answered();
                    showDeskMessage([code] { return tr("No student matches “%@”.", {code}); }, true);
                    showFailedScan(deskStudentCode, deskStudentSelect, code);
                };
            // Read in the same turn as the student, so showing the card later needs no further
            // request on the interface thread.
            DeskCard card = readDeskCard(on, found->id);
            return [this, code, hadKeyboard, number, answered, student = *found, card] {
                answered();
                // Must be read before showDeskCard, which overwrites the field with the admission
                // number; anything typed since the Return would be lost.
                const std::string typed = deskStudentCode.peek();
                showDeskCard(student, card);
                // Set after showDeskCard, which resets it to 0.
                deskStudentFoundBy = number;
                keyboardToBook(code, typed, hadKeyboard);
            };
        });
    };
}

// Splits what was typed while the lookup was out. With code "1042" and "1042978" now in the field,
// the student field shows the admission number and "978" is added to the end of the book field.
void AppModel::keyboardToBook(const std::string& code, const std::string& typed, bool hadKeyboard) {
    const std::string shown = deskStudent.peek() ? deskStudent.peek()->admissionNumber : code;
    const size_t start = typed.find_first_not_of(" \t");
    // The field no longer starts with the code, so something else is being entered there. That
    // text is put back over the admission number and the keyboard stays put; if the field was
    // blank, the admission number remains.
    if (start == std::string::npos || typed.compare(start, code.size(), code) != 0) {
        if (start != std::string::npos) deskStudentCode = typed;
        return;
    }
    // Keys typed after the Return were the start of the book's scan.
    const std::string after = text::trimmed(typed.substr(start + code.size()));
    deskStudentCode = shown;
    if (!after.empty()) deskBookCode = deskBookCode.peek() + after;
    // The student field had the keyboard at the Return and now neither field has it: the user has
    // moved elsewhere, so the focus isn't pulled back.
    if (hadKeyboard && !deskStudentFocused.peek() && !deskBookFocused.peek()) return;
    // Two fields asking for the keyboard would leave it where it is.
    deskStudentFocused = false;
    deskBookFocused = true;
}

// Reads the card on the calling thread, so it serves the direct paths; queued jobs read the card
// in their work step and call showDeskCard themselves. Without a store the card is simply empty.
void AppModel::chooseDeskStudent(const Student& student) {
    clearSuggestions();
    showDeskCard(student, store ? readDeskCard(*store, student.id) : DeskCard{});
}

// Each part is read separately, so a failure in the fines, say, still leaves the photo, loans and
// reservations. It uses only the store passed in, which lets a worker call it with its own.
AppModel::DeskCard AppModel::readDeskCard(LibraryStore& from, int64_t studentID) {
    return {
        .photo = readOrEmpty([&] { return from.studentPhoto(studentID); }),
        .loans = readOrEmpty([&] { return from.currentLoans(studentID); }),
        .reservations = readOrEmpty([&] { return from.reservations(std::nullopt, studentID); }),
        .fines = readOrEmpty([&] { return from.outstandingFines(studentID); }),
    };
}

// Replaces everything the desk shows for a student in one go and drops the current book. It also
// forgets which lookup found the previous student; a caller acting for a numbered lookup must set
// deskStudentFoundBy again afterwards.
void AppModel::showDeskCard(const Student& student, DeskCard card) {
    clearSuggestions();
    deskStudentFoundBy = 0;
    deskStudent = student;
    deskStudentPhoto = std::move(card.photo);
    deskBook = std::nullopt;
    deskStudentCode = student.admissionNumber;
    deskStudentLoans = std::move(card.loans);
    deskStudentReservations = std::move(card.reservations);
    deskStudentFines = std::move(card.fines);
    showDeskMessage([name = student.fullName()] { return tr("%@ selected. Scan a book.", {name}); }, false);
}

void AppModel::updateSuggestions(DeskField field) {
    // Each change drops the search still waiting for its pause, so a quick burst of keys leads to
    // one search, after the last of them.
    typeAheadSearch.cancel();
    const std::string typed = text::trimmed(field == DeskField::book ? deskBookCode.peek() : deskStudentCode.peek());
    // Counts characters as the reader sees them, so a letter with a separate combining accent is
    // one, not two.
    if (text::graphemeCount(typed) < 3 || !store || isOffline.peek()) {
        clearSuggestions();
        return;
    }
    if (!store->isRemote()) {
        searchSuggestions(field);
        return;
    }
    // The timer may fire after the model is gone, so it holds only a weak pointer and does nothing
    // if that has expired.
    std::weak_ptr<AppModel*> weak = self_;
    typeAheadSearch = ui::after(typeAheadPause, [weak, field] {
        if (auto model = weak.lock()) (*model)->searchSuggestions(field);
    });
}

// Reads the field and repeats the checks of updateSuggestions, because it is also reached from the
// timer and from a finished background search, when the text, store or connection may have
// changed.
void AppModel::searchSuggestions(DeskField field) {
    const std::string typed = text::trimmed(field == DeskField::book ? deskBookCode.peek() : deskStudentCode.peek());
    if (text::graphemeCount(typed) < 3 || !store || isOffline.peek()) {
        clearSuggestions();
        return;
    }
    const DeskMode mode = deskMode.peek();
    // The returns' rows come from the loans already read: nothing to wait for.
    const bool asksStore = field == DeskField::student || mode == DeskMode::checkOut;
    if (asksStore && deskWorksInBackground()) {
        searchSuggestionsInBackground(field);
        return;
    }
    // Makes any background search still out stale, so its late answer can't replace the rows found
    // here.
    ++typeAheadAsked;
    std::vector<Suggestion> rows;
    try {
        rows = suggestionRows(*store, field, typed, mode, activeLoans.peek());
    } catch (const std::exception& error) {
        suggestionsFailed(error);
        return;
    }
    showSuggestions(field, std::move(rows));
}

// Works from its arguments alone, so the same code serves the interface thread and the type-ahead
// worker.
std::vector<Suggestion> AppModel::suggestionRows(LibraryStore& on, DeskField field, const std::string& typed,
                                                 DeskMode mode, const std::vector<LoanDetail>& loans) {
    std::vector<Suggestion> rows;
    if (field == DeskField::student) {
        for (const Student& s : on.searchStudents(typed, suggestionsShown, false)) rows.push_back(studentSuggestion(s));
    } else if (mode == DeskMode::checkOut) {
        std::map<int64_t, std::string> borrowers;
        // emplace keeps the first entry, so if a book appears in two loans the earlier one in the
        // list names the borrower.
        for (const LoanDetail& loan : loans) borrowers.emplace(loan.loan.bookID, loan.studentName);
        for (const Book& book : on.searchBooks(typed, suggestionsShown))
            rows.push_back(bookSuggestion(book, borrowers));
    } else {
        // Both sides are lowercased, so "har" matches "Harry" anywhere in the title, barcode or
        // borrower's name; one match is enough.
        const std::string wanted = text::lowercased(typed);
        for (const LoanDetail& loan : loans) {
            if (int64_t(rows.size()) == suggestionsShown) break;
            if (text::lowercased(loan.bookTitle).find(wanted) == std::string::npos &&
                text::lowercased(loan.bookBarcode).find(wanted) == std::string::npos &&
                text::lowercased(loan.studentName).find(wanted) == std::string::npos)
                continue;
            rows.push_back({
                .id = "b" + std::to_string(loan.loan.bookID),
                .title = loan.bookTitle,
                .subtitle = tr("Out to %@ · %@", {loan.studentName, loan.bookBarcode}),
                .studentID = std::nullopt,
                .bookID = loan.loan.bookID,
                .hasCover = false,
            });
        }
    }
    return rows;
}

void AppModel::suggestionsFailed(const std::exception& error) {
    // Only what was asked for (Return, a pick) says the server is gone: the page it brings
    // would take the rest of a scan's keystrokes away from the field.
    if (goOfflineIfUnreachable(error) || isUnreachableServer(error))
        clearSuggestions();
    else
        showError(error);
}

void AppModel::showSuggestions(DeskField field, std::vector<Suggestion> rows) {
    // Taken before the rows are moved away. An empty result leaves no field owning the list, and
    // the index of -1 means no row is highlighted.
    const bool any = !rows.empty();
    suggestions = std::move(rows);
    suggestionField = any ? std::optional<DeskField>(field) : std::nullopt;
    suggestionIndex = -1;
}

// Returns true when the key was used up by the list and false when it is left for others to
// handle.
bool AppModel::handleSuggestionKey(toolkit::SuggestionKey key) {
    const int64_t count = int64_t(suggestions.peek().size());
    if (section.peek() != Section::desk || count == 0) return false;
    const int64_t index = suggestionIndex.peek();
    switch (key) {
        case toolkit::SuggestionKey::up:
            // The index runs from -1 to count - 1 without wrapping. With three rows, repeated down
            // presses give 0, 1, 2, 2, and repeated up presses end at -1, no row chosen.
            suggestionIndex = std::max<int64_t>(index - 1, -1);
            return true;
        case toolkit::SuggestionKey::down:
            suggestionIndex = std::min<int64_t>(index + 1, count - 1);
            return true;
        case toolkit::SuggestionKey::enter:
            // With no row highlighted Return isn't taken, so showing the list doesn't by itself
            // turn a typed code into a pick.
            if (index < 0 || index >= count) return false;
            // A copy is passed because picking can replace the list, which would leave a reference
            // into it dangling.
            pickSuggestion(Suggestion(suggestions.peek()[size_t(index)]));
            return true;
        case toolkit::SuggestionKey::escape:
            clearSuggestions();
            return true;
    }
    return false;
}

void AppModel::pickSuggestion(const Suggestion& suggestion) {
    if (!store) return;
    // Over a reachable server the pick joins the queue behind earlier scans. The check-in mode is
    // read now, so changing it while the job waits doesn't alter what this pick does.
    if (deskWorksInBackground() && !isOffline.peek()) {
        if (suggestion.studentID)
            runAtDesk(studentPickJob(*suggestion.studentID));
        else if (suggestion.bookID)
            runAtDesk(bookPickJob(*suggestion.bookID, deskMode.peek() == DeskMode::checkIn));
        return;
    }
    if (suggestion.studentID) {
        std::optional<Student> student;
        try {
            // A failed read is treated like a missing student: a student row has no bookID, so the
            // method ends at the check below without a message.
            student = store->student(*suggestion.studentID);
        } catch (const std::exception&) {
        }
        if (student) {
            chooseDeskStudent(*student);
            deskBookFocused = true;
            return;
        }
    }
    if (!suggestion.bookID) return;
    std::optional<Book> book;
    try {
        book = store->book(*suggestion.bookID);
    } catch (const std::exception&) {
        return;
    }
    if (!book) return;
    clearSuggestions();
    // deskEnterBook takes no argument, so the barcode is put in the field before the call.
    deskBookCode = book->barcode;
    deskEnterBook();
}

// Drops the pick quietly if the desk is offline when its turn comes. If the student can't be read,
// the empty DeskApply means nothing on the desk changes.
AppModel::DeskStart AppModel::studentPickJob(int64_t studentID) {
    return [this, studentID]() -> std::optional<DeskWork> {
        if (isOffline.peek()) return std::nullopt;
        return DeskWork([this, studentID](LibraryStore& on) -> DeskApply {
            std::optional<Student> student = readOrEmpty([&] { return on.student(studentID); });
            if (!student) return {};
            DeskCard card = readDeskCard(on, studentID);
            return [this, student = *student, card] {
                showDeskCard(student, card);
                deskBookFocused = true;
            };
        });
    };
}

// Only turns the picked id into a barcode; the lending or return itself is a second job, put at
// the front of the queue and marked as a scan so that it is counted among those waiting.
AppModel::DeskStart AppModel::bookPickJob(int64_t bookID, bool checkingIn) {
    return [this, bookID, checkingIn]() -> std::optional<DeskWork> {
        if (isOffline.peek()) return std::nullopt;
        return DeskWork([this, bookID, checkingIn](LibraryStore& on) -> DeskApply {
            std::optional<Book> book = readOrEmpty([&] { return on.book(bookID); });
            if (!book) return {};
            // Lent or returned next, before any scan that came after the pick.
            return [this, code = book->barcode, checkingIn] {
                clearSuggestions();
                deskJobs.push_front({bookScanJob(code, checkingIn), true});
            };
        });
    };
}

}  // namespace vevuvez::desktop
