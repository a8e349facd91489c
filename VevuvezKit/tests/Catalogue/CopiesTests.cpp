/*
 * Tests how copies of one title are counted, added and joined, mostly on a library with a real
 * database. Books count as copies of each other when their title keys match, so each change is
 * checked through copies() or copyCounts(). The same calls are also made on a store with a canned
 * backend, which records the name and arguments of each call. There the calls made while the store
 * is built are cleared before anything is checked.
 */
#include <gtest/gtest.h>

#include <set>

#include "../Store/QueryFixture.hpp"
#include "../Support/CannedBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::QueryLibrary;

// The key is the ISBN where a book has one, so two differently titled books with the same number
// count as 2. Without an ISBN it is the title and authors in lower case, as in "title:holes|louis
// sachar".
TEST(CopyCounts, CountsBooksPerTitleKeyOnBothRoads) {
    QueryLibrary lib;
    EXPECT_TRUE(lib.store->copyCounts().empty());
    lib.addBook("A1", "Nineteen Eighty-Four", "9780141036144");
    lib.addBook("A2", "1984 (another printing)", "9780141036144");
    lib.addBook(Book{.barcode = "B1", .title = "Holes", .authors = "Louis Sachar"});
    EXPECT_EQ(lib.store->copyCounts(),
              (std::map<std::string, int64_t>{{"isbn:9780141036144", 2}, {"title:holes|louis sachar", 1}}));

    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    LibraryStore remote(backend);
    backend->calls.clear();
    backend->reply("copyCounts", Json{{"isbn:1", 3}});
    EXPECT_EQ(remote.copyCounts(), (std::map<std::string, int64_t>{{"isbn:1", 3}}));
    ASSERT_EQ(backend->callNames(), std::vector<std::string>{"copyCounts"});
    EXPECT_EQ(backend->calls[0].body, Json::object());
    // A count that isn't a number must raise an error, not be read as 0.
    backend->reply("copyCounts", Json{{"isbn:1", "three"}});
    EXPECT_THROW(remote.copyCounts(), RemoteFailure);
}

namespace {

const Date now = Date::fromDatabase(1'750'000'000);
const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};

// Gives the case and message of a refusal as one string, or "none" if the call went through.
std::string refusal(const std::function<void()>& run) {
    auto e = vevuvez::testing::refusal(run);
    return e ? e->caseName() + ": " + e->description() : "none";
}

}  // namespace

