/*
 * Tests the search for duplicate books and students, the look-alike check made before a record is
 * saved, and the merging of two student records with its undo. The fixtures extend QueryLibrary
 * and fill its database from their member initialisers, so the tests can name expected rows
 * through members that hold their ids. The merge tests take a text snapshot of the affected tables
 * and compare it again after an undo or a failure. The remote tests put a CannedBackend behind the
 * store and check the answers together with the names, order and bodies of the calls.
 */
#include <gtest/gtest.h>

#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/CannedBackend.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;

namespace {

constexpr int64_t day = QueryLibrary::day;

// A library in which each set of records stands for one rule of the search. The base is built
// first and the members follow in declaration order, so the database is ready when the first book
// is added, and the ids exist by the time the constructor body lends the books.
struct Catalogue : QueryLibrary {
    // Two copies of one edition and another edition of the same book.
    int64_t hobbit1 =
        addBook(Book{.barcode = "H1", .isbn = "9780261103344", .title = "The Hobbit", .authors = "J. R. R. Tolkien"});
    int64_t hobbit2 =
        addBook(Book{.barcode = "H2", .isbn = "9780261103344", .title = "The Hobbit", .authors = "J. R. R. Tolkien"});
    // Another ISBN, capitals and "J.R.R." without spaces: the search still has to join this one to
    // the two copies above.
    int64_t hobbit3 =
        addBook(Book{.barcode = "H3", .isbn = "9780547928227", .title = "THE HOBBIT", .authors = "J.R.R. Tolkien"});
    // Copies by title and author, then the same book under an ISBN.
    int64_t matilda1 = addBook(Book{.barcode = "M1", .title = "Matilda", .authors = "Roald Dahl"});
    int64_t matilda2 = addBook(Book{.barcode = "M2", .title = "Matilda", .authors = "Roald Dahl"});
    // The ISBN sets this book apart from the two copies without one, and that turns mere copies
    // into a duplicate group of three.
    int64_t matilda3 =
        addBook(Book{.barcode = "M3", .isbn = "9780142410370", .title = "Matilda", .authors = "Roald Dahl"});
    // Copies only: no group.
    int64_t owl1 = addBook(Book{.barcode = "O1", .title = "Owl Hill", .authors = "Ann Lee"});
    int64_t owl2 = addBook(Book{.barcode = "O2", .title = "Owl Hill", .authors = "Ann Lee"});
    // The same title by other authors: no group.
    int64_t holes1 =
        addBook(Book{.barcode = "L1", .isbn = "9780440414803", .title = "Holes", .authors = "Louis Sachar"});
    int64_t holes2 = addBook(Book{.barcode = "L2", .isbn = "9781111111111", .title = "Holes", .authors = "Sam Smith"});
    // Titles without letters take no part.
    int64_t marks1 = addBook(Book{.barcode = "X1", .isbn = "1", .title = "!!!"});
    // The ISBNs differ, so these two would look like separate editions if the bare punctuation of
    // the title counted as a match.
    int64_t marks2 = addBook(Book{.barcode = "X2", .isbn = "2", .title = "!!!"});
    // Accents, case and punctuation aside.
    int64_t cafe1 = addBook(Book{.barcode = "C1", .title = "Zoë's Café", .authors = "Anne Ünger"});
    int64_t cafe2 =
        addBook(Book{.barcode = "C2", .isbn = "9780000000002", .title = "ZOES CAFE", .authors = "anne unger"});

