// The backups, restore and data-protection pages in Debian's Chromium, checked by axe-core: run by
// tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Signs an administrator in to a server running inside the test, then lets a Node script work
// through the backup and restore pages with that session's token, the school name and the recovery
// key. Afterwards the store must hold two backups and the app a single session.
TEST(BrowserBackups, BackUpRestoreThroughTheConfirmationAndTheClosedRecoveryKey) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    // Either half would set window.hit if a page took the school name as markup: the script
    // element directly, the image once "> has closed an attribute.
    const std::string hostile = "<script>window.hit=1</script>\"><img src=x onerror=\"window.hit=2\">";
    library.store->updateSettings([&](LibrarySettings& s) {
        s.schoolName = hostile;
        s.backupFolder = (library.folder.path / "backups").string();
    });
    auto admin = addAdministrator(*library.store);
    AppState app{library.store};
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/backups.mjs", server.url(""), token,
                              hostile, library.store->recoveryKey().value()});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    EXPECT_EQ(library.store->backups().size(), 2u) << "the one made and the restore's safety backup";
    EXPECT_EQ(app.sessions.size(), 1u) << "only the session the sign-in page made after the restore";
}
