// The Books and Students forms behind the model: opening a record with what is shown beside it,
// saving with the duplicate question, copies, covers, the online look-up, deleting and photos.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Records/StudentAddresses.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// The separator goes in only once some text has been collected, so none leads or trails: "B1" and
// "B2" with ", " give "B1, B2", and an empty list gives an empty string. Empty parts at the front
// leave no separator behind them.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

// The number of copies picks the wording and fills the first placeholder. The barcodes, in the
// order the store returned them, fill the second.
std::string copiesAdded(const std::vector<Book>& made) {
    std::vector<std::string> barcodes;
    for (const Book& b : made) barcodes.push_back(b.barcode);
    return VevuvezLocalisation::plural(
        int64_t(made.size()),
        "Added %@ copy: %@. Print its label from Labels & Cards (books added in the last 30 days).",
        "Added %@ copies: %@. Print their labels from Labels & Cards (books added in the last 30 days).",
        {joined(barcodes, ", ")});
}

}  // namespace

// With logins switched off everyone at the desk counts as an administrator. With them on, nobody
// signed in means no rights.
bool AppModel::isAdministrator() const {
    if (!loginsEnabled.peek()) return true;
    const auto& staff = currentStaff.peek();
    // A member disabled since signing in keeps no administrator's rights here.
    return staff && !staff->disabled && vevuvez::isAdministrator(staff->role);
}

// ─── Books ───────────────────────────────────────────────────────────────────────────────────

void AppModel::storeWork(DeskWork act, std::function<void(const std::exception&)> failed) {
    // The work is split in two. act may run on a worker, so it should use only the store handed to
    // it and values captured beforehand; the closure it returns is what touches the model. Callers
    // here read their drafts, settings and the time before calling for that reason.
    readAtDesk([act = std::move(act), failed = std::move(failed)](LibraryStore& on) -> DeskApply {
        try {
            return act(on);
        } catch (...) {
            // The exception can't be reported from inside the work, so it is carried out as an
            // exception_ptr, which keeps it alive after this catch block ends, and is reported
            // when the returned closure runs.
            return [failure = std::current_exception(), failed] {
                try {
                    // Rethrowing is the way to get from the stored pointer back to a
                    // std::exception reference that failed can read.
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    failed(error);
                }
            };
        }
    });
}

// Gathers everything the form shows beside a book without touching the form, so that it can run as
// part of the store work. Each read stands alone: one that comes back empty doesn't stop those
// after it.
AppModel::BookRecord AppModel::readBookRecord(LibraryStore& on, int64_t id) {
    BookRecord record;
    record.fresh = readOrEmpty([&] { return on.book(id); });
    record.loan = readOrEmpty([&] { return on.activeLoan(id); });
    record.reservations = readOrEmpty([&] { return on.reservations(id); });
    record.history = readOrEmpty([&] { return on.loanHistory(std::nullopt, id, recordLoansShown); });
    record.copies = readOrEmpty([&] { return on.copies(id); });
    // Availability is asked copy by copy, and a copy whose read throws is simply left out of the
    // map. makeBookShelfLines gives such a copy the plain "On the shelf" line.
    for (const Book& copy : record.copies) {
        try {
            record.shelves.emplace(copy.id, on.availability(copy.id));
        } catch (const std::exception&) {
        }
    }
    record.tally = readOrEmpty([&] { return on.ratingTally(id); });
    return record;
}

// Opens a book in two steps: the draft and baseline are filled at once from the given book, then
// applyBookRecord brings in the store's version with its loans, copies and ratings.
void AppModel::selectBook(const Book& given) {
    bulkEdit = std::nullopt;
    duplicates = std::nullopt;
    batchVisible = false;
    // Each opening or clearing of the form takes a new ticket, and an answer is applied only if
    // its ticket is still current. If book A opens with ticket 5 and B with 6 before A's record
    // arrives, 5 no longer matches and A's record is dropped.
    const int64_t ticket = ++bookFormTicket;
    // The form shows the book at once; what is read beside it follows (over a server, from a worker).
    selectedBookID = given.id;
    bookDraft = given;
    bookBaseline = given;
    bookStatus = std::string();
    copiesMessage = std::string();
    if (!store) {
        // With no store there is nothing to read; the empty record keeps the given book in the
        // form and clears what stood beside it.
        applyBookRecord(given, BookRecord{});
        return;
    }
    // Over a server nothing of the book shown before stays beside this one while it is read.
    if (deskWorksInBackground()) {
        bookLoan = std::nullopt;
        bookReservations.set({});
        bookHistory.set({});
        bookCopies.set({});
        bookShelfLines.set({});
        bookTally = RatingTally{};
    }
    const int64_t id = given.id;
    readAtDesk([this, given, id, ticket](LibraryStore& on) -> DeskApply {
        return [this, given, ticket, record = readBookRecord(on, id)] {
            if (ticket == bookFormTicket) applyBookRecord(given, record);
        };
    });
}

