/*
 * Tests the undo journal, which keeps the earlier state of changed rows and puts it back on
 * request. An entry is made by reading the rows in its scopes, changing them, then recording the
 * old rows with a fingerprint of the new state; undo goes ahead when the rows still match that
 * fingerprint. The tests cover the fingerprint, the limits on number, age and actor, refusals,
 * failed restores and nested transactions. Most set up rows through a second connection to the
 * same file, which bypasses the journal. An undo that is unavailable uses up its entry, while one
 * the database rejects keeps it.
 */
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include "VevuvezKit/Circulation/OfflineAction.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Store/QueryFixture.hpp"
#include "VevuvezKit/tests/Support/CannedBackend.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::TempFolder;

namespace {

const Date t0 = Date::fromSince2001(760'000'000);

// A library file with the store under test and a second connection for fixtures and checks.
struct Library {
    // Members are built in this order and destroyed in reverse. The path needs the folder, the
    // second connection opens a file the store has already opened, and both connections close
    // before the folder goes.
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    LibraryStore store{path, std::nullopt};
    SQLiteDatabase db{path, std::nullopt};

    // Takes what follows FROM, so a condition can come along, as in "books WHERE id = 1".
    int64_t count(const std::string& sql) { return db.query("SELECT COUNT(*) AS n FROM " + sql)[0].int_("n"); }
    int64_t addBook(const std::string& title, const std::string& barcode) {
        // Inserts past the store, so the fixture itself makes no undo entry and the first edit of
        // a test gets id 1. The title key is spelled out because the store isn't there to work it
        // out: Owl Hill gives "title:Owl Hill|".
        db.query("INSERT INTO books(barcode, title, added_at, title_key) VALUES(?,?,0,?)",
                 {barcode, title, "title:" + title + "|"});
        return db.lastInsertRowID();
    }
    std::string title(int64_t bookID) {
        return db.query("SELECT title FROM books WHERE id = ?", {bookID})[0].string("title");
    }
    // An edit through the journal, as the saving operations make it.
    void edit(int64_t bookID, const std::string& newTitle, Date at) {
        // The order matters. The snapshot has to be read before the update, as it is what undo
        // restores, and the fingerprint after it, as it stands for the state undo expects to find.
        // Swapped, an undo would restore the new title or refuse at once.
        auto scopes = UndoScope::forBook(bookID);
        auto before = LibraryStore::Internals(store).undoSnapshots(scopes);
        db.query("UPDATE books SET title = ? WHERE id = ?", {newTitle, bookID});
        LibraryStore::Internals(store).recordUndo("Edit " + newTitle, scopes, before,
                                                  LibraryStore::Internals(store).undoFingerprint(scopes), at);
    }
    // Gives the ids in the order the store offers them, newest first. Listing isn't a pure read:
    // it also drops entries that are past their time at the given moment.
    std::vector<int64_t> listed(Date at) {
        std::vector<int64_t> ids;
        for (const auto& item : store.undoList(at)) ids.push_back(item.id);
        return ids;
    }
};

// True just for this one kind of library error. No error at all and other library errors give
// false, while exceptions of other types, such as SQLiteError, pass through and fail the test.
bool isUndoUnavailable(const std::function<void()>& f) {
    try {
        f();
    } catch (const LibraryError& e) {
        return e.kind() == LibraryError::Case::undoUnavailable;
    }
    return false;
}

}  // namespace

// Pins exact numbers for no scope, a scope over an empty table and the same scope with one row. A
// change to the hashing fails here even if it still tells different states apart.
TEST(UndoFingerprint, WorkedExamples) {
    Library lib;
    lib.db.execute("CREATE TABLE t(a)");
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoFingerprint({}), 0xcbf29ce484222325ull);
    // A scope is a table, a condition and the condition's arguments. The condition 1 = 1 takes in
    // the whole table.
    std::vector<UndoScope> scopes{{"t", "1 = 1", {}}};
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoFingerprint(scopes), 0xaf63e94c860202a3ull);
    lib.db.execute("INSERT INTO t(a) VALUES(1)");
    EXPECT_EQ(UndoJournal::Fingerprint::rowHash({{"a", 1}}), 0xda41958d9156c256ull);
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoFingerprint(scopes), 0x524ad4faf1f88cb7ull);
}

