// The year-end pages in Debian's Chromium, checked by axe-core: run by tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Serves two pupils whose names, year groups and forms hold markup, then has a Node script click
// through the year-end pages as an administrator. The markup is passed to the script too.
// Afterwards the store must show the year moved on, the loan untouched and an undo on offer.
TEST(BrowserYearEnd, TheWholeChainClickedThroughWithHostileNamesAsText) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    const std::string hostile = "<script>window.hit=1</script>\"><img src=x onerror=\"window.hit=2\">";
    auto& store = *library.store;
    // Backups go inside the library's own folder.
    store.updateSettings([&](LibrarySettings& s) { s.backupFolder = (library.folder.path / "backups").string(); });
    auto admin = addAdministrator(store);
    // The first pair fixes the element type for the list. The years begin with a space because
    // they are joined to the markup.
    for (const auto& [number, year] : {std::pair{"S1", " Year 7"}, {"S2", " Year 8"}}) {
        Student s;
        s.admissionNumber = number;
        s.firstName = hostile;
        s.lastName = number;
        s.yearGroup = hostile + year;
        s.form = hostile + " 7A";
        store.saveStudent(s);
    }
    int64_t copy = addBook(store, "B1", "Out Book");
    store.checkOut(copy, store.studentScanned("S1")->id, {}, Date::now());
    AppState app{library.store};
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);

    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/yearend.mjs", server.url(""), token, hostile});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // S1's book was lent before the run and must still be out after it.
    EXPECT_EQ(store.currentLoans().size(), 1u) << "the dismissed question sent nothing";
    // S1 started in Year 7, so the rollover has moved the number on and kept the markup before it
    // unchanged.
    EXPECT_EQ(store.studentScanned("S1")->yearGroup, hostile + " Year 8");
    EXPECT_TRUE(store.rolloverUndo());
}
