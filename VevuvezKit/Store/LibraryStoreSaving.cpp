/*
 * Saves and deletes books and students along with the rows that depend on them, such as custom
 * values, loans, fines, reservations and history. Saves pass through journaledSave to writeBook or
 * writeStudent, which clean and check the record before writing it. Deletions pass through
 * journaled to a method that refuses while loans or fines stand in the way, and then to one that
 * removes the rows without checking. An id of 0 means a new record throughout.
 */
#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <type_traits>

#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"
#include "VevuvezKit/Store/Internal/RecordColumns.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Makes the text match literally in a LIKE pattern that names the backslash as its escape
// character: "a_b%" becomes "a\_b\%".
std::string likeEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The N of "<base>-N" for N of 2 or more written without leading zeros; none otherwise.
std::optional<int64_t> suffixNumber(std::string_view suffix) {
    // uniqueBarcode writes no leading zeros, so "base-02" does not use up the number 2.
    if (suffix.empty() || suffix.front() == '0') return std::nullopt;
    int64_t n = 0;
    auto [end, error] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), n);
    // Parsing stops at the first character that is no digit, so the end is compared to refuse
    // "3a". A number too large for int64_t sets the error, and a negative one falls below 2.
    if (error != std::errc() || end != suffix.data() + suffix.size() || n < 2) return std::nullopt;
    return n;
}

}  // namespace

// Gives the base itself when it is free, otherwise the base with the lowest free number from 2 up.
// With "123", "123-2" and "123-4" stored, the numbers taken are 2 and 4, so the answer is "123-3".
std::string LibraryStore::Internals::uniqueBarcode(const std::string& base) {
    // Every taken candidate in one query, matched without letter case as the duplicate check is.
    auto rows = db_.query("SELECT barcode FROM books WHERE barcode = ?1 COLLATE NOCASE OR barcode LIKE ?2 ESCAPE '\\'",
                          {base, likeEscaped(base) + "-%"});
    bool baseTaken = false;
    std::set<int64_t> taken;
    for (const auto& row : rows) {
        std::string barcode = row.string("barcode");
        // The query returns only the base in some letter case or texts starting with the base and
        // a hyphen, so the length is enough to tell them apart. A bare "base-" has nothing after
        // the hyphen and is passed over.
        if (barcode.size() == base.size()) {
            baseTaken = true;
        } else if (barcode.size() > base.size() + 1) {
            if (auto n = suffixNumber(std::string_view(barcode).substr(base.size() + 1))) taken.insert(*n);
        }
    }
    // While the base is free, it does not matter which numbered forms are taken.
    if (!baseTaken) return base;
    int64_t next = 2;
    // The set runs in ascending order, so the first number that differs from next marks a gap.
    for (int64_t n : taken) {
        if (n != next) break;
        ++next;
    }
    return base + "-" + std::to_string(next);
}

namespace {

// Every text field of the record held to its bound, named by its label as the form shows it.
template <class Record, class Bound>
void checkTextBounds(const Record& record, const Bound& boundOf) {
    Record::forEachField(
        [&](const RecordField& field, const auto& value) {
            // Decided at compile time for each field, so values of other types never reach the
            // text check.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
                textBounds::check(value, boundOf(field.key), field.label.empty() ? field.key : field.label, field.key);
        },
        record);
}

}  // namespace