TEST(UndoFingerprint, ValuesCountButRowOrderAndRowidsDoNot) {
    Library lib;
    // The columns have no declared type, so SQLite stores values as they are written. An INTEGER
    // column would turn '1' and 1.0 into the integer 1, and the comparisons below would test
    // nothing.
    lib.db.execute("CREATE TABLE t(a, b); INSERT INTO t VALUES(1, 'x'); INSERT INTO t VALUES(2.5, x'00ff')");
    std::vector<UndoScope> scopes{{"t", "1 = 1", {}}};
    uint64_t original = LibraryStore::Internals(lib.store).undoFingerprint(scopes);
    // The same rows again, in the other order and under new rowids.
    lib.db.execute("DELETE FROM t; INSERT INTO t VALUES(2.5, x'00ff'); INSERT INTO t VALUES(1, 'x')");
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoFingerprint(scopes), original);
    // Each kind hashes apart: 1 as text, as real, and NULL all differ from the integer.
    for (const char* other : {"'1'", "1.0", "NULL"}) {
        lib.db.execute(std::string("UPDATE t SET a = ") + other + " WHERE b = 'x'");
        EXPECT_NE(LibraryStore::Internals(lib.store).undoFingerprint(scopes), original) << other;
    }
    // Puts the integer back first, so that the difference found next can come from the added row
    // alone. That row is all NULL, and it still has to count.
    lib.db.execute("UPDATE t SET a = 1 WHERE b = 'x'");
    lib.db.execute("INSERT INTO t VALUES(NULL, NULL)");
    EXPECT_NE(LibraryStore::Internals(lib.store).undoFingerprint(scopes), original);
}

TEST(UndoScope, IdLists) {
    // The list goes between the brackets of an IN condition. For no ids it is -1, which matches
    // none of the ids SQLite hands out by itself, as these start at 1.
    EXPECT_EQ(UndoScope::idList({}), "-1");
    EXPECT_EQ(UndoScope::idList({3, 7, 12}), "3,7,12");
}

TEST(UndoJournal, KeepsTheNewest25AndRecordsNothingForAnUnchangedSave) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    auto scopes = UndoScope::forBook(book);
    // Nothing changes between this snapshot and the fingerprint, so recordUndo has no difference
    // to keep. It uses up no id either: the first real edit below gets 1.
    auto before = LibraryStore::Internals(lib.store).undoSnapshots(scopes);
    LibraryStore::Internals(lib.store).recordUndo("Edit", scopes, before,
                                                  LibraryStore::Internals(lib.store).undoFingerprint(scopes), t0);
    EXPECT_TRUE(LibraryStore::Internals(lib.store).undoJournal.entries.empty());

    // Edits 1 to 26 get the ids 1 to 26. The 26th pushes out the oldest, which leaves 2 to 26 with
    // 2 at the front, and the next id is 27. The list for users runs the other way, with 26 first.
    for (int i = 1; i <= 26; ++i) lib.edit(book, "Owl Hill " + std::to_string(i), t0);
    ASSERT_EQ(LibraryStore::Internals(lib.store).undoJournal.entries.size(), 25u);
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoJournal.entries.front().id, 2);
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoJournal.nextID, 27);
    auto items = lib.store.undoList(t0);
    ASSERT_EQ(items.size(), 25u);
    EXPECT_EQ(items.front(), (UndoItem{26, "Edit Owl Hill 26", t0}));
}

