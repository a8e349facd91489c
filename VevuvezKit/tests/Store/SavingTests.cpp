/*
 * Saves, edits and deletes books and students, then checks the record handed back, the rows in the
 * database, the refusals and the undo list. The local tests open a fresh QueryLibrary, call its
 * store, and read the tables with SQL, because the returned record and the stored row can differ.
 * Delete tests turn the affected tables into one text before the delete and compare it again after
 * undo. Tests with a CannedBackend check the other road, where the store sends the call on and
 * keeps no undo entry of its own.
 */
#include <gtest/gtest.h>

#include <map>

#include "../Support/CannedBackend.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

// The fixture's clock as a Date, so a column written from it can be compared with
// QueryLibrary::now directly.
const Date t0 = Date::fromDatabase(QueryLibrary::now);

// The refusal's case with the field or value it names.
std::string refusal(const std::function<void()>& run) {
    auto e = vevuvez::testing::refusal(run);
    // Gives "none" when nothing was thrown, so an accepted save can be checked in the same way as
    // a refused one.
    if (!e) return "none";
    // A refused value keeps its field's name under "field", the other cases keep their text under
    // "_0". A case with no text gives its bare name, such as "bookNotFound", without a colon.
    std::string label = e->kind() == LibraryError::Case::invalidCustomValue ? e->text("field") : e->text("_0");
    return e->caseName() + (label.empty() ? "" : ":" + label);
}

// The argument is pasted into the SQL right after FROM, so it can carry a condition, as in
// "record_history WHERE record_id = 999". It has to be text written in the test, since nothing is
// escaped.
int64_t count(QueryLibrary& lib, const std::string& tableAndCondition) {
    return lib.db->query("SELECT COUNT(*) AS n FROM " + tableAndCondition)[0].int_("n");
}

// Reads row 0 without looking whether there is one, so the id must be a stored book's.
std::string barcodeOf(QueryLibrary& lib, int64_t id) {
    return lib.db->query("SELECT barcode FROM books WHERE id = ?", {id})[0].string("barcode");
}

}  // namespace

// A book saved without a barcode gets one: its ISBN without the hyphens, or else "BK" and the
// save's time in seconds. The records here carry no id, so saving the same one again adds another
// copy, and a taken barcode gets -2, then -3.
TEST(SavingBooks, GeneratedBarcodes) {
    QueryLibrary lib;
    Book fromISBN{.isbn = "978-0-14-103614-4", .title = "Owl Hill"};
    EXPECT_EQ(lib.store->saveBook(fromISBN, t0).barcode, "9780141036144");
    EXPECT_EQ(lib.store->saveBook(fromISBN, t0).barcode, "9780141036144-2");
    Book third = lib.store->saveBook(fromISBN, t0);
    // Read from the table, to show that the suffix is stored and not just put in the returned
    // record.
    EXPECT_EQ(barcodeOf(lib, third.id), "9780141036144-3");

    Book plain{.title = "No number"};
    EXPECT_EQ(lib.store->saveBook(plain, t0).barcode, "BK" + std::to_string(QueryLibrary::now));
    EXPECT_EQ(lib.store->saveBook(plain, t0).barcode, "BK" + std::to_string(QueryLibrary::now) + "-2");
    // One second later the number itself is new, so no suffix is needed.
    EXPECT_EQ(lib.store->saveBook(plain, t0.adding(1)).barcode, "BK" + std::to_string(QueryLibrary::now + 1));
}

