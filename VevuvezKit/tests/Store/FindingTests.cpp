/*
 * Checks how books and pupils are found: by id, by barcode or ISBN, by a scanned code and by typed
 * search, along with the helpers that clean an ISBN and turn database rows into objects. Most
 * tests fill a small local library, run a table of inputs and compare ids or codes in the exact
 * order expected. Results differ in how much they load, so covers, cover flags and custom values
 * are checked separately for single records, scans and lists. The last test puts a canned backend
 * behind the store and checks that the same methods pass their arguments on untouched.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::QueryLibrary;
using Pref = LibraryStore::ScanPreference;

namespace {

// Keeps the order of the results, so comparing two lists of codes checks the sorting as well as
// the selection.
std::vector<std::string> barcodes(const std::vector<Book>& books) {
    std::vector<std::string> out;
    for (const auto& b : books) out.push_back(b.barcode);
    return out;
}

std::vector<std::string> admissions(const std::vector<Student>& students) {
    std::vector<std::string> out;
    for (const auto& s : students) out.push_back(s.admissionNumber);
    return out;
}

}  // namespace

TEST(ISBN, KeepsOnlyASCIIDigitsAndAnUpperCaseX) {
    // Hyphens and spaces go, and a small x becomes the capital that stands for a check digit of
    // ten. Letters such as those of "ISBN" are dropped too, so text without digits ends up empty.
    EXPECT_EQ(ISBN::normalised("978-0-14-103614-x"), "978014103614X");
    EXPECT_EQ(ISBN::normalised(" 0 14 1036144\n"), "0141036144");
    EXPECT_EQ(ISBN::normalised("ISBN ½Ⅷ٣ 12"), "12");  // other numerals would never pass a check digit
    EXPECT_EQ(ISBN::normalised("none"), "");
}

TEST(RowDecoding, AbsentColumnsGiveEmptyFieldsAndTheCoverSetsTheFlag) {
    // A row built by hand with three columns. The decoder has to cope with the rest missing, since
    // different queries select different columns.
    SQLiteRow sparse{{{"id", SQLiteValue(7)}, {"title", SQLiteValue("Emma")}, {"added_at", SQLiteValue(100)}}};
    Book book = LibraryStore::Internals::bookFromRow(sparse);
    EXPECT_EQ(book.id, 7);
    EXPECT_EQ(book.title, "Emma");
    EXPECT_EQ(book.barcode, "");
    EXPECT_EQ(book.pageCount, 0);
    EXPECT_EQ(book.addedAt, Date(100));
    EXPECT_FALSE(book.cover);
    EXPECT_FALSE(book.hasCover);

    // A zero-length blob is still a cover, and its presence sets hasCover although the has_cover
    // column says 0.
    SQLiteRow emptyCover{{{"cover", SQLiteValue(Bytes{})}, {"has_cover", SQLiteValue(0)}}};
    EXPECT_EQ(LibraryStore::Internals::bookFromRow(emptyCover).cover, Bytes{});
    EXPECT_TRUE(LibraryStore::Internals::bookFromRow(emptyCover).hasCover);
    // Text in the cover column is not taken as image bytes, but the has_cover column still sets
    // the flag. That is also how a list can report a cover without loading it.
    SQLiteRow textCover{{{"cover", SQLiteValue("not bytes")}, {"has_cover", SQLiteValue(1)}}};
    EXPECT_FALSE(LibraryStore::Internals::bookFromRow(textCover).cover);
    EXPECT_TRUE(LibraryStore::Internals::bookFromRow(textCover).hasCover);

    // A NULL left_at has to decode as no leaving date. Reading it as zero would turn every current
    // pupil into a leaver.
    Student student = LibraryStore::Internals::studentFromRow(
        SQLiteRow{{{"first_name", SQLiteValue("Ann")}, {"left_at", SQLiteValue()}, {"photo", SQLiteValue(Bytes{1})}}});
    EXPECT_EQ(student.firstName, "Ann");
    EXPECT_EQ(student.readingAge, 0);
    EXPECT_FALSE(student.leftAt);
    EXPECT_EQ(LibraryStore::Internals::studentFromRow(SQLiteRow{{{"left_at", SQLiteValue(5)}}}).leftAt, Date(5));
}

TEST(Finding, ByIdReadsEveryFieldWithCoverAndCustomValues) {
    QueryLibrary lib;
    Book stored{.barcode = "B1",
                .isbn = "9780141036144",
                .title = "Nineteen",
                .authors = "Orwell",
                .publisher = "P",
                .publishDate = "1949",
                .pageCount = 320,
                .dewey = "823",
                .subjects = "Fiction",
                .price = "7.99",
                .cover = Bytes{1, 2, 3},
                .notes = "n",
                .readingLevel = "Gold",
                .ageFrom = 12,
                .ageTo = 16,
                .synopsis = "s",
                .addedAt = Date::fromDatabase(QueryLibrary::now)};
    int64_t id = lib.addBook(stored);
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    lib.setCustomValue(shelf, id, "Blue shelf");

    // Only the id, the cover flag and the custom values differ from what was put in. Comparing
    // whole objects means that a column dropped on the way in or out fails the test.
    Book wanted = stored;
    wanted.id = id;
    wanted.hasCover = true;
    wanted.custom = {{shelf, "Blue shelf"}};
    EXPECT_EQ(lib.store->book(id), wanted);
    EXPECT_EQ(lib.store->bookCover(id), (Bytes{1, 2, 3}));

    // The version for lists keeps the flag and the text fields, but leaves out the image bytes and
    // the custom values.
    Book listed = *LibraryStore::Internals(*lib.store).bookForListing(id);
    EXPECT_FALSE(listed.cover);
    EXPECT_TRUE(listed.hasCover);
    EXPECT_TRUE(listed.custom.empty());
    EXPECT_EQ(listed.synopsis, "s");

    // A book without a cover gives nothing, the same answer as an unknown id; neither is an error.
    int64_t plain = lib.addBook("B2", "Plain");
    EXPECT_FALSE(lib.store->bookCover(plain));
    EXPECT_FALSE(lib.store->book(plain)->hasCover);
    EXPECT_FALSE(lib.store->book(999));
    EXPECT_FALSE(lib.store->bookCover(999));
    EXPECT_FALSE(LibraryStore::Internals(*lib.store).bookForListing(999));

    int64_t student = lib.addStudent("S1", "Ann", "Lee");
    int64_t house = lib.addCustomField(CustomFieldEntity::student, "House");
    lib.setCustomValue(house, student, "Red");
    auto found = lib.store->student(student);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fullName(), "Ann Lee");
    // The library also holds a book with a custom value, and only the pupil's own field may come
    // back here.
    EXPECT_EQ(found->custom, (CustomValues{{house, "Red"}}));
    EXPECT_FALSE(lib.store->student(999));
}

TEST(Finding, BarcodeAndISBNLookUps) {
    QueryLibrary lib;
    int64_t abc = lib.addBook("ABC123", "Emma");
    // Two copies share this ISBN, and looking it up must give the first one added.
    int64_t first = lib.addBook("C1", "Dune", "9780141036144");
    int64_t second = lib.addBook("C2", "Dune", "9780141036144");

    struct Case {
        const char* text;
        std::optional<int64_t> byBarcode, byISBN;
    };
    // Barcodes are trimmed and matched without regard to case. For an ISBN everything but digits
    // and X is removed first: "978-0-14-103614-4" becomes 9780141036144, "ABC123" becomes 123,
    // which no book has, and "--" becomes empty and finds nothing.
    const Case cases[] = {
        {" abc123\n", abc, std::nullopt},
        {"ABC123", abc, std::nullopt},
        {"978-0-14-103614-4", std::nullopt, first},
        {"\t9780141036144 ", std::nullopt, first},
        {"C2 ", second, std::nullopt},  // as an ISBN it is 2, no copy's
        {"   ", std::nullopt, std::nullopt},
        {"--", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto barcode = lib.store->bookByBarcode(c.text);
        auto isbn = lib.store->bookByISBN(c.text);
        EXPECT_EQ(barcode ? std::optional(barcode->id) : std::nullopt, c.byBarcode) << c.text;
        EXPECT_EQ(isbn ? std::optional(isbn->id) : std::nullopt, c.byISBN) << c.text;
    }

    // A blank code never reaches the database: with the table gone it is still simply none.
    lib.db->execute("PRAGMA foreign_keys = OFF; DROP TABLE books");
    EXPECT_FALSE(lib.store->bookByBarcode(" \n"));
    EXPECT_FALSE(lib.store->bookScanned("\t", Pref::any));
    EXPECT_FALSE(lib.store->bookByISBN("-"));
    // A code that is not blank does run a query and fails on the missing table, which proves that
    // the blank ones above returned before reaching it.
    EXPECT_THROW(lib.store->bookByBarcode("ABC123"), SQLiteError);
}

TEST(Finding, ScannedCodesFollowThePreference) {
    QueryLibrary lib;
    const std::string isbn = "9780000000002";
    int64_t ann = lib.addStudent("S1", "Ann", "Lee");
    int64_t bo = lib.addStudent("S2", "Bo", "Ng");
    // Three copies: out, held for Bo, free.
    int64_t out = lib.addBook("A1", "Atlas", isbn);
    int64_t held = lib.addBook("A2", "Atlas", isbn);
    int64_t free = lib.addBook("A3", "Atlas", isbn);
    lib.lend(out, ann, QueryLibrary::now, QueryLibrary::now + 14 * QueryLibrary::day);
    lib.reserve(held, bo, "ready");
    // Two copies, neither on loan: one held, one free.
    const std::string other = "9781111111113";
    int64_t heldOther = lib.addBook("O1", "Orbit", other);
    int64_t freeOther = lib.addBook("O2", "Orbit", other);
    lib.reserve(heldOther, ann, "ready");
    // A copy whose barcode is another title's ISBN, itself on loan.
    int64_t clash = lib.addBook(other, "Clash", "9782222222224");
    lib.lend(clash, bo, QueryLibrary::now, QueryLibrary::now + QueryLibrary::day);
    // A lone copy held for a reservation.
    int64_t lone = lib.addBook("L1", "Lone", "9783333333335");
    lib.reserve(lone, bo, "ready");

    struct Case {
        std::string code;
        Pref prefer;
        std::optional<int64_t> wanted;
    };
    // For the three copies, available gives the free one and onLoan the one that is out; with any,
    // the result is the same copy, which was also added first. Codes are trimmed but otherwise
    // compared exactly, so "a1" does not find A1, unlike in bookByBarcode.
    const Case cases[] = {
        {isbn, Pref::available, free},
        {isbn, Pref::onLoan, out},
        {isbn, Pref::any, out},
        {" " + isbn + "\n", Pref::available, free},
        {"A2", Pref::available, held},  // a barcode wins whatever the preference
        {other, Pref::available, clash},
        {other, Pref::onLoan, clash},
        {other, Pref::any, clash},
        {"9783333333335", Pref::available, lone},     // one copy: returned as it is
        {"978-0000000002", Pref::any, std::nullopt},  // compared exactly, not normalised
        {"a1", Pref::any, std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = lib.store->bookScanned(c.code, c.prefer);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.wanted) << c.code << " " << int(c.prefer);
    }

    // Without the clashing barcode, the other title's copies alone decide.
    lib.db->query("UPDATE books SET barcode = 'X9' WHERE id = ?", {clash});
    EXPECT_EQ(lib.store->bookScanned(other, Pref::onLoan)->id, heldOther);  // none out: the first
    EXPECT_EQ(lib.store->bookScanned(other, Pref::available)->id, freeOther);
    // Now O2 is out and O1 is held, so no copy is free. The scan still answers, with the held one,
    // and does not report an unknown code.
    lib.lend(freeOther, bo, QueryLibrary::now, QueryLibrary::now);
    EXPECT_EQ(lib.store->bookScanned(other, Pref::available)->id, heldOther);  // held suits no one

    lib.db->query("UPDATE books SET cover = ? WHERE id = ?", {Bytes{9}, free});
    auto withCover = lib.store->bookScanned(isbn, Pref::available);
    // A scan loads the cover bytes, but leaves custom values empty even when the book has some.
    EXPECT_EQ(withCover->cover, Bytes{9});
    int64_t field = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    lib.setCustomValue(field, free, "Top");
    EXPECT_TRUE(lib.store->bookScanned(isbn, Pref::available)->custom.empty());
}

TEST(Finding, StudentScansFindLeaversWithoutRegardToCase) {
    QueryLibrary lib;
    // Added with a leaving date: a scanned card must still find the pupil, whereas the typed
    // search leaves leavers out unless asked.
    int64_t left = lib.addStudent("AB12", "Cy", "Old", QueryLibrary::now);
    auto found = lib.store->studentScanned(" ab12\n");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, left);
    EXPECT_TRUE(found->hasLeft());
    EXPECT_FALSE(lib.store->studentScanned(" "));
    // The whole number has to match; the beginning of AB12 is not enough.
    EXPECT_FALSE(lib.store->studentScanned("AB1"));
}

TEST(Finding, BookSearchMatchesFieldsAndCustomValuesInTitleOrder) {
    QueryLibrary lib;
    // The optional arguments let each book match through a different field: title, author, Dewey
    // number or reading level.
    auto add = [&](const std::string& barcode, const std::string& title, const std::string& authors = "",
                   const std::string& dewey = "", const std::string& level = "") {
        return lib.addBook(Book{.barcode = barcode,
                                .title = title,
                                .authors = authors,
                                .dewey = dewey,
                                .readingLevel = level,
                                .addedAt = Date::fromDatabase(QueryLibrary::now)});
    };
    add("B1", "zebra", "Kim");
    add("B2", "Apple 50 pies");
    add("B3", "apple", "", "500");
    add("B4", "Mango", "", "", "Gold");
    int64_t shelved = add("B5", "Kiwi");
    add("B6", "Apple", "Ann Blue");
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    lib.setCustomValue(shelf, shelved, "Blue shelf");
    // A student's value must not make a book with the same id match.
    int64_t house = lib.addCustomField(CustomFieldEntity::student, "House");
    // The first student and the first book both get the lowest id, so a lookup that ignored the
    // field's entity would add "zebra" to the results for "blue".
    int64_t student = lib.addStudent("S1", "Ann", "Lee");
    lib.setCustomValue(house, student, "Blueberry");
    lib.db->query("UPDATE books SET cover = ? WHERE barcode = 'B3'", {Bytes{1}});

    struct Case {
        std::string search;
        std::optional<int64_t> limit;
        std::vector<std::string> wanted;
    };
    // Titles sort without regard to case, and equal ones by id, so "apple" (B3) stands before
    // "Apple" (B6). The limit cuts the list after sorting: with 2, those two remain. "50%" finds
    // B3 through its Dewey number 500 and B2 through its title. In "b_" the underscore stands for
    // one character, so every barcode matches and the limit of 1 leaves B3.
    const Case cases[] = {
        {"", std::nullopt, {"B3", "B6", "B2", "B5", "B4", "B1"}},
        {"  \n", std::nullopt, {"B3", "B6", "B2", "B5", "B4", "B1"}},
        {"", 2, {"B3", "B6"}},
        {"50%", std::nullopt, {"B3", "B2"}},  // % typed acts as a wildcard
        {"APPLE", std::nullopt, {"B3", "B6", "B2"}},
        {"blue", std::nullopt, {"B6", "B5"}},
        {"gold", std::nullopt, {"B4"}},
        {"b_", 1, {"B3"}},
        {"nothing", std::nullopt, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(barcodes(lib.store->searchBooks(c.search, c.limit)), c.wanted) << c.search;

    // List results carry the flag without the image, so a long list stays light. B3 comes first
    // and is the one given a cover above.
    auto listed = lib.store->searchBooks("apple");
    EXPECT_FALSE(listed[0].cover);
    EXPECT_TRUE(listed[0].hasCover);
    EXPECT_FALSE(listed[1].hasCover);
}

TEST(Finding, TitleSearchGivesEachTitleThroughItsFirstMatchingCopy) {
    QueryLibrary lib;
    lib.addBook("Z1", "Zulu");
    // Three copies under one ISBN form one title; Zulu and Moon have no ISBN and stand as titles
    // of their own.
    int64_t first = lib.addBook("A1", "Atlas", "9780000000002");
    lib.addBook("A2", "Atlas", "9780000000002");
    lib.addBook("a3", "Atlas", "9780000000002");
    lib.addBook("M1", "Moon");

    EXPECT_EQ(barcodes(LibraryStore::Internals(*lib.store).searchTitles("", 10)),
              (std::vector<std::string>{"A1", "M1", "Z1"}));
    // The limit counts titles, not copies. Cutting the rows before grouping them would give Atlas
    // twice and lose Moon.
    EXPECT_EQ(barcodes(LibraryStore::Internals(*lib.store).searchTitles("", 2)),
              (std::vector<std::string>{"A1", "M1"}));
    // Only A2 matches this text, so it stands for the title although A1 was added earlier.
    EXPECT_EQ(barcodes(LibraryStore::Internals(*lib.store).searchTitles("a2", 10)), (std::vector<std::string>{"A2"}));
    EXPECT_EQ(LibraryStore::Internals(*lib.store).searchTitles("atlas", 10)[0].id, first);

    // Relies on ids being handed out in sequence, so first + 1 is A2. Asking through any copy
    // lists them all, itself included.
    auto copies = lib.store->copies(first + 1);
    EXPECT_EQ(barcodes(copies), (std::vector<std::string>{"A1", "A2", "a3"}));
    EXPECT_FALSE(copies[0].cover);
    EXPECT_TRUE(lib.store->copies(999).empty());
}

// One ISBN catalogued under two spellings is one title, placed by its first copy's spelling
// however its other copies sort.
TEST(Finding, TitleSearchPlacesATitleByItsFirstCopyWhateverTheOthersAreCalled) {
    QueryLibrary lib;
    // The first copy is called Zebra, so the title belongs after Moon, even though the second
    // copy, Apple, would sort before it.
    lib.addBook("Z1", "Zebra", "9780000000002");
    lib.addBook("A1", "Apple", "9780000000002");
    lib.addBook("M1", "Moon");
    LibraryStore::Internals in(*lib.store);

    EXPECT_EQ(barcodes(in.searchTitles("", 10)), (std::vector<std::string>{"M1", "Z1"}));
    // The limit makes a wrong order visible: if the title were placed by Apple, the single result
    // would not be M1.
    EXPECT_EQ(barcodes(in.searchTitles("", 1)), (std::vector<std::string>{"M1"}));
    // Here Apple is the only copy that matches, so the title appears through A1.
    EXPECT_EQ(barcodes(in.searchTitles("apple", 10)), (std::vector<std::string>{"A1"}));

    // The listings must place titles in the same way as the search, and still count both copies of
    // the one listed under Z1.
    auto listed = lib.store->listings("", false, true, 1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].book.barcode, "M1");
    listed = lib.store->listings("", false, true, 10);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].book.barcode, "Z1");
    EXPECT_EQ(listed[1].copies, 2);
}

TEST(Finding, StudentSearchMatchesNamesTogetherAndLeavesLeaversOut) {
    QueryLibrary lib;
    lib.addStudent("S1", "Ann", "Lee");
    // Small letters on purpose: surnames, then first names, sort without regard to case, so the
    // order is Adams, Ann Lee, bea lee, Cy Lee.
    lib.addStudent("S2", "bea", "lee");
    lib.addStudent("S3", "Ann", "Adams");
    lib.addStudent("S4", "Cy", "Lee", QueryLibrary::now);
    lib.db->execute("UPDATE students SET form = '7B', year_group = 'Year 7' WHERE admission_number = 'S3'");
    int64_t house = lib.addCustomField(CustomFieldEntity::student, "House");
    // Ids run in order of adding, so 2 is bea, S2.
    lib.setCustomValue(house, 2, "Green");

    struct Case {
        std::string search;
        std::optional<int64_t> limit;
        bool includeLeft;
        std::vector<std::string> wanted;
    };
    // "Ann Lee" matches neither name alone, so first and last name must also be compared joined by
    // a space. S4 has left and stays hidden, even by exact number, until leavers are asked for.
    const Case cases[] = {
        {"", std::nullopt, false, {"S3", "S1", "S2"}},
        {"", std::nullopt, true, {"S3", "S1", "S2", "S4"}},
        {"Ann Lee", std::nullopt, false, {"S1"}},
        {"LEE", 1, true, {"S1"}},
        {"7b", std::nullopt, false, {"S3"}},
        {"year", std::nullopt, false, {"S3"}},
        {"green", std::nullopt, false, {"S2"}},
        {"s4", std::nullopt, false, {}},
        {"s4", std::nullopt, true, {"S4"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(admissions(lib.store->searchStudents(c.search, c.limit, c.includeLeft)), c.wanted) << c.search;
    // The list leaves custom values empty, although "green" above matched one.
    EXPECT_TRUE(lib.store->searchStudents("", std::nullopt, false)[0].custom.empty());
}

// Typed text without wildcards is matched outside SQLite: it must find and order exactly what the
// LIKE over every searched column finds, for names in other scripts and cases, texts holding a NUL,
// leavers, custom values and limits.
TEST(Finding, StudentSearchFindsWhatTheLikeStatementFinds) {
    QueryLibrary lib;
    lib.addStudent("S1", "Zoë", "ÉCLAIR");
    lib.addStudent("S2", "zoe", "eclair");
    lib.addStudent("S3", "Ann", "Lee_Smith");
    lib.addStudent("S4", "ann", "lee", QueryLibrary::now);
    lib.addStudent("S5", "Bea", "[lee]");
    lib.addStudent("S6", "Li", "O'Neil");
    lib.addStudent("S7", "ANN", "Lee");
    lib.addStudent("S8", "Ann", "Le");
    // The length of 9 is given because a string built from the literal alone would end at the NUL,
    // after "Jo". The searches for "jo" and "hidden" then compare how both ways treat the text on
    // either side of it.
    lib.db->query("INSERT INTO students(admission_number, first_name, last_name, added_at) VALUES(?, ?, ?, 0)",
                  {"S9", SQLiteValue(std::string("Jo\0hidden", 9)), "Lee"});
    lib.db->execute("UPDATE students SET form = '7B', year_group = 'Year 7' WHERE admission_number IN ('S3', 'S6')");
    int64_t house = lib.addCustomField(CustomFieldEntity::student, "House");
    lib.setCustomValue(house, 5, "Green Lee");
    // Chosen to hit the points where the two ways could part: "n l" spans the space between the
    // names, "ÉCL" and "zoë" hold letters whose case SQLite's LIKE does not fold, "le%" and
    // "lee_s" contain wildcards, and " 7b " needs trimming.
    const char* searches[] = {"lee",   "LEE", "ann lee", "n l", "e s",    "zo",      "zoë",      "ÉCL", "le",
                              "lee_s", "le%", "[lee]",   "o'n", " 7b ",   "year 7",  "green",    "e",   "hidden",
                              "jo",    "s9",  "nobody",  "a",   "ann le", "ee_smit", "GREEN LEE"};
    // The reference the store is measured against, with ?1 the pattern, ?2 the limit and ?3
    // whether leavers count. A search field or sort key added to the store has to be added here
    // too, or the two will disagree.
    const std::string like =
        "SELECT admission_number FROM students WHERE (left_at IS NULL OR ?3 = 1) AND (first_name LIKE ?1 OR "
        "last_name LIKE ?1 OR (first_name || ' ' || last_name) LIKE ?1 OR admission_number LIKE ?1 OR form LIKE ?1 "
        "OR year_group LIKE ?1 OR id IN (SELECT v.record_id FROM custom_values v JOIN custom_fields f ON f.id = "
        "v.field_id WHERE f.entity = 'student' AND v.value LIKE ?1)) ORDER BY last_name COLLATE NOCASE, first_name "
        "COLLATE NOCASE, id LIMIT ?2";
    for (const char* search : searches) {
        for (bool includeLeft : {false, true}) {
            for (std::optional<int64_t> limit : {std::optional<int64_t>(), std::optional<int64_t>(2)}) {
                std::vector<std::string> wanted;
                for (const auto& row :
                     lib.db->query(like, {SQLiteValue("%" + text::trimmed(search) + "%"),
                                          SQLiteValue(limit.value_or(-1)), SQLiteValue(includeLeft ? 1 : 0)}))
                    wanted.push_back(row.string("admission_number"));
                EXPECT_EQ(admissions(lib.store->searchStudents(search, limit, includeLeft)), wanted)
                    << search << (includeLeft ? ", leavers too" : "") << (limit ? ", two" : "");
            }
        }
    }
    // Every field read as the statement's road reads it ("%" is a wildcard, so it takes that road).
    lib.db->execute("UPDATE students SET email = 'a@b.c', reading_age = 9, left_at = 5 WHERE admission_number = 'S7'");
    auto plain = lib.store->searchStudents("ann", std::nullopt, true);
    auto all = lib.store->searchStudents("%", std::nullopt, true);
    // S3, S4, S7 and S8 have the first name Ann in some spelling, and leavers are included. The
    // count also keeps the loop below from passing on an empty list.
    ASSERT_EQ(plain.size(), 4u);
    for (const Student& pupil : plain) {
        auto same = std::find_if(all.begin(), all.end(), [&](const Student& s) { return s.id == pupil.id; });
        ASSERT_NE(same, all.end());
        EXPECT_EQ(pupil, *same);
    }
}

TEST(Finding, RemoteRoadSendsTheArgumentsUnchanged) {
    auto backend = std::make_shared<CannedBackend>();
    // These replies are in place before the store is built on the backend, so a request for
    // settings or an asset finds an answer.
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    Book served{.id = 4, .barcode = "B4", .title = "Emma", .addedAt = Date::fromSince2001(0)};
    Student pupil{.id = 2, .admissionNumber = "S2", .firstName = "Ann", .addedAt = Date::fromSince2001(0)};

    struct Case {
        const char* name;
        Json reply;
        std::function<bool()> run;  // whether the decoded result is what the reply says
        Json body;
    };
    // The arguments go out as typed, with spaces, capitals and hyphens kept, since trimming or
    // normalising here would alter what the other side receives. An absent limit is sent as an
    // explicit null. A null reply must come back as no result.
    const Case cases[] = {
        {"book", served.toJson(), [&] { return store.book(4) == served; }, {{"id", 4}}},
        {"book", nullptr, [&] { return !store.book(4); }, {{"id", 4}}},
        {"student", pupil.toJson(), [&] { return store.student(2) == pupil; }, {{"id", 2}}},
        {"bookByBarcode", nullptr, [&] { return !store.bookByBarcode(" b4 "); }, {{"barcode", " b4 "}}},
        {"bookByISBN", served.toJson(), [&] { return store.bookByISBN("978-1") == served; }, {{"isbn", "978-1"}}},
        {"bookScanned",
         served.toJson(),
         [&] { return store.bookScanned(" x ", Pref::onLoan) == served; },
         {{"code", " x "}, {"prefer", "onLoan"}}},
        {"studentScanned", nullptr, [&] { return !store.studentScanned("s2\n"); }, {{"code", "s2\n"}}},
        {"bookCover",
         "AQI=",
         [&] {
             // The reply is the Base64 text for these two bytes, so the cover has to be decoded on
             // arrival.
             return store.bookCover(4) == Bytes{1, 2};
         },
         {{"id", 4}}},
        {"books",
         Json::array({served.toJson()}),
         [&] { return store.searchBooks(" em ", std::nullopt) == std::vector{served}; },
         {{"search", " em "}, {"limit", nullptr}}},
        {"students",
         Json::array({pupil.toJson()}),
         [&] { return store.searchStudents("a", 5, true) == std::vector{pupil}; },
         {{"search", "a"}, {"limit", 5}, {"includeLeft", true}}},
        {"copies", Json::array(), [&] { return store.copies(4).empty(); }, {{"bookID", 4}}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the count of 1 below means this method made exactly one
        // request. The reply is also set each time, because "book" appears twice with different
        // answers.
        backend->calls.clear();
        backend->reply(c.name, c.reply);
        EXPECT_TRUE(c.run()) << c.name;
        ASSERT_EQ(backend->calls.size(), 1u) << c.name;
        EXPECT_EQ(backend->calls[0].name, c.name);
        // Compares the complete body, so an argument that is missing, renamed or added fails as
        // well as a changed one.
        EXPECT_EQ(backend->calls[0].body, c.body) << c.name;
    }
}
