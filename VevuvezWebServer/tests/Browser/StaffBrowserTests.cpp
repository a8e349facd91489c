// The first-run welcome and the staff accounts page in Debian's Chromium, checked by axe-core: run
// by tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Lets a node script go through the first-run welcome and the staff page in Chromium, then reads
// the result from the store it shares with the server. The test adds no staff and changes no
// settings itself.
TEST(BrowserStaff, TheWelcomeSignsInAndHostileNamesShowAsTextOnTheStaffPage) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library(false);
    AppState app{library.store};
    RunningServer server(app.makeRouter());
    // Both kinds of markup in one string, for element text and for attributes; each sets its own
    // number on the window, which tells them apart.
    const std::string hostile = "<script>window.hit=1</script>\"><img src=x onerror=\"window.hit=2\">";

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/staff.mjs", server.url(""), hostile});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    auto staff = library.store->staffMembers();
    ASSERT_EQ(staff.size(), 2u);
    // The test never sets this name, so it must have been saved through the browser.
    EXPECT_EQ(library.store->settings().schoolName, "Hill School");
    EXPECT_TRUE(library.store->loginsEnabled());
}
