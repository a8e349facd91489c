#include <gtest/gtest.h>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/Sessions.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

constexpr double hours12 = 12 * 3600;

StaffMember member(int64_t id) { return StaffMember{.id = id, .username = "s" + std::to_string(id)}; }

}  // namespace

TEST(SessionStore, VisitorsPastTheLimitGoLeastRecentlyUsedFirstButSignedInOnesStay) {
    SessionStore sessions(3);
    Date t(1'800'000'000);
    auto signedIn = sessions.lookup(std::nullopt, t, hours12).token;
    ASSERT_TRUE(sessions.setStaff(signedIn, member(7)));
    std::vector<std::string> visitors;
    for (int i = 1; i <= 3; ++i) visitors.push_back(sessions.lookup(std::nullopt, t.adding(i), hours12).token);
    EXPECT_EQ(sessions.anonymousCount(), 3u);
    // The first visitor comes back, so the second is now the one used longest ago.
    EXPECT_FALSE(sessions.lookup(visitors[0], t.adding(10), hours12).isNew);
    auto fourth = sessions.lookup(std::nullopt, t.adding(11), hours12).token;

    EXPECT_EQ(sessions.anonymousCount(), 3u);
    EXPECT_EQ(sessions.size(), 4u);
    EXPECT_TRUE(sessions.find(visitors[0]));
    EXPECT_FALSE(sessions.find(visitors[1]));
    EXPECT_TRUE(sessions.find(visitors[2]));
    EXPECT_TRUE(sessions.find(fourth));
    EXPECT_EQ(sessions.find(signedIn).value().staff, member(7));

    // Signing out makes a session a visitor's again, counted against the limit.
    sessions.setStaff(signedIn, std::nullopt);
    sessions.lookup(std::nullopt, t.adding(12), hours12);
    EXPECT_EQ(sessions.anonymousCount(), 3u);
    EXPECT_FALSE(sessions.find(signedIn));
}

TEST(SessionStore, EndedSessionsArePrunedWhateverTheirKindAndANewOneIsNeverTheOneEvicted) {
    SessionStore sessions(2);
    Date t(1'800'000'000);
    auto staff = sessions.lookup(std::nullopt, t, hours12).token;
    sessions.setStaff(staff, member(1));
    auto visitor = sessions.lookup(std::nullopt, t, hours12).token;
    // Twelve hours on both have ended; the next lookup clears them.
    auto later = sessions.lookup(std::nullopt, t.adding(hours12), hours12);
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions.find(staff));
    EXPECT_FALSE(sessions.find(visitor));

    // A fresh session is never the one evicted, even when an older visitor's ends later.
    SessionStore one(1);
    auto longLived = one.lookup(std::nullopt, t, 100 * hours12).token;
    auto fresh = one.lookup(std::nullopt, t.adding(1), hours12).token;
    EXPECT_TRUE(one.find(fresh));
    EXPECT_FALSE(one.find(longLived));
    EXPECT_TRUE(later.isNew);
}

// Cookieless requests through the real router: each makes a visitor's session.
TEST(SessionStore, TwoHundredThousandCookielessRequestsKeepVisitorsAtTheLimitAndStaffSignedIn) {
    CurrentConfig config{WebConfig()};
    auto store = memoryLibrary();
    StaffMember admin = addAdministrator(*store);
    AppState app{store};
    http::Router router = app.makeRouter();
    auto match = router.match("GET", "/appearance");
    ASSERT_TRUE(match);

    std::vector<std::string> staff;
    for (int i = 0; i < 20; ++i) {
        auto token = app.session(std::nullopt).token;
        app.sessions.setStaff(token, admin);
        staff.push_back(token);
    }
    http::Request request;
    request.method = "GET";
    request.setTarget("/appearance?set=dark");
    request.peerAddress = request.clientAddress = "203.0.113.9";
    for (int i = 0; i < 200'000; ++i) {
        auto answer = match->route->handler(request);
        ASSERT_EQ(answer.status, 303) << i;
    }
    EXPECT_EQ(app.sessions.anonymousCount(), SessionStore::defaultAnonymousLimit);
    EXPECT_EQ(app.sessions.size(), SessionStore::defaultAnonymousLimit + staff.size());
    for (const auto& token : staff) {
        auto session = app.sessions.find(token);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->staff, admin);
        // Still the browser's session: no new one is made for it.
        http::Request known = request;
        known.headers.add("Cookie", "lv_session=" + token);
        match->route->handler(known);
        EXPECT_EQ(app.sessions.size(), SessionStore::defaultAnonymousLimit + staff.size());
    }
}
