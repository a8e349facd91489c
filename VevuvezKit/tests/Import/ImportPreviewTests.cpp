/*
 * Checks what an import would do with each row before anything is written. Each test opens a real
 * library in a temporary folder, lays out a sheet with its header row, names the field of each
 * column through options(), and reads the records that Importer::preview returns. A record holds
 * the row's number, an action, a message and the book or student that would be saved. Matching
 * against the library, repeats within the sheet, the parsing of values, the online lookup and
 * cancelling are each covered through those records.
 */
#include <gtest/gtest.h>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Import/ImportPreview.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::TempFolder;

namespace {

// A real library file holding one book and two pupils, one of whom has left.
struct Library {
    // The order of these members matters, since they are initialised from top to bottom: the path
    // needs the folder, the store needs path and key, and the saved records need the store. On the
    // way out the store is destroyed before the folder.
    TempFolder folder;
    Bytes key = LibraryKey::random().bytes;
    std::string path = folder.file("Library.sqlite");
    LibraryStore store{path, key};
    Book owl = store.saveBook(Book{.barcode = "B1", .isbn = "9780141036144", .title = "Owl Hill", .pageCount = 212});
    Student ada =
        store.saveStudent(Student{.admissionNumber = "S1", .firstName = "Ada", .lastName = "Lovelace", .form = "7B"});
    Student ben =
        store.saveStudent(Student{.admissionNumber = "S2", .firstName = "Ben", .lastName = "Ash", .form = "8C"});

