/*
 * Runs reading lists and library news through LibraryStore, then checks the outcome both through
 * the store's own reads and by direct SQL. Most tests work on a fresh QueryLibrary; one opens a
 * database file over two connections to play out a race between writers. Lists refer to books by
 * title key, not by book id, so the fixture reads the keys back from saved books before a list is
 * made. The time is passed in as an argument, so created, posted and expiry times are exact.
 */
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include "QueryFixture.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;
using vevuvez::testing::StatementTrace;
using vevuvez::testing::TempFolder;

namespace {

// The same instant as the integer QueryLibrary::now, so a stored column can be compared with that
// number directly.
const Date t0 = Date::fromDatabase(QueryLibrary::now);

// The base is built before these members, so store and db are ready when addBook runs. Members
// initialise in the order they are declared, so the ids must stay above the keys that are looked
// up from them.
struct Lists : QueryLibrary {
    int64_t owl = addBook("B1", "Owl Hill", "9780141036144");
    int64_t fox = addBook("B2", "Fox Wood");
    int64_t moth = addBook("B3", "Moth Lane");
    std::string owlKey = store->book(owl)->titleKey();
    std::string foxKey = store->book(fox)->titleKey();
    std::string mothKey = store->book(moth)->titleKey();

    // Reads the table itself, because the numbering doesn't show in the entries the store returns.
    // The second sort key keeps the result stable should two rows share a position.
    std::vector<std::pair<std::string, int64_t>> positions(int64_t list) {
        std::vector<std::pair<std::string, int64_t>> out;
        for (const auto& row : db->query(
                 "SELECT title_key, position FROM reading_list_books WHERE list_id = ? ORDER BY position, title_key",
                 {list}))
            out.emplace_back(row.string("title_key"), row.int_("position"));
        return out;
    }
};

// Only the key is set: title and authors are looked up from the books when lists are read.
ReadingList::Entry entry(const std::string& key) { return {.key = key}; }

}  // namespace

TEST(ReadingList, AudienceGroupsAndWhoSeesTheList) {
    // Commas, semicolons and line breaks separate groups. Pieces are trimmed at the ends only, so
    // "Year 3" keeps its inner space; empty pieces are dropped and letter case is kept.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {" Year 3 ,, 4B;5c\nYear 6\r\n", {"Year 3", "4B", "5c", "Year 6"}},
        {" ,;\n  ", {}},
        {"", {}},
    };
    for (const auto& [audience, groups] : cases)
        EXPECT_EQ(ReadingList{.audience = audience}.audienceGroups(), groups) << audience;

    Student pupil{.yearGroup = "Year 3", .form = "3B"};
    // A list that names no group is for everyone, even without a pupil. " ; " parses to no groups,
    // so it counts the same.
    EXPECT_TRUE(ReadingList{}.isVisible(nullptr));
    EXPECT_TRUE(ReadingList{.audience = " ; "}.isVisible(nullptr));
    // Once a group is named, a null pupil matches nothing.
    EXPECT_FALSE(ReadingList{.audience = "3b"}.isVisible(nullptr));
    // One matching group is enough, and case is ignored. Here "3b" matches the form 3B although
    // "Year 6" doesn't fit; in the next line the year group matches.
    EXPECT_TRUE(ReadingList{.audience = "Year 6, 3b"}.isVisible(&pupil));
    EXPECT_TRUE(ReadingList{.audience = "YEAR 3"}.isVisible(&pupil));
    EXPECT_FALSE(ReadingList{.audience = "Year 4; 3C"}.isVisible(&pupil));
}

