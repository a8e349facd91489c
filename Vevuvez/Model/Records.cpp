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

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

}  // namespace

bool AppModel::isAdministrator() const {
    if (!loginsEnabled.peek()) return true;
    const auto& staff = currentStaff.peek();
    // A member disabled since signing in keeps no administrator's rights here.
    return staff && !staff->disabled && vevuvez::isAdministrator(staff->role);
}

// ─── Books ───────────────────────────────────────────────────────────────────────────────────

void AppModel::selectBook(const Book& given) {
    bulkEdit = std::nullopt;
    duplicates = std::nullopt;
    batchVisible = false;
    Book book = given;
    if (store)
        if (auto fresh = readOrEmpty([&] { return store->book(given.id); })) book = *fresh;
    ++bookFormTicket;
    selectedBookID = book.id;
    bookDraft = book;
    bookBaseline = book;
    bookStatus = std::string();
    const int64_t id = book.id;
    bookLoan = store ? readOrEmpty([&] { return store->activeLoan(id); }) : std::nullopt;
    bookReservations = store ? readOrEmpty([&] { return store->reservations(id); }) : std::vector<ReservationDetail>{};
    bookHistory = store ? readOrEmpty([&] { return store->loanHistory(std::nullopt, id, recordLoansShown); })
                        : std::vector<LoanDetail>{};
    bookCopies = store ? readOrEmpty([&] { return store->copies(id); }) : std::vector<Book>{};
    std::map<int64_t, std::string> shelfLines;
    for (const Book& copy : bookCopies.peek()) shelfLines[copy.id] = shelfStatus(copy);
    bookShelfLines = std::move(shelfLines);
    bookTally = store ? readOrEmpty([&] { return store->ratingTally(id); }) : RatingTally{};
    copiesMessage = std::string();
    refreshHistory();
}

void AppModel::resetBookDraft() {
    ++bookFormTicket;
    selectedBookID = std::nullopt;
    bookDraft = Book{};
    bookBaseline = bookDraft.peek();
    bookStatus = std::string();
    bookLoan = std::nullopt;
    bookHistory.set({});
    bookCopies.set({});
    bookShelfLines.set({});
    copiesMessage = std::string();
    bookTally = RatingTally{};
}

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
    duplicateWarning = DuplicateWarning{
        BulkTarget::books,
        tr("There is already a book called “%@” (%@) that isn't entered as a copy of this one. Add it anyway?",
           {found[0].title, found[0].detail}),
    };
    return false;
}

