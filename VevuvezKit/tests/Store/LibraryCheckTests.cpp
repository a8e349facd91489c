// The check of a large library while it is in use, over a real library file: what it holds and
// what it lets through, with writes from connections of their own as another program's would be.

#include <gtest/gtest.h>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Database/SQLiteFailures.hpp"
#include "VevuvezKit/Store/LibraryCheck.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::TempFolder;

namespace {

// "written", "busy" or the failure's text: one write from a connection of its own that gives up
// on a held lock at once, so nothing here waits on the machine.
std::string writeBeside(const std::string& path, const Bytes& key) {
    SQLiteDatabase other(path, key);
    other.execute("PRAGMA busy_timeout = 0");
    try {
        other.query("INSERT INTO activity(at, who, action, detail) VALUES(0, 'other', 'written', '')");
        return "written";
    } catch (const SQLiteError& e) {
        return isBusy(e) ? "busy" : e.what();
    }
}

}  // namespace

TEST(LibraryCheck, HoldsWritesFromItsBeginningUntilItPassesWhileReadsGoOn) {
    TempFolder folder;
    const std::string path = (folder.path / "Library.sqlite").string();
    LibraryStore store(path, LibraryKey::random().bytes);
    const Bytes key = store.libraryKey().value();
    ASSERT_EQ(writeBeside(path, key), "written") << "nothing holds the file yet";

    auto check = LibraryCheck::begin(store);
    ASSERT_TRUE(check);
    EXPECT_EQ(writeBeside(path, key), "busy") << "held from the check's start, before it has read anything";
    SQLiteDatabase reader(path, key);
    EXPECT_EQ(reader.query("SELECT count(*) AS n FROM activity WHERE action = 'written'").front().int_("n"), 1);
    EXPECT_TRUE(check->passes());
    EXPECT_EQ(writeBeside(path, key), "written") << "let go once the file passed";

    // A check whose library is kept in memory holds nothing.
    LibraryStore memory(":memory:", std::nullopt);
    EXPECT_FALSE(LibraryCheck::begin(memory));
    EXPECT_FALSE(LibraryCheck::beside(memory));
}

// The server's check lets writes through while it reads, and reads the file as it was at its start.
TEST(LibraryCheck, BesideLetsWritesThroughWhileItReads) {
    TempFolder folder;
    const std::string path = (folder.path / "Library.sqlite").string();
    LibraryStore store(path, LibraryKey::random().bytes);
    const Bytes key = store.libraryKey().value();

    auto check = LibraryCheck::beside(store);
    ASSERT_TRUE(check);
    EXPECT_EQ(writeBeside(path, key), "written") << "a sign-in's or a lend's write waits for no check";
    EXPECT_EQ(writeBeside(path, key), "written");
    EXPECT_TRUE(check->passes());
    EXPECT_EQ(writeBeside(path, key), "written");
    SQLiteDatabase reader(path, key);
    EXPECT_EQ(reader.query("SELECT count(*) AS n FROM activity WHERE action = 'written'").front().int_("n"), 3);
}