TEST(UndoJournal, SixHundredSecondsThenGone) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    lib.edit(book, "First", t0);
    lib.edit(book, "Second", t0.adding(1));
    // At 600 s the first entry is exactly 600 s old and the second 599 s, so both are still
    // offered.
    EXPECT_EQ(lib.listed(t0.adding(600)), (std::vector<int64_t>{2, 1}));
    // Listing 600.5 s after the first drops it, for every actor.
    EXPECT_EQ(lib.listed(t0.adding(600.5)), (std::vector<int64_t>{2}));
    // Looks into the journal itself, which shows that the old entry was removed and not just left
    // out of the list.
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoJournal.entries.size(), 1u);

    // Undo refuses an entry past its time and removes it.
    EXPECT_TRUE(isUndoUnavailable([&] { lib.store.undo(2, t0.adding(601.5)); }));
    // The second entry was made 1 s after t0, so at 601.5 s it is 600.5 s old.
    EXPECT_TRUE(LibraryStore::Internals(lib.store).undoJournal.entries.empty());
    EXPECT_EQ(lib.title(book), "Second");
}

TEST(UndoJournal, AtExactly600SecondsStillUndoes) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    lib.edit(book, "Edited", t0);
    // The limit is inclusive. The returned item carries the time of the change, t0, not the time
    // of the undo.
    EXPECT_EQ(lib.store.undo(1, t0.adding(600)), (UndoItem{1, "Edit Edited", t0}));
    EXPECT_EQ(lib.title(book), "Owl Hill");
    EXPECT_TRUE(LibraryStore::Internals(lib.store).undoJournal.entries.empty());
}

TEST(UndoJournal, EachStaffMemberSeesOnlyTheirOwn) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    int64_t other = lib.addBook("Fox Wood", "B2");
    // Held in an optional so that the actor can be changed midway: emplace destroys the former
    // ActingAs before it builds the new one, and reset ends acting altogether.
    std::optional<LibraryStore::ActingAs> acting;
    acting.emplace(lib.store, 7);
    lib.edit(book, "By seven", t0);
    acting.emplace(lib.store, 9);
    lib.edit(other, "By nine", t0);
    // Ids are numbered across all actors, so the first entry of actor 9 is 2. Knowing the id 1
    // doesn't help actor 9 either, as the refusal below shows.
    EXPECT_EQ(lib.listed(t0), (std::vector<int64_t>{2}));
    EXPECT_TRUE(isUndoUnavailable([&] { lib.store.undo(1, t0); }));
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoJournal.entries.size(), 2u);  // seven's entry stays
    acting.emplace(lib.store, 7);
    EXPECT_EQ(lib.listed(t0), (std::vector<int64_t>{1}));
    lib.store.undo(1, t0);
    EXPECT_EQ(lib.title(book), "Owl Hill");

    // Nobody signed in: actor 0, shared by every user of the store.
    acting.reset();
    lib.edit(book, "By nobody", t0);
    // The new entry is 3, since undoing doesn't free an id. Entry 2 of actor 9 is still in the
    // journal but isn't listed for actor 0.
    EXPECT_EQ(lib.listed(t0), (std::vector<int64_t>{3}));
}

TEST(UndoJournal, RowsChangedSinceAreNeverOverwritten) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    int64_t other = lib.addBook("Fox Wood", "B2");
    lib.edit(book, "Edited", t0);
    lib.edit(other, "Other edited", t0);
    // A change outside entry 1's scopes leaves it undoable; a change inside refuses it and removes it.
    lib.db.query("UPDATE books SET notes = 'shelf 3' WHERE id = ?", {other});
    lib.db.query("UPDATE books SET notes = 'shelf 2' WHERE id = ?", {book});
    // The edit changed the title and the later update the notes, yet undo refuses: the fingerprint
    // covers the whole row, and restoring the old row would lose the note.
    EXPECT_TRUE(isUndoUnavailable([&] { lib.store.undo(1, t0); }));
    EXPECT_EQ(lib.title(book), "Edited");
    // The notes of the other book lie within the scopes of entry 2, so this one is refused too,
    // and both entries are now used up.
    EXPECT_TRUE(isUndoUnavailable([&] { lib.store.undo(2, t0); }));
    EXPECT_TRUE(LibraryStore::Internals(lib.store).undoJournal.entries.empty());
}

