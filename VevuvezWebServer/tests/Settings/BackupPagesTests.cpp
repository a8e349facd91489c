/*
 * Exercises backups and the data-protection page inside the test process, where a test can hold
 * the store and call the housekeeping pass itself. One test serves an unencrypted library and
 * reads the page over a raw HTTP connection. The other pauses a backup at its checkpoint and has a
 * second thread ask the app for the store before the pass may go on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Program/ServerMain.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

TEST(BackupPages, AnUnencryptedLibrarySaysSoAndHasNoRecoveryKeyCard) {
    CurrentConfig config{WebConfig()};
    TempFolder folder;
    auto store = std::make_shared<LibraryStore>((folder.path / "Plain.sqlite").string(), std::nullopt);
    store->setOnboardingDone();
    AppState app{store};
    RunningServer server(app.makeRouter());
    RawClient c(server.port());
    c.send("GET /settings/dataprotection HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    auto res = c.receive();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("<p><strong>The library file isn&#39;t encrypted.</strong></p></div>"), std::string::npos);
    EXPECT_EQ(res->body.find("Recovery key"), std::string::npos);
    EXPECT_EQ(res->body.find("<details>"), std::string::npos);
}

TEST(BackupPages, TheHousekeepingBackupLeavesTheStoreFreeWhileItsCopyIsWritten) {
    CurrentConfig config{WebConfig()};
    TempFolder folder;
    auto store = std::make_shared<LibraryStore>((folder.path / "Library.sqlite").string(), LibraryKey::random().bytes);
    store->setOnboardingDone();
    int64_t ada = addStudent(*store, "S1", "Ada", "Lovelace");
    LibrarySettings settings = store->settings();
    settings.backupFolder = (folder.path / "Backups").string();
    store->saveSettings(settings);
    AppState app{store};

    // While the copy is written, another request reaches the store at once.
    std::optional<bool> storeWasFree;
    std::promise<bool> reached;
    std::thread other;
    LibraryStore::setBackupCheckpoint([&](LibraryStore::BackupStep step) {
        // The first copyWritten step starts the thread. It stays joinable until the join after the
        // pass, so a later step can't take the future a second time, which would throw.
        if (step != LibraryStore::BackupStep::copyWritten || other.joinable()) return;
        auto answer = reached.get_future();
        other = std::thread(
            [&] { reached.set_value(app.withStore([&](LibraryStore& s) { return s.student(ada).has_value(); })); });
        // The bounded wait turns a store still held by the pass into false after five seconds
        // instead of a hang.
        storeWasFree = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready && answer.get();
    });
    Date now = Date::now();
    housekeepingPass(app, now);
    // The checkpoint is static and its lambda refers to locals of this test, so it is cleared
    // before they go.
    LibraryStore::setBackupCheckpoint({});
    if (other.joinable()) other.join();

    // An optional never set fails here too, so the test can't pass without the checkpoint having
    // run.
    EXPECT_EQ(storeWasFree, true);
    auto made = store->backups();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(store->inspectBackup(made.front().url, store->libraryKey()).students, 1);
    ASSERT_TRUE(store->lastBackupAt());
    EXPECT_EQ(store->lastBackupAt()->databaseValue(), now.databaseValue());
    EXPECT_FALSE(store->isBackupDue(now));
}