    // These two differ in case, in a trailing space and in form, yet count as one name and one
    // year group, since "Year 7" and "year 7" are taken as equal.
    int64_t ada1 = student("S1", "Ada", "Lovelace", "Year 7", "7A");
    int64_t ada2 = student("S2", "ada ", "LOVELACE", "year 7", "7B");
    // Same name but Year 7 against Year 8, which leads to the weaker reason "Same name".
    int64_t ben1 = student("S3", "Ben", "Okri", "Year 7", "");
    int64_t ben2 = student("S4", "Ben", "Okri", "Year 8", "", now - day);  // has left
    // An accent and an apostrophe set these two apart. The group search ignores both, while the
    // check before saving does not.
    int64_t zoe1 = student("S5", "Zoë", "O'Brien", "", "");
    int64_t zoe2 = student("S6", "Zoe", "OBrien", "", "");
    int64_t cy = student("S7", "Cy", "Twombly", "", "");
    // Names without letters, which must not be matched with each other.
    int64_t dash1 = student("S8", "-", "-", "", "");
    int64_t dash2 = student("S9", "-", "-", "", "");

    // The last argument of the first loan is its return, so hobbit1 has two loans in its history
    // and one still out.
    Catalogue() {
        lend(hobbit1, cy, now - 30 * day, now - 16 * day, now - 20 * day);
        lend(hobbit1, cy, now - 3 * day, now + 11 * day);
        lend(matilda2, ada2, now - 3 * day, now + 11 * day);
    }
    // Adds a student through the base helper, which takes no year group or form, and then sets
    // those two directly in the table.
    int64_t student(const std::string& admission, const std::string& first, const std::string& last,
                    const std::string& year, const std::string& form, std::optional<int64_t> leftAt = std::nullopt) {
        int64_t id = addStudent(admission, first, last, leftAt);
        db->query("UPDATE students SET year_group = ?, form = ? WHERE id = ?", {year, form, id});
        return id;
    }
};

// Reduces members to their ids in the order given, so a comparison checks the sorting as well as
// the contents.
std::vector<int64_t> ids(const std::vector<DuplicateMember>& members) {
    std::vector<int64_t> out;
    for (const auto& m : members) out.push_back(m.id);
    return out;
}

}  // namespace

// Owl Hill, Holes and "!!!" must stay out, which the count of three groups shows. Copies of one
// title, a shared title by different authors and a title without letters are not duplicates.
TEST(Duplicates, BookGroupsSpanTitleKeys) {
    Catalogue lib;
    auto groups = lib.store->findDuplicates(BulkTarget::books);
    ASSERT_EQ(groups.size(), 3u);
    // In title order: Matilda, The Hobbit, Zoë's Café.
    EXPECT_EQ(ids(groups[0].members), (std::vector<int64_t>{lib.matilda1, lib.matilda2, lib.matilda3}));
    EXPECT_EQ(ids(groups[1].members), (std::vector<int64_t>{lib.hobbit1, lib.hobbit2, lib.hobbit3}));
    EXPECT_EQ(ids(groups[2].members), (std::vector<int64_t>{lib.cafe1, lib.cafe2}));
    for (const auto& g : groups) {
        EXPECT_EQ(g.target, BulkTarget::books);
        EXPECT_EQ(g.reason, "Same title and author, but not entered as copies of one title");
    }
    EXPECT_NE(groups[0].id, groups[1].id);
    // Compares a whole member. The detail line joins authors and barcode, and hobbit1 has one loan
    // out of two still open.
    EXPECT_EQ(groups[1].members[0], (DuplicateMember{.id = lib.hobbit1,
                                                     .title = "The Hobbit",
                                                     .detail = "J. R. R. Tolkien · H1",
                                                     .isbn = "9780261103344",
                                                     .loansOut = 1,
                                                     .loanCount = 2}));
    EXPECT_EQ(groups[0].members[1].loansOut, 1);
    EXPECT_EQ(groups[0].members[0].detail, "Roald Dahl · M1");
    EXPECT_EQ(groups[0].members[0].loanCount, 0);
}