// Uses the largest number allowed in one call, and checks that the barcodes differ and that a
// failure halfway leaves nothing behind.
TEST(AddCopies, TwoHundredCopiesGetTwoHundredBarcodesInOneTransaction) {
    QueryLibrary lib;
    int64_t original = lib.addBook("HOL-1", "Holes", "9780306406157");
    auto copies = lib.store->addCopies(original, 200, now);
    ASSERT_EQ(copies.size(), 200u);
    std::set<std::string> barcodes;
    for (const auto& c : copies) barcodes.insert(c.barcode);
    EXPECT_EQ(barcodes.size(), 200u);
    // The first free of the barcode without its "-1", then "-2", "-3"…, in the order made.
    EXPECT_EQ(copies[0].barcode, "HOL");
    // "HOL-1" belongs to the original, so the numbering goes from "HOL" straight to "HOL-2", and
    // the 200th copy gets "HOL-200".
    EXPECT_EQ(copies[1].barcode, "HOL-2");
    EXPECT_EQ(copies[199].barcode, "HOL-200");
    EXPECT_EQ(lib.store->copyCounts()["isbn:9780306406157"], 201);
    EXPECT_EQ(lib.store->copies(original).size(), 201u);

    // One transaction: a copy that cannot be written takes every other one with it.
    int64_t other = lib.addBook("SIG", "Signals", "0306406152");
    // "SIG" is taken, so the copies start at "SIG-2" and the trigger stops the 49th. The 48
    // written before it must be rolled back.
    lib.db->execute(
        "CREATE TRIGGER no_fiftieth BEFORE INSERT ON books WHEN NEW.barcode = 'SIG-50' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(lib.store->addCopies(other, 200, now), SQLiteError);
    EXPECT_EQ(lib.store->copies(other).size(), 1u);
    // Copies would have ids above that of `other`, so any history row found here would have
    // outlived the rollback.
    EXPECT_TRUE(lib.db->query("SELECT 1 FROM record_history WHERE record_id > ?", {other}).empty());
}

TEST(AddCopies, CopiesRepeatTheBookAndServeWaitingReservations) {
    QueryLibrary lib;
    int64_t field = lib.addCustomField(CustomFieldEntity::book, "Shelf");
    int64_t original = lib.addBook(Book{.barcode = "B7",
                                        .isbn = "",
                                        .title = "Matilda",
                                        .authors = "Roald Dahl",
                                        .publisher = "Puffin",
                                        .pageCount = 240,
                                        .cover = jpeg,
                                        .notes = "Signed",
                                        .readingLevel = "Red",
                                        .ageFrom = 7,
                                        .addedAt = Date::fromDatabase(5)});
    lib.setCustomValue(field, original, "Top");
    int64_t ann = lib.addStudent("S1", "Ann", "Lee");
    int64_t bob = lib.addStudent("S2", "Bob", "Ray");
    // The only copy is out on loan, so the reservation below has nothing to be held on until
    // copies are added.
    lib.lend(original, bob, QueryLibrary::now, QueryLibrary::now + 14 * QueryLibrary::day);
    int64_t waiting = lib.reserve(original, ann, "waiting");

    auto copies = lib.store->addCopies(original, 2, now);
    ASSERT_EQ(copies.size(), 2u);
    auto stored = lib.store->book(copies[0].id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->barcode, "B7-2");  // "B7" itself is taken
    EXPECT_EQ(copies[1].barcode, "B7-3");
    EXPECT_EQ(stored->title, "Matilda");
    EXPECT_EQ(stored->publisher, "Puffin");
    EXPECT_EQ(stored->pageCount, 240);
    EXPECT_EQ(stored->readingLevel, "Red");
    EXPECT_EQ(stored->notes, "Signed");
    EXPECT_EQ(stored->cover, jpeg);
    EXPECT_EQ(stored->custom.at(field), "Top");
    // The date is that of the copying, not the original's, unlike the other details.
    EXPECT_EQ(stored->addedAt, now);
    EXPECT_EQ(stored->titleKey(), lib.store->book(original)->titleKey());

    // The reservation waiting for the title is now held on the first new copy.
    auto rows = lib.db->query("SELECT state, book_id, ready_at FROM reservations WHERE id = ?", {waiting});
    EXPECT_EQ(rows[0].string("state"), "ready");
    EXPECT_EQ(rows[0].int_("book_id"), copies[0].id);
    EXPECT_EQ(rows[0].int_("ready_at"), now.databaseValue());
}

TEST(AddCopies, RefusesCountsOutsideOneToTwoHundredAndUnknownBooks) {
    QueryLibrary lib;
    int64_t original = lib.addBook("B1", "Holes");
    // 0 and 201 lie just outside the range on either side.
    for (int64_t count : {0, -1, 201})
        EXPECT_EQ(refusal([&] { lib.store->addCopies(original, count, now); }),
                  "missingField: A number of copies from 1 to 200 is required.")
            << count;
    EXPECT_EQ(refusal([&] { lib.store->addCopies(original + 99, 1, now); }),
              "bookNotFound: " + LibraryError::bookNotFound().description());
    EXPECT_EQ(lib.store->copies(original).size(), 1u);
}

TEST(MakeCopies, GivesTheBooksOneISBNWithOneUndoEntry) {
    QueryLibrary lib;
    int64_t a = lib.addBook(Book{.barcode = "A", .title = "Holes", .authors = "Louis Sachar"});
    int64_t b = lib.addBook(Book{.barcode = "B", .title = "Holes (school edition)", .authors = "L. Sachar"});
    int64_t c = lib.addBook("C", "Other");
    // The repeated id and the unknown 999 are passed over without an error, so the count is 2.
    EXPECT_EQ(lib.store->makeCopies({a, b, b, 999}, "978-0-306-40615-7", now), 2);
    EXPECT_EQ(lib.store->book(a)->isbn, "9780306406157");
    EXPECT_EQ(lib.store->copies(a).size(), 2u);
    EXPECT_EQ(lib.store->book(c)->isbn, "");

    auto undo = lib.store->undoList();
    ASSERT_FALSE(undo.empty());
    EXPECT_EQ(undo.front().title, "Make 2 copies of one title");
    lib.store->undo(undo.front().id);
    EXPECT_EQ(lib.store->book(a)->isbn, "");
    // With the ISBN gone, the differing titles and authors separate the two books again.
    EXPECT_EQ(lib.store->copies(a).size(), 1u);

    // Nothing is left of this text once the label, space and hyphen are removed, so it counts as
    // missing.
    EXPECT_EQ(refusal([&] { lib.store->makeCopies({a, b}, " ISBN -", now); }), "missingField: ISBN is required.");
}

TEST(CopiesRemoteRoad, SendTheirArgumentsByName) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    LibraryStore remote(backend);
    backend->calls.clear();
    backend->reply("addCopies", Json::array({Book{.id = 8, .barcode = "B-2", .title = "T"}.toJson()}));
    backend->reply("makeCopies", 3);
    EXPECT_EQ(remote.addCopies(7, 1, now).at(0).barcode, "B-2");
    EXPECT_EQ(remote.makeCopies({1, 2, 3}, "978-0", now), 3);
    ASSERT_EQ(backend->calls.size(), 2u);
    EXPECT_EQ(backend->calls[0].body, Json::parse(R"({"bookID": 7, "count": 1})"));
    // The ISBN goes out as typed, without local tidying, and the time passed to the call is not
    // sent.
    EXPECT_EQ(backend->calls[1].body, Json::parse(R"({"ids": [1, 2, 3], "isbn": "978-0"})"));
}
