/*
 * Checks changing one detail of many records at once: which fields are offered, what a preview
 * reports, and what applying writes. A BulkField says which detail is meant, and bulkPreview and
 * bulkApply take it with a target, a value as typed and a list of ids. The preview is tested
 * against fixed results and against the plan from the store's internals, which must agree with it
 * or refuse the same values. Applying is tested for history, undo and leaving nothing behind on
 * failure; the last test checks the requests sent to a backend.
 */
#include <gtest/gtest.h>

#include <functional>

#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/CannedBackend.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;
using Kind = BulkField::Kind;
using Sample = BulkEditPreview::Sample;

namespace {

// Three pupils, one choice field for students and one plain field for books. The members are
// initialised in the order written, after the base has set up db and store, which the initialisers
// use.
struct Class : QueryLibrary {
    int64_t ada = pupil("S1", "Ada", "Year 7", "7A", "");
    int64_t ben = pupil("S2", "Ben", "Year 7", "7B", "w-2");  // kept by the school's system
    int64_t cy = pupil("S3", "Cy", "Year 8", "7A", "");
    int64_t colour = store
                         ->saveCustomField({.entity = CustomFieldEntity::student,
                                            .name = "House colour",
                                            .kind = CustomFieldKind::choice,
                                            .choices = {"Red", "Blue"}})
                         .id;
    int64_t bookField = addCustomField(CustomFieldEntity::book, "Shelf");

    int64_t pupil(const std::string& admission, const std::string& first, const std::string& year,
                  const std::string& form, const std::string& external) {
        int64_t id = addStudent(admission, first, "Lee");
        // These columns are set by SQL, beside the store's own saving, so they leave no history
        // entry; the apply test expects exactly one entry per changed pupil. An external id is
        // what makes a pupil synced, and so locked. Each pupil starts with a reading age of 9, the
        // old value seen in the samples.
        db->query(
            "UPDATE students SET year_group = ?, form = ?, external_source = ?, external_id = ?, reading_age = 9 "
            "WHERE id = ?",
            {year, form, external.empty() ? "" : "wonde", external, id});
        return id;
    }
    // Takes the field from the list the store offers, so its title and choices are the store's
    // own. A missing field is reported with ADD_FAILURE, which lets the test run on, because the
    // fatal assertions can't be used in a function that returns a value.
    BulkField field(BulkTarget target, Kind kind, int64_t custom = 0) {
        for (const auto& f : store->bulkFields(target))
            if (f.kind == kind && f.customFieldID == custom) return f;
        ADD_FAILURE() << "no such field";
        return {};
    }
    BulkEditPreview preview(Kind kind, const std::string& value, std::vector<int64_t> ids = {}, int64_t custom = 0) {
        // An empty list here means all three pupils, so a test of an empty selection has to call
        // bulkPreview itself.
        if (ids.empty()) ids = {ada, ben, cy};
        return store->bulkPreview(BulkTarget::students, field(BulkTarget::students, kind, custom), value, ids);
    }
};

}  // namespace

TEST(BulkEdit, FieldsOfferedForEachTarget) {
    Class lib;
    auto students = lib.store->bulkFields(BulkTarget::students);
    std::vector<std::string> titles;
    for (const auto& f : students) titles.push_back(f.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Year group", "Form / class", "Reading level", "Reading age",
                                                "Parent or carer's email", "Notes", "House colour"}));
    // A field's id joins its kind and its custom field number, which is 0 for the built-in
    // details.
    EXPECT_EQ(students[0].id(), "yearGroup:0");
    EXPECT_EQ(
        students.back(),
        (BulkField{
            .kind = Kind::custom, .customFieldID = lib.colour, .title = "House colour", .choices = {"Red", "Blue"}}));
    auto books = lib.store->bulkFields(BulkTarget::books);
    ASSERT_EQ(books.size(), 8u);
    EXPECT_EQ(books[1].title, "Age from");
    EXPECT_TRUE(books[1].isNumeric());
    EXPECT_EQ(books[7].id(), "custom:" + std::to_string(lib.bookField));
    EXPECT_TRUE(books[7].choices.empty());
}