TEST(Duplicates, StudentGroupsWithTheirReasons) {
    Catalogue lib;
    auto groups = lib.store->findDuplicates(BulkTarget::students);
    ASSERT_EQ(groups.size(), 3u);
    // By last name: Lovelace, O'Brien, Okri.
    EXPECT_EQ(ids(groups[0].members), (std::vector<int64_t>{lib.ada1, lib.ada2}));
    EXPECT_EQ(groups[0].reason, "Same name and year group");
    EXPECT_EQ(ids(groups[1].members), (std::vector<int64_t>{lib.zoe1, lib.zoe2}));
    // Two empty year groups count as equal, so this pair gets the stronger reason.
    EXPECT_EQ(groups[1].reason, "Same name and year group");  // both without one
    EXPECT_EQ(ids(groups[2].members), (std::vector<int64_t>{lib.ben1, lib.ben2}));
    EXPECT_EQ(groups[2].reason, "Same name");
    // The title joins the names as stored: "ada " with its own trailing space plus the separator
    // gives two spaces. The open loan counts both as out and in the total.
    EXPECT_EQ(
        groups[0].members[1],
        (DuplicateMember{
            .id = lib.ada2, .title = "ada  LOVELACE", .detail = "S2 · year 7 · 7B", .loansOut = 1, .loanCount = 1}));
    // A student who has left still takes part in the search and is marked as such.
    EXPECT_TRUE(groups[2].members[1].hasLeft);
    // An empty form is left out together with its separator, so the line ends after the year
    // group.
    EXPECT_EQ(groups[2].members[0].detail, "S3 · Year 7");
}