// Adds or updates a book and returns it as cleaned, with its barcode, id and hasCover filled in.
// The checks come before the write, so a refused record changes nothing.
Book LibraryStore::Internals::writeBook(const Book& record, Date now) {
    std::optional<Book> old;
    if (record.id != 0) {
        old = store.book(record.id);
        // Saving over a book deleted meanwhile would report the edit saved and keep nothing.
        if (!old) throw LibraryError::bookNotFound();
    }
    Book saved = record;
    saved.title = text::trimmed(record.title);
    saved.isbn = ISBN::normalised(record.isbn);
    saved.barcode = text::trimmed(record.barcode);
    // No age is below 0, whichever road sent it, as the forms hold it.
    saved.ageFrom = std::max<int64_t>(record.ageFrom, 0);
    saved.ageTo = std::max<int64_t>(record.ageTo, 0);
    if (saved.title.empty()) throw LibraryError::missingField(tr("Title"));
    // Runs on the cleaned copy, so spaces trimmed from the title and barcode do not count towards
    // their bounds.
    checkTextBounds(saved, textBounds::bookField);
    saved.custom = checkedCustomValues(record.custom, CustomFieldEntity::book);
    if (!saved.barcode.empty()) {
        // The book's own row is left out, so it can be saved again with the barcode it has. A new
        // book has id 0 and is compared with all stored ones.
        if (!db_.query("SELECT id FROM books WHERE barcode = ? COLLATE NOCASE AND id != ?", {saved.barcode, saved.id})
                 .empty())
            throw LibraryError::duplicateBarcode(saved.barcode);
    } else if (saved.id != 0) {
        // Only a new book may leave the barcode blank and be given one; an existing book has to
        // keep some barcode.
        throw LibraryError::missingField(tr("Barcode"));
    } else {
        // Copies that share an ISBN start from the same base, so the second becomes the ISBN
        // followed by "-2".
        saved.barcode = uniqueBarcode(saved.isbn.empty() ? "BK" + std::to_string(now.databaseValue()) : saved.isbn);
    }

    // Records read for lists carry hasCover without the bytes: those keep the stored cover.
    bool keepCover = !saved.cover && saved.hasCover;
    // Three cases follow: bytes in the record replace the cover, hasCover without bytes keeps the
    // stored one, and neither of the two clears it.
    SQLiteValue cover = saved.cover ? SQLiteValue(*saved.cover) : SQLiteValue();
    bool adding = saved.id == 0;
    Book stored = saved;
    stored.addedAt = now;
    auto [columns, values] = recordColumns::saved(stored, adding);
    // The extra column and its value are added to both lists in the same position, since the
    // statements pair them by order.
    columns.emplace_back("title_key");
    values.emplace_back(Book::titleKey(saved.isbn, saved.title, saved.authors));
    if (!adding) {
        // The text is built on the first edit and reused, so recordColumns::saved must give the
        // same columns in the same order for each later edit. The values that follow have to match
        // the question marks: keepCover, cover, then id.
        static const std::string update = "UPDATE books SET " + recordColumns::assignments(columns) +
                                          ", cover=CASE WHEN ? THEN cover ELSE ? END WHERE id=?";
        values.emplace_back(int64_t(keepCover));
        values.push_back(cover);
        values.emplace_back(saved.id);
        db_.query(update, values);
        // A kept cover counts only if the stored book had one, whatever the incoming record
        // claimed.
        saved.hasCover = saved.cover.has_value() || (keepCover && old->hasCover);
    } else {
        columns.emplace_back("cover");
        values.push_back(cover);
        static const std::string insert = "INSERT INTO books" + recordColumns::insertion(columns);
        db_.query(insert, values);
        saved.id = db_.lastInsertRowID();
        saved.hasCover = saved.cover.has_value();
    }
    // Custom values and history come after the write because a new book has its id only from then
    // on.
    saveCustomValues(saved.custom, saved.id);
    recordBookHistory(old, saved, now);
    return saved;
}

namespace {

// A value with its line breaks as "⏎", so a message can quote it on one line.
std::string lineBreaksShown(const std::string& value) {
    std::string shown;
    for (size_t i = 0; i < value.size(); ++i) {
        // The carriage return of a pair is skipped and the line feed after it prints the sign, so
        // "a\r\nb" shows one sign and not two. A lone one of either kind shows its own.
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
        shown += value[i] == '\r' || value[i] == '\n' ? std::string("\u23CE") : std::string(1, value[i]);
    }
    return shown;
}

}  // namespace

