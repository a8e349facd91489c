/*
 * Checks how saving, trimming and deleting records shows up in the change history, and how that
 * history travels to and from a remote backend. Most tests go through the store's public saves and
 * read back with recordHistory; the ones on limits and deletion write lines directly through
 * Internals, so they need no real book or student behind an id. Entries come back newest first,
 * and their changes are compared whole, so the order of fields counts as well as their text.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

// One fixed moment for all saves, so an entry's time can be compared exactly.
const Date t0 = Date::fromDatabase(QueryLibrary::now);

std::vector<std::string> summaries(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.summary);
    return out;
}

}  // namespace

TEST(ChangeHistory, AddedThenEditedFieldByFieldAndNothingForAnUnchangedSave) {
    QueryLibrary lib;
    int64_t shelf = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    lib.addCustomField(CustomFieldEntity::book, "Donor");
    // ActingAs below names staff id 4, and the history shows that row's display_name, so the row
    // has to exist first.
    lib.db->query(
        "INSERT INTO staff(id, username, display_name, role, password_salt, password_hash, iterations, "
        "created_at) VALUES(4, 'ann', 'Ann Lee', 'librarian', '', '', 1, 0)");
    LibraryStore::ActingAs acting(*lib.store, 4);

    Book added = lib.store->saveBook(Book{.barcode = "B1", .title = "Owl Hill", .pageCount = 120}, t0);
    Book edit = added;
    // The spaces around the title are dropped on saving: the history below shows "Owl Hills"
    // without them.
    edit.title = " Owl Hills ";
    edit.pageCount = 0;
    edit.custom = {{shelf, "3"}};
    // The lambda limits the inner ActingAs to this one save; its "by import" ends up in brackets
    // after the name, while the first save shows the name alone.
    Book edited = [&] {
        LibraryStore::ActingAs importing(*lib.store, 4, "by import");
        return lib.store->saveBook(edit, t0.adding(60));
    }();
    // Saves what the store returned, not the untrimmed edit, so each value equals the stored one
    // and no third entry appears.
    lib.store->saveBook(edited, t0.adding(120));  // nothing changed

    auto history = lib.store->recordHistory(HistoryKind::book, added.id);
    ASSERT_EQ(summaries(history), (std::vector<std::string>{"Edited", "Added"}));
    EXPECT_EQ(history[1].who, "Ann Lee");
    EXPECT_EQ(history[1].at, t0);
    EXPECT_TRUE(history[1].changes.empty());
    EXPECT_EQ(history[0].who, "Ann Lee (by import)");
    // Donor has no value before or after, so it gets no line; Shelf goes from empty to "3" and is
    // listed by its label, not its id.
    EXPECT_EQ(history[0].changes, (std::vector<RecordChange>{
                                      {"Title", "Owl Hill", "Owl Hills"}, {"Pages", "120", "0"}, {"Shelf", "", "3"}}));

    // The stored form of the changes, as other readers of the file find it.
    auto stored = lib.db->query("SELECT changes FROM record_history WHERE summary = 'Edited'");
    EXPECT_EQ(stored[0].string("changes"),
              R"([{"field":"Title","from":"Owl Hill","to":"Owl Hills"},{"field":"Pages","from":"120","to":"0"},)"
              R"({"field":"Shelf","from":"","to":"3"}])");
    // An entry without changes is stored as empty text, not as an empty JSON array.
    EXPECT_EQ(lib.db->query("SELECT changes FROM record_history WHERE summary = 'Added'")[0].string("changes"), "");
}

TEST(ChangeHistory, StudentLinesCompareWhatIsStored) {
    QueryLibrary lib;
    // A reading age of -3 is stored as 0: saving the same record again changed nothing.
    Student added = lib.store->saveStudent(Student{.admissionNumber = "S1", .firstName = "Ann", .readingAge = -3}, t0);
    lib.store->saveStudent(added, t0);
    Student older = added;
    // 25 is above what is kept: the history shows 19, the stored value, just as -3 became 0.
    older.readingAge = 25;
    older.parentEmail = "  mum@example.org  ";
    lib.store->saveStudent(older, t0);

    auto history = lib.store->recordHistory(HistoryKind::student, added.id);
    // Both entries carry the time t0, so newest first can't rest on the time alone.
    ASSERT_EQ(summaries(history), (std::vector<std::string>{"Edited", "Added"}));
    EXPECT_EQ(history[0].changes, (std::vector<RecordChange>{{"Parent or carer's email", "", "mum@example.org"},
                                                             {"Reading age", "0", "19"}}));
    EXPECT_TRUE(lib.store->recordHistory(HistoryKind::book, added.id).empty());  // kinds apart
}

TEST(ChangeHistory, EveryDetailOfAnEditInFormOrder) {
    QueryLibrary lib;
    Book added = lib.store->saveBook(Book{.barcode = "B1", .title = "Owl Hill"}, t0);
    // Built afresh with only the id carried over, so each detail set here differs from the first
    // save and must give a line.
    Book edit{.id = added.id,
              .barcode = "B2",
              .isbn = "9780141036144",
              .title = "Fox Wood",
              .authors = "Ann Lee",
              .publisher = "Hill Press",
              .publishDate = "2001",
              .pageCount = 96,
              .dewey = "823",
              .subjects = "Foxes",
              .price = "4.99",
              .notes = "Signed",
              .readingLevel = "3.2",
              .ageFrom = 7,
              .ageTo = 9,
              .synopsis = "A fox.",
              .addedAt = t0.adding(-86400)};  // not a detail the history shows
    lib.store->saveBook(edit, t0);
    auto history = lib.store->recordHistory(HistoryKind::book, added.id);
    ASSERT_EQ(summaries(history), (std::vector<std::string>{"Edited", "Added"}));
    // The order is the history's own, not that of Book's fields: barcode is set second above but
    // comes tenth here. ageFrom and ageTo share one line, so 0 and 0 becoming 7 and 9 reads "0–0"
    // to "7–9".
    EXPECT_EQ(history[0].changes, (std::vector<RecordChange>{{"ISBN", "", "9780141036144"},
                                                             {"Title", "Owl Hill", "Fox Wood"},
                                                             {"Author(s)", "", "Ann Lee"},
                                                             {"Publisher", "", "Hill Press"},
                                                             {"Published", "", "2001"},
                                                             {"Pages", "0", "96"},
                                                             {"Dewey", "", "823"},
                                                             {"Subjects", "", "Foxes"},
                                                             {"Price", "", "4.99"},
                                                             {"Barcode", "B1", "B2"},
                                                             {"Reading level", "", "3.2"},
                                                             {"Ages", "0–0", "7–9"},
                                                             {"Synopsis", "", "A fox."},
                                                             {"Notes", "", "Signed"}}));
    // What the edit wrote is what a read gives back; the moment of adding stays the first save's.
    Book expected = edit;
    expected.addedAt = t0;
    // Compares the whole Book, so a field lost or altered on the way to the database fails here
    // even if its history line is right.
    EXPECT_EQ(*lib.store->book(added.id), expected);
}

TEST(ChangeHistory, KeepsTheNewest200OfEachRecord) {
    QueryLibrary lib;
    for (int i = 1; i <= 205; ++i)
        LibraryStore::Internals(*lib.store)
            .writeHistory(HistoryKind::book, 7, "Line " + std::to_string(i), {{"Title", "", "x"}}, t0);
    // Same record id under the other kind: it must neither count towards the book's 200 nor be
    // removed with its old lines.
    LibraryStore::Internals(*lib.store).writeHistory(HistoryKind::student, 7, "Other", {}, t0);

    // The limit of 1000 is above the 200 kept, so the size shows what is stored rather than what
    // was asked for.
    auto kept = lib.store->recordHistory(HistoryKind::book, 7, 1000);
    ASSERT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept.front().summary, "Line 205");
    EXPECT_EQ(kept.back().summary, "Line 6");
    EXPECT_EQ(kept.front().changes, (std::vector<RecordChange>{{"Title", "", "x"}}));
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::book, 7, 3).size(), 3u);
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::student, 7).size(), 1u);

    // Nothing for a record id below 1.
    LibraryStore::Internals(*lib.store).writeHistory(HistoryKind::book, 0, "Nowhere", {}, t0);
    EXPECT_EQ(lib.db->query("SELECT COUNT(*) AS n FROM record_history WHERE record_id < 1")[0].int_("n"), 0);
}

TEST(ChangeHistory, DeletesOnlyTheGivenRecordsOfTheGivenKind) {
    QueryLibrary lib;
    for (int64_t id : {3, 5, 9})
        LibraryStore::Internals(*lib.store).writeHistory(HistoryKind::book, id, "Edited", {}, t0);
    LibraryStore::Internals(*lib.store).writeHistory(HistoryKind::student, 5, "Edited", {}, t0);
    // An empty list deletes nothing; were it taken to mean every record, book 3 would have no
    // entry left below.
    LibraryStore::Internals(*lib.store).deleteHistory(HistoryKind::book, {});
    LibraryStore::Internals(*lib.store).deleteHistory(HistoryKind::book, {5, 9});
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::book, 3).size(), 1u);
    EXPECT_TRUE(lib.store->recordHistory(HistoryKind::book, 5).empty());
    EXPECT_TRUE(lib.store->recordHistory(HistoryKind::book, 9).empty());
    // Student 5 shares its id with a deleted book, so its entry survives only if the kind is
    // matched too.
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::student, 5).size(), 1u);
}

TEST(ChangeHistory, StoredTextThatIsNotTheFormReadsAsNoChanges) {
    // Four ways to miss the form: empty text, text that isn't JSON, an object instead of an array,
    // and an array whose object lacks "from" and "to". Each gives an empty list rather than an
    // exception.
    for (const char* text : {"", "not json", "{\"field\":\"Title\"}", "[{\"field\":\"Title\"}]"})
        EXPECT_TRUE(RecordChange::fromStoredText(text).empty()) << text;
    // Curly quotes, an umlaut and an empty "to" must come back unchanged from the round trip.
    std::vector<RecordChange> changes{{"Titel", "Eulen “Hügel”", ""}};
    EXPECT_EQ(RecordChange::fromStoredText(RecordChange::storedText(changes)), changes);
}

TEST(ChangeHistory, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    HistoryEntry entry{.id = 3, .at = t0, .who = "Ann", .summary = "Edited", .changes = {{"Title", "A", "B"}}};
    // The canned reply is the entry's own JSON, so the comparison below also shows that toJson and
    // the reading of it agree on each field.
    backend->reply("recordHistory", Json::array({entry.toJson()}));
    EXPECT_EQ(store.recordHistory(HistoryKind::student, 12, 50), (std::vector<HistoryEntry>{entry}));
    EXPECT_EQ(backend->calls.back().name, "recordHistory");
    // The kind is sent as a word, and the id and limit as numbers.
    EXPECT_EQ(backend->calls.back().body, (Json{{"kind", "student"}, {"id", 12}, {"limit", 50}}));

    // Writing is the server's business: nothing is sent.
    size_t sent = backend->calls.size();
    LibraryStore::Internals(store).writeHistory(HistoryKind::book, 1, "Edited", {}, t0);
    LibraryStore::Internals(store).deleteHistory(HistoryKind::book, {1});
    EXPECT_EQ(backend->calls.size(), sent);
}