// Tries the base first, then base-2, base-3 and so on. With B1, B1-2, b1-3 and B1-5 taken the
// answer is B1-4: b1-3 counts in spite of its case, and the gap is used before 6. B1-02, B1-1,
// B1-x and B1-2-2 are other barcodes and leave B1-2 free. A free base is used as it is, even when
// B1-2 exists.
TEST(SavingBooks, UniqueBarcodeTakesTheFirstFreeSuffixIgnoringCase) {
    struct Case {
        std::vector<std::string> taken;
        std::string base, expected;
    };
    const std::vector<Case> cases{
        {{}, "978014103614X", "978014103614X"},
        {{"978014103614x"}, "978014103614X", "978014103614X-2"},
        {{"B1", "B1-2", "b1-3", "B1-5"}, "B1", "B1-4"},
        {{"B1", "B1-02", "B1-1", "B1-x", "B1-2-2"}, "B1", "B1-2"},
        {{"B1-2"}, "B1", "B1"},
        // LIKE's wildcards in a base are plain characters.
        {{"AXB", "AXB-2", "A%B-2"}, "A_B", "A_B"},
        {{"A_B", "AXB-2"}, "A_B", "A_B-2"},
    };
    for (const auto& c : cases) {
        // A new library for each case, or the barcodes of one case would be taken in the next.
        QueryLibrary lib;
        for (const auto& barcode : c.taken) lib.addBook(barcode, "Copy");
        EXPECT_EQ(LibraryStore::Internals(*lib.store).uniqueBarcode(c.base), c.expected)
            << c.base << " with " << c.taken.size() << " taken";
    }
}

// Several edits carry two faults at once, so the refusal shows which check runs first: title
// before barcode, and custom values before barcode. After all of them the tables must hold just
// what the one accepted edit wrote.
TEST(SavingBooks, ChecksInOrderAndWritesNothingOnRefusal) {
    QueryLibrary lib;
    // A number field, so that the value "many" below can't be stored in it.
    int64_t pages = lib.store
                        ->saveCustomField(CustomField{
                            .entity = CustomFieldEntity::book, .name = "Shelf no", .kind = CustomFieldKind::number})
                        .id;
    int64_t owl = lib.addBook("ABC1", "Owl Hill");
    int64_t fox = lib.addBook("F1", "Fox Wood");
    Book foxRecord = *lib.store->book(fox);
    // Starts each time from a fresh copy of the stored record, so a fault planted in one edit
    // doesn't carry over into the next.
    auto edited = [&](auto change) {
        Book b = foxRecord;
        change(b);
        return refusal([&] { lib.store->saveBook(b, t0); });
    };
    EXPECT_EQ(edited([](Book& b) {
                  b.title = "   ";
                  b.barcode = "ABC1";
              }),
              "missingField:Title");
    EXPECT_EQ(edited([&](Book& b) {
                  b.custom = {{pages, "many"}};
                  b.barcode = "ABC1";
              }),
              "invalidCustomValue:Shelf no");
    // Spaces are cut off before the look-up, and the refusal names the cut text. The next line
    // shows that the look-up ignores case but the message keeps the case typed.
    EXPECT_EQ(edited([](Book& b) { b.barcode = " ABC1 "; }), "duplicateBarcode:ABC1");
    EXPECT_EQ(edited([](Book& b) { b.barcode = "abc1"; }), "duplicateBarcode:abc1");
    EXPECT_EQ(edited([](Book& b) { b.barcode = " \t"; }), "missingField:Barcode");
    // An id that no book has is refused and not taken as a new book. The history count below shows
    // that no line was written for it either.
    EXPECT_EQ(edited([](Book& b) { b.id = 999; }), "bookNotFound");
    EXPECT_EQ(edited([](Book& b) { b.barcode = "f1"; }), "none");  // its own barcode, in another case
    EXPECT_EQ(barcodeOf(lib, owl), "ABC1");
    EXPECT_EQ(count(lib, "custom_values"), 0);
    EXPECT_EQ(count(lib, "record_history WHERE record_id = 999"), 0);
    // Adding the field and the two books through the fixture leaves no undo entry, so the edit to
    // "f1" is the single one.
    EXPECT_EQ(lib.store->undoList().size(), 1u);  // only the accepted edit
}