// shown is what the form held when the read or save began, and it serves two purposes: it stands
// in for the book when the record holds no fresh one, and comparing the draft with it tells
// whether anything was typed since.
void AppModel::applyBookRecord(const Book& shown, const BookRecord& record) {
    const Book book = record.fresh.value_or(shown);
    selectedBookID = book.id;
    // What the librarian typed while it was read stays in the form.
    if (bookDraft.peek() == shown)
        bookDraft = book;
    else
        bookDraft.modify([&](Book& b) { b.id = book.id; });
    // The baseline takes the stored book even when the draft was kept, so the typed changes still
    // stand out as differences. Taking over the id in the draft matters after a first save: a
    // draft that still had id 0 would be added as another book at the next save.
    bookBaseline = book;
    bookLoan = record.loan;
    bookReservations = record.reservations;
    bookHistory = record.history;
    bookCopies = record.copies;
    bookShelves_ = record.shelves;
    // Needs bookCopies and bookShelves_ from the lines above, since it joins the two by copy id.
    makeBookShelfLines();
    bookTally = record.tally;
    // Comes after selectedBookID is set, because the history is read for whichever record is
    // selected.
    refreshHistory();
}

void AppModel::makeBookShelfLines() {
    std::map<int64_t, std::string> shelfLines;
    for (const Book& copy : bookCopies.peek()) {
        auto shelf = bookShelves_.find(copy.id);
        shelfLines[copy.id] = shelf == bookShelves_.end() ? tr("On the shelf") : shelfLine(shelf->second);
    }
    // Assigned only when some line differs, so rebuilding the same lines leaves the shown value
    // untouched.
    if (shelfLines != bookShelfLines.peek()) bookShelfLines = std::move(shelfLines);
}

void AppModel::resetBookDraft() {
    // Makes any record, save or look-up still on its way out of date, so its answer can't fill the
    // emptied form.
    ++bookFormTicket;
    selectedBookID = std::nullopt;
    bookDraft = Book{};
    // Copied from the draft so that the two start equal and an empty form has no changes in it.
    bookBaseline = bookDraft.peek();
    bookStatus = std::string();
    bookLoan = std::nullopt;
    bookHistory.set({});
    bookCopies.set({});
    bookShelfLines.set({});
    copiesMessage = std::string();
    bookTally = RatingTally{};
}

// Returns true when saving may go ahead and false when the question has been put instead. A stored
// book (id other than 0) is never questioned, and a confirmation is used up by the call that
// relies on it, so the next new book is checked again.
bool AppModel::warnDuplicateBook(const Book& book) {
    if (book.id != 0 || duplicateConfirmed || !store) {
        duplicateConfirmed = false;
        return true;
    }
    auto found = readOrEmpty([&] { return store->possibleBookDuplicates(book); });
    if (found.empty()) {
        duplicateConfirmed = false;
        return true;
    }
    askAboutDuplicate(BulkTarget::books, found[0]);
    return false;
}

// Fills the warning from one match; callers pass the first one found, even when there are several.
// The target is kept with the text so that the answer can be matched to a book or a student.
void AppModel::askAboutDuplicate(BulkTarget target, const DuplicateMember& found) {
    duplicateWarning = DuplicateWarning{
        target,
        target == BulkTarget::books
            ? tr("There is already a book called “%@” (%@) that isn't entered as a copy of this one. Add it anyway?",
                 {found.title, found.detail})
            : tr("There is already a student called %@ (%@). Add another one?", {found.title, found.detail}),
    };
}