// Adds or updates a student. Three copies are kept: saved is what the caller gets back, stored is
// what the history sees, and written adds the date for the row.
Student LibraryStore::Internals::writeStudent(const Student& record, Date now) {
    std::optional<Student> old;
    if (record.id != 0) {
        old = store.student(record.id);
        if (!old) throw LibraryError::studentNotFound();
    }
    Student saved = record;
    saved.admissionNumber = text::trimmed(record.admissionNumber);
    saved.firstName = text::trimmed(record.firstName);
    saved.lastName = text::trimmed(record.lastName);
    if (saved.admissionNumber.empty()) throw LibraryError::missingField(tr("Student ID"));
    if (saved.firstName.empty()) throw LibraryError::missingField(tr("First name"));
    static const std::map<std::string_view, size_t> studentBounds = {
        {"admissionNumber", textBounds::code}, {"firstName", textBounds::name}, {"lastName", textBounds::name},
        {"yearGroup", textBounds::name},       {"form", textBounds::name},      {"notes", textBounds::notes}};
    // A text field without an entry in the map is held to the general line bound, so a new field
    // is still limited.
    checkTextBounds(saved, [](std::string_view key) {
        auto bound = studentBounds.find(key);
        return bound == studentBounds.end() ? textBounds::line : bound->second;
    });
    // A line break in a name or address would end a mail header early, so such a pupil's mail
    // could never be sent. Addresses lose the line breaks at their ends, as names do.
    const std::string email = text::trimmed(record.email), parentEmail = text::trimmed(record.parentEmail);
    using Labelled = std::pair<const std::string*, const char*>;
    for (auto [value, label] : {Labelled{&saved.firstName, "First name"}, Labelled{&saved.lastName, "Last name"},
                                Labelled{&email, "Email"}, Labelled{&parentEmail, "Parent or carer's email"}}) {
        if (value->find_first_of("\r\n") != std::string::npos)
            throw LibraryError::invalidCustomValue(tr(label), lineBreaksShown(*value));
    }
    saved.custom = checkedCustomValues(record.custom, CustomFieldEntity::student);
    // Compared without letter case and leaving out the student's own row, so an unchanged number
    // can be saved again.
    if (!db_.query("SELECT 1 FROM students WHERE admission_number = ? COLLATE NOCASE AND id != ?",
                   {saved.admissionNumber, saved.id})
             .empty())
        throw LibraryError::duplicateAdmissionNumber(saved.admissionNumber);

    // As stored; the returned record keeps these fields as given.
    Student stored = saved;
    stored.email = email;
    stored.parentEmail = parentEmail;
    stored.readingLevel = text::trimmedSpacesAndTabs(record.readingLevel);
    // A reading age of 25 is stored as 19 and one of -3 as 0, while the returned record still
    // shows the number given.
    stored.readingAge = std::clamp<int64_t>(record.readingAge, 0, 19);
    bool adding = saved.id == 0;
    Student written = stored;
    written.addedAt = now;
    auto [columns, values] = recordColumns::saved(written, adding);
    if (!adding) {
        static const std::string update = "UPDATE students SET " + recordColumns::assignments(columns) + " WHERE id=?";
        values.emplace_back(saved.id);
        db_.query(update, values);
    } else {
        static const std::string insert = "INSERT INTO students" + recordColumns::insertion(columns);
        db_.query(insert, values);
        // Both copies need the new id: saved for the custom values and the caller, stored for the
        // history.
        saved.id = stored.id = db_.lastInsertRowID();
    }
    saveCustomValues(saved.custom, saved.id);
    recordStudentHistory(old, stored, now);
    return saved;
}

Book LibraryStore::saveBook(const Book& book, Date now) {
    if (remote_) return remoteCall(calls::saveBook, book);
    // Saved as it is cleaned, typed text without a digit would wipe the book's ISBN.
    if (std::string isbn = ISBN::normalised(book.isbn);
        !text::trimmed(book.isbn).empty() && std::none_of(isbn.begin(), isbn.end(), [](char c) { return c != 'X'; }))
        throw InvalidArgument("isbn", tr("That doesn't look like a valid ISBN."));
    return internals().journaledSave(book, [&](const Book& b) { return internals().writeBook(b, now); });
}

// When the settings lock synced fields, a student with an external ID gets the stored values of
// six fields back, so edits to those are dropped without an error and the others are saved. New
// students pass unchanged. The school sync calls writeStudent directly for its updates, because
// this step would put the old values back.
Student LibraryStore::Internals::lockedFieldsKept(const Student& student) {
    if (student.id == 0 || !store.settings().syncLocksFields) return student;
    auto stored = store.student(student.id);
    if (!stored || stored->externalID.empty()) return student;
    Student kept = student;
    kept.admissionNumber = stored->admissionNumber;
    kept.firstName = stored->firstName;
    kept.lastName = stored->lastName;
    kept.yearGroup = stored->yearGroup;
    kept.form = stored->form;
    kept.email = stored->email;
    return kept;
}

Student LibraryStore::saveStudent(const Student& student, Date now) {
    if (remote_) return remoteCall(calls::saveStudent, student);
    return internals().journaledSave(internals().lockedFieldsKept(student),
                                     [&](const Student& s) { return internals().writeStudent(s, now); });
}

void LibraryStore::deleteBook(int64_t id, Date now) {
    if (remote_) return remoteCall(calls::deleteBook, id);
    std::optional<Book> stored;
    // The title is needed only for the undo label and the log, so failing to read it does not stop
    // the deletion.
    try {
        stored = book(id);
    } catch (...) {
    }
    auto title = [&] { return storedTexts::english("Delete “%@”", {stored ? stored->title : ""}); };
    internals().journaled(
        title, [&] { return UndoScope::forBookDeletion(id); }, [&] { internals().deleteBookLocally(id, now); });
    // Logged once the book is gone, and only a book that was there.
    if (stored) internals().logForActing("Deleted a book", stored->title, now);
}

void LibraryStore::Internals::deleteBookLocally(int64_t id, Date now) {
    // The checks share a transaction with the deletions, so nothing can change between them and a
    // refusal leaves the rows as they were.
    transaction([&] {
        if (store.activeLoan(id)) throw LibraryError::hasActiveLoans(tr("This book"));
        // Only fines still owed block the deletion. Those in another state are removed with the
        // loans they belong to.
        if (!db_.query("SELECT 1 FROM fines JOIN loans ON loans.id = fines.loan_id WHERE loans.book_id = ? AND "
                       "fines.state = 'owed'",
                       {id})
                 .empty())
            throw LibraryError::hasOutstandingFines(tr("This book"));
        deleteBookRows(id, now);
    });
}