TEST(Duplicates, PossibleBookDuplicatesBeforeSaving) {
    Catalogue lib;
    struct Case {
        const char* name;
        Book book;
        std::vector<int64_t> wanted;
    };
    // The first draft shares its ISBN with hobbit1 and hobbit2, which are therefore copies of its
    // title and not reported; only the other edition is. "Tolkien" is enough to match "J. R. R.
    // Tolkien", and a draft without authors isn't narrowed by them at all. "ZOË'S CAFÉ" finds
    // cafe1 but not the unaccented cafe2, although the group search puts both together.
    const Case cases[] = {
        {"a copy of an edition asks about the other edition",
         {.isbn = "9780261103344", .title = " the hobbit ", .authors = "Tolkien"},
         {lib.hobbit3}},
        {"a new edition without authors",
         {.isbn = "9780000000099", .title = "The Hobbit"},
         {lib.hobbit1, lib.hobbit2, lib.hobbit3}},
        {"another author", {.isbn = "9780000000099", .title = "The Hobbit", .authors = "Someone"}, {}},
        {"an existing book is never its own look-alike",
         {.id = lib.hobbit3, .isbn = "9780547928227", .title = "THE HOBBIT", .authors = "J.R.R. Tolkien"},
         {lib.hobbit1, lib.hobbit2}},
        {"titles compare ignoring case, not accents", {.title = "ZOË'S CAFÉ", .authors = "Ünger"}, {lib.cafe1}},
        {"a title without letters", {.isbn = "3", .title = "!!!"}, {}},
        {"an empty title", {.title = "  "}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(lib.store->possibleBookDuplicates(c.book)), c.wanted) << c.name;
    auto members = lib.store->possibleBookDuplicates(Book{.isbn = "9780000000099", .title = "The Hobbit"});
    // The look-alikes carry the same loan counts and detail line as members of a group.
    EXPECT_EQ(members[0].loanCount, 2);
    EXPECT_EQ(members[0].detail, "J. R. R. Tolkien · H1");
}

TEST(Duplicates, PossibleStudentDuplicatesBeforeSaving) {
    Catalogue lib;
    struct Case {
        const char* name;
        Student student;
        std::vector<int64_t> wanted;
    };
    // The year group plays no part here, so both Bens are found, the leaver included. "Zoe OBrien"
    // finds zoe2 but not "Zoë O'Brien", a stricter match than in the group search. A draft without
    // a name gives an empty list, not an error.
    const Case cases[] = {
        {"trimmed, ignoring case", {.firstName = " ADA", .lastName = "lovelace "}, {lib.ada1, lib.ada2}},
        {"not itself", {.id = lib.ada1, .firstName = "Ada", .lastName = "Lovelace"}, {lib.ada2}},
        {"leavers too", {.firstName = "Ben", .lastName = "Okri"}, {lib.ben1, lib.ben2}},
        {"punctuation counts", {.firstName = "Zoe", .lastName = "OBrien"}, {lib.zoe2}},
        {"a name without letters", {.firstName = "-", .lastName = "-"}, {}},
        {"no name", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(lib.store->possibleStudentDuplicates(c.student)), c.wanted) << c.name;
    auto members = lib.store->possibleStudentDuplicates(Student{.firstName = "Ben", .lastName = "Okri"});
    // Year 8 with no form gives a detail line of two parts, and the flag for a leaver is set here
    // too.
    EXPECT_EQ(members[1],
              (DuplicateMember{.id = lib.ben2, .title = "Ben Okri", .detail = "S4 · Year 8", .hasLeft = true}));
}

// The group search returns finished groups from the backend, but the two checks before saving
// return bare ids. The store then fetches each record and its loans and builds the members itself.
TEST(Duplicates, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    DuplicateGroup group{
        .id = "books:x", .target = BulkTarget::books, .reason = "Same", .members = {{.id = 1}, {.id = 2}}};
    backend->reply("findDuplicates", Json::array({group.toJson()}));
    Book hobbit{.id = 3, .barcode = "H3", .isbn = "9780547928227", .title = "The Hobbit", .authors = "Tolkien"};
    Student ada{.id = 5, .admissionNumber = "S5", .firstName = "Ada", .lastName = "Lovelace", .yearGroup = "Year 7"};
    // Just the ids come back, here one book and one student, so one record and one list of loans
    // have to be fetched for each check.
    backend->reply("possibleBookDuplicates", Json::array({3}));
    backend->reply("possibleStudentDuplicates", Json::array({5}));
    backend->reply("book", hobbit.toJson());
    backend->reply("student", ada.toJson());
    // This loan has no return date and the next one has, so a book with both counts one out of
    // two.
    LoanDetail out{.loan = {.id = 1, .bookID = 3, .studentID = 5}};
    LoanDetail back{.loan = {.id = 2, .bookID = 3, .studentID = 5, .returnedAt = Date::fromDatabase(10)}};
    backend->reply("history", Json::array({out.toJson(), back.toJson()}));
    // Holds the returned loan alone, so the student has a loan count of 1 and nothing out.
    backend->reply("loanHistory", Json::array({back.toJson()}));
    backend->calls.clear();

    EXPECT_EQ(store.findDuplicates(BulkTarget::books), std::vector<DuplicateGroup>{group});
    EXPECT_EQ(backend->calls.back().body, parseJson(R"({"target": "books"})"));

    Book draft{.title = " the hobbit ", .addedAt = Date::fromDatabase(0)};
    // Title, detail and ISBN come from the fetched book, not from the draft, whose title is in
    // lower case and padded with spaces.
    EXPECT_EQ(store.possibleBookDuplicates(draft), (std::vector<DuplicateMember>{{.id = 3,
                                                                                  .title = "The Hobbit",
                                                                                  .detail = "Tolkien · H3",
                                                                                  .isbn = "9780547928227",
                                                                                  .loansOut = 1,
                                                                                  .loanCount = 2}}));
    // Ids first, then the record, then its loans. A book's loans are asked for as "history", a
    // student's as "loanHistory".
    EXPECT_EQ(backend->callNames(),
              (std::vector<std::string>{"findDuplicates", "possibleBookDuplicates", "book", "history"}));
    // The draft travels as typed, spaces included, so trimming and comparing are left to the other
    // side.
    EXPECT_EQ(backend->calls[1].body, (Json{{"book", draft.toJson()}}));
    EXPECT_EQ(backend->calls[3].body, parseJson(R"({"bookID": 3})"));

    backend->calls.clear();
    EXPECT_EQ(
        store.possibleStudentDuplicates(Student{.firstName = "Ada"}),
        (std::vector<DuplicateMember>{{.id = 5, .title = "Ada Lovelace", .detail = "S5 · Year 7", .loanCount = 1}}));
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"possibleStudentDuplicates", "student", "loanHistory"}));
    // The unused book filter is sent as an explicit null, not left out.
    EXPECT_EQ(backend->calls[2].body, parseJson(R"({"studentID": 5, "bookID": null, "limit": -1})"));
}