// Checks for duplicates, saves and reads the record back in a single piece of store work, then
// updates the form only if the same record is still open.
void AppModel::saveBook() {
    if (!store) return;
    // One save at a time: a second press while the server answers the first sends nothing.
    if (bookSaveOut.lock() == store) return;
    const Book sent = bookDraft.peek();
    // Must be worked out before the next line clears the flag; the other way round, a confirmed
    // book would be questioned again. Clearing it here makes a confirmation count for one press
    // only.
    const bool asksDuplicates = sent.id == 0 && !duplicateConfirmed;
    duplicateConfirmed = false;
    const int64_t ticket = bookFormTicket;
    // Held weakly and compared with the current store, so a save still out on one store doesn't
    // block saving after another has been opened, and doesn't keep the old store alive.
    bookSaveOut = store;
    storeWork(
        [this, sent, asksDuplicates, ticket](LibraryStore& on) -> DeskApply {
            // A match ends the work before anything is written. The returned closure frees the
            // save guard, since otherwise the press that follows the answer would be ignored.
            if (asksDuplicates) {
                auto found = readOrEmpty([&] { return on.possibleBookDuplicates(sent); });
                if (!found.empty())
                    return [this, found] {
                        bookSaveOut.reset();
                        askAboutDuplicate(BulkTarget::books, found[0]);
                    };
            }
            Book saved = on.saveBook(sent);
            return [this, sent, saved, ticket, record = readBookRecord(on, saved.id)] {
                // Released before the ticket check. If it came after, opening another record
                // during the save would leave saving blocked.
                bookSaveOut.reset();
                // The cover may have changed with the save, so the cached picture goes before the
                // list is reloaded. Both steps are needed whichever record is open by now.
                CoverCache::forget(saved.id);
                reloadBooks();
                // Another record opened meanwhile keeps the form.
                if (ticket != bookFormTicket) return;
                bulkEdit = std::nullopt;
                duplicates = std::nullopt;
                batchVisible = false;
                bookStatus = std::string();
                copiesMessage = std::string();
                // sent is the draft as it was at the press, so text typed while the store worked
                // counts as newer and stays in the form.
                applyBookRecord(sent, record);
                showFollowing(bookStatus, [] { return tr("Saved."); });
            };
        },
        [this](const std::exception& error) {
            // The draft is left alone, and with the guard released the librarian can press Save
            // again.
            bookSaveOut.reset();
            showError(error);
        });
}

void AppModel::addCopies() {
    if (!store || !selectedBookID.peek()) return;
    const int64_t id = *selectedBookID.peek();
    const int64_t ticket = bookFormTicket;
    storeWork(
        [this, id, ticket, shown = bookDraft.peek(), count = addCopiesCount.peek(),
         at = now()](LibraryStore& on) -> DeskApply {
            std::vector<Book> made = on.addCopies(id, count, at);
            std::optional<BookRecord> record;
            // Should the book be gone by now, the form keeps what it shows and only the list, the
            // circulation and the message are updated.
            if (auto fresh = on.book(id)) record = readBookRecord(on, id);
            return [this, made, ticket, shown, record] {
                reloadBooks();
                reloadCirculation();
                if (ticket != bookFormTicket) return;
                if (record) {
                    bookStatus = std::string();
                    applyBookRecord(shown, *record);
                }
                copiesMessage = copiesAdded(made);
            };
        },
        [this](const std::exception& error) { copiesMessage = describe(error); });
}

void AppModel::setCover(const std::filesystem::path& file) {
    std::string why;
    // readPicture leaves its reason in why when it returns nothing, and that text is shown as it
    // is.
    std::optional<Bytes> picture = readPicture(file, largestCoverFile, tr("Choose a PNG, JPEG or WebP picture."),
                                               tr("That picture is too big. Choose one under 5 MB."), why);
    if (!picture) {
        alertMessage = why;
        return;
    }
    changeCover(std::move(picture));
}

void AppModel::removeCover() { changeCover(std::nullopt); }