TEST(UndoJournal, SuccessiveEditsUndoNewestFirst) {
    {
        Library lib;
        int64_t book = lib.addBook("A", "B1");
        lib.edit(book, "B", t0);
        lib.edit(book, "C", t0);
        // Undoing entry 2 brings the title back to B, which is the state entry 1 was fingerprinted
        // in. That is why entry 1 can be undone next and gives A.
        lib.store.undo(2, t0);
        EXPECT_EQ(lib.title(book), "B");
        lib.store.undo(1, t0);
        EXPECT_EQ(lib.title(book), "A");
    }
    {
        Library lib;
        int64_t book = lib.addBook("A", "B1");
        lib.edit(book, "B", t0);
        lib.edit(book, "C", t0);
        // Out of order, entry 1 expects B but finds C, so it is refused and dropped. Entry 2 still
        // matches and stays on offer.
        EXPECT_TRUE(isUndoUnavailable([&] { lib.store.undo(1, t0); }));
        EXPECT_EQ(lib.listed(t0), (std::vector<int64_t>{2}));
        EXPECT_EQ(lib.title(book), "C");
    }
}

TEST(UndoJournal, RowsWithoutAnIdComeBackUnderTheirRowids) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    lib.db.execute("INSERT INTO custom_fields(entity, name, kind) VALUES('book', 'Shelf', 'text')");
    // A rowid chosen by hand, so that the check at the end can tell the old row, 40, from its
    // replacement, 41.
    lib.db.query("INSERT INTO custom_values(rowid, field_id, record_id, value) VALUES(40, 1, ?, 'Red')", {book});
    auto scopes = UndoScope::forBook(book);
    auto before = LibraryStore::Internals(lib.store).undoSnapshots(scopes);
    // Replaces the value by deleting and inserting, not by an update, so undo has to remove row 41
    // as well as bring back row 40.
    lib.db.query("DELETE FROM custom_values WHERE record_id = ?", {book});
    lib.db.query("INSERT INTO custom_values(rowid, field_id, record_id, value) VALUES(41, 1, ?, 'Blue')", {book});
    LibraryStore::Internals(lib.store).recordUndo("Edit", scopes, before,
                                                  LibraryStore::Internals(lib.store).undoFingerprint(scopes), t0);
    lib.store.undo(1, t0);
    auto rows = lib.db.query("SELECT rowid AS r, value FROM custom_values");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].int_("r"), 40);
    EXPECT_EQ(rows[0].string("value"), "Red");
}

TEST(UndoJournal, AFailedRestoreLeavesNothingAndKeepsTheEntry) {
    Library lib;
    lib.db.execute(
        "CREATE TABLE parent(id INTEGER PRIMARY KEY); CREATE TABLE note(id INTEGER PRIMARY KEY, text TEXT);"
        "CREATE TABLE child(id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));"
        "INSERT INTO parent VALUES(1); INSERT INTO note VALUES(1, 'kept'); INSERT INTO child VALUES(1, 1)");
    // Both tables belong to one entry. If the restore weren't a single transaction, a note could
    // come back although its child was rejected.
    std::vector<UndoScope> scopes{{"note", "1 = 1", {}}, {"child", "1 = 1", {}}};
    auto before = LibraryStore::Internals(lib.store).undoSnapshots(scopes);
    lib.db.execute("DELETE FROM note; DELETE FROM child");
    LibraryStore::Internals(lib.store).recordUndo("Clear", scopes, before,
                                                  LibraryStore::Internals(lib.store).undoFingerprint(scopes), t0);
    // The parent goes outside the scopes, so the child can no longer come back.
    lib.db.execute("DELETE FROM parent");
    // The rows in the scopes still match the fingerprint, so undo tries the restore, and the
    // missing parent makes the database reject it.
    EXPECT_THROW(lib.store.undo(1, t0), SQLiteError);
    EXPECT_EQ(lib.count("note"), 0);
    // Unlike a refusal because of changed rows, a failed restore keeps its entry, since the cause
    // may go away.
    EXPECT_EQ(lib.listed(t0), (std::vector<int64_t>{1}));
    // The parent table is outside the scopes, so putting its row back doesn't disturb the
    // fingerprint, and the same entry now works.
    lib.db.execute("INSERT INTO parent VALUES(1)");
    lib.store.undo(1, t0);
    EXPECT_EQ(lib.count("note"), 1);
    EXPECT_EQ(lib.count("child"), 1);
}

