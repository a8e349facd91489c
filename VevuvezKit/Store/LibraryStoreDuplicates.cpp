/*
 * Finds books and pupils that may have been entered twice, and folds one pupil's record into
 * another. One search groups a whole table by a normalised key, while two others compare a single
 * given record with the rest. Both kinds hand their matches to a shared step that adds loan counts
 * to each member. On a remote store the searches are forwarded, and those that answer with ids
 * alone have their members built here, one id at a time. A merge runs inside the undo journal and
 * a transaction, fills the kept record first, then moves the dependent rows, and deletes the other
 * pupil last.
 */
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/CatalogueTools.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// What members and checks read, all of it stored before the cover or photo.
constexpr std::string_view bookColumns = "id, barcode, isbn, title, authors, title_key";
constexpr std::string_view studentColumns = "id, admission_number, first_name, last_name, year_group, form, left_at";

// Leaves the loan counts at their defaults; the caller fills them in, from one grouped query or
// from countLoans.
DuplicateMember memberOf(const Book& book) {
    return DuplicateMember{
        .id = book.id, .title = book.title, .detail = joinedDetail({book.authors, book.barcode}), .isbn = book.isbn};
}

DuplicateMember memberOf(const Student& student) {
    return DuplicateMember{.id = student.id,
                           .title = student.fullName(),
                           .detail = joinedDetail({student.admissionNumber, student.yearGroup, student.form}),
                           .hasLeft = student.hasLeft()};
}

// For the remote path, which has no SQL to count with. It adds to loansOut rather than setting it,
// so the member must come fresh from memberOf. Three loans, one of them without a return date,
// give loanCount 3 and loansOut 1.
void countLoans(DuplicateMember& member, const std::vector<LoanDetail>& loans) {
    member.loanCount = int64_t(loans.size());
    for (const auto& loan : loans)
        if (!loan.loan.returnedAt) ++member.loansOut;
}

// Records grouped by a key, the groups in the order their first record came.
template <class Record>
struct Grouping {
    // Kept beside the map because an unordered_map has no dependable order of its own to list the
    // groups in.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<Record>> groups;

    void add(const std::string& key, Record record) {
        // try_emplace makes an empty group only for a new key, so a key enters `order` once
        // however many records share it.
        auto [it, added] = groups.try_emplace(key);
        if (added) order.push_back(key);
        it->second.push_back(std::move(record));
    }
};

// The scans read by title or name, so a group's records arrive in that order; this lists them by
// id instead.
template <class Record>
void sortByID(std::vector<Record>& records) {
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
}

}  // namespace

// Gives one member per book, in the order passed in.
std::vector<DuplicateMember> LibraryStore::Internals::bookMembers(const std::vector<Book>& books) {
    std::vector<int64_t> ids;
    for (const auto& book : books) ids.push_back(book.id);
    // loans has no index on book_id, so all members are counted in one pass.
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> counts;
    // `returned_at IS NULL` is 1 or 0 per row, so the sum counts open loans: two returned and one
    // open give n = 3 and out = 1.
    for (const auto& row : db_.query("SELECT book_id, COUNT(*) AS n, SUM(returned_at IS NULL) AS out FROM loans WHERE "
                                     "book_id IN (" +
                                     UndoScope::idList(ids) + ") GROUP BY book_id"))
        counts[row.int_("book_id")] = {row.int_("n"), row.int_("out")};
    std::vector<DuplicateMember> members;
    for (const auto& book : books) {
        DuplicateMember member = memberOf(book);
        // A book never lent has no row in the grouped result; operator[] then makes a pair of
        // zeros for it.
        std::tie(member.loanCount, member.loansOut) = counts[book.id];
        members.push_back(std::move(member));
    }
    return members;
}

// Gives one member per pupil, in the order passed in, with the same pair of counts as bookMembers
// but from two statements.
std::vector<DuplicateMember> LibraryStore::Internals::studentMembers(const std::vector<Student>& students) {
    std::vector<int64_t> ids;
    for (const auto& student : students) ids.push_back(student.id);
    // Counted from the indexes alone: testing each loan's return reads every loan of every member.
    // The open loans are few, so they are counted without the pupils' index.
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> counts;
    const std::string listed = UndoScope::idList(ids);
    db_.forEachRow("SELECT student_id, COUNT(*) FROM loans WHERE student_id IN (" + listed + ") GROUP BY student_id",
                   {}, [&](const SQLiteDatabase::RowView& row) { counts[row.int_(0)].first = row.int_(1); });
    // The unary + turns the column into an expression, which SQLite can't match to an index on
    // student_id. One row comes back per open loan, hence the increment.
    db_.forEachRow("SELECT student_id FROM loans WHERE returned_at IS NULL AND +student_id IN (" + listed + ")", {},
                   [&](const SQLiteDatabase::RowView& row) { ++counts[row.int_(0)].second; });
    std::vector<DuplicateMember> members;
    for (const auto& student : students) {
        DuplicateMember member = memberOf(student);
        std::tie(member.loanCount, member.loansOut) = counts[student.id];
        members.push_back(std::move(member));
    }
    return members;
}