// Follows one record through cleaning. Barcode and title lose the white space around them, the
// ISBN loses its hyphens and gets a capital X, and the authors stay as typed. A value for custom
// field 999, which doesn't exist, is dropped without a refusal.
TEST(SavingBooks, StoresTheCleanedRecord) {
    QueryLibrary lib;
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    Book given{.barcode = " B7\n",
               .isbn = "0-14-103614-x",
               .title = "\tOwl Hill ",
               .authors = " Kay Moss ",
               .pageCount = 88,
               .custom = {{shelf, "3"}, {999, "ignored"}},
               .ageFrom = 7,
               .ageTo = 11,
               .addedAt = Date::fromDatabase(5)};
    Book saved = lib.store->saveBook(given, t0);
    EXPECT_EQ(saved.barcode, "B7");
    EXPECT_EQ(saved.isbn, "014103614X");
    EXPECT_EQ(saved.title, "Owl Hill");
    EXPECT_EQ(saved.authors, " Kay Moss ");
    EXPECT_EQ(saved.custom, (CustomValues{{shelf, "3"}}));
    // The returned record keeps the caller's addedAt of 5, while the row below has the time passed
    // to saveBook.
    EXPECT_EQ(saved.addedAt, Date::fromDatabase(5));

    auto row = lib.db->query("SELECT * FROM books WHERE id = ?", {saved.id})[0];
    EXPECT_EQ(row.int_("added_at"), QueryLibrary::now);
    // The key is built from the cleaned ISBN, so the same book typed with other hyphens gets the
    // same key.
    EXPECT_EQ(row.string("title_key"), "isbn:014103614X");
    EXPECT_EQ(row.int_("age_to"), 11);
    Book stored = *lib.store->book(saved.id);
    // addedAt is the one field known to differ, so it is levelled first; the comparison then
    // covers the whole of the rest.
    stored.addedAt = saved.addedAt;
    EXPECT_EQ(stored, saved);
}

TEST(SavingBooks, CoverBytesReplaceAFlagAloneKeepsNoFlagRemoves) {
    struct Case {
        std::optional<Bytes> cover;
        bool hasCover;
        std::optional<Bytes> stored;
    };
    const Bytes old{1, 2, 3}, fresh{9, 9};
    // New bytes win whatever hasCover says. Without bytes the flag decides: true keeps {1, 2, 3},
    // false empties the column. A caller that edits a listed book and leaves both fields alone
    // therefore keeps its cover.
    for (const auto& c : std::vector<Case>{{fresh, true, fresh},
                                           {fresh, false, fresh},
                                           {std::nullopt, true, old},
                                           {std::nullopt, false, std::nullopt}}) {
        QueryLibrary lib;
        int64_t id = lib.addBook(Book{.barcode = "B1", .title = "Owl Hill", .cover = old});
        Book listed = lib.store->searchBooks("Owl", std::nullopt).at(0);  // read as lists read it
        listed.cover = c.cover;
        listed.hasCover = c.hasCover;
        Book saved = lib.store->saveBook(listed, t0);
        // Looks the book up by its first id, which also shows that saving the listed record
        // changed that book and didn't add one.
        EXPECT_EQ(lib.store->book(id)->cover, c.stored);
        // The flag returned follows what is now stored, so {fresh, false} comes back as true.
        EXPECT_EQ(saved.hasCover, c.stored.has_value());
    }
}

