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

// A store let go inside its transaction (a reader's snapshot cut off by the program's end, a write
// never committed) takes it back while what its hooks count with is still there: under the
// sanitizers a close that ran them later reads freed memory.
TEST(SharedFile, AStoreLetGoInsideItsTransactionTakesItBack) {
    SharedFile lib;
    {
        std::shared_ptr<LibraryStore> reader = lib.desk.openReader();
        std::shared_ptr<LibraryStore> writer = lib.desk.openWriter();
        SQLiteDatabase& reading = LibraryStore::Internals(*reader).db_;
        reading.execute("BEGIN");
        EXPECT_EQ(reading.query("SELECT COUNT(*) AS n FROM books")[0].int_("n"), 1);
        SQLiteDatabase& writing = LibraryStore::Internals(*writer).db_;
        writing.execute("BEGIN IMMEDIATE");
        writing.query("INSERT INTO books(barcode, title, added_at, title_key) VALUES('B2', 'Owl Hill', 0, 'owl hill')");
    }
    EXPECT_EQ(lib.count("books WHERE barcode = 'B2'"), 0);
    lib.desk.checkOut(lib.copy, lib.pupil, {}, at);
    EXPECT_EQ(lib.count("loans WHERE returned_at IS NULL"), 1);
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