// Builds members through the store's public calls, since there are no local tables to count from.
// An id whose record is no longer found is skipped, so the answer can be shorter than `ids`.
std::vector<DuplicateMember> LibraryStore::Internals::remoteMembers(BulkTarget target,
                                                                    const std::vector<int64_t>& ids) {
    std::vector<DuplicateMember> members;
    for (int64_t id : ids) {
        if (target == BulkTarget::books) {
            auto found = store.book(id);
            if (!found) continue;
            DuplicateMember member = memberOf(*found);
            countLoans(member, store.history(id));
            members.push_back(std::move(member));
        } else {
            auto found = store.student(id);
            if (!found) continue;
            DuplicateMember member = memberOf(*found);
            countLoans(member, store.loanHistory(id, std::nullopt, -1));
            members.push_back(std::move(member));
        }
    }
    return members;
}

std::vector<DuplicateGroup> LibraryStore::findDuplicates(BulkTarget target) {
    if (remote_) return remoteCall(calls::findDuplicates, target);
    std::vector<DuplicateGroup> found;
    if (target == BulkTarget::students) {
        Grouping<Student> byName;
        for (const auto& row :
             db_.query("SELECT " + std::string(studentColumns) +
                       " FROM students ORDER BY last_name COLLATE NOCASE, first_name COLLATE NOCASE, id")) {
            Student student = Internals::studentFromRow(row);
            std::string first = duplicateKey(student.firstName), last = duplicateKey(student.lastName);
            // Without this, all pupils whose names reduce to nothing would form one large false
            // group. One usable name is enough to go on.
            if (first.empty() && last.empty()) continue;
            // The separator keeps the two parts apart: "ann" with "alee" and "anna" with "lee"
            // would otherwise both give "annalee".
            byName.add(first + "\x1f" + last, std::move(student));
        }
        for (const auto& key : byName.order) {
            auto& students = byName.groups[key];
            if (students.size() < 2) continue;
            sortByID(students);
            // Compared with the first member only, which is enough for equality. Years 7, 7 and 8
            // get the weaker reason, "Same name".
            bool oneYear = std::all_of(students.begin(), students.end(), [&](const Student& s) {
                return text::equalsIgnoringCase(text::trimmed(s.yearGroup), text::trimmed(students.front().yearGroup));
            });
            // The prefix keeps pupil groups and book groups from ever sharing an id.
            found.push_back({.id = "students:" + key,
                             .target = target,
                             .reason = oneYear ? tr("Same name and year group") : tr("Same name"),
                             .members = internals().studentMembers(students)});
        }
        return found;
    }

    Grouping<Book> byTitle;
    // Grouping uses a key computed afresh from title and authors; the stored title_key is kept
    // aside to tell real copies from separate entries.
    std::unordered_map<int64_t, std::string> titleKeys;
    for (const auto& row :
         db_.query("SELECT " + std::string(bookColumns) + " FROM books ORDER BY title COLLATE NOCASE, id")) {
        Book book = Internals::bookFromRow(row);
        std::string title = duplicateKey(book.title);
        if (title.empty()) continue;
        titleKeys[book.id] = row.string("title_key");
        // Worked out before the book is moved into its group, as is the titleKeys entry above.
        std::string key = title + "\x1f" + duplicateKey(book.authors);
        byTitle.add(key, std::move(book));
    }
    for (const auto& key : byTitle.order) {
        auto& books = byTitle.groups[key];
        if (books.size() < 2) continue;
        // Records sharing one stored title key are already copies of one title, so such a group is
        // dropped. Stored keys a, a, b keep the group, and all three books are then listed, the
        // two agreeing copies included.
        bool oneTitle = std::all_of(books.begin(), books.end(),
                                    [&](const Book& b) { return titleKeys[b.id] == titleKeys[books.front().id]; });
        if (oneTitle) continue;
        sortByID(books);
        found.push_back({.id = "books:" + key,
                         .target = target,
                         .reason = tr("Same title and author, but not entered as copies of one title"),
                         .members = internals().bookMembers(books)});
    }
    return found;
}

