#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "QueryFixture.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

const Date t0 = Date::fromDatabase(QueryLibrary::now);

template <class F>
std::string refusal(F&& run) {
    try {
        run();
    } catch (const LibraryError& e) {
        std::string label = e.kind() == LibraryError::Case::invalidCustomValue ? e.text("field") : e.text("_0");
        return e.caseName() + (label.empty() ? "" : ":" + label);
    }
    return "none";
}

int64_t count(QueryLibrary& lib, const std::string& tableAndCondition) {
    return lib.db->query("SELECT COUNT(*) AS n FROM " + tableAndCondition)[0].int_("n");
}

std::string barcodeOf(QueryLibrary& lib, int64_t id) {
    return lib.db->query("SELECT barcode FROM books WHERE id = ?", {id})[0].string("barcode");
}

}  // namespace

TEST(SavingBooks, GeneratedBarcodes) {
    QueryLibrary lib;
    Book fromISBN{.isbn = "978-0-14-103614-4", .title = "Owl Hill"};
    EXPECT_EQ(lib.store->saveBook(fromISBN, t0).barcode, "9780141036144");
    EXPECT_EQ(lib.store->saveBook(fromISBN, t0).barcode, "9780141036144-2");
    Book third = lib.store->saveBook(fromISBN, t0);
    EXPECT_EQ(barcodeOf(lib, third.id), "9780141036144-3");

    Book plain{.title = "No number"};
    EXPECT_EQ(lib.store->saveBook(plain, t0).barcode, "BK" + std::to_string(QueryLibrary::now));
    EXPECT_EQ(lib.store->saveBook(plain, t0).barcode, "BK" + std::to_string(QueryLibrary::now) + "-2");
    EXPECT_EQ(lib.store->saveBook(plain, t0.adding(1)).barcode, "BK" + std::to_string(QueryLibrary::now + 1));
}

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
        QueryLibrary lib;
        for (const auto& barcode : c.taken) lib.addBook(barcode, "Copy");
        EXPECT_EQ(lib.store->uniqueBarcode(c.base), c.expected) << c.base << " with " << c.taken.size() << " taken";
    }
}

TEST(SavingBooks, ChecksInOrderAndWritesNothingOnRefusal) {
    QueryLibrary lib;
    int64_t pages = lib.store->saveCustomField(CustomField{.entity = CustomFieldEntity::book, .name = "Shelf no",
                                                           .kind = CustomFieldKind::number})
                        .id;
    int64_t owl = lib.addBook("ABC1", "Owl Hill");
    int64_t fox = lib.addBook("F1", "Fox Wood");
    Book foxRecord = *lib.store->book(fox);
    auto edited = [&](auto change) {
        Book b = foxRecord;
        change(b);
        return refusal([&] { lib.store->saveBook(b, t0); });
    };
    EXPECT_EQ(edited([](Book& b) { b.title = "   "; b.barcode = "ABC1"; }), "missingField:Title");
    EXPECT_EQ(edited([&](Book& b) { b.custom = {{pages, "many"}}; b.barcode = "ABC1"; }), "invalidCustomValue:Shelf no");
    EXPECT_EQ(edited([](Book& b) { b.barcode = " ABC1 "; }), "duplicateBarcode:ABC1");
    EXPECT_EQ(edited([](Book& b) { b.barcode = "abc1"; }), "duplicateBarcode:abc1");
    EXPECT_EQ(edited([](Book& b) { b.barcode = " \t"; }), "missingField:Barcode");
    EXPECT_EQ(edited([](Book& b) { b.id = 999; }), "bookNotFound");
    EXPECT_EQ(edited([](Book& b) { b.barcode = "f1"; }), "none");  // its own barcode, in another case
    EXPECT_EQ(barcodeOf(lib, owl), "ABC1");
    EXPECT_EQ(count(lib, "custom_values"), 0);
    EXPECT_EQ(count(lib, "record_history WHERE record_id = 999"), 0);
    EXPECT_EQ(lib.store->undoList().size(), 1u);  // only the accepted edit
}

TEST(SavingBooks, StoresTheCleanedRecord) {
    QueryLibrary lib;
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    Book given{.barcode = " B7\n", .isbn = "0-14-103614-x", .title = "\tOwl Hill ", .authors = " Kay Moss ",
               .pageCount = 88, .custom = {{shelf, "3"}, {999, "ignored"}}, .ageFrom = 7, .ageTo = 11,
               .addedAt = Date::fromDatabase(5)};
    Book saved = lib.store->saveBook(given, t0);
    EXPECT_EQ(saved.barcode, "B7");
    EXPECT_EQ(saved.isbn, "014103614X");
    EXPECT_EQ(saved.title, "Owl Hill");
    EXPECT_EQ(saved.authors, " Kay Moss ");
    EXPECT_EQ(saved.custom, (CustomValues{{shelf, "3"}}));
    EXPECT_EQ(saved.addedAt, Date::fromDatabase(5));

    auto row = lib.db->query("SELECT * FROM books WHERE id = ?", {saved.id})[0];
    EXPECT_EQ(row.int_("added_at"), QueryLibrary::now);
    EXPECT_EQ(row.string("title_key"), "isbn:014103614X");
    EXPECT_EQ(row.int_("age_to"), 11);
    Book stored = *lib.store->book(saved.id);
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
    for (const auto& c : std::vector<Case>{{fresh, true, fresh}, {fresh, false, fresh}, {std::nullopt, true, old},
                                           {std::nullopt, false, std::nullopt}}) {
        QueryLibrary lib;
        int64_t id = lib.addBook(Book{.barcode = "B1", .title = "Owl Hill", .cover = old});
        Book listed = lib.store->searchBooks("Owl", std::nullopt).at(0);  // read as lists read it
        listed.cover = c.cover;
        listed.hasCover = c.hasCover;
        Book saved = lib.store->saveBook(listed, t0);
        EXPECT_EQ(lib.store->book(id)->cover, c.stored);
        EXPECT_EQ(saved.hasCover, c.stored.has_value());
    }
}