namespace {

// Two records of one pupil, each with loans, fines, reservations, ratings, requests and history.
struct TwoRecords : QueryLibrary {
    // Two copies of one title, so that a rule which works per title can be told from one that
    // works per copy.
    int64_t owl = addBook("O1", "Owl Hill");
    int64_t owl2 = addBook("O2", "Owl Hill");
    int64_t fox = addBook("F1", "Fox Wood");
    int64_t moth = addBook("M1", "Moth Lane");
    int64_t kept = addStudent("S1", "Ada", "Lovelace");
    int64_t other = addStudent("S2", "Ada", "Lovelace");
    int64_t ben = addStudent("S3", "Ben", "Okri");
    int64_t house = addCustomField(CustomFieldEntity::student, "House");
    int64_t club = addCustomField(CustomFieldEntity::student, "Club");
    int64_t openLoan = lend(fox, other, now - 3 * day, now + 11 * day);
    // Due 26 days ago and returned 20 days ago, thus 6 days late, which agrees with the fine
    // entered in the constructor.
    int64_t oldLoan = lend(moth, other, now - 40 * day, now - 26 * day, now - 20 * day);
    int64_t heldForOther = reserve(owl, other, "ready");  // wins over the kept record's waiting one
    // The same title as the ready hold but another copy, so the clash shows only when reservations
    // are compared by title.
    int64_t keptWaits = reserve(owl2, kept, "waiting");
    // Another student waiting for the same title, whose place the merge must leave alone.
    int64_t benWaits = reserve(owl2, ben, "waiting");
    // The kept record has no reservation for this title, so this one has to move over unchanged in
    // state.
    int64_t otherWaitsMoth = reserve(moth, other, "waiting");
    // The tables compared by the snapshot. A merge that starts to write to a further table needs
    // that table added here, or a bad undo or rollback in it would go unnoticed.
    const std::vector<std::string> tables{
        "students",     "custom_values", "record_history",     "loans",     "fines",          "reservations",
        "book_ratings", "book_requests", "request_supporters", "reminders", "summary_optouts"};