// The first half goes through the refusals in their order, the second through the cleaning. A save
// ignores leftAt and the external columns even when the record carries them, so editing a student
// can't mark them as left or tie them to another source.
TEST(SavingStudents, ChecksCleaningAndTheColumnsASaveLeavesAlone) {
    QueryLibrary lib;
    lib.addStudent("AB12", "Zed", "Old");
    auto refused = [&](Student s) { return refusal([&] { lib.store->saveStudent(s, t0); }); };
    // Both fields are blank, and the ID is the one named, so it is checked before the first name.
    EXPECT_EQ(refused({.admissionNumber = " ", .firstName = " "}), "missingField:Student ID");
    EXPECT_EQ(refused({.admissionNumber = "S1", .firstName = "\n"}), "missingField:First name");
    // " ab12 " meets the stored AB12 once it is trimmed and case is ignored.
    EXPECT_EQ(refused({.admissionNumber = " ab12 ", .firstName = "Ann"}), "duplicateAdmissionNumber:ab12");
    EXPECT_EQ(refused({.id = 77, .admissionNumber = "S9", .firstName = "Ann"}), "studentNotFound");
    // A line break inside a name or address would end a mail header early.
    EXPECT_EQ(refused({.admissionNumber = "S2", .firstName = "Ann\r\nBcc: x@example.org"}),
              "invalidCustomValue:First name");
    EXPECT_EQ(refused({.admissionNumber = "S2", .firstName = "Ann", .lastName = "Lee\nX"}),
              "invalidCustomValue:Last name");
    EXPECT_EQ(refused({.admissionNumber = "S2", .firstName = "Ann", .email = "a@b.org\rX"}),
              "invalidCustomValue:Email");
    EXPECT_EQ(refused({.admissionNumber = "S2", .firstName = "Ann", .parentEmail = "m@b.org\nBcc: y@c.org"}),
              "invalidCustomValue:Parent or carer's email");
    // Checks the wording the user sees: the carriage return and line feed together are shown as
    // one return sign, so the message itself stays on one line.
    try {
        lib.store->saveStudent({.admissionNumber = "S2", .firstName = "Ann\r\nBcc: x@example.org"}, t0);
    } catch (const LibraryError& e) {
        EXPECT_EQ(e.description(), "\u201cAnn\u23CEBcc: x@example.org\u201d isn't a valid value for First name.");
    }
    // Still just the student added at the top, so none of the refused saves left a row.
    EXPECT_EQ(count(lib, "students"), 1);

    struct Case {
        int64_t given, stored;
    };
    // The stored age is held between 0 and 19: -3 becomes 0 and 25 becomes 19, while 18 and 19
    // stay. The value also goes into the admission number, so the five students don't clash.
    for (auto c : std::vector<Case>{{-3, 0}, {0, 0}, {18, 18}, {19, 19}, {25, 19}}) {
        Student given{.admissionNumber = " S" + std::to_string(c.given) + " ",
                      .firstName = " Ann ",
                      .lastName = "",
                      .parentEmail = " mum@example.org\n",
                      .readingLevel = "\tGold ",
                      .readingAge = c.given,
                      .addedAt = Date::fromDatabase(5),
                      .leftAt = t0,
                      .externalSource = "roster",
                      .externalID = "x1"};
        Student saved = lib.store->saveStudent(given, t0);
        // The returned record shows the age as given, so a caller that needs the stored one has to
        // read the student again. The parent's email behaves the same way.
        EXPECT_EQ(saved.readingAge, c.given);
        EXPECT_EQ(saved.admissionNumber, "S" + std::to_string(c.given));
        EXPECT_EQ(saved.firstName, "Ann");
        EXPECT_EQ(saved.parentEmail, given.parentEmail);
        auto row = lib.db->query("SELECT * FROM students WHERE id = ?", {saved.id})[0];
        EXPECT_EQ(row.int_("reading_age"), c.stored);
        EXPECT_EQ(row.string("parent_email"), "mum@example.org") << "the line break at its end is dropped";
        EXPECT_EQ(row.string("reading_level"), "Gold");
        EXPECT_EQ(row.int_("added_at"), QueryLibrary::now);
        // left_at stays NULL and external_id stays empty although the record given had both.
        EXPECT_TRUE(row.values.at("left_at").isNull());
        EXPECT_EQ(row.string("external_id"), "");
    }
}

// Each of the three saves leaves one undo entry, newest first, and the entries are undone out of
// order: the edit, then the book, with the student's own entry between them left alone.
TEST(SavingRecords, JournaledAdditionsAndEditsUndo) {
    QueryLibrary lib;
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    Book added = lib.store->saveBook(Book{.barcode = "B1", .title = "Owl Hill", .custom = {{shelf, "3"}}}, t0);
    Student pupil =
        lib.store->saveStudent(Student{.admissionNumber = "S1", .firstName = "Ann", .lastName = "Young"}, t0);
    Student renamed = pupil;
    renamed.lastName = "Old";
    lib.store->saveStudent(renamed, t0);

    auto items = lib.store->undoList();
    ASSERT_EQ(items.size(), 3u);
    // The title of an edit uses the name after the change, that of an addition the name at the
    // time.
    EXPECT_EQ(items[0].title, "Edit Ann Old");
    EXPECT_EQ(items[1].title, "Add Ann Young");
    EXPECT_EQ(items[2].title, "Add “Owl Hill”");

    lib.store->undo(items[0].id);
    EXPECT_EQ(lib.store->student(pupil.id)->lastName, "Young");
    // Undoing the edit also takes back its history line, so the line from adding the student is
    // the one left.
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::student, pupil.id).size(), 1u);
    lib.store->undo(items[2].id);
    EXPECT_FALSE(lib.store->book(added.id));
    // The book's custom value and history go with it, or they would stay behind for an id that no
    // book has.
    EXPECT_EQ(count(lib, "custom_values"), 0);
    EXPECT_EQ(count(lib, "record_history WHERE kind = 'book'"), 0);
}

