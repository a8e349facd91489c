// The school-system page with a plan waiting, in Chromium, the school system played by the
// loopback HTTPS roster peer: run by tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "VevuvezWebServer/tests/Settings/SchoolSite.hpp"

using namespace vvtest;

TEST(BrowserSchoolSystem, RosterNamesShowAsTextInThePreviewAndTheStatusLine) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    const std::string name = "<script>window.hit=1</script>";
    const std::string other = "\"><img src=x onerror=\"window.hit=2\">";
    SchoolSite site(
        std::vector<Json>{tokenRoute(), RosterPeer::route("GET", usersPage,
                                                          {RosterPeer::reply(200, users(0, 3, {name, other, "Cal"})),
                                                           RosterPeer::reply(200, users(2, 1))})});
    site.oneRoster();
    site.sync();
    site.post("/settings/schoolsystem/apply", "");
    // The two named pupils have left the school's list.
    site.sync("preview");
    {
        std::lock_guard guard(site.app.lock);
        ASSERT_TRUE(site.app.syncPlan);
        ASSERT_EQ(site.app.syncPlan->leaves.size(), 2u);
        site.app.syncStatus = "Could not change " + name + " Roster and " + other;
        site.app.syncStatusIsError = true;
    }
    site.app.sessions.setStaff(site.token, addAdministrator(site.store()));

    auto result = runProgram(
        {"node", std::string(VV_TEST_DATA_DIR) + "/Browser/schoolsystem.mjs", site.server->url(""), site.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    std::lock_guard guard(site.app.lock);
    EXPECT_FALSE(site.app.syncPlan);
}