    TwoRecords() {
        db->query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,60,6,?,'owed')",
            {oldLoan, other, now});
        // The kept record has a year group and an email. The other has a different year group,
        // which must lose, and details the kept one lacks, which must be taken over.
        db->query("UPDATE students SET year_group = 'Year 7', email = 'ada@school.example' WHERE id = ?", {kept});
        db->query(
            "UPDATE students SET year_group = 'Year 8', form = '7B', parent_email = 'parent@example.org', "
            "reading_age = 10, photo = x'ffd8ff', external_source = 'wonde', external_id = 'w-9' WHERE id = ?",
            {other});
        // House is filled in on both sides and Club on one, so the merge faces a conflict and a
        // gap.
        setCustomValue(house, kept, "Red");
        setCustomValue(house, other, "Blue");
        setCustomValue(club, other, "Chess");
        rate(owl, kept, 5);
        rate(owl, other, 2);  // the kept record's rating of the title stays
        rate(fox, other, 4);
        store->requestBook(other, "Dune", "", "", "", Date::fromDatabase(now));
        // Both records ask for Holes, so moving the other's support across must not leave the kept
        // one supporting it twice.
        store->requestBook(kept, "Holes", "", "", "", Date::fromDatabase(now));
        store->requestBook(other, "Holes", "", "", "", Date::fromDatabase(now));
        // Dated a day earlier, so that it sorts behind the entry the merge itself writes.
        LibraryStore::Internals(*store).writeHistory(HistoryKind::student, other, "Added", {},
                                                     Date::fromDatabase(now - day));
        db->query(
            "INSERT INTO reminders(kind, ref_id, student_id, title, sent_at) VALUES('overdue', ?, ?, 'Fox Wood', ?)",
            {openLoan, other, now});
        db->query("INSERT INTO summary_optouts(student_id, at) VALUES(?, ?)", {other, now});
    }
    // Copies title_key from the book row, so the rating has the key the store gave that title. The
    // values are bound in the order of the question marks, with the book id last. An unknown book
    // would insert no row.
    void rate(int64_t book, int64_t student, int64_t stars) {
        db->query(
            "INSERT INTO book_ratings(book_id, student_id, title_key, rating, rated_at) "
            "SELECT id, ?, title_key, ?, ? FROM books WHERE id = ?",
            {student, stars, now, book});
    }
    // Joins the rows of the listed tables into one text, so a single comparison shows whether
    // anything in them changed.
    std::string everything() {
        std::string out;
        for (const auto& t : tables) out += tableRows({t.c_str()});
        return out;
    }
    // The table name goes straight into the SQL, and the table needs a student_id column. The
    // students table itself therefore can't be counted this way.
    int64_t rows(const std::string& table, int64_t student) {
        return count(table + " WHERE student_id = " + std::to_string(student));
    }
};

}  // namespace

TEST(MergeStudents, MovesEverythingToTheKeptRecordAndUndoRestoresBoth) {
    TwoRecords lib;
    const Date at = Date::fromDatabase(QueryLibrary::now);
    std::string before = lib.everything();

    // The record to remove comes first and the one to keep second. Swapping them would delete the
    // wrong one.
    Student merged = lib.store->mergeStudents(lib.other, lib.kept, at);
    EXPECT_FALSE(lib.store->student(lib.other));
    EXPECT_EQ(merged.id, lib.kept);
    // Details the kept record lacked, and never one it had.
    EXPECT_EQ(merged.yearGroup, "Year 7");
    EXPECT_EQ(merged.email, "ada@school.example");
    EXPECT_EQ(merged.form, "7B");
    EXPECT_EQ(merged.parentEmail, "parent@example.org");
    EXPECT_EQ(merged.readingAge, 10);
    // House stays "Red", as the kept record had a value, and "Chess" fills the gap in Club.
    EXPECT_EQ(merged.custom, (CustomValues{{lib.house, "Red"}, {lib.club, "Chess"}}));
    EXPECT_EQ(merged.externalID, "w-9");
    // Read as hexadecimal text so that the picture's bytes can be compared as a string.
    EXPECT_EQ(lib.db->query("SELECT hex(photo) AS p FROM students WHERE id = ?", {lib.kept})[0].string("p"), "FFD8FF");

    for (const char* table : {"loans", "fines", "book_requests", "reminders", "summary_optouts"})
        EXPECT_EQ(lib.rows(table, lib.other), 0) << table;
    // Both loans came from the other record, as the kept one had none.
    EXPECT_EQ(lib.rows("loans", lib.kept), 2);
    EXPECT_EQ(lib.store->fineBalance(lib.kept), 60);
    EXPECT_EQ(lib.rows("book_requests", lib.kept), 2);
    EXPECT_EQ(lib.rows("request_supporters", lib.kept), 2);  // Dune, and Holes once
    EXPECT_EQ(lib.rows("summary_optouts", lib.kept), 1);
    // Two ratings remain: the kept record's own for Owl Hill and the one moved over for Fox Wood.
    // The other record's rating of Owl Hill gives way.
    EXPECT_EQ(lib.db->query("SELECT rating FROM book_ratings WHERE student_id = ? ORDER BY book_id", {lib.kept}).size(),
              2u);
    EXPECT_EQ(
        lib.db->query("SELECT rating FROM book_ratings WHERE student_id = ? AND book_id = ?", {lib.kept, lib.owl})[0]
            .int_("rating"),
        5);
    // One active reservation per title: the ready hold stays, the waiting one is cancelled.
    EXPECT_EQ(lib.db->query("SELECT state FROM reservations WHERE id = ?", {lib.heldForOther})[0].string("state"),
              "ready");
    EXPECT_EQ(lib.db->query("SELECT state FROM reservations WHERE id = ?", {lib.keptWaits})[0].string("state"),
              "cancelled");
    // The limit applies per student, so Ben's reservation for the same title still waits.
    EXPECT_EQ(lib.db->query("SELECT state FROM reservations WHERE id = ?", {lib.benWaits})[0].string("state"),
              "waiting");
    EXPECT_EQ(
        lib.db->query("SELECT student_id FROM reservations WHERE id = ?", {lib.otherWaitsMoth})[0].int_("student_id"),
        lib.kept);
    // Both records' history is the kept one's, with the details taken noted.
    auto history = lib.store->recordHistory(HistoryKind::student, lib.kept);
    // The newest comes first: the "Edited" entry written by the merge, then the "Added" entry
    // moved from the other record.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].summary, "Edited");
    EXPECT_EQ(history[1].summary, "Added");

    auto undo = lib.store->undoList(at);
    // A single entry stands for the whole merge, so one undo has to reverse every move at once.
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].title, "Merge Ada Lovelace into Ada Lovelace");
    lib.store->undo(undo[0].id, at);
    // Equal text means that the removed student is back under the old id, the cancelled
    // reservation waits again and the history entry of the merge is gone.
    EXPECT_EQ(lib.everything(), before);
}