TEST(ReadingLists, SavingRewritesTheTitlesInOrderWithoutRepeats) {
    Lists lib;
    // The fox key comes first and third. Its first place counts and the repeat uses up no number,
    // so the positions run 1, 2, 3 without a gap.
    ReadingList saved = lib.store->saveReadingList(
        {.name = "  Autumn reads \n",
         .details = "For the dark evenings",
         .entries = {entry(lib.foxKey), entry(lib.owlKey), entry(lib.foxKey), entry(lib.mothKey)},
         .audience = " Year 3 ,, 4B;5c\n"},
        t0);
    // A list given without an id is inserted, and its new id is found only in the returned copy.
    // The second save below needs that copy to reach the same row.
    EXPECT_NE(saved.id, 0);
    EXPECT_EQ(saved.name, "Autumn reads");
    EXPECT_EQ(saved.audience, "Year 3, 4B, 5c");
    EXPECT_EQ(saved.entries.size(), 4u);  // returned as passed in
    EXPECT_EQ(lib.positions(saved.id),
              (std::vector<std::pair<std::string, int64_t>>{{lib.foxKey, 1}, {lib.owlKey, 2}, {lib.mothKey, 3}}));
    EXPECT_EQ(lib.db->query("SELECT created_at FROM reading_lists")[0].int_("created_at"), QueryLibrary::now);

    // Saving under a known id replaces the whole set of titles: the fox and owl rows go, and moth
    // moves from position 3 to 1.
    saved.entries = {entry(lib.mothKey)};
    saved.audience = " ;\n ";
    EXPECT_EQ(lib.store->saveReadingList(saved, t0).id, saved.id);
    EXPECT_EQ(lib.positions(saved.id), (std::vector<std::pair<std::string, int64_t>>{{lib.mothKey, 1}}));
    EXPECT_EQ(lib.db->query("SELECT audience FROM reading_lists")[0].string("audience"), "");

    // The name is trimmed before it is checked, so white space alone counts as missing.
    auto blank = refusal([&] { lib.store->saveReadingList({.name = " \n\t", .entries = {entry(lib.owlKey)}}, t0); });
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->description(), "Name is required.");
    EXPECT_EQ(lib.count("reading_lists"), 1);

    // Under an id that is gone, with titles or without: refused, not saved as if it were there.
    EXPECT_THROW(lib.store->saveReadingList({.id = 999, .name = "Gone", .entries = {entry(lib.owlKey)}}, t0),
                 RowNotFound);
    // With no entries there is no title row whose insert could fail, so the refusal has to come
    // from the list row itself.
    EXPECT_THROW(lib.store->saveReadingList({.id = 999, .name = "Gone"}, t0), RowNotFound);
    EXPECT_EQ(lib.count("reading_lists"), 1);
    // Still the one moth row of the second save, so the refused saves left no titles behind.
    EXPECT_EQ(lib.count("reading_list_books"), 1);
}

TEST(ReadingLists, AddingAppendsAfterTheLastPosition) {
    Lists lib;
    int64_t list = lib.store->saveReadingList({.name = "Picks"}, t0).id;
    lib.store->addToReadingList(list, lib.owl);
    EXPECT_EQ(lib.positions(list), (std::vector<std::pair<std::string, int64_t>>{{lib.owlKey, 1}}));
    lib.store->addToReadingList(list, lib.owl);  // already there: kept in its place
    // Makes the last position differ from the row count. The next title must get 5 + 1 = 6;
    // counting rows would give 2.
    lib.db->query("UPDATE reading_list_books SET position = 5 WHERE list_id = ?", {list});
    lib.store->addToReadingList(list, lib.fox);
    EXPECT_EQ(lib.positions(list), (std::vector<std::pair<std::string, int64_t>>{{lib.owlKey, 5}, {lib.foxKey, 6}}));

    auto missing = refusal([&] { lib.store->addToReadingList(list, 9999); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), LibraryError::Case::bookNotFound);
    EXPECT_THROW(lib.store->addToReadingList(9999, lib.owl), RowNotFound);  // no such list
}

// Adding reads the last position and then inserts the next one, and both must happen under one
// write lock. Without it, both writers would find the list empty, work out 0 + 1 and store two
// titles at position 1.
TEST(ReadingLists, AnotherWriterCannotTakeThePositionBeingAdded) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    StatementTrace trace;
    LibraryStore desk(path, std::nullopt);
    SQLiteDatabase other(path, std::nullopt);
    // The blocked insert must fail at once. It runs inside desk's own call, so waiting for desk to
    // let go of the lock could never succeed.
    sqlite3_busy_timeout(other.handle(), 0);
    other.query("INSERT INTO books(barcode, title, added_at, title_key) VALUES('B1', 'Holes', 0, 'title:holes|')");
    int64_t book = other.lastInsertRowID();
    int64_t list = desk.saveReadingList({.name = "Picks"}, t0).id;

    bool refused = false;
    trace.onStatement = [&, done = false](const std::string& sql) mutable {
        // Picks the moment by the text of the store's query, so this test depends on that query
        // containing MAX(position). The other writer's SQL contains it too, which is why the flag
        // is set before that statement runs.
        if (done || sql.find("MAX(position)") == std::string::npos) return;
        done = true;
        // A second writer appends its own title between the store's read and its insert.
        try {
            other.query(
                "INSERT INTO reading_list_books(list_id, title_key, position) SELECT ?, 'title:other|', "
                "COALESCE(MAX(position), 0) + 1 FROM reading_list_books WHERE list_id = ?",
                {list, list});
        } catch (const SQLiteError&) {
            refused = true;
        }
    };
    desk.addToReadingList(list, book);
    EXPECT_TRUE(refused);
    // Equal counts mean no position is used twice. The database holds a single list, so no filter
    // is needed.
    auto rows = other.query("SELECT COUNT(DISTINCT position) AS p, COUNT(*) AS n FROM reading_list_books");
    EXPECT_EQ(rows[0].int_("p"), rows[0].int_("n"));
}