// Serves both setting and removing: an empty picture means remove. On a stored book the change
// goes straight to the store, without waiting for Save.
void AppModel::changeCover(std::optional<Bytes> picture) {
    // Keeps the picture and the hasCover flag in step. The picture is captured by value because
    // the same change is applied again later, once the store has answered.
    auto inDraft = [picture](Book& b) {
        b.cover = picture;
        b.hasCover = picture.has_value();
    };
    const int64_t id = bookDraft.peek().id;
    // A book not yet saved takes the picture with its save.
    if (id == 0 || !store) {
        bookDraft.modify(inDraft);
        return;
    }
    const int64_t ticket = bookFormTicket;
    storeWork(
        [this, id, ticket, picture, inDraft, at = now()](LibraryStore& on) -> DeskApply {
            on.setBookCover(picture, id, at);
            return [this, id, ticket, picture, inDraft] {
                CoverCache::forget(id);
                reloadBooks();
                if (ticket != bookFormTicket) return;
                bookStatus = picture ? tr("Cover changed.") : tr("Cover removed.");
                // The store already has this cover, so it goes into the baseline as well as the
                // draft. The cover then doesn't count as an unsaved change, while other edits in
                // the draft stay as they are.
                inDraft(bookBaseline);
                bookDraft.modify(inDraft);
            };
        },
        [this](const std::exception& error) { alertMessage = describe(error); });
}

namespace {

// Carries three outcomes: found is set for a match, failure for an error text, and neither when
// the service answered but knew no such book.
struct LookupAnswer {
    std::optional<BookLookupResult> found;
    std::optional<std::string> failure;
};

}  // namespace

void AppModel::lookUpBook() {
    if (isLookingUp.peek() || !settings.peek().onlineBookLookup) return;
    isLookingUp = true;
    const std::string isbn = bookDraft.peek().isbn;
    bookStatus = tr("Looking up %@…", {ISBN::normalised(isbn)});
    const int64_t ticket = bookFormTicket;
    // A copy is taken so that the background work uses its own service and never reaches into the
    // model.
    BookLookup service = lookup;
    ui::runInBackground<LookupAnswer>(
        [service, isbn] {
            try {
                return LookupAnswer{service.lookup(isbn), std::nullopt};
            } catch (const std::exception& error) {
                return LookupAnswer{std::nullopt, describe(error)};
            }
        },
        [this, ticket](LookupAnswer answer) {
            // Cleared before the ticket check; otherwise opening another record during a look-up
            // would leave the flag set and block every later look-up.
            isLookingUp = false;
            // Another record, or a new one, is open now: the answer belongs to none of it.
            if (ticket != bookFormTicket) return;
            if (answer.failure) {
                bookStatus = *answer.failure;
            } else if (!answer.found) {
                showFollowing(bookStatus, [] { return tr("No details found for that ISBN. You can type them in."); });
            } else {
                const BookLookupResult& result = *answer.found;
                bookDraft.modify([&](Book& b) {
                    // The barcode and notes belong to the library's own copy, so they are set
                    // aside and put back after the result is applied. Nothing is stored until
                    // Save.
                    const std::string barcode = b.barcode, notes = b.notes;
                    b.apply(result);
                    b.barcode = barcode;
                    b.notes = notes;
                });
                bookStatus = result.cover ? tr("Found “%@” with a cover. Check the details, then Save.", {result.title})
                                          : tr("Found “%@”. Check the details, then Save.", {result.title});
            }
        });
}

void AppModel::deleteBook() {
    // Checked here as well as relying on nothing in the form, so every caller meets the same rule.
    if (!isAdministrator()) return;
    if (!store || !selectedBookID.peek()) return;
    const int64_t id = *selectedBookID.peek();
    storeWork(
        [this, id, actor = currentStaff.peek() ? currentStaff.peek()->id : int64_t(0),
         at = now()](LibraryStore& on) -> DeskApply {
            // The store logs the deletion for the signed-in member, on every road.
            on.setUndoActor(actor);
            on.deleteBook(id, at);
            return [this, id] {
                CoverCache::forget(id);
                reloadBooks();
                reloadCirculation();
                // Compares ids and not tickets: even if the deleted book was opened afresh
                // meanwhile, its form must be emptied.
                if (selectedBookID.peek() == id) resetBookDraft();
                applyLists({});
            };
        },
        [this](const std::exception& error) { showError(error); });
}

// Asks the store directly and waits for the answer, unlike the form's lines, which come from the
// record already read. With no store, or when the read fails, it falls back to "On the shelf".
std::string AppModel::shelfStatus(const Book& book) {
    if (store) {
        try {
            return shelfLine(store->availability(book.id));
        } catch (const std::exception&) {
        }
    }
    return tr("On the shelf");
}