TEST(MergeStudents, RefusalsAndFailuresChangeNothing) {
    TwoRecords lib;
    const Date at = Date::fromDatabase(QueryLibrary::now);
    std::string before = lib.everything();
    // An unknown id is refused on either side, whether it is the record to remove or the one to
    // keep.
    EXPECT_EQ(refusal([&] { lib.store->mergeStudents(999, lib.kept, at); }), LibraryError::studentNotFound());
    EXPECT_EQ(refusal([&] { lib.store->mergeStudents(lib.other, 999, at); }), LibraryError::studentNotFound());
    // Merging a record into itself must never remove it.
    EXPECT_EQ(lib.store->mergeStudents(lib.kept, lib.kept, at).id, lib.kept);
    // The two refusals and the merge into itself left no trace, not even a history entry.
    EXPECT_EQ(lib.everything(), before);

    // A failure at the last step rolls every move back.
    lib.db->execute("CREATE TRIGGER no_deleting BEFORE DELETE ON students BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger's abort surfaces as an SQLiteError, not as a LibraryError like the refusals
    // above.
    EXPECT_THROW(lib.store->mergeStudents(lib.other, lib.kept, at), SQLiteError);
    EXPECT_EQ(lib.everything(), before);
    // A merge that was rolled back must not be offered for undo.
    EXPECT_TRUE(lib.store->undoList(at).empty());
}

TEST(MergeStudents, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    Student ada{.id = 5, .admissionNumber = "S5", .firstName = "Ada", .addedAt = Date::fromDatabase(0)};
    backend->reply("mergeStudents", ada.toJson());
    backend->calls.clear();
    EXPECT_EQ(store.mergeStudents(7, 5, Date::now()), ada);
    EXPECT_EQ(backend->callNames(), std::vector<std::string>{"mergeStudents"});
    // The body names the two ids, so their order in the call no longer matters: 7 is removed and 5
    // kept. The date passed to the call is not sent.
    EXPECT_EQ(backend->calls[0].body, parseJson(R"({"keep": 5, "remove": 7})"));
}