TEST(ReadingLists, DeletingTakesTheTitlesOrNothing) {
    Lists lib;
    int64_t list =
        lib.store->saveReadingList({.name = "Picks", .entries = {entry(lib.owlKey), entry(lib.foxKey)}}, t0).id;
    // Makes the delete of the list row fail, so the test can see whether titles already removed in
    // the same call come back.
    lib.db->execute("CREATE TRIGGER keep BEFORE DELETE ON reading_lists BEGIN SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_THROW(lib.store->deleteReadingList(list), SQLiteError);
    EXPECT_EQ(lib.count("reading_list_books"), 2);  // not an empty list left behind

    lib.db->execute("DROP TRIGGER keep");
    lib.store->deleteReadingList(list);
    EXPECT_EQ(lib.count("reading_lists"), 0);
    EXPECT_EQ(lib.count("reading_list_books"), 0);
    // Deleting a list that is already gone passes quietly, unlike saving under an id that is gone.
    EXPECT_NO_THROW(lib.store->deleteReadingList(list));
}

TEST(ReadingLists, ReadByNameWithEachTitleOfItsFirstCopy) {
    Lists lib;
    // Shares its ISBN with the owl book but has another title and author, so the listing would
    // show if it took its details from the wrong copy.
    int64_t later = lib.addBook(Book{.barcode = "B9",
                                     .isbn = "9780141036144",
                                     .title = "Owl Hill (later copy)",
                                     .authors = "Someone Else",
                                     .addedAt = t0});
    (void)later;
    lib.db->query("UPDATE books SET authors = 'A. Writer' WHERE id = ?", {lib.owl});
    // Saved as beta, Alpha, alpha, so the expected order is not the order of ids. Ignoring case,
    // the last two are equal and the lower id, a2, comes first.
    int64_t b = lib.store->saveReadingList({.name = "beta", .entries = {entry(lib.owlKey), entry("isbn:gone")}}, t0).id;
    int64_t a2 = lib.store->saveReadingList({.name = "Alpha", .details = "second", .audience = "3B"}, t0).id;
    int64_t a1 = lib.store->saveReadingList({.name = "alpha", .details = "first"}, t0).id;
    (void)a1;

    auto lists = lib.store->readingLists();
    ASSERT_EQ(lists.size(), 3u);
    // Equal names ignoring case come by id.
    EXPECT_EQ(lists[0].id, a2);
    EXPECT_EQ(lists[0].audience, "3B");
    EXPECT_EQ(lists[1].details, "first");
    EXPECT_EQ(lists[2].id, b);
    // A key that no book has keeps its place in the list, with empty title and authors.
    EXPECT_EQ(lists[2].entries,
              (std::vector<ReadingList::Entry>{{lib.owlKey, "Owl Hill", "A. Writer"}, {"isbn:gone", "", ""}}));
}

TEST(LibraryNews, CurrentNewestFirstAndPostedTimeKept) {
    QueryLibrary lib;
    auto save = [&](const std::string& title, int64_t posted, std::optional<int64_t> expires) {
        return lib.store->saveNews({.title = title,
                                    .postedAt = Date::fromDatabase(posted),
                                    .expiresAt = expires ? std::optional(Date::fromDatabase(*expires)) : std::nullopt});
    };
    // Expires at the very second the listing is made for, while "Poems" below expires one second
    // later and still counts as current.
    NewsItem fair = save(" Book fair\n", QueryLibrary::now - 100, QueryLibrary::now);
    NewsItem quiz = save("Quiz", QueryLibrary::now - 50, std::nullopt);
    NewsItem poems = save("Poems", QueryLibrary::now - 50, QueryLibrary::now + 1);
    EXPECT_EQ(fair.title, "Book fair");

    auto titles = [&](bool includeExpired) {
        std::vector<std::string> out;
        for (const auto& item : lib.store->news(includeExpired, t0)) out.push_back(item.title);
        return out;
    };
    // Expiring exactly now is no longer current; the same second comes newest id first.
    EXPECT_EQ(titles(false), (std::vector<std::string>{"Poems", "Quiz"}));
    EXPECT_EQ(titles(true), (std::vector<std::string>{"Poems", "Quiz", "Book fair"}));

    // A changed posting time is ignored when an item is saved again: the stored copy keeps now -
    // 50.
    poems.postedAt = Date::fromDatabase(1);
    poems.expiresAt = std::nullopt;
    poems.body = "New lines";
    NewsItem stored = lib.store->saveNews(poems);
    EXPECT_EQ(stored.postedAt, Date::fromDatabase(QueryLibrary::now - 50));
    // A day later the old expiry of now + 1 would have passed, so finding the item here shows that
    // the expiry was really cleared.
    EXPECT_EQ(lib.store->news(false, t0.adding(86400))[0], stored);

    auto blank = refusal([&] { save(" \n", QueryLibrary::now, std::nullopt); });
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->description(), "Title is required.");
    // Saving "Poems" again updated its row and the blank title added none, so three remain.
    EXPECT_EQ(lib.count("library_news"), 3);

    lib.store->deleteNews(quiz.id);
    EXPECT_NO_THROW(lib.store->deleteNews(quiz.id));
    EXPECT_EQ(lib.count("library_news"), 2);
}