TEST(SavingRecords, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    // Forgets what was sent while the store opened, so calls[0] is the first save.
    backend->calls.clear();
    // The barcode keeps its spaces on purpose: the body compared below still has them, so the
    // record is sent as given.
    Book book{.id = 4, .barcode = " B1 ", .title = "Owl Hill", .addedAt = t0};
    Student student{.id = 0, .admissionNumber = "S1", .firstName = "Ann", .addedAt = t0};
    backend->reply("saveBook", book.toJson());
    backend->reply("saveStudent", student.toJson());
    EXPECT_EQ(store.saveBook(book, t0), book);
    EXPECT_EQ(store.saveStudent(student, t0), student);
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"saveBook", "saveStudent"}));
    EXPECT_EQ(backend->calls[0].body, (Json{{"book", book.toJson()}}));
    EXPECT_EQ(backend->calls[1].body, (Json{{"student", student.toJson()}}));
    // The local journal stays empty on this road.
    EXPECT_TRUE(LibraryStore::Internals(store).undoJournal.entries.empty());
}

namespace {

// Every row of the tables a delete touches, with its rowid, as one text to compare.
std::string rowsOf(QueryLibrary& lib) {
    std::string out;
    for (const char* table :
         {"books", "students", "loans", "fines", "reservations", "stocktake_scans", "book_ratings", "custom_values",
          "record_history", "book_requests", "request_supporters", "summary_optouts"}) {
        out += std::string(table) + ":\n";
        // The alias gives rowid a key of its own beside the columns from *. Sorting by it fixes
        // the order of the lines, so two texts differ just when the rows do.
        for (const auto& row :
             lib.db->query(std::string("SELECT rowid AS _rowid, * FROM ") + table + " ORDER BY rowid")) {
            // Sorted by column name, so the text doesn't depend on the order in which the row
            // holds its values. NULL is spelled out to keep it apart from an empty text:
            // "left_at=NULL" against "left_at=".
            std::map<std::string, std::string> sorted;
            for (const auto& [name, value] : row.values) sorted[name] = value.isNull() ? "NULL" : row.string(name);
            for (const auto& [name, value] : sorted) out += " " + name + "=" + value;
            out += "\n";
        }
    }
    return out;
}

// Inserted by SQL so that a test can choose the state itself, which decides whether a delete is
// refused. Gives back the new fine's id for later updates.
int64_t fine(QueryLibrary& lib, int64_t loan, int64_t student, const std::string& state, int64_t amount = 50) {
    lib.db->query("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,2,?,?)",
                  {loan, student, amount, QueryLibrary::now, state});
    return lib.db->lastInsertRowID();
}

// Copies title_key from the book's row, so the rating fits the book. The student's id is bound
// first because its mark comes first in the text; a book id with no row inserts nothing.
void rate(QueryLibrary& lib, int64_t book, int64_t student) {
    lib.db->query(
        "INSERT INTO book_ratings(book_id, student_id, title_key, rating, rated_at) "
        "SELECT id, ?, title_key, 2, 0 FROM books WHERE id = ?",
        {student, book});
}

// The delete's one undo entry, by its title, gives back every row under its rowid.
void expectUndoRestores(QueryLibrary& lib, const std::string& title, const std::string& before, Date at) {
    // Exactly one entry is expected, so the caller empties the journal before the delete. On a
    // mismatch ASSERT_EQ leaves this helper before items[0] is read.
    auto items = lib.store->undoList(at);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, title);
    lib.store->undo(items[0].id, at);
    EXPECT_EQ(rowsOf(lib), before);
}

// State and book in one text, such as "ready on 2", so that one comparison shows both whether a
// reservation changed and whether it moved. A deleted one reads "gone".
std::string stateOf(QueryLibrary& lib, int64_t reservation) {
    auto rows = lib.db->query("SELECT book_id, state FROM reservations WHERE id = ?", {reservation});
    if (rows.empty()) return "gone";
    return rows[0].string("state") + " on " + std::to_string(rows[0].int_("book_id"));
}

}  // namespace