TEST(UndoJournal, JournaledSavesOfAnEditAndAnAddition) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    // Through the store's own writer: a journaled change holds the write lock from its snapshot on.
    auto write = [&](const Book& b) {
        // Stands in for a save: a book with an id gets a new title, one without is written as it
        // came. The title arrives empty on the edit, so the entry's name can't be taken from it.
        Book written = b;
        if (b.id != 0) written.title = "Owl Hill, revised";
        return LibraryStore::Internals(lib.store).writeBook(written);
    };
    // An edit without a title is named by the stored one.
    LibraryStore::Internals(lib.store).journaledSave(Book{.id = book, .barcode = "B1", .title = ""}, write);
    Book added = LibraryStore::Internals(lib.store).journaledSave(Book{.barcode = "B2", .title = "Fox Wood"}, write);
    auto items = lib.store.undoList();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Add “Fox Wood”");
    EXPECT_EQ(items[1].title, "Edit “Owl Hill”");

    // Undoing an addition removes the row. The ids come from the list, which is newest first, so
    // this is the added book.
    lib.store.undo(items[0].id);
    EXPECT_EQ(lib.count("books WHERE id = " + std::to_string(added.id)), 0);
    lib.store.undo(items[1].id);
    EXPECT_EQ(lib.title(book), "Owl Hill");

    // Suspended: saved, not journaled; the counter unwinds on the way out of an error too.
    try {
        // Journaling is paused while this object lives. The throw below destroys it on the way
        // out, and the counter has to be back at 0 or later saves would go unjournaled.
        auto pause = LibraryStore::Internals(lib.store).suspendUndo();
        LibraryStore::Internals(lib.store).journaledSave(Book{.barcode = "B3", .title = "Quiet"}, write);
        throw std::runtime_error("bulk run failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoJournal.suspended, 0);
    // Empty because the two earlier entries were undone and the paused save made none. The two
    // books counted next are Owl Hill and Quiet.
    EXPECT_TRUE(lib.store.undoList().empty());
    EXPECT_EQ(lib.count("books"), 2);
}

TEST(UndoJournal, StudentScopesCoverTheirBooks) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    lib.db.execute("INSERT INTO students(admission_number, first_name, added_at) VALUES('S1', 'Ada', 0)");
    // A loan without a return date ties the book to the student, and that is how the book's id
    // gets into scopes asked for by student alone.
    lib.db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?, 1, 0, 0)", {book});
    auto scopes = LibraryStore::Internals(lib.store).undoScopes(std::vector<int64_t>{1});
    // The checks below pick scopes by position, so adding or reordering scopes means adapting
    // them.
    ASSERT_EQ(scopes.size(), 9u);
    EXPECT_EQ(scopes[3].condition, "student_id IN (1) OR book_id IN (" + std::to_string(book) + ")");
    // Takes the student's own loans, returned or not, but of the books' other loans just the open
    // ones. The one loan here meets both halves and is still read once.
    EXPECT_EQ(scopes[4].condition,
              "student_id IN (1) OR (returned_at IS NULL AND book_id IN (" + std::to_string(book) + "))");
    // Every scope reads.
    EXPECT_EQ(LibraryStore::Internals(lib.store).undoSnapshots(scopes)[4].rows.size(), 1u);
}