void LibraryStore::Internals::deleteBookRows(int64_t id, Date now) {
    // Fines are found through their loans, so they have to go before the loans do.
    db_.query("DELETE FROM fines WHERE loan_id IN (SELECT id FROM loans WHERE book_id = ?)", {id});
    db_.query("DELETE FROM loans WHERE book_id = ?", {id});
    // Looked for before the book's row is deleted, since the search starts from its id.
    std::optional<int64_t> otherCopy;
    for (const auto& copy : store.copies(id)) {
        if (copy.id != id) {
            otherCopy = copy.id;
            break;
        }
    }
    // Active reservations move to the other copy. One that was ready goes back to waiting and
    // loses its ready time, because the book it was ready for is going.
    if (otherCopy)
        db_.query(
            "UPDATE reservations SET book_id = ?, state = 'waiting', ready_at = NULL WHERE book_id = ? AND "
            "state IN ('waiting','ready')",
            {*otherCopy, id});
    // Comes after the move, so it takes only what stayed with this book: closed reservations, or
    // all of them when there is no other copy.
    db_.query("DELETE FROM reservations WHERE book_id = ?", {id});
    db_.query("DELETE FROM stocktake_scans WHERE book_id = ?", {id});
    db_.query("DELETE FROM book_ratings WHERE book_id = ?", {id});
    // Record ids are shared between entities: a book 7 and a student 7 can both have values, so
    // the field's entity has to be checked too.
    db_.query(
        "DELETE FROM custom_values WHERE record_id = ?\n  AND field_id IN (SELECT id FROM custom_fields WHERE "
        "entity = ?)",
        {id, std::string(rawValue(CustomFieldEntity::book))});
    db_.query("DELETE FROM books WHERE id = ?", {id});
    deleteHistory(HistoryKind::book, {id});
    // Called last, when the moved reservations are in place and the deleted book is out of the
    // way.
    if (otherCopy) nextReservation(*otherCopy, now);
}

void LibraryStore::deleteStudent(int64_t id, Date now) {
    if (remote_) return remoteCall(calls::deleteStudent, id);
    std::string name;
    bool found = false;
    try {
        // As with books, a failed read costs only the name in the label and the log entry.
        if (auto stored = student(id)) name = stored->fullName(), found = true;
    } catch (...) {
    }
    auto title = [&] { return storedTexts::english("Delete %@", {name}); };
    auto scopes = [&] {
        auto all = internals().undoScopes(std::vector<int64_t>{id});
        // Undoing must bring back a family's opt-out too, or summaries they stopped would resume.
        all.push_back({"summary_optouts", "student_id = ?", {id}});
        return all;
    };
    internals().journaled(title, scopes, [&] { internals().deleteStudentLocally(id, now); });
    if (found) internals().logForActing("Deleted a student", name, now);
}

void LibraryStore::Internals::deleteStudentLocally(int64_t id, Date now) {
    transaction([&] {
        if (!store.currentLoans(id).empty()) throw LibraryError::hasActiveLoans(tr("This student"));
        // A balance below 1 does not block the deletion, and the fines behind it are then deleted.
        if (store.fineBalance(id) >= 1) throw LibraryError::hasOutstandingFines(tr("This student"));
        deleteStudentRows(id, now);
    });
}

void LibraryStore::Internals::deleteStudentRows(int64_t id, Date now) {
    db_.query("DELETE FROM fines WHERE student_id = ?", {id});
    // Runs while the reservation rows still exist; the next statement then removes them.
    cancelReservations(id, now);
    db_.query("DELETE FROM reservations WHERE student_id = ?", {id});
    db_.query("DELETE FROM loans WHERE student_id = ?", {id});
    db_.query("DELETE FROM book_ratings WHERE student_id = ?", {id});
    // The request itself stays for its other supporters and only loses the link to the student who
    // started it.
    db_.query("UPDATE book_requests SET student_id = NULL WHERE student_id = ?", {id});
    // Their support leaves the requests they joined; the counts are read from these rows.
    db_.query("DELETE FROM request_supporters WHERE student_id = ?", {id});
    db_.query(
        "DELETE FROM custom_values WHERE record_id = ?\n  AND field_id IN (SELECT id FROM custom_fields WHERE "
        "entity = ?)",
        {id, std::string(rawValue(CustomFieldEntity::student))});
    db_.query("DELETE FROM students WHERE id = ?", {id});
    deleteHistory(HistoryKind::student, {id});
    db_.query("DELETE FROM summary_optouts WHERE student_id = ?", {id});
}

}  // namespace vevuvez