// Sets up a row of each dependent kind for the deleted book and a matching one that must stay, for
// another book or for a student with the same id. The counts of 1 below are those that stay.
TEST(DeletingBooks, RemovesItsRowsMovesItsReservationAndUndoPutsAllBack) {
    QueryLibrary lib;
    const int64_t day = QueryLibrary::day, now = QueryLibrary::now;
    int64_t ann = lib.addStudent("S1", "Ann", "Young");
    int64_t bob = lib.addStudent("S2", "Bob", "Adams");
    int64_t cat = lib.addStudent("S3", "Cat", "Moss");
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    int64_t house = lib.addCustomField(CustomFieldEntity::student, "House");
    Book owl = lib.store->saveBook(
        Book{.barcode = "A", .isbn = "9780141036144", .title = "Owl Hill", .custom = {{shelf, "3"}}},
        Date::fromDatabase(now));
    // Shares the ISBN with the book to be deleted, which gives Bob's reservation a copy to move
    // to.
    int64_t copyB = lib.addBook("B", "Owl Hill", "9780141036144");
    int64_t other = lib.addBook("C", "Fox Wood");
    // A student whose id is the book's: their custom value and history are not the book's.
    while (lib.db->query("SELECT 1 FROM students WHERE id = ?", {owl.id}).empty()) lib.addStudent("X", "X", "X");
    lib.setCustomValue(house, owl.id, "Red");
    LibraryStore::Internals(*lib.store)
        .writeHistory(HistoryKind::student, owl.id, "Edited", {}, Date::fromDatabase(now));
    LibraryStore::Internals(*lib.store)
        .writeHistory(HistoryKind::book, owl.id, "Edited", {{"Title", "Owl", "Owl Hill"}}, Date::fromDatabase(now));

    // Returned, with its fine paid, because a loan still out or a fine still owed would refuse the
    // delete.
    int64_t returned = lib.lend(owl.id, ann, now - 20 * day, now - 10 * day, now - 8 * day);
    fine(lib, returned, ann, "paid");
    int64_t elsewhere = lib.lend(other, ann, now - 20 * day, now - 10 * day, now - 8 * day);
    fine(lib, elsewhere, ann, "paid");
    int64_t held = lib.reserve(owl.id, bob, "ready");
    int64_t cancelled = lib.reserve(owl.id, cat, "cancelled");
    int64_t onOther = lib.reserve(other, cat, "waiting");
    rate(lib, owl.id, ann);
    rate(lib, other, ann);
    lib.db->query("INSERT INTO stocktakes(name, started_at) VALUES('Spring', 0)");
    lib.db->query("INSERT INTO stocktake_scans(stocktake_id, book_id, scanned_at) VALUES(1, ?, 0), (1, ?, 0)",
                  {owl.id, other});

    // The journal is emptied after the setup, as saving the book has left an entry. The text is
    // taken after that and before the delete, so it is the state that undo must reach.
    LibraryStore::Internals(*lib.store).undoJournal.entries.clear();
    std::string before = rowsOf(lib);
    Date at = Date::fromDatabase(now + 100);
    lib.store->deleteBook(owl.id, at);

    EXPECT_FALSE(lib.store->book(owl.id));
    EXPECT_EQ(count(lib, "loans"), 1);
    EXPECT_EQ(count(lib, "fines"), 1);
    EXPECT_EQ(stateOf(lib, held), "ready on " + std::to_string(copyB));  // moved, then given the free copy
    // The hold on the new copy begins at the delete's own time, 100 seconds after the setup.
    EXPECT_EQ(lib.db->query("SELECT ready_at FROM reservations WHERE id = ?", {held})[0].int_("ready_at"), now + 100);
    // A cancelled reservation isn't moved to the other copy but goes with the book.
    EXPECT_EQ(stateOf(lib, cancelled), "gone");
    EXPECT_EQ(stateOf(lib, onOther), "waiting on " + std::to_string(other));
    EXPECT_EQ(count(lib, "book_ratings"), 1);
    EXPECT_EQ(count(lib, "stocktake_scans"), 1);
    // Custom values are told apart by the kind of record as well as by id. A delete by id alone
    // would take the student's "Red" too.
    EXPECT_EQ(LibraryStore::Internals(*lib.store).customValues(CustomFieldEntity::student, owl.id),
              (CustomValues{{house, "Red"}}));
    EXPECT_EQ(count(lib, "custom_values"), 1);
    EXPECT_TRUE(lib.store->recordHistory(HistoryKind::book, owl.id).empty());
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::student, owl.id).size(), 1u);

    expectUndoRestores(lib, "Delete “Owl Hill”", before, at);
}