TEST(BulkEdit, PreviewCountsChangesAndLeavesSyncedStudentsAlone) {
    Class lib;
    // Four ids give a total of 4, the unknown 999 included. Ada changes, Ben is locked, and Cy is
    // already in Year 8 once the spaces around the value are trimmed, so changing is 1.
    BulkEditPreview year = lib.preview(Kind::yearGroup, " Year 8 ", {lib.ada, lib.ben, lib.cy, 999});
    EXPECT_EQ(year,
              (BulkEditPreview{.total = 4, .changing = 1, .locked = 1, .samples = {{"Ada Lee", "Year 7", "Year 8"}}}));
    // Only the year group and form are the school system's.
    EXPECT_EQ(lib.preview(Kind::readingLevel, "Gold").changing, 3);
    EXPECT_EQ(lib.preview(Kind::form, "").samples, (std::vector<Sample>{{"Ada Lee", "7A", ""}, {"Cy Lee", "7A", ""}}));
    // With the setting off, Ben is treated like the others: all three change and none is locked.
    lib.store->updateSettings([](LibrarySettings& s) { s.syncLocksFields = false; });
    EXPECT_EQ(lib.preview(Kind::form, "7C").changing, 3);
    EXPECT_EQ(lib.preview(Kind::form, "7C").locked, 0);
    EXPECT_EQ(lib.preview(Kind::yearGroup, "Year 7", {lib.ada, lib.ben}).changing, 0);
    EXPECT_EQ(lib.store->bulkPreview(BulkTarget::students, lib.field(BulkTarget::students, Kind::notes), "x", {}),
              BulkEditPreview{});
}

TEST(BulkEdit, ValuesAreCheckedForTheirDetail) {
    Class lib;
    // Numbers from 0 to 19, blank clearing.
    EXPECT_EQ(lib.preview(Kind::readingAge, " 12 ").samples[0], (Sample{"Ada Lee", "9", "12"}));
    EXPECT_EQ(lib.preview(Kind::readingAge, "").samples[0], (Sample{"Ada Lee", "9", ""}));
    EXPECT_EQ(lib.preview(Kind::readingAge, "19").changing, 3);
    // Just outside the range at both ends, then a word and a fraction. The message quotes the
    // value and names the field by its title.
    for (const char* bad : {"20", "-1", "ten", "7.5"}) {
        auto error = refusal([&] { lib.preview(Kind::readingAge, bad); });
        ASSERT_TRUE(error) << bad;
        EXPECT_EQ(error->description(), std::string("“") + bad + "” isn't a valid value for Reading age.");
    }
    // A choice field takes its choices, spelled as there.
    EXPECT_EQ(lib.preview(Kind::custom, "red", {}, lib.colour).samples[0], (Sample{"Ada Lee", "", "Red"}));
    EXPECT_EQ(refusal([&] { lib.preview(Kind::custom, "Purple", {}, lib.colour); }),
              LibraryError::invalidCustomValue("House colour", "Purple"));
    // Details the target doesn't have.
    BulkField bookShelf{.kind = Kind::custom, .customFieldID = lib.bookField, .title = "Shelf"};
    EXPECT_EQ(refusal([&] { lib.store->bulkPreview(BulkTarget::students, bookShelf, "A", {lib.ada}); }),
              LibraryError::invalidCustomValue("Shelf", "A"));
    BulkField year{.kind = Kind::yearGroup, .title = "Year group"};
    // This library holds no books, so the refusal comes from the field and not from a record.
    EXPECT_TRUE(refusal([&] { lib.store->bulkPreview(BulkTarget::books, year, "7", {1}); }));
}

TEST(BulkEdit, BookSamplesAreTheFirstSixChanges) {
    QueryLibrary lib;
    std::vector<int64_t> ids;
    for (int i = 1; i <= 10; ++i)
        ids.push_back(lib.addBook(Book{.barcode = "B" + std::to_string(i),
                                       .title = "Book " + std::to_string(i),
                                       .publisher = i == 4 ? "Puffin" : "Penguin",
                                       .ageFrom = 7}));
    BulkField publisher{.kind = Kind::publisher, .title = "Publisher"};
    // Nine of the ten change, but samples stop at six: books 1, 2, 3, 5, 6 and 7. That puts Book 5
    // at index 3.
    BulkEditPreview p = lib.store->bulkPreview(BulkTarget::books, publisher, "Puffin", ids);
    EXPECT_EQ(p.total, 10);
    EXPECT_EQ(p.changing, 9);
    ASSERT_EQ(p.samples.size(), 6u);
    EXPECT_EQ(p.samples[3], (Sample{"Book 5", "Penguin", "Puffin"}));  // book 4 has it already
    BulkField ageFrom{.kind = Kind::ageFrom, .title = "Age from"};
    EXPECT_EQ(lib.store->bulkPreview(BulkTarget::books, ageFrom, "", {ids[0]}).samples,
              (std::vector<Sample>{{"Book 1", "7", ""}}));
    EXPECT_EQ(refusal([&] { lib.store->bulkPreview(BulkTarget::books, ageFrom, "20", ids); }),
              LibraryError::invalidCustomValue("Age from", "20"));
}