// A loan is reported first, with its due date, then a hold; whatever is neither counts as on the
// shelf.
std::string AppModel::shelfLine(const Availability& a) {
    if (const auto* out = a.onLoanValue()) return tr("Out until %@", {AppFormat::dateText(out->dueAt)});
    if (a.heldForValue()) return tr("Kept for a reservation");
    return tr("On the shelf");
}

// ─── Students ────────────────────────────────────────────────────────────────────────────────

AppModel::StudentRecord AppModel::readStudentRecord(LibraryStore& on, int64_t id, bool journeyToo, bool insightToo,
                                                    Date at) {
    // The switches and the time come in as parameters because they belong to the model and are
    // read before the work starts. Using one time for the journey and the insight keeps both on
    // the same moment.
    StudentRecord record;
    record.loans = readOrEmpty([&] { return on.currentLoans(id); });
    record.fines = readOrEmpty([&] { return on.outstandingFines(id); });
    record.history = readOrEmpty([&] { return on.loanHistory(id, std::nullopt, recordLoansShown); });
    record.photo = readOrEmpty([&] { return on.studentPhoto(id); });
    // A student not yet saved has id 0, for whom there is no opt-out or journey to read.
    if (id != 0) {
        record.optedOut = readOrEmpty([&] { return on.summaryOptedOut(id); });
        if (journeyToo) record.journey = readOrEmpty([&] { return std::optional(on.readingJourney(id, at)); });
    }
    if (insightToo)
        record.insight = readOrEmpty([&] { return std::optional(on.suggestionInsight(id, insightPicks, at)); });
    return record;
}

void AppModel::selectStudent(const Student& student) {
    bulkEdit = std::nullopt;
    duplicates = std::nullopt;
    selectedStudentID = student.id;
    studentDraft = student;
    studentBaseline = student;
    if (!store) {
        applyStudentRecord(student, StudentRecord{});
        return;
    }
    // Over a server the form shows the student at once and what is beside it when it is read;
    // nothing of the student shown before stays meanwhile.
    if (deskWorksInBackground()) {
        studentLoans.set({});
        studentFines.set({});
        studentHistory.set({});
        studentPhoto = std::nullopt;
        studentJourney = std::nullopt;
        suggestionInsight = std::nullopt;
    }
    const int64_t id = student.id;
    readAtDesk([this, student, id, journey = settings.peek().readingJourney, insight = showSuggestionInsight.peek(),
                at = now()](LibraryStore& on) -> DeskApply {
        // Matched by id where books use a ticket: an answer for a student no longer selected is
        // dropped.
        return [this, student, record = readStudentRecord(on, id, journey, insight, at)] {
            if (selectedStudentID.peek() == student.id) applyStudentRecord(student, record);
        };
    });
}

// Unlike a book, the student isn't read again, so the draft changes only in its id, and only when
// it differs from shown. The rest of the record replaces what stood beside the form.
void AppModel::applyStudentRecord(const Student& shown, const StudentRecord& record) {
    // What the librarian typed while it was read stays in the form.
    if (!(studentDraft.peek() == shown)) studentDraft.modify([&](Student& s) { s.id = shown.id; });
    studentLoans = record.loans;
    studentFines = record.fines;
    studentHistory = record.history;
    studentPhoto = record.photo;
    studentSummaryOptedOut = record.optedOut;
    studentJourney = record.journey;
    // Any link text still showing was made before this record came in, so it is cleared.
    familyLinkText = std::string();
    suggestionInsight = record.insight;
    refreshHistory();
}

void AppModel::resetStudentDraft() {
    selectedStudentID = std::nullopt;
    studentDraft = Student{};
    studentBaseline = studentDraft.peek();
    studentLoans.set({});
    studentHistory.set({});
    studentPhoto = std::nullopt;
    studentFines.set({});
    studentJourney = std::nullopt;
    familyLinkText = std::string();
}

// Keeps the same contract as warnDuplicateBook: true lets the save go on, false means the question
// is now showing.
bool AppModel::warnDuplicateStudent(const Student& student) {
    if (student.id != 0 || duplicateConfirmed || !store) {
        duplicateConfirmed = false;
        return true;
    }
    auto found = readOrEmpty([&] { return store->possibleStudentDuplicates(student); });
    if (found.empty()) {
        duplicateConfirmed = false;
        return true;
    }
    askAboutDuplicate(BulkTarget::students, found[0]);
    return false;
}