TEST(UndoJournal, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    EXPECT_TRUE(store.undoList().empty());  // no reply: an empty list
    // With a backend the store keeps no journal of its own: the list and the undo come from
    // replies, and their JSON has to read back into equal items.
    backend->reply("undoList", Json::array({UndoItem{4, "Return “Owl Hill”", t0}.toJson()}));
    EXPECT_EQ(store.undoList(), (std::vector<UndoItem>{{4, "Return “Owl Hill”", t0}}));
    backend->reply("undo", UndoItem{4, "Return “Owl Hill”", t0}.toJson());
    EXPECT_EQ(store.undo(4), (UndoItem{4, "Return “Owl Hill”", t0}));
    // The request carries the id and nothing else.
    EXPECT_EQ(backend->calls.back().body, (Json{{"id", 4}}));
    // An error reply with a library part has to surface as the same LibraryError a local store
    // throws, so callers can handle both alike.
    backend->replies["undo"] =
        Json{{"error", {{"message", "gone"}, {"library", LibraryError::undoUnavailable().toJson()}}}}.dump();
    EXPECT_TRUE(isUndoUnavailable([&] { store.undo(4); }));
    EXPECT_FALSE(LibraryStore::Internals(store).journaling());
}

TEST(UndoJournal, RestoringNeverDeletesAnotherRowThatTookAUniqueValue) {
    Library lib;
    int64_t book = lib.addBook("Owl Hill", "B1");
    auto scopes = UndoScope::forBook(book);
    auto before = LibraryStore::Internals(lib.store).undoSnapshots(scopes);
    // Frees the barcode B1 while the snapshot still holds it, which sets up the clash.
    lib.db.query("UPDATE books SET barcode = 'B9' WHERE id = ?", {book});
    LibraryStore::Internals(lib.store).recordUndo("Relabel", scopes, before,
                                                  LibraryStore::Internals(lib.store).undoFingerprint(scopes), t0);
    // Another copy is given the freed barcode outside the entry's scopes.
    int64_t other = lib.addBook("Fox Wood", "B1");
    // The other book is outside the scopes, so the fingerprint matches and the clash shows up in
    // the restore itself. It has to fail there: a restore that replaced conflicting rows would
    // delete Fox Wood without a word.
    EXPECT_THROW(lib.store.undo(1, t0), SQLiteError);
    EXPECT_EQ(lib.count("books WHERE id = " + std::to_string(other) + " AND barcode = 'B1'"), 1);
    EXPECT_EQ(lib.count("books WHERE id = " + std::to_string(book) + " AND barcode = 'B9'"), 1);
    // Once the clash is gone the same entry undoes, in place under the same id.
    lib.db.query("UPDATE books SET barcode = 'B2' WHERE id = ?", {other});
    lib.store.undo(1, t0);
    EXPECT_EQ(lib.count("books WHERE id = " + std::to_string(book) + " AND barcode = 'B1'"), 1);
    // Still two books, so the restore neither lost the other copy nor added a row.
    EXPECT_EQ(lib.count("books"), 2);
}

namespace {

// A COMMIT the file refuses, as one on a full disk is: the commit hook turns it into a rollback.
struct FailingCommits {
    // Takes the connection of the store itself, because SQLite keeps commit hooks per connection.
    // The pointer is borrowed, so the store has to outlive this object.
    explicit FailingCommits(LibraryStore& store) : db(LibraryStore::Internals(store).db_.handle()) {
        sqlite3_commit_hook(
            db, [](void*) { return 1; }, nullptr);
    }
    // Removes the hook, so that commits on this connection work again once the scope ends.
    ~FailingCommits() { sqlite3_commit_hook(db, nullptr, nullptr); }
    sqlite3* db;
};

}  // namespace