// The panel opens on the ids alone; they are the whole list's, in its order, for every search and
// filter.
TEST(BulkEdit, TheSelectionIsTheListsRecordsInItsOrder) {
    Class lib;
    auto book = [&](const std::string& barcode, const std::string& title, const std::string& authors,
                    const std::string& level) {
        return lib.addBook(Book{.barcode = barcode, .title = title, .authors = authors, .readingLevel = level});
    };
    // The titles are not added in alphabetical order, and two differ only in case, so a selection
    // that came back simply in id order would show.
    book("B1", "banana", "Ann Ash", "Blue");
    book("B2", "Apple", "Bo Birch", "Red");
    int64_t second = book("B3", "apple", "Cy Cedar", "Blue band");
    book("B4", "Cherry_pie", "Di Dale", "");
    lib.setCustomValue(lib.bookField, second, "Top shelf");
    lib.pupil("S4", "Al", "Year 9", "9C", "");
    // Marks Ben as having left, so that the two values of left below have different pupils to tell
    // apart.
    lib.db->query("UPDATE students SET left_at = 1 WHERE admission_number = 'S2'");
    auto ids = [](const auto& records) {
        std::vector<int64_t> out;
        for (const auto& r : records) out.push_back(r.id);
        return out;
    };
    LibraryStore& store = *lib.store;
    // The terms touch title, author, barcode and a custom value. "_" and "%" are wildcards in
    // SQL's LIKE, so a selection that escaped them differently from the list would return other
    // ids. Each selection is compared with the list's own search, which pins that the two agree,
    // not what a term should find.
    for (const std::string search : {"", "APPLE", "ash", "top sh", "B4", "_", "e_p", "%", "nothing"}) {
        SCOPED_TRACE(search);
        EXPECT_EQ(store.bulkSelection(BulkTarget::books, search, false, "", std::nullopt),
                  ids(store.searchBooks(search, std::nullopt)));
        EXPECT_EQ(store.bulkSelection(BulkTarget::books, search, false, "blue", std::nullopt),
                  ids(store.booksFiltered("blue", std::nullopt, search)));
        for (bool left : {false, true})
            EXPECT_EQ(store.bulkSelection(BulkTarget::students, search, left, "", std::nullopt),
                      ids(store.searchStudents(search, std::nullopt, left)));
    }
    // Keeps the comparisons above from passing merely because both sides are empty.
    EXPECT_EQ(store.bulkSelection(BulkTarget::books, "", false, "", std::nullopt).size(), 4u);
}