// Clears one obstacle at a time: first the loan is out, then it is returned but a fine is owed,
// then the fine is waived and the delete goes through. A refusal leaves the book and adds no undo
// entry.
TEST(DeletingBooks, RefusalsAndTheOnlyCopy) {
    QueryLibrary lib;
    const int64_t day = QueryLibrary::day, now = QueryLibrary::now;
    int64_t ann = lib.addStudent("S1", "Ann", "Young");
    int64_t bob = lib.addStudent("S2", "Bob", "Adams");
    int64_t only = lib.addBook("A", "Owl Hill");
    int64_t loan = lib.lend(only, ann, now - 20 * day, now - 10 * day);
    lib.reserve(only, bob, "waiting");
    std::string before = rowsOf(lib);
    EXPECT_EQ(refusal([&] { lib.store->deleteBook(only); }), "hasActiveLoans:This book");
    // Closed by SQL, so the fine added next is the one thing left in the way.
    lib.db->query("UPDATE loans SET returned_at = ? WHERE id = ?", {now, loan});
    // An amount of 1 is enough to refuse the delete.
    int64_t owed = fine(lib, loan, ann, "owed", 1);
    EXPECT_EQ(refusal([&] { lib.store->deleteBook(only); }), "hasOutstandingFines:This book");
    EXPECT_EQ(count(lib, "books"), 1);
    EXPECT_TRUE(lib.store->undoList().empty());

    lib.db->query("UPDATE fines SET state = 'waived' WHERE id = ?", {owed});
    lib.store->deleteBook(only);
    // There is no other copy to move to, so Bob's waiting reservation is deleted with the book.
    EXPECT_EQ(count(lib, "reservations"), 0);
    EXPECT_EQ(count(lib, "loans"), 0);

    // An id no book has: nothing changes and nothing can be undone.
    before = rowsOf(lib);
    lib.store->deleteBook(12345);
    EXPECT_EQ(rowsOf(lib), before);
    // The entry counted is from the earlier delete.
    EXPECT_EQ(lib.store->undoList().size(), 1u);
}