// However journaled work is nested (one change of many records, a batch, many books at once, a
// savepoint taken back), an entry is offered only for what the file holds.
TEST(UndoJournal, AnEntryStandsOnlyForAChangeTheFileCommitted) {
    // One way to nest journaled work, run twice per library: first with a commit that fails, then
    // with one that succeeds.
    struct Case {
        const char* road;
        std::function<void(LibraryStore&, int64_t book, int64_t pupil)> run;
    };
    // The real time, because undoList() is called below without one; entries dated at a fixed
    // moment could count as expired.
    const Date at = Date::now();
    const std::vector<Case> cases = {
        {"a lend inside changeAsOne",
         [&](LibraryStore& s, int64_t, int64_t pupil) {
             s.changeAsOne([&] { s.checkOut(s.bookByBarcode("B2")->id, pupil, {}, at); });
         }},
        {"a return inside changeAsOne",
         [&](LibraryStore& s, int64_t book, int64_t) { s.changeAsOne([&] { s.checkIn(book, true, at); }); }},
        {"a reservation and an edit inside changeAsOne",
         [&](LibraryStore& s, int64_t book, int64_t pupil) {
             s.changeAsOne([&] {
                 // Two journaled changes in one transaction, so the failed commit has to take back
                 // the entries of both.
                 Book edited = *s.book(book);
                 edited.title = "Owl Hill, revised";
                 s.saveBook(edited);
                 s.reserve(book, pupil, at);
             });
         }},
        {"a batch of offline actions",
         [&](LibraryStore& s, int64_t, int64_t) {
             s.replayOffline({{.kind = OfflineAction::Kind::lend, .student = "S1", .book = "B2", .at = at}},
                             std::nullopt, at);
         }},
        {"many books inside changeAsOne",
         [&](LibraryStore& s, int64_t, int64_t pupil) {
             s.changeAsOne([&] { s.checkOutMany({"B2"}, pupil, false, at); });
         }},
    };
    for (const Case& c : cases) {
        QueryLibrary lib;
        int64_t owl = lib.addBook("B1", "Owl Hill");
        lib.addBook("B2", "Fox Wood");
        int64_t pupil = lib.addStudent("S1", "Ada", "Lovelace");
        int64_t reader = lib.addStudent("S2", "Alan", "Turing");
        // Puts Owl Hill on loan, so that the return has something to end and the reservation a
        // book that is out.
        lib.store->checkOut(owl, reader, {}, at.adding(-60));
        // Drops the entry of that preparing loan, or the list could never be empty after the
        // failed commit.
        LibraryStore::Internals(*lib.store).undoJournal.entries.clear();
        const int64_t loans = lib.count("loans"), open = lib.count("loans WHERE returned_at IS NULL");
        {
            FailingCommits failing(*lib.store);
            // The work itself succeeds and fails at its commit, after entries could already have
            // been recorded. They must not outlive the rollback.
            EXPECT_THROW(c.run(*lib.store, owl, pupil), SQLiteError) << c.road;
        }
        EXPECT_EQ(lib.count("loans"), loans) << c.road;
        EXPECT_EQ(lib.count("loans WHERE returned_at IS NULL"), open) << c.road;
        EXPECT_EQ(lib.count("reservations"), 0) << c.road;
        EXPECT_EQ(lib.store->undoList(), std::vector<UndoItem>{}) << c.road;
        // The same work committed is offered.
        c.run(*lib.store, owl, pupil);
        // The hook is gone with its block and the rollback left the data as it was, so the same
        // work can run again. This also shows that the empty list above wasn't due to work that is
        // never journaled.
        EXPECT_FALSE(lib.store->undoList().empty()) << c.road;
    }
}

// An action of a batch taken back alone takes its entry with it; the rest of the batch keeps theirs.
TEST(UndoJournal, ASavepointTakenBackTakesItsEntryBack) {
    QueryLibrary lib;
    int64_t owl = lib.addBook("B1", "Owl Hill");
    int64_t fox = lib.addBook("B2", "Fox Wood");
    int64_t pupil = lib.addStudent("S1", "Ada", "Lovelace");
    const Date at = Date::now();
    lib.store->changeAsOne([&] {
        lib.store->checkOut(owl, pupil, {}, at);
        // The inner error is caught inside the outer change, so the savepoint alone is rolled back
        // and the outer change still commits.
        try {
            lib.store->changeAsOne([&] {
                lib.store->checkOut(fox, pupil, {}, at);
                throw std::runtime_error("the note of it failed");
            });
        } catch (const std::runtime_error&) {
        }
    });
    auto items = lib.store->undoList();
    // The loan of Fox Wood and its entry go together; an entry left behind would offer to undo a
    // loan the file doesn't hold.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Lend “Owl Hill” to Ada Lovelace");
    EXPECT_EQ(lib.count("loans"), 1);
}