// The preview reads one column; the plan that applies reads whole records. They agree for every
// detail of both targets, on values kept, cleared and changed, with locks on and off.
TEST(BulkEdit, ThePreviewIsThePlansForEveryDetail) {
    Class lib;
    std::vector<int64_t> books;
    // The remainders leave some books blank and some filled for each detail, so one value clears,
    // keeps or changes depending on the book. Publisher, for example, is blank for books 3, 6 and
    // 9.
    for (int i = 1; i <= 9; ++i)
        books.push_back(lib.addBook(Book{.barcode = "B" + std::to_string(i),
                                         .title = "Book " + std::to_string(i),
                                         .publisher = i % 3 ? "Penguin" : "",
                                         .subjects = i == 2 ? "Space" : "",
                                         .readingLevel = i % 2 ? "Gold" : "",
                                         .ageFrom = i % 4,
                                         .ageTo = 12}));
    lib.db->query("UPDATE books SET dewey = '590', notes = 'Signed' WHERE id IN (?, ?)", {books[1], books[4]});
    lib.db->query(
        "UPDATE students SET parent_email = 'a@home.example', notes = 'x', reading_level = 'Gold' "
        "WHERE id = ?",
        {lib.ben});
    lib.db->query(
        "INSERT INTO custom_values(field_id, record_id, value) VALUES(?, ?, 'Blue'), (?, ?, 'Shelf 2'), (?, ?, 'Top')",
        {lib.colour, lib.cy, lib.bookField, books[3], lib.bookField, books[4]});
    // Ids far apart (found one by one), and ids close together (read through their span) that pass
    // over records between them and name one past the last; each out of order and repeated.
    std::vector<int64_t> copies = books;
    copies.insert(copies.begin() + 2, books[5]);
    copies.push_back(4242);
    // Indexes 4 and 6 are left out, so two books inside the span must not be counted; index 2
    // appears twice, and the last id is one past the newest book.
    const std::vector<int64_t> closeCopies{books[8], books[0], books[2], books[2],    books[3],
                                           books[5], books[7], books[1], books[8] + 1};
    // The first list has 999 far from the rest; the second passes over Ben, whose id lies between
    // Ada's and Cy's.
    const std::vector<std::vector<int64_t>> pupils{{lib.cy, lib.ada, lib.ben, lib.ada, 999}, {lib.cy, lib.ada, lib.cy}},
        copyLists{copies, closeCopies};
    for (bool locks : {true, false}) {
        lib.store->updateSettings([&](LibrarySettings& s) { s.syncLocksFields = locks; });
        for (BulkTarget target : {BulkTarget::students, BulkTarget::books})
            for (const auto& ids : target == BulkTarget::students ? pupils : copyLists)
                for (const BulkField& field : lib.store->bulkFields(target))
                    for (const char* value :
                         {"", "Gold", "7", "Penguin", "Year 8", "7A", "Blue", "Shelf 2", "590", "9"}) {
                        SCOPED_TRACE(field.title + " = " + value + (locks ? " (locks)" : "") + " over " +
                                     ::testing::PrintToString(ids));
                        std::optional<BulkEditPreview> plan;
                        try {
                            // The plan is the reference. A value it refuses, such as "Gold" for a
                            // reading age, leaves plan empty, and the preview must then refuse as
                            // well rather than return counts.
                            plan = LibraryStore::Internals(*lib.store).bulkPlan(target, field, value, ids).preview;
                        } catch (const LibraryError&) {
                            plan.reset();
                        }
                        if (!plan) {
                            EXPECT_TRUE(refusal([&] { lib.store->bulkPreview(target, field, value, ids); }));
                            continue;
                        }
                        EXPECT_EQ(lib.store->bulkPreview(target, field, value, ids), *plan);
                    }
    }
}

TEST(BulkEdit, ApplyIsOneUndoableChangeWithHistoryPerRecord) {
    Class lib;
    const Date at = Date::fromDatabase(QueryLibrary::now);
    // The photo and the custom value go in before the snapshot, so undoing has to bring back rows
    // that include them.
    lib.db->query("UPDATE students SET photo = x'89504e47' WHERE id = ?", {lib.ada});
    lib.setCustomValue(lib.colour, lib.ada, "Red");
    std::string before = lib.tableRows({"students", "custom_values", "record_history"});

    BulkField form = lib.field(BulkTarget::students, Kind::form);
    // Ada and Cy are written; Ben is locked and 999 has no record, so the result is 2. That number
    // also appears in the undo title.
    EXPECT_EQ(lib.store->bulkApply(BulkTarget::students, form, "7C", {lib.ada, lib.ben, lib.cy, 999}, at), 2);
    EXPECT_EQ(lib.store->student(lib.ada)->form, "7C");
    EXPECT_EQ(lib.store->student(lib.cy)->form, "7C");
    EXPECT_EQ(lib.store->student(lib.ben)->form, "7B");  // the school's system keeps it
    // What a save never writes stays: the photo and the other custom values.
    EXPECT_EQ(lib.db->query("SELECT hex(photo) AS p FROM students WHERE id = ?", {lib.ada})[0].string("p"), "89504E47");
    EXPECT_EQ(lib.store->student(lib.ada)->custom, (CustomValues{{lib.colour, "Red"}}));
    auto history = lib.store->recordHistory(HistoryKind::student, lib.cy);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].summary, "Edited");
    EXPECT_EQ(history[0].changes, (std::vector<RecordChange>{{"Form / class", "7A", "7C"}}));
    EXPECT_TRUE(lib.store->recordHistory(HistoryKind::student, lib.ben).empty());

    auto undo = lib.store->undoList(at);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].title, "Change Form / class for 2");
    lib.store->undo(undo[0].id, at);
    // The snapshot covers record_history too, so undoing takes away the entries the change added
    // as well as restoring the pupils.
    EXPECT_EQ(lib.tableRows({"students", "custom_values", "record_history"}), before);

    // A custom field takes its normalised value; nothing that would not change is written.
    BulkField colour = lib.field(BulkTarget::students, Kind::custom, lib.colour);
    // Ben counts here, since the lock covers his year group and form but not custom fields. "blue"
    // is stored as the choice "Blue", which is why the second call finds nothing to change and
    // returns 0.
    EXPECT_EQ(lib.store->bulkApply(BulkTarget::students, colour, "blue", {lib.ada, lib.ben}, at), 2);
    EXPECT_EQ(lib.store->student(lib.ben)->custom, (CustomValues{{lib.colour, "Blue"}}));
    EXPECT_EQ(lib.store->bulkApply(BulkTarget::students, colour, "Blue", {lib.ada, lib.ben}, at), 0);
    // The form change left the list when it was undone, so this single entry is the first colour
    // change; the call that changed nothing added none.
    EXPECT_EQ(lib.store->undoList(at).size(), 1u);
}