// Checks one book against the others, comparing trimmed titles without regard to case where
// findDuplicates compares duplicateKey. A remote store answers with ids, which remoteMembers turns
// into members.
std::vector<DuplicateMember> LibraryStore::possibleBookDuplicates(const Book& of) {
    if (remote_) return internals().remoteMembers(BulkTarget::books, remoteCall(calls::possibleBookDuplicates, of));
    std::string title = text::trimmed(of.title);
    if (duplicateKey(title).empty()) return {};
    std::vector<Book> alike;
    // Leaves out the book itself and the copies that share its title key, as those are meant to
    // look alike.
    for (const auto& row :
         db_.query("SELECT " + std::string(bookColumns) + " FROM books WHERE id != ? AND title_key != ? ORDER BY id",
                   {of.id, of.titleKey()})) {
        Book other = Internals::bookFromRow(row);
        if (text::equalsIgnoringCase(text::trimmed(other.title), title) && authorsMayMatch(of.authors, other.authors))
            alike.push_back(std::move(other));
    }
    return internals().bookMembers(alike);
}

// Checks one pupil against all others, leavers included. First and last name must both match; the
// year group plays no part here.
std::vector<DuplicateMember> LibraryStore::possibleStudentDuplicates(const Student& of) {
    if (remote_)
        return internals().remoteMembers(BulkTarget::students, remoteCall(calls::possibleStudentDuplicates, of));
    if (duplicateKey(of.fullName()).empty()) return {};
    std::string first = text::trimmed(of.firstName), last = text::trimmed(of.lastName);
    std::vector<Student> alike;
    for (const auto& row :
         db_.query("SELECT " + std::string(studentColumns) + " FROM students WHERE id != ? ORDER BY id", {of.id})) {
        Student other = Internals::studentFromRow(row);
        if (text::equalsIgnoringCase(text::trimmed(other.firstName), first) &&
            text::equalsIgnoringCase(text::trimmed(other.lastName), last))
            alike.push_back(std::move(other));
    }
    return internals().studentMembers(alike);
}

Student LibraryStore::mergeStudents(int64_t remove, int64_t into, Date now) {
    // The remote call takes the surviving id first, the reverse of this method's order, and `now`
    // isn't sent.
    if (remote_) return remoteCall(calls::mergeStudents, into, remove);
    auto title = [&] {
        // A pupil who isn't found gives an empty name rather than an error; mergeStudentRows is
        // what reports the missing record.
        auto name = [&](int64_t id) {
            auto s = student(id);
            return s ? s->fullName() : std::string();
        };
        return storedTexts::english("Merge %@ into %@", {name(remove), name(into)});
    };
    // Names the rows undo has to cover, for both pupils, because the merge changes rows of each.
    // Opt-outs and reminders are added here since mergeStudentRows rewrites them; another table
    // touched there needs covering too.
    auto scopes = [&] {
        auto all = internals().undoScopes(std::vector<int64_t>{remove, into});
        std::string both = UndoScope::idList({remove, into});
        all.push_back({"summary_optouts", "student_id IN (" + both + ")", {}});
        all.push_back({"reminders", "student_id IN (" + both + ")", {}});
        return all;
    };
    // The transaction sits inside the journal call, so an error thrown halfway through the merge
    // leaves no half-moved rows.
    return internals().journaled(
        title, scopes, [&] { return transaction([&] { return internals().mergeStudentRows(remove, into, now); }); });
}