TEST(SavingStudents, ChecksCleaningAndTheColumnsASaveLeavesAlone) {
    QueryLibrary lib;
    lib.addStudent("AB12", "Zed", "Old");
    auto refused = [&](Student s) { return refusal([&] { lib.store->saveStudent(s, t0); }); };
    EXPECT_EQ(refused({.admissionNumber = " ", .firstName = " "}), "missingField:Student ID");
    EXPECT_EQ(refused({.admissionNumber = "S1", .firstName = "\n"}), "missingField:First name");
    EXPECT_EQ(refused({.admissionNumber = " ab12 ", .firstName = "Ann"}), "duplicateAdmissionNumber:ab12");
    EXPECT_EQ(refused({.id = 77, .admissionNumber = "S9", .firstName = "Ann"}), "studentNotFound");
    EXPECT_EQ(count(lib, "students"), 1);

    struct Case {
        int64_t given, stored;
    };
    for (auto c : std::vector<Case>{{-3, 0}, {0, 0}, {18, 18}, {19, 19}, {25, 19}}) {
        Student given{.admissionNumber = " S" + std::to_string(c.given) + " ", .firstName = " Ann ", .lastName = "",
                      .parentEmail = " mum@example.org\n", .readingLevel = "\tGold ", .readingAge = c.given,
                      .addedAt = Date::fromDatabase(5), .leftAt = t0, .externalSource = "roster",
                      .externalID = "x1"};
        Student saved = lib.store->saveStudent(given, t0);
        EXPECT_EQ(saved.readingAge, c.given);
        EXPECT_EQ(saved.admissionNumber, "S" + std::to_string(c.given));
        EXPECT_EQ(saved.firstName, "Ann");
        EXPECT_EQ(saved.parentEmail, given.parentEmail);
        auto row = lib.db->query("SELECT * FROM students WHERE id = ?", {saved.id})[0];
        EXPECT_EQ(row.int_("reading_age"), c.stored);
        EXPECT_EQ(row.string("parent_email"), "mum@example.org\n");
        EXPECT_EQ(row.string("reading_level"), "Gold");
        EXPECT_EQ(row.int_("added_at"), QueryLibrary::now);
        EXPECT_TRUE(row.values.at("left_at").isNull());
        EXPECT_EQ(row.string("external_id"), "");
    }
}

TEST(SavingRecords, JournaledAdditionsAndEditsUndo) {
    QueryLibrary lib;
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    Book added = lib.store->saveBook(Book{.barcode = "B1", .title = "Owl Hill", .custom = {{shelf, "3"}}}, t0);
    Student pupil = lib.store->saveStudent(Student{.admissionNumber = "S1", .firstName = "Ann", .lastName = "Young"}, t0);
    Student renamed = pupil;
    renamed.lastName = "Old";
    lib.store->saveStudent(renamed, t0);

    auto items = lib.store->undoList();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "Edit Ann Old");
    EXPECT_EQ(items[1].title, "Add Ann Young");
    EXPECT_EQ(items[2].title, "Add “Owl Hill”");

    lib.store->undo(items[0].id);
    EXPECT_EQ(lib.store->student(pupil.id)->lastName, "Young");
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::student, pupil.id).size(), 1u);
    lib.store->undo(items[2].id);
    EXPECT_FALSE(lib.store->book(added.id));
    EXPECT_EQ(count(lib, "custom_values"), 0);
    EXPECT_EQ(count(lib, "record_history WHERE kind = 'book'"), 0);
}

TEST(SavingRecords, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    backend->calls.clear();
    Book book{.id = 4, .barcode = " B1 ", .title = "Owl Hill", .addedAt = t0};
    Student student{.id = 0, .admissionNumber = "S1", .firstName = "Ann", .addedAt = t0};
    backend->reply("saveBook", book.toJson());
    backend->reply("saveStudent", student.toJson());
    EXPECT_EQ(store.saveBook(book, t0), book);
    EXPECT_EQ(store.saveStudent(student, t0), student);
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"saveBook", "saveStudent"}));
    EXPECT_EQ(backend->calls[0].body, (Json{{"book", book.toJson()}}));
    EXPECT_EQ(backend->calls[1].body, (Json{{"student", student.toJson()}}));
    EXPECT_TRUE(store.undoJournal.entries.empty());
}