void AppModel::saveStudent() {
    if (!store) return;
    // One save at a time: a second press while the server answers the first sends nothing.
    if (studentSaveOut.lock() == store) return;
    const Student sent = studentDraft.peek();
    try {
        // Throws to refuse an address, judged against the baseline. It runs before the duplicate
        // flag is cleared and the guard is set, so a refusal uses up no confirmation and blocks no
        // later save.
        checkTypedAddresses(sent, studentBaseline);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    const bool asksDuplicates = sent.id == 0 && !duplicateConfirmed;
    duplicateConfirmed = false;
    // Empty for a new student; compared again after the save to see whether the form still shows
    // the same record.
    const std::optional<int64_t> open = selectedStudentID.peek();
    studentSaveOut = store;
    storeWork(
        [this, sent, asksDuplicates, open, journey = settings.peek().readingJourney,
         insight = showSuggestionInsight.peek(), at = now()](LibraryStore& on) -> DeskApply {
            if (asksDuplicates) {
                auto found = readOrEmpty([&] { return on.possibleStudentDuplicates(sent); });
                if (!found.empty())
                    return [this, found] {
                        studentSaveOut.reset();
                        askAboutDuplicate(BulkTarget::students, found[0]);
                    };
            }
            Student saved = on.saveStudent(sent);
            return [this, sent, saved, open, record = readStudentRecord(on, saved.id, journey, insight, at)] {
                studentSaveOut.reset();
                reloadStudents();
                // Another record opened meanwhile keeps the form.
                if (selectedStudentID.peek() != open) return;
                bulkEdit = std::nullopt;
                duplicates = std::nullopt;
                selectedStudentID = saved.id;
                // An untouched draft becomes the saved student. If more was typed meanwhile,
                // applyStudentRecord only gives it the id: a new student saved as 52 keeps the
                // typed text under id 52, so the next save updates that student and adds no second
                // one.
                if (studentDraft.peek() == sent) studentDraft = saved;
                studentBaseline = saved;
                applyStudentRecord(saved, record);
            };
        },
        [this](const std::exception& error) {
            studentSaveOut.reset();
            showError(error);
        });
}

void AppModel::deleteStudent() {
    if (!isAdministrator()) return;
    if (!store || !selectedStudentID.peek()) return;
    const int64_t id = *selectedStudentID.peek();
    storeWork(
        [this, id, actor = currentStaff.peek() ? currentStaff.peek()->id : int64_t(0),
         at = now()](LibraryStore& on) -> DeskApply {
            on.setUndoActor(actor);
            on.deleteStudent(id, at);
            return [this, id] {
                // A deleted student can't stay on as the borrower at the desk, whichever student
                // the form shows.
                if (const auto& borrower = deskStudent.peek(); borrower && borrower->id == id) clearDeskStudent();
                reloadStudents();
                if (selectedStudentID.peek() == id) resetStudentDraft();
                applyLists({});
            };
        },
        [this](const std::exception& error) { showError(error); });
}

// Reads the folder here and sends the pictures in one piece of store work. Files held back are
// kept in two lists, too big and unreadable, so that the message can count them with those the
// store skips.
void AppModel::importStudentPhotos(const std::filesystem::path& folder) {
    if (!store) return;
    std::vector<std::string> names;
    try {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (!name.starts_with(".")) names.push_back(std::move(name));
        }
    } catch (const std::filesystem::filesystem_error&) {
        labelMessage = tr("The folder “%@” couldn't be read.", {folder.filename().string()});
        return;
    }
    // A directory is listed in no particular order. Sorting makes the import repeatable and gives
    // showPhotoImport the name order its merge depends on.
    std::sort(names.begin(), names.end());
    std::vector<PhotoFile> files;
    std::vector<std::string> tooBig, unreadable;
    for (const std::string& name : names) {
        std::error_code error;
        const auto path = folder / name;
        // Subfolders and files that have vanished since the listing are passed over without being
        // counted as skipped.
        if (!std::filesystem::exists(path, error) || std::filesystem::is_directory(path, error)) continue;
        // A picture over the store's limit is never sent: it would only be skipped there.
        if (auto size = std::filesystem::file_size(path, error); !error && size > LibraryStore::largestStudentPhoto) {
            tooBig.push_back(name);
            continue;
        }
        std::string why;
        if (auto bytes = readFile(path, why))
            files.push_back({name, std::move(*bytes)});
        else
            unreadable.push_back(name);
    }
    storeWork(
        [this, files = std::move(files), tooBig = std::move(tooBig), unreadable = std::move(unreadable),
         shown = selectedStudentID.peek(), at = now()](LibraryStore& on) -> DeskApply {
            PhotoImportResult result = on.importStudentPhotos(files, at);
            std::optional<Bytes> photo;
            // The import may have brought a new photo for the open student, so it is read again in
            // the same work and shown only if that student is still selected.
            if (shown) photo = readOrEmpty([&] { return on.studentPhoto(*shown); });
            return [this, result = std::move(result), tooBig, unreadable, shown, photo = std::move(photo)] {
                showPhotoImport(result, tooBig, unreadable);
                if (shown && selectedStudentID.peek() == shown) studentPhoto = photo;
            };
        },
        [this](const std::exception& error) { labelMessage = describe(error); });
}