TEST(BulkEdit, ApplyKeepsCoversAndChangesNothingWhenAnyRecordFails) {
    QueryLibrary lib;
    const Date at = Date::fromDatabase(QueryLibrary::now);
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    int64_t owl = lib.addBook(Book{.barcode = "O1", .title = "Owl Hill", .cover = Bytes{1, 2, 3}, .ageTo = 9});
    int64_t fox = lib.addBook(Book{.barcode = "F1", .title = "Fox Wood"});
    lib.setCustomValue(shelf, owl, "A3");
    BulkField ageTo{.kind = Kind::ageTo, .title = "Age to"};
    EXPECT_EQ(lib.store->bulkApply(BulkTarget::books, ageTo, "12", {owl, fox}, at), 2);
    auto stored = lib.store->book(owl);
    EXPECT_EQ(stored->ageTo, 12);
    EXPECT_EQ(stored->cover, (Bytes{1, 2, 3}));
    EXPECT_EQ(stored->custom, (CustomValues{{shelf, "A3"}}));
    // History shows the two ages as one range, so changing only the upper one still records both
    // ends.
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::book, fox)[0].changes,
              (std::vector<RecordChange>{{"Ages", "0–0", "0–12"}}));

    // A book the writer refuses (no title) fails the whole change.
    int64_t untitled = lib.addBook(Book{.barcode = "U1", .title = "", .ageTo = 5});
    std::string before = lib.tableRows({"books", "custom_values", "record_history"});
    // Owl stands before the untitled book and would be a valid change by itself. The comparison
    // with the snapshot below shows that its new value is not kept once the other book is refused.
    EXPECT_EQ(refusal([&] {
                  lib.store->bulkApply(BulkTarget::books, ageTo, "", {owl, untitled, fox}, at);
              }),
              LibraryError::missingField("Title"));
    EXPECT_EQ(refusal([&] {
                  lib.store->bulkApply(BulkTarget::books, ageTo, "ten", {owl, fox}, at);
              }),
              LibraryError::invalidCustomValue("Age to", "ten"));
    EXPECT_EQ(lib.tableRows({"books", "custom_values", "record_history"}), before);
    // The one entry is the earlier change to 12; neither failed attempt added an undo step.
    EXPECT_EQ(lib.store->undoList(at).size(), 1u);
}

TEST(BulkEdit, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    BulkField form{.kind = Kind::form, .title = "Form / class"};
    BulkEditPreview preview{.total = 2, .changing = 1, .samples = {{"Ada Lee", "7A", "7B"}}};
    backend->reply("bulkFields", Json::array({form.toJson()}));
    backend->reply("bulkPreview", preview.toJson());
    backend->calls.clear();
    EXPECT_EQ(store.bulkFields(BulkTarget::students), std::vector<BulkField>{form});
    EXPECT_EQ(backend->calls.back().body, parseJson(R"({"target": "students"})"));
    // The value goes out with its spaces, as typed; the remote store does not trim it before
    // sending.
    EXPECT_EQ(store.bulkPreview(BulkTarget::students, form, " 7B ", {4, 5}), preview);
    Json sent = parseJson(R"({"target": "students", "ids": [4, 5], "value": " 7B ",
        "field": {"kind": "form", "customFieldID": 0, "title": "Form / class", "choices": []}})");
    EXPECT_EQ(backend->calls.back().body, sent);
    backend->reply("bulkApply", 1);
    EXPECT_EQ(store.bulkApply(BulkTarget::students, form, " 7B ", {4, 5}, Date::now()), 1);
    EXPECT_EQ(backend->calls.back().name, "bulkApply");
    // Applying sends the same body as previewing, so the date passed in is not part of the
    // request.
    EXPECT_EQ(backend->calls.back().body, sent);
}