// Deletes a student who holds a copy, has old rows and shares two book requests with Bob. Her own
// rows go, the requests stay, and the copy she held goes to the next one waiting for that title.
TEST(DeletingStudents, RemovesTheirRowsKeepsTheirRequestsAndUndoPutsAllBack) {
    QueryLibrary lib;
    const int64_t day = QueryLibrary::day, now = QueryLibrary::now;
    int64_t house = lib.addCustomField(CustomFieldEntity::student, "House");
    Student ann = lib.store->saveStudent(
        Student{.admissionNumber = "S1", .firstName = "Ann", .lastName = "Young", .custom = {{house, "Red"}}},
        Date::fromDatabase(now));
    int64_t bob = lib.addStudent("S2", "Bob", "Adams");
    int64_t cat = lib.addStudent("S3", "Cat", "Moss");
    int64_t copyA = lib.addBook("A", "Owl Hill", "9780141036144");
    int64_t copyB = lib.addBook("B", "Owl Hill", "9780141036144");
    int64_t fox = lib.addBook("F", "Fox Wood");

    int64_t returned = lib.lend(fox, ann.id, now - 20 * day, now - 10 * day, now - 8 * day);
    fine(lib, returned, ann.id, "paid");
    // Copy B is lent to Cat, so Bob has to wait for it while copy A is held for Ann.
    lib.lend(copyB, cat, now - 2 * day, now + 12 * day);
    int64_t annHolds = lib.reserve(copyA, ann.id, "ready");
    int64_t bobWaits = lib.reserve(copyB, bob, "waiting");  // on the copy that is out
    int64_t annOld = lib.reserve(fox, ann.id, "fulfilled");
    rate(lib, fox, ann.id);
    rate(lib, fox, bob);
    // Four calls make two requests, since asking for a title already requested adds a supporter.
    // Ann starts "Moon Lake" and joins "Star Sea", Bob the other way round, so both the asker's
    // and the supporter's case are covered.
    auto annAsked = lib.store->requestBook(ann.id, "Moon Lake", "", "", "", Date::fromDatabase(now));
    lib.store->requestBook(bob, "Moon Lake", "", "", "", Date::fromDatabase(now));
    auto bobAsked = lib.store->requestBook(bob, "Star Sea", "", "", "", Date::fromDatabase(now));
    lib.store->requestBook(ann.id, "Star Sea", "", "", "", Date::fromDatabase(now));
    lib.db->query("INSERT INTO summary_optouts(student_id, at) VALUES(?, 0), (?, 0)", {ann.id, bob});

    LibraryStore::Internals(*lib.store).undoJournal.entries.clear();
    std::string before = rowsOf(lib);
    Date at = Date::fromDatabase(now + 100);
    lib.store->deleteStudent(ann.id, at);

    EXPECT_FALSE(lib.store->student(ann.id));
    EXPECT_EQ(count(lib, "fines"), 0);
    EXPECT_EQ(count(lib, "loans"), 1);  // Cat's
    EXPECT_EQ(stateOf(lib, annHolds), "gone");
    EXPECT_EQ(stateOf(lib, annOld), "gone");
    // Bob reserved copy B, yet ends up on copy A: his reservation changes its book to the copy
    // that came free.
    EXPECT_EQ(stateOf(lib, bobWaits), "ready on " + std::to_string(copyA));  // the held copy passed on
    EXPECT_EQ(count(lib, "book_ratings"), 1);
    EXPECT_EQ(count(lib, "custom_values"), 0);
    EXPECT_TRUE(lib.store->recordHistory(HistoryKind::student, ann.id).empty());
    EXPECT_EQ(count(lib, "summary_optouts"), 1);
    auto requests = lib.store->bookRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.supporters, 1) << r.title;
        EXPECT_EQ(r.requestedBy, (std::vector<std::string>{"Bob Adams"})) << r.title;
    }
    // A request that Ann started loses its asker but stays, as Bob still supports it.
    EXPECT_TRUE(lib.db->query("SELECT student_id FROM book_requests WHERE id = ?", {annAsked.request->id})[0]
                    .values.at("student_id")
                    .isNull());
    // Bob's own request keeps him as asker; Ann just drops out of its supporters.
    EXPECT_EQ(lib.db->query("SELECT student_id FROM book_requests WHERE id = ?", {bobAsked.request->id})[0].int_(
                  "student_id"),
              bob);

    expectUndoRestores(lib, "Delete Ann Young", before, at);
}

// The same two refusals as for a book, in the same order, with the student named as the subject.
TEST(DeletingStudents, RefusedWithBooksOutOrFinesOwed) {
    QueryLibrary lib;
    const int64_t day = QueryLibrary::day, now = QueryLibrary::now;
    int64_t ann = lib.addStudent("S1", "Ann", "Young");
    int64_t book = lib.addBook("A", "Owl Hill");
    int64_t loan = lib.lend(book, ann, now - 20 * day, now - 10 * day);
    EXPECT_EQ(refusal([&] { lib.store->deleteStudent(ann); }), "hasActiveLoans:This student");
    lib.db->query("UPDATE loans SET returned_at = ? WHERE id = ?", {now, loan});
    fine(lib, loan, ann, "owed", 1);
    EXPECT_EQ(refusal([&] { lib.store->deleteStudent(ann); }), "hasOutstandingFines:This student");
    EXPECT_EQ(count(lib, "students"), 1);
    EXPECT_TRUE(lib.store->undoList().empty());
}

// Each delete sends just the id, and an empty object is answer enough.
TEST(Deleting, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    backend->calls.clear();
    backend->reply("deleteBook", Json::object());
    backend->reply("deleteStudent", Json::object());
    store.deleteBook(4);
    store.deleteStudent(9);
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"deleteBook", "deleteStudent"}));
    EXPECT_EQ(backend->calls[0].body, (Json{{"id", 4}}));
    EXPECT_EQ(backend->calls[1].body, (Json{{"id", 9}}));
}