void AppModel::showPhotoImport(const PhotoImportResult& result, const std::vector<std::string>& tooBig,
                               const std::vector<std::string>& unreadable) {
    // The store names what it skipped in the order sent, which is name order, so the pictures kept
    // back as too big fall into their places among them.
    std::vector<std::string> skipped;
    // std::merge needs both lists sorted. "104.png" and "230.png" from the store with "117.png"
    // too big give 104, 117, 230; unreadable files follow at the end, outside that order.
    std::merge(result.skipped.begin(), result.skipped.end(), tooBig.begin(), tooBig.end(), std::back_inserter(skipped));
    skipped.insert(skipped.end(), unreadable.begin(), unreadable.end());
    std::string message = VevuvezLocalisation::plural(int64_t(result.matched), "%@ photo added.", "%@ photos added.");
    if (!skipped.empty()) {
        // Names at most five files but counts them all: with eight skipped the message says 8,
        // lists the first five and ends with "…".
        std::vector<std::string> firstFive(skipped.begin(), skipped.begin() + std::min<size_t>(5, skipped.size()));
        message += VevuvezLocalisation::plural(
            int64_t(skipped.size()),
            "one| %@ skipped (no student with that ID, or not a PNG/JPEG/WebP under 3 MB): %@%@",
            " %@ skipped (no student with that ID, or not a PNG/JPEG/WebP under 3 MB): %@%@",
            {joined(firstFive, ", "), skipped.size() > 5 ? "…" : ""});
    }
    labelMessage = message;
}

// ─── Beside the records ──────────────────────────────────────────────────────────────────────

void AppModel::refreshHistory() {
    if (!showHistory.peek() || !store) {
        recordHistory.set({});
        return;
    }
    const bool books = section.peek() == Section::books;
    std::optional<int64_t> id = books ? selectedBookID.peek() : selectedStudentID.peek();
    if (!id) {
        recordHistory.set({});
        return;
    }
    const HistoryKind kind = books ? HistoryKind::book : HistoryKind::student;
    readAtDesk([this, kind, id = *id](LibraryStore& on) -> DeskApply {
        return [this, kind, id, lines = readOrEmpty([&] { return on.recordHistory(kind, id, historyShown); })] {
            // Shown only while the record it is of is.
            const bool books = section.peek() == Section::books;
            // The kind is compared as well as the id, since a book and a student can share a
            // number: lines read for book 7 must not appear after a switch to student 7. An empty
            // selection equals no id, so it fails too.
            if (showHistory.peek() && kind == (books ? HistoryKind::book : HistoryKind::student) &&
                (books ? selectedBookID.peek() : selectedStudentID.peek()) == id)
                recordHistory = lines;
        };
    });
}

// Refreshes the insight alone, without reading the rest of the student's record again.
void AppModel::reloadSuggestionInsight() {
    const auto id = selectedStudentID.peek();
    if (!showSuggestionInsight.peek() || !store || !id) {
        suggestionInsight = std::nullopt;
        return;
    }
    readAtDesk([this, id = *id, at = now()](LibraryStore& on) -> DeskApply {
        std::optional<SuggestionInsight> insight;
        try {
            insight = on.suggestionInsight(id, insightPicks, at);
        } catch (const std::exception&) {
        }
        // A failed read arrives here as an empty insight and clears the old one, provided the same
        // student is still selected.
        return [this, id, insight] {
            if (selectedStudentID.peek() == id) suggestionInsight = insight;
        };
    });
}

}  // namespace vevuvez::desktop