    // Runs once the members are ready, so ada.id is already the stored id. The date goes straight
    // into the table over a second connection with the same key, and the ada held here does not
    // change with it.
    Library() { SQLiteDatabase(path, key).query("UPDATE students SET left_at = 1700000000 WHERE id = ?", {ada.id}); }
};

ImportOptions options(ImportTarget target, const std::vector<std::string>& fields, ExistingPolicy policy) {
    ImportOptions o{.target = target, .hasHeaderRow = true, .existing = policy};
    // The id doubles as the title. Messages still say "Pages" or "House", so their wording does
    // not depend on the titles given here.
    for (const auto& id : fields) o.mapping.push_back({id, id});
    return o;
}

// The parts of a record that the policy test compares. A bookID of 0 is a new book that has not
// been saved yet, as opposed to -1 for a record without a book.
struct Verdict {
    ImportAction action;
    std::string message;
    int64_t bookID = -1;  // -1: no book
    std::string title;
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// Where a record carries no book, the title is taken from its summary, so skipped and failed rows
// can still be told apart.
std::vector<Verdict> verdicts(const ImportPreview& preview) {
    std::vector<Verdict> out;
    for (const auto& r : preview.records)
        out.push_back({r.action, r.message, r.book ? r.book->id : -1, r.book ? r.book->title : r.summary});
    return out;
}

}  // namespace

TEST(ImportPreview, EachPolicyAgainstABookFoundByItsBarcodeOrByItsISBN) {
    Library lib;
    const Importer::Rows rows = {
        {"Barcode", "ISBN", "Title"},
        {"b1", "", "Owl Hill Revised"},      // found by its barcode, letter case aside
        {"", "978-0-14-103614-4", ""},       // found by its ISBN only
        {"", "978-0-14-103614-4", "Again"},  // the same ISBN again
    };
    const std::string lookupFailed = "Title (and the lookup found nothing for this ISBN) is required.";
    struct Case {
        ExistingPolicy policy;
        std::vector<Verdict> expected;
    };
    // Under skip, being in the library is reported ahead of the repeat within the sheet. Under
    // update, the first two rows both lead to the stored book: the first leaves its ISBN cell
    // blank, so the second is not a repeat, but the third is. Under addCopy a known ISBN is no
    // obstacle, so the last row becomes a new book, while a taken barcode still stops the first
    // and a missing title the second.
    const Case cases[] = {
        {ExistingPolicy::skip,
         {{ImportAction::skip, "Already in the library.", -1, "Owl Hill Revised"},
          {ImportAction::skip, "Already in the library.", -1, "9780141036144"},
          {ImportAction::skip, "Already in the library.", -1, "Again"}}},
        {ExistingPolicy::update,
         {{ImportAction::update, "", lib.owl.id, "Owl Hill Revised"},
          {ImportAction::update, "", lib.owl.id, "Owl Hill"},
          {ImportAction::skip, "Same ISBN as an earlier row.", -1, "Again"}}},
        {ExistingPolicy::addCopy,
         {{ImportAction::skip, "That barcode is already in the library.", -1, "Owl Hill Revised"},
          {ImportAction::failed, lookupFailed, -1, "978-0-14-103614-4"},
          {ImportAction::create, "", 0, "Again"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.policy)));
        auto preview =
            Importer::preview(rows, options(ImportTarget::books, {"book.barcode", "book.isbn", "book.title"}, c.policy),
                              lib.store, nullptr);
        EXPECT_EQ(verdicts(preview), c.expected);
    }
    // An update carries the stored book with the row's values over it.
    auto updated = Importer::preview(
        rows, options(ImportTarget::books, {"book.barcode", "book.isbn", "book.title"}, ExistingPolicy::update),
        lib.store, nullptr);
    // The ISBN cell was blank, so the stored ISBN stays. The barcode takes the row's own spelling,
    // and the page count, which no column covers, is left alone.
    EXPECT_EQ(updated.records[0].book->isbn, "9780141036144");
    EXPECT_EQ(updated.records[0].book->barcode, "b1");
    EXPECT_EQ(updated.records[0].book->pageCount, 212);
}

TEST(ImportPreview, NewBooksRepeatsNumbersAndTheLookup) {
    Library lib;
    const Importer::Rows rows = {
        {"Barcode", "ISBN", "Title", "Pages", "Age from", "Age to"},
        {"N1", "306406152", "Nine Digits", "320 pages", "7+", "11 years"},
        {"", "", "", "", "", ""},
        {"n1", "", "Same Barcode", "", "", ""},
        {"", "9780747532743", "First of Two", "", "", ""},
        {"", "9780747532743", "Second of Two", "", "", ""},
        {"", "9780439023528", "", "", "", ""},
        {"", "", "Owl Hill", "", "", ""},
        {"", "", "Wordy", "about 300", "", ""},
        {"", "", "Wordier", "", "", "eleven"},
    };
    auto fields = options(ImportTarget::books,
                          {"book.barcode", "book.isbn", "book.title", "book.pageCount", "book.ageFrom", "book.ageTo"},
                          ExistingPolicy::skip);
    fields.lookupMissingBooks = true;
    // The lookup knows one ISBN; its service runs on no network here.
    BookLookup::forgetAnswers();
    // The function passed in answers each request itself, so nothing connects to the address. An
    // empty JSON object stands for an ISBN the service does not know. Remembered answers are
    // dropped first because they outlive a single BookLookup, and one left from elsewhere could
    // change the result.
    BookLookup lookup(BookLookup::Configuration{.address = "http://127.0.0.1:9"}, [](const HTTPRequest& request) {
        bool known = request.url.find("9780439023528") != std::string::npos;
        return HTTPResponse{
            .status = 200,
            .body = known ? R"({"ISBN:9780439023528": {"title": "Found Online", "number_of_pages": 374}})" : "{}"};
    });
    auto preview = Importer::preview(rows, fields, lib.store, &lookup);
    ASSERT_EQ(preview.records.size(), 8u);
    std::vector<int64_t> numbers;
    for (const auto& r : preview.records) numbers.push_back(r.rowNumber);
    EXPECT_EQ(numbers, (std::vector<int64_t>{2, 4, 5, 6, 7, 8, 9, 10}));

    const Book& nine = *preview.records[0].book;
    // Nine digits are taken as an ISBN-10 that lost its leading zero, as happens when a
    // spreadsheet treats it as a number: 306406152 becomes 0306406152. The numbers next to it are
    // read from the front of the cell, so "320 pages" gives 320 and "7+" gives 7.
    EXPECT_EQ(nine.isbn, "0306406152");
    EXPECT_EQ(nine.pageCount, 320);
    EXPECT_EQ(nine.ageFrom, 7);
    EXPECT_EQ(nine.ageTo, 11);
    EXPECT_EQ(preview.records[1].action, ImportAction::failed);
    // The clash is with the first row of the sheet, not with the library, and letter case does not
    // count: n1 equals N1.
    EXPECT_EQ(preview.records[1].message, "Another book already uses the barcode n1.");
    EXPECT_EQ(preview.records[2].book->pageCount, 0);
    EXPECT_EQ(preview.records[3].message, "Same ISBN as an earlier row.");
    // This row had just an ISBN. The lookup supplies the title, without which the row would fail,
    // and the page count too.
    EXPECT_EQ(preview.records[4].book->title, "Found Online");
    EXPECT_EQ(preview.records[4].book->pageCount, 374);
    EXPECT_EQ(preview.records[5].action, ImportAction::create);
    // A matching title without an ISBN or barcode is a hint, not a match, so the row is still
    // created and the message merely warns.
    EXPECT_EQ(preview.records[5].message, "Possible duplicate of “Owl Hill” (B1).");
    // A number that isn't one is the row's problem, not a silent 0.
    EXPECT_EQ(preview.records[6].action, ImportAction::failed);
    // The number has to come first in the cell: "320 pages" passed above, "about 300" does not.
    EXPECT_EQ(preview.records[6].message, "“about 300” isn't a valid value for Pages.");
    EXPECT_EQ(preview.records[7].message, "“eleven” isn't a valid value for Age to.");
    // The four are Nine Digits, First of Two, Found Online and the second Owl Hill.
    EXPECT_EQ(preview.count(ImportAction::create), 4);
    EXPECT_EQ(preview.importableCount(), 4);
}

// What no book or pupil has is the row's problem, at its line: an ISBN short of digits or with a
// wrong check digit, a page count no book reaches, a school year past the last.
TEST(ImportPreview, ValuesNoRecordCouldHaveAreTheRowsProblems) {
    Library lib;
    // Commas are read as thousands separators, so "1,248 pages" is 1248 and "99,999,999" is one
    // huge number. 100000 pages is still accepted, which puts the limit at that number or above
    // it.
    const Importer::Rows books = {
        {"ISBN", "Title", "Pages"},    {"123", "Short ISBN", ""},   {"978-0-14-103614-5", "Wrong Check Digit", ""},
        {"", "Endless", "99,999,999"}, {"", "Long", "1,248 pages"}, {"978-0-7475-3274-3", "Longest", "100000"},
    };
    auto preview = Importer::preview(
        books, options(ImportTarget::books, {"book.isbn", "book.title", "book.pageCount"}, ExistingPolicy::skip),
        lib.store, nullptr);
    struct Row {
        int64_t line;
        ImportAction action;
        std::string message;
        bool operator==(const Row&) const = default;
    };
    // Cuts a preview down to line, action and message, so that one comparison covers the whole
    // sheet and a failure prints the rows together.
    auto rowsOf = [](const ImportPreview& p) {
        std::vector<Row> out;
        for (const auto& r : p.records) out.push_back({r.rowNumber, r.action, r.message});
        return out;
    };
    EXPECT_EQ(rowsOf(preview), (std::vector<Row>{
                                   {2, ImportAction::failed, "“123” isn't a valid value for ISBN."},
                                   {3, ImportAction::failed, "“978-0-14-103614-5” isn't a valid value for ISBN."},
                                   {4, ImportAction::failed, "“99,999,999” isn't a valid value for Pages."},
                                   {5, ImportAction::create, ""},
                                   {6, ImportAction::create, ""},
                               }));
    EXPECT_EQ(preview.records[3].book->pageCount, 1248);
    EXPECT_EQ(preview.records[4].book->pageCount, 100000);

    // Year 13 passes and Grade 15 does not. In "Year 7 (2024)" the first number decides, so the
    // 2024 does not make it fail, and "Reception" is accepted without any number.
    const Importer::Rows students = {
        {"ID", "First", "Year"},       {"S7", "Kit", "Year 99"},    {"S8", "Lu", "Year 13"},
        {"S9", "Mo", "Year 7 (2024)"}, {"S10", "Ned", "Reception"}, {"S11", "Ola", "Grade 15"},
        {"S12", "Pip", "Yr 100"},
    };
    preview = Importer::preview(
        students,
        options(ImportTarget::students, {"student.admissionNumber", "student.firstName", "student.yearGroup"},
                ExistingPolicy::skip),
        lib.store, nullptr);
    EXPECT_EQ(rowsOf(preview), (std::vector<Row>{
                                   {2, ImportAction::failed, "“Year 99” isn't a valid value for Year group."},
                                   {3, ImportAction::create, ""},
                                   {4, ImportAction::create, ""},
                                   {5, ImportAction::create, ""},
                                   {6, ImportAction::failed, "“Grade 15” isn't a valid value for Year group."},
                                   {7, ImportAction::failed, "“Yr 100” isn't a valid value for Year group."},
                               }));
}

TEST(ImportPreview, StudentsByNameFormAndIDWithFullNamesSplit) {
    Library lib;
    // Names and the full name have columns of their own here, and each row fills in one or the
    // other. Matching by name ignores letter case, and an empty class cell matches a pupil of any
    // form.
    const Importer::Rows rows = {
        {"ID", "Forename", "Surname", "Full name", "Class"},
        {"", "ada", "LOVELACE", "", "7b"},        // a leaver, matched by name and form
        {"", "Ada", "Lovelace", "", ""},          // any form
        {"", "", "", "Okafor, Amara Joy", "9R"},  // no match: a new ID
        {"", "", "", "Amara Joy Okafor", "9R"},   // the same name once more: another new ID
        {"", "", "", "Cher", ""},
        {"s2", "Benjamin", "", "", ""},  // Ben, by his ID
        {"S2", "Benjy", "", "", ""},     // the same ID again
        {"", "", "Nameless", "", ""},
    };
    auto fields = options(
        ImportTarget::students,
        {"student.admissionNumber", "student.firstName", "student.lastName", "student.fullName", "student.form"},
        ExistingPolicy::update);
    auto preview = Importer::preview(rows, fields, lib.store, nullptr);
    ASSERT_EQ(preview.records.size(), 8u);
    auto& r = preview.records;
    // The policy is update, yet a pupil found by name alone is skipped; the row further down that
    // gives an ID does update. The summary shows the stored spelling, not "ada LOVELACE".
    EXPECT_EQ(r[0].action, ImportAction::skip);
    EXPECT_EQ(r[0].message, "Already in the library.");
    EXPECT_EQ(r[0].summary, "Ada Lovelace");
    EXPECT_EQ(r[1].action, ImportAction::skip);
    EXPECT_EQ(r[2].action, ImportAction::create);
    // With a comma the surname comes first; without one the last word is the surname. Both rows
    // therefore end up with the same two names.
    EXPECT_EQ(r[2].student->firstName, "Amara Joy");
    EXPECT_EQ(r[2].student->lastName, "Okafor");
    EXPECT_EQ(r[3].student->firstName, "Amara Joy");
    EXPECT_EQ(r[3].student->lastName, "Okafor");
    // Neither row is saved during a preview, so the second new ID has to take account of the
    // first. The library holds S1 and S2, which makes S0003 the first one handed out.
    EXPECT_NE(r[2].student->admissionNumber, r[3].student->admissionNumber);
    EXPECT_EQ(r[2].student->admissionNumber, "S0003");
    // A single word becomes the first name and leaves the surname empty.
    EXPECT_EQ(r[4].student->firstName, "Cher");
    EXPECT_EQ(r[4].student->lastName, "");
    EXPECT_EQ(r[5].action, ImportAction::update);
    EXPECT_EQ(r[5].student->id, lib.ben.id);
    EXPECT_EQ(r[5].student->firstName, "Benjamin");
    // The class cell was blank, so the stored form survives the update.
    EXPECT_EQ(r[5].student->form, "8C");
    EXPECT_EQ(r[6].message, "Same student ID as an earlier row.");
    // A surname alone gets no generated ID, unlike the rows above that have a first name.
    EXPECT_EQ(r[7].action, ImportAction::failed);
    EXPECT_EQ(r[7].message, "Student ID is required.");

    EXPECT_EQ(Importer::splitFullName("  Okafor ,  Amara Joy "),
              (std::pair<std::string, std::string>{"Amara Joy", "Okafor"}));
}

TEST(ImportPreview, CancellingGivesTheRecordsSoFarAndProgressEndsAtTheTotal) {
    Library lib;
    Importer::Rows rows = {{"Title"}};
    for (int i = 0; i < 6; ++i) rows.push_back({"Book " + std::to_string(i)});
    std::vector<std::pair<int64_t, int64_t>> reported;
    int asked = 0;
    auto preview = Importer::preview(
        rows, options(ImportTarget::books, {"book.title"}, ExistingPolicy::skip), lib.store, nullptr,
        [&](int64_t done, int64_t total) { reported.emplace_back(done, total); }, [&] { return ++asked > 3; });
    EXPECT_EQ(preview.records.size(), 3u);
    EXPECT_EQ(preview.records.back().rowNumber, 4);
    // The question comes before the report for the same row, which is why {3, 6} is missing. The
    // closing report gives the full total even after a cancel, so a progress bar can finish.
    EXPECT_EQ(reported, (std::vector<std::pair<int64_t, int64_t>>{{0, 6}, {1, 6}, {2, 6}, {6, 6}}));
}

TEST(ImportPreview, CustomValuesMustSuitTheirField) {
    Library lib;
    auto house = lib.store.saveCustomField(CustomField{.entity = CustomFieldEntity::student,
                                                       .name = "House",
                                                       .kind = CustomFieldKind::choice,
                                                       .choices = {"Red", "Blue"}});
    const Importer::Rows rows = {{"ID", "First", "House"}, {"S7", "Kit", "Blue"}, {"S8", "Lu", "Green"}};
    // The column's id is built from the id the store gave the field, the same number that is the
    // key in the student's custom values below.
    auto fields = options(ImportTarget::students,
                          {"student.admissionNumber", "student.firstName", "custom." + std::to_string(house.id)},
                          ExistingPolicy::skip);
    auto preview = Importer::preview(rows, fields, lib.store, nullptr);
    EXPECT_EQ(preview.records[0].student->custom.at(house.id), "Blue");
    EXPECT_EQ(preview.records[1].action, ImportAction::failed);
    // For a choice field the message also lists the allowed values, in the order they were saved.
    EXPECT_EQ(preview.records[1].message, "“Green” isn't a valid value for House (choose from Red, Blue).");
}

TEST(ImportPreview, ARowsEmailThatIsNoAddressIsItsProblem) {
    Library lib;
    // An address the library already holds, from before addresses were checked, is not the row's.
    Student ben = lib.ben;
    // The copy keeps Ben's id, so saving it changes the stored pupil instead of adding another.
    ben.email = "ben at home";
    lib.store.saveStudent(ben);
    // "mo@school" passes, so a dot in the domain is not required. Two addresses in one cell do not
    // count as one valid address.
    const Importer::Rows rows = {
        {"ID", "First", "Email"},  {"S7", "Kit", "kit@school.org"}, {"S8", "Lu", "lu at school.org"},
        {"S9", "Mo", "mo@school"}, {"S2", "Benjamin", ""},          {"S10", "Ned", "ned@school.org, x@y.org"},
    };
    auto fields = options(ImportTarget::students, {"student.admissionNumber", "student.firstName", "student.email"},
                          ExistingPolicy::update);
    auto preview = Importer::preview(rows, fields, lib.store, nullptr);
    ASSERT_EQ(preview.records.size(), 5u);
    const auto& r = preview.records;
    EXPECT_EQ(r[0].action, ImportAction::create);
    EXPECT_EQ(r[1].action, ImportAction::failed);
    EXPECT_EQ(r[1].message, "“lu at school.org” isn't a valid value for Email.");
    EXPECT_EQ(r[1].rowNumber, 3);
    EXPECT_EQ(r[2].action, ImportAction::create);
    EXPECT_EQ(r[3].action, ImportAction::update);
    // The blank cell leaves the stored address in place, and that address is not checked again, or
    // each later update of this pupil would fail.
    EXPECT_EQ(r[3].student->email, "ben at home");
    EXPECT_EQ(r[4].action, ImportAction::failed);
}
