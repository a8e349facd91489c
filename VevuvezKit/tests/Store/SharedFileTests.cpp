#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

using namespace vevuvez;
using vevuvez::testing::StatementTrace;
using vevuvez::testing::TempFolder;

namespace {

const Date at = Date::fromDatabase(1'700'000'000);

// The desk's store and, on the same file, another connection writing as the web server's store
// would: once, at the moment the desk's store next starts a write transaction.
struct SharedFile {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    StatementTrace trace;
    LibraryStore desk{path, std::nullopt};
    SQLiteDatabase other{path, std::nullopt};
    int64_t copy = 0, pupil = 0, classmate = 0;

    SharedFile() {
        other.query("INSERT INTO books(barcode, title, added_at, title_key) VALUES('B1', 'Holes', 0, 'holes')");
        copy = other.lastInsertRowID();
        for (const char* admission : {"S1", "S2"}) {
            other.query("INSERT INTO students(admission_number, first_name, added_at) VALUES(?, 'Pupil', 0)",
                        {std::string(admission)});
            (pupil ? classmate : pupil) = other.lastInsertRowID();
        }
    }

    void atNextWriteTransaction(std::function<void()> write) {
        trace.onStatement = [this, write = std::move(write), done = false](const std::string& sql) mutable {
            if (done || sql != "BEGIN IMMEDIATE") return;
            done = true;
            write();
        };
    }
    int64_t count(const std::string& sql) { return other.query("SELECT COUNT(*) AS n FROM " + sql)[0].int_("n"); }
};

bool isUndoUnavailable(const std::function<void()>& f) {
    try {
        f();
    } catch (const LibraryError& e) {
        return e.kind() == LibraryError::Case::undoUnavailable;
    }
    return false;
}

}  // namespace

TEST(SharedFile, AWriteJustBeforeAJournaledChangeIsNeverTakenBack) {
    SharedFile lib;
    lib.desk.checkOut(lib.copy, lib.pupil, {}, at);
    // Another desk reserves the title as this one returns the copy.
    lib.atNextWriteTransaction([&] {
        lib.other.query("INSERT INTO reservations(book_id, student_id, reserved_at, state) VALUES(?, ?, ?, 'waiting')",
                        {lib.copy, lib.classmate, at.databaseValue()});
    });
    lib.desk.checkIn(lib.copy, false, at);
    EXPECT_EQ(lib.count("reservations WHERE state = 'ready'"), 1);

    lib.desk.undo(lib.desk.undoList(at).front().id, at);
    EXPECT_EQ(lib.count("loans WHERE returned_at IS NULL"), 1);
    // The other desk's reservation stays, back in the queue as it was made.
    EXPECT_EQ(lib.count("reservations WHERE student_id = " + std::to_string(lib.classmate) + " AND state = 'waiting'"),
              1);
}

TEST(SharedFile, AWriteJustBeforeAnUndoMakesItUnavailable) {
    SharedFile lib;
    lib.desk.checkOut(lib.copy, lib.pupil, {}, at);
    int64_t entry = lib.desk.undoList(at).front().id;
    // Another desk renews the loan as this one takes the lending back.
    lib.atNextWriteTransaction(
        [&] { lib.other.query("UPDATE loans SET due_at = 1 WHERE book_id = ? AND returned_at IS NULL", {lib.copy}); });
    EXPECT_TRUE(isUndoUnavailable([&] { lib.desk.undo(entry, at); }));
    EXPECT_EQ(lib.count("loans WHERE returned_at IS NULL AND due_at = 1"), 1);
    EXPECT_TRUE(lib.desk.undoList(at).empty());
}

TEST(SharedFile, TwoStoresOpeningANewLibraryAtOnceBothOpenIt) {
    TempFolder folder;
    const Bytes key(32, 0x42);
    for (int round = 0; round < 6; ++round) {
        std::string path = folder.file("Library-" + std::to_string(round) + ".sqlite");
        std::latch start(2);
        std::string failures[2];
        auto open = [&](int which) {
            start.arrive_and_wait();
            try {
                LibraryStore store(path, key);
                store.setSetting("opened" + std::to_string(which), "1");
            } catch (const std::exception& e) {
                failures[which] = e.what();
            }
        };
        std::thread first(open, 0), second(open, 1);
        first.join();
        second.join();
        EXPECT_EQ(failures[0], "") << "round " << round;
        EXPECT_EQ(failures[1], "") << "round " << round;
        SQLiteDatabase db(path, key);
        EXPECT_EQ(db.userVersion(), 18);
        EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM settings WHERE key LIKE 'opened%'")[0].int_("n"), 2);
    }
}

// A store closed inside its transaction (a program stopping mid-write, a reader mid-read) has it
// taken back as its connection closes, and the hooks that run then still find the store's
// workings; the file's other stores go on writing.
TEST(SharedFile, AStoreClosedInsideItsTransactionTakesItBack) {
    SharedFile lib;
    for (bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "a reader inside its read" : "a writer inside its write");
        {
            std::shared_ptr<LibraryStore> store =
                reader ? lib.desk.openReader() : std::make_shared<LibraryStore>(lib.path, std::nullopt);
            SQLiteDatabase& db = LibraryStore::Internals(*store).db_;
            db.execute(reader ? "BEGIN" : "BEGIN IMMEDIATE");
            db.query(reader ? "SELECT count(*) AS n FROM books" : "UPDATE books SET title = 'Taken back'");
        }
        EXPECT_EQ(lib.count("books WHERE title = 'Taken back'"), 0);
        lib.desk.setSetting("afterTheClose", reader ? "reader" : "writer");
        EXPECT_EQ(lib.count("settings WHERE key = 'afterTheClose'"), 1);
    }
}