void AppModel::saveBook() {
    if (!store) return;
    if (!warnDuplicateBook(bookDraft.peek())) return;
    Book saved;
    try {
        saved = store->saveBook(bookDraft.peek());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    CoverCache::forget(saved.id);
    reloadBooks();
    selectBook(saved);
    bookStatus = tr("Saved.");
}

void AppModel::addCopies() {
    if (!store || !selectedBookID.peek()) return;
    const int64_t id = *selectedBookID.peek();
    std::string message;
    try {
        std::vector<Book> made = store->addCopies(id, addCopiesCount.peek(), now());
        std::vector<std::string> barcodes;
        for (const Book& b : made) barcodes.push_back(b.barcode);
        message =
            made.size() == 1
                ? tr("Added 1 copy: %@. Print its label from Labels & Cards (books added in the last 30 days).",
                     {barcodes[0]})
                : tr("Added %@ copies: %@. Print their labels from Labels & Cards (books added in the last 30 days).",
                     {std::to_string(made.size()), joined(barcodes, ", ")});
        reloadBooks();
        reloadCirculation();
        if (auto fresh = store->book(id)) selectBook(*fresh);
    } catch (const std::exception& error) {
        copiesMessage = describe(error);
        return;
    }
    copiesMessage = message;
}

void AppModel::setCover(const std::filesystem::path& file) {
    std::string why;
    std::optional<Bytes> picture = readPicture(file, largestCoverFile, tr("Choose a PNG, JPEG or WebP picture."),
                                               tr("That picture is too big. Choose one under 5 MB."), why);
    if (!picture) {
        alertMessage = why;
        return;
    }
    const int64_t id = bookDraft.peek().id;
    if (id != 0 && store) {
        try {
            store->setBookCover(picture, id, now());
        } catch (const std::exception& error) {
            alertMessage = describe(error);
            return;
        }
        CoverCache::forget(id);
        reloadBooks();
        bookStatus = tr("Cover changed.");
        bookBaseline.cover = picture;
        bookBaseline.hasCover = true;
    }
    bookDraft.modify([&](Book& b) {
        b.cover = picture;
        b.hasCover = true;
    });
}

void AppModel::removeCover() {
    const int64_t id = bookDraft.peek().id;
    if (id != 0 && store) {
        try {
            store->setBookCover(std::nullopt, id, now());
        } catch (const std::exception& error) {
            alertMessage = describe(error);
            return;
        }
        CoverCache::forget(id);
        reloadBooks();
        bookStatus = tr("Cover removed.");
        bookBaseline.cover = std::nullopt;
        bookBaseline.hasCover = false;
    }
    bookDraft.modify([](Book& b) {
        b.cover = std::nullopt;
        b.hasCover = false;
    });
}

namespace {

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
            isLookingUp = false;
            // Another record, or a new one, is open now: the answer belongs to none of it.
            if (ticket != bookFormTicket) return;
            if (answer.failure) {
                bookStatus = *answer.failure;
            } else if (!answer.found) {
                bookStatus = tr("No details found for that ISBN. You can type them in.");
            } else {
                const BookLookupResult& result = *answer.found;
                bookDraft.modify([&](Book& b) {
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
    if (!isAdministrator()) return;
    if (!store || !selectedBookID.peek()) return;
    const int64_t id = *selectedBookID.peek();
    const std::string title = bookDraft.peek().title;
    try {
        store->deleteBook(id, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    CoverCache::forget(id);
    // Logged once the book is gone: a refused deletion leaves no entry.
    store->logActivity("Deleted a book", title, currentStaff.peek(), now());
    reloadBooks();
    reloadCirculation();
    resetBookDraft();
}

std::string AppModel::shelfStatus(const Book& book) {
    if (store) {
        try {
            Availability a = store->availability(book.id);
            if (const auto* out = a.onLoanValue()) return tr("Out until %@", {AppFormat::dateText(out->dueAt)});
            if (a.heldForValue()) return tr("Kept for a reservation");
        } catch (const std::exception&) {
        }
    }
    return tr("On the shelf");
}

// ─── Students ────────────────────────────────────────────────────────────────────────────────

void AppModel::selectStudent(const Student& student) {
    bulkEdit = std::nullopt;
    duplicates = std::nullopt;
    selectedStudentID = student.id;
    studentDraft = student;
    studentBaseline = student;
    const int64_t id = student.id;
    studentLoans = store ? readOrEmpty([&] { return store->currentLoans(id); }) : std::vector<LoanDetail>{};
    studentFines = store ? readOrEmpty([&] { return store->outstandingFines(id); }) : std::vector<FineDetail>{};
    studentHistory = store ? readOrEmpty([&] { return store->loanHistory(id, std::nullopt, recordLoansShown); })
                           : std::vector<LoanDetail>{};
    studentPhoto = store ? readOrEmpty([&] { return store->studentPhoto(id); }) : std::nullopt;
    loadStudentReading(student);
    refreshHistory();
    reloadSuggestionInsight();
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
    duplicateWarning = DuplicateWarning{
        BulkTarget::students,
        tr("There is already a student called %@ (%@). Add another one?", {found[0].title, found[0].detail}),
    };
    return false;
}

void AppModel::saveStudent() {
    if (!store) return;
    if (!warnDuplicateStudent(studentDraft.peek())) return;
    Student saved;
    try {
        checkTypedAddresses(studentDraft.peek(), studentBaseline);
        saved = store->saveStudent(studentDraft.peek());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    reloadStudents();
    selectStudent(saved);
}

void AppModel::deleteStudent() {
    if (!isAdministrator()) return;
    if (!store || !selectedStudentID.peek()) return;
    const int64_t id = *selectedStudentID.peek();
    const std::string name = studentDraft.peek().fullName();
    try {
        store->deleteStudent(id, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    store->logActivity("Deleted a student", name, currentStaff.peek(), now());
    if (const auto& borrower = deskStudent.peek(); borrower && borrower->id == id) clearDeskStudent();
    reloadStudents();
    resetStudentDraft();
}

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
    std::sort(names.begin(), names.end());
    std::vector<PhotoFile> files;
    std::vector<std::string> tooBig, unreadable;
    for (const std::string& name : names) {
        std::error_code error;
        const auto path = folder / name;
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
    PhotoImportResult result;
    try {
        result = store->importStudentPhotos(files, now());
    } catch (const std::exception& error) {
        labelMessage = describe(error);
        return;
    }
    // The store names what it skipped in the order sent, which is name order, so the pictures kept
    // back as too big fall into their places among them.
    std::vector<std::string> skipped;
    std::merge(result.skipped.begin(), result.skipped.end(), tooBig.begin(), tooBig.end(), std::back_inserter(skipped));
    skipped.insert(skipped.end(), unreadable.begin(), unreadable.end());
    std::string message = result.matched == 1 ? tr("%@ photo added.", {std::to_string(result.matched)})
                                              : tr("%@ photos added.", {std::to_string(result.matched)});
    if (!skipped.empty()) {
        std::vector<std::string> firstFive(skipped.begin(), skipped.begin() + std::min<size_t>(5, skipped.size()));
        message += tr(" %@ skipped (no student with that ID, or not a PNG/JPEG/WebP under 3 MB): %@%@",
                      {std::to_string(skipped.size()), joined(firstFive, ", "), skipped.size() > 5 ? "…" : ""});
    }
    labelMessage = message;
    if (auto id = selectedStudentID.peek()) studentPhoto = readOrEmpty([&] { return store->studentPhoto(*id); });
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
    recordHistory = readOrEmpty(
        [&] { return store->recordHistory(books ? HistoryKind::book : HistoryKind::student, *id, historyShown); });
}

void AppModel::reloadSuggestionInsight() {
    const auto id = selectedStudentID.peek();
    if (!showSuggestionInsight.peek() || !store || !id) {
        suggestionInsight = std::nullopt;
        return;
    }
    try {
        suggestionInsight = store->suggestionInsight(*id, insightPicks, now());
    } catch (const std::exception&) {
        suggestionInsight = std::nullopt;
    }
}

}  // namespace vevuvez::desktop