// Must run inside a transaction, as mergeStudents does. Where both records hold a value, the kept
// one wins; the removed one only fills gaps.
Student LibraryStore::Internals::mergeStudentRows(int64_t remove, int64_t keep, Date now) {
    auto removed = store.student(remove);
    auto kept = store.student(keep);
    if (!removed || !kept) throw LibraryError::studentNotFound();
    // Has to come before any change: with equal ids the final DELETE would remove the only record.
    if (remove == keep) return *kept;

    // What the kept record lacks, written as a save writes it.
    Student filled = *kept;
    // Text of nothing but spaces counts as lacking and is replaced.
    for (auto field : {&Student::yearGroup, &Student::form, &Student::email, &Student::parentEmail,
                       &Student::readingLevel, &Student::notes})
        if (text::trimmed(filled.*field).empty()) filled.*field = (*removed).*field;
    // Zero stands for no reading age: 0 and 9 give 9, while a kept 8 stays 8.
    if (filled.readingAge == 0) filled.readingAge = removed->readingAge;
    // Only values that still suit their field, so a stale one can't stop the merge.
    for (const auto& [fieldID, value] : removed->custom) {
        auto it = filled.custom.find(fieldID);
        if (it != filled.custom.end() && !it->second.empty()) continue;
        // Each value is checked in a call of its own, so a refused one is dropped alone and the
        // rest still carry over.
        try {
            for (const auto& [id, checked] : checkedCustomValues({{fieldID, value}}, CustomFieldEntity::student))
                filled.custom[id] = checked;
        } catch (const LibraryError&) {
        }
    }
    // Skips the write when nothing was filled in.
    if (!(filled == *kept)) writeStudent(filled, now);
    // The photo is no field of Student, so writeStudent can't carry it; it is copied within the
    // table while the old row still exists. Here ?1 is the removed pupil, unlike the moves further
    // down.
    db_.query("UPDATE students SET photo = (SELECT photo FROM students WHERE id = ?1) WHERE id = ?2 AND photo IS NULL",
              {remove, keep});
    if (kept->externalID.empty() && !removed->externalID.empty()) {
        // Cleared first: one school-system id belongs to one record.
        db_.query("UPDATE students SET external_source = '', external_id = '' WHERE id = ?", {remove});
        // Source and id move as a pair. The values come from the copy read at the start, so
        // clearing the row above loses nothing.
        db_.query("UPDATE students SET external_source = ?, external_id = ? WHERE id = ?",
                  {removed->externalSource, removed->externalID, keep});
    }

    // From here on ?1 is the kept pupil and ?2 the removed one; swapping them would move the rows
    // the wrong way.
    db_.query("UPDATE loans SET student_id = ?1 WHERE student_id = ?2", {keep, remove});
    db_.query("UPDATE fines SET student_id = ?1 WHERE student_id = ?2", {keep, remove});
    db_.query("UPDATE reservations SET student_id = ?1 WHERE student_id = ?2", {keep, remove});
    // One active reservation per title: a ready one first, else the oldest.
    std::set<std::string> titles;
    // `state = 'ready'` is 1 or 0, so DESC puts ready ones first. With reservation 4 waiting and 9
    // ready for one title, 9 comes first and stays, and 4 is cancelled. The rows are all fetched
    // before the loop, so its updates don't disturb the walk.
    for (const auto& row : db_.query(
             "SELECT reservations.id, reservations.book_id, reservations.state, books.title_key FROM reservations\n"
             "JOIN books ON books.id = reservations.book_id\n"
             "WHERE reservations.student_id = ? AND reservations.state IN ('waiting','ready')\n"
             "ORDER BY reservations.state = 'ready' DESC, reservations.id",
             {keep})) {
        if (titles.insert(row.string("title_key")).second) continue;
        db_.query("UPDATE reservations SET state = 'cancelled' WHERE id = ?", {row.int_("id")});
        // Only a ready reservation had a copy set aside, so only then is the book passed on.
        if (row.string("state") == "ready") nextReservation(row.int_("book_id"), now);
    }
    // The kept pupil's own rating of a title stands. If the kept one rated A and the removed one A
    // and B, B moves here and the other A is deleted by the next statement.
    db_.query(
        "UPDATE book_ratings SET student_id = ?1 WHERE student_id = ?2 AND title_key NOT IN "
        "(SELECT title_key FROM book_ratings WHERE student_id = ?1)",
        {keep, remove});
    db_.query("DELETE FROM book_ratings WHERE student_id = ?", {remove});
    db_.query("UPDATE book_requests SET student_id = ?1 WHERE student_id = ?2", {keep, remove});
    // Same pattern per request: a pupil who backed a request under both records ends up backing it
    // once.
    db_.query(
        "UPDATE request_supporters SET student_id = ?1 WHERE student_id = ?2 AND request_id NOT IN "
        "(SELECT request_id FROM request_supporters WHERE student_id = ?1)",
        {keep, remove});
    db_.query("DELETE FROM request_supporters WHERE student_id = ?", {remove});
    // record_id is shared between kinds of record, so without the kind test the history of another
    // record with the same number would move too.
    db_.query("UPDATE record_history SET record_id = ?1 WHERE kind = 'student' AND record_id = ?2", {keep, remove});
    db_.query("UPDATE reminders SET student_id = ?1 WHERE student_id = ?2", {keep, remove});
    // An opt-out on either record survives the merge. If the kept pupil already has one, the
    // insert is ignored and its own time stays.
    db_.query(
        "INSERT OR IGNORE INTO summary_optouts(student_id, at) SELECT ?1, at FROM summary_optouts WHERE student_id = "
        "?2",
        {keep, remove});
    db_.query("DELETE FROM summary_optouts WHERE student_id = ?", {remove});
    // Custom values of books use record_id as well; the entity test spares a book that has the
    // same number as this pupil.
    db_.query(
        "DELETE FROM custom_values WHERE record_id = ? AND field_id IN "
        "(SELECT id FROM custom_fields WHERE entity = 'student')",
        {remove});
    // Last, because the photo copy and the moves above still needed the row and its dependants.
    db_.query("DELETE FROM students WHERE id = ?", {remove});
    // Read afresh, since `filled` lacks a school-system id moved by SQL. The row must exist: it
    // was found above and `keep` differs from `remove`.
    return *store.student(keep);
}

}  // namespace vevuvez
