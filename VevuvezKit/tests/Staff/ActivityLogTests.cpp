/*
 * Checks the staff activity log in LibraryStore on both of its roads: written to a local database,
 * and sent to a backend. The tests write with logActivity and read back with recentActivity, each
 * on a store of its own. A failed write stays silent, while a failed read from the backend reaches
 * the caller.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "StaffFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

const StaffMember anna{.id = 1, .username = "anna", .displayName = "Anna Berg", .role = StaffRole::librarian};

}  // namespace

TEST(ActivityLog, EntriesAreWrittenOnlyForAStaffMemberAndReadLatestFirst) {
    Library lib;
    lib.store->logActivity("Lent a book", "Emma to Sam", std::nullopt, t0);
    EXPECT_TRUE(lib.store->recentActivity(50).empty());

    // The 0.9 is dropped when the entry is stored: it reads back at exactly t0.
    lib.store->logActivity("Lent a book", "Emma to Sam", anna, t0.adding(0.9));
    lib.store->logActivity("Returned a book", "", anna, t0);  // the same second, written later
    // Written last but dated a minute earlier, it still comes first below, so the order follows
    // the id and not the time.
    lib.store->logActivity("Signed in", "", StaffMember{.id = 2, .displayName = "Ben"}, t0.adding(-60));
    auto entries = lib.store->recentActivity(50);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (ActivityEntry{.id = 3, .at = t0.adding(-60), .who = "Ben", .action = "Signed in"}));
    EXPECT_EQ(entries[1], (ActivityEntry{.id = 2, .at = t0, .who = "Anna Berg", .action = "Returned a book"}));
    EXPECT_EQ(entries[2],
              (ActivityEntry{.id = 1, .at = t0, .who = "Anna Berg", .action = "Lent a book", .detail = "Emma to Sam"}));

    // A limit of 0 gives nothing and a negative one gives all entries.
    EXPECT_TRUE(lib.store->recentActivity(0).empty());
    EXPECT_EQ(lib.store->recentActivity(1).size(), 1u);
    EXPECT_EQ(lib.store->recentActivity(-1).size(), 3u);

    // The time goes out as seconds since the start of 2001: 1700000000 - 978307200 = 721692800.
    Json j = entries[2].toJson();
    EXPECT_EQ(
        j, Json::parse(R"({"id":1,"at":721692800,"who":"Anna Berg","action":"Lent a book","detail":"Emma to Sam"})"));
    EXPECT_EQ(ActivityEntry::fromJson(j), entries[2]);
    // A missing detail is an error and isn't read as an empty one.
    j.erase("detail");
    EXPECT_THROW(ActivityEntry::fromJson(j), DecodingError);
}

TEST(ActivityLog, KeepsTheLatest5000) {
    auto store = LibraryStore::inMemory();
    // One write over the limit pushes out id 1, so ids 5001 down to 2 remain.
    for (int i = 1; i <= 5001; ++i) store->logActivity("Lent a book", std::to_string(i), anna, t0);
    auto entries = store->recentActivity(-1);
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_EQ(entries.front().id, 5001);
    EXPECT_EQ(entries.back().id, 2);
    EXPECT_EQ(entries.back().detail, "2");
}

TEST(ActivityLog, AFailingWriteIsSwallowed) {
    Library lib;
    lib.peek.execute("CREATE TRIGGER no_log BEFORE INSERT ON activity BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_NO_THROW(lib.store->logActivity("Lent a book", "", anna, t0));
    EXPECT_TRUE(lib.store->recentActivity(10).empty());
}

TEST(ActivityLog, RemoteRoadSendsActionAndDetailOnly) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    ActivityEntry entry{.id = 9, .at = t0, .who = "Anna", .action = "Signed in"};
    backend->reply("logActivity", Json::object());
    backend->reply("recentActivity", Json::array({entry.toJson()}));
    // Forgets what the constructor asked for, so that calls[0] below is the first logActivity.
    backend->calls.clear();

    store.logActivity("Signed in", "", anna, t0);
    // Without a staff member the entry is still sent, unlike on a local store; the name and the
    // time aren't in the body.
    store.logActivity("Signed out", "bye", std::nullopt, t0);
    EXPECT_EQ(store.recentActivity(20), std::vector<ActivityEntry>{entry});
    ASSERT_EQ(backend->calls.size(), 3u);
    EXPECT_EQ(backend->calls[0].body, Json({{"action", "Signed in"}, {"detail", ""}}));
    EXPECT_EQ(backend->calls[1].body, Json({{"action", "Signed out"}, {"detail", "bye"}}));
    EXPECT_EQ(backend->calls[2].body, Json({{"limit", 20}}));

    backend->failures.emplace("logActivity", RemoteFailure(RemoteFailure::Kind::unreachable, "gone"));
    EXPECT_NO_THROW(store.logActivity("Signed in", "", anna, t0));
    backend->failures.emplace("recentActivity", RemoteFailure(RemoteFailure::Kind::unreachable, "gone"));
    EXPECT_THROW(store.recentActivity(20), RemoteFailure);
}
