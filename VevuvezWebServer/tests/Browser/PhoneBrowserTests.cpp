// The pages a phone and a screen reader meet, in Debian's Chromium at 390 and 1280 px: run by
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

// A pupil and three books are seeded, one of them on loan, and the script opens the pages at both
// widths with a staff token. Its exit status decides the test, and nothing is read back from the
// store.
TEST(BrowserPhone, TheDeskListsPrintPagesAndPupilPagesAtPhoneAndDesktopWidths) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    store.updateSettings([](LibrarySettings& s) {
        s.schoolName = "Owl Hill";
        s.familyLinks = true;
    });
    int64_t pupil = addStudent(store, "S1", "Pia", "Reader", "5B");
    for (int i = 0; i < 3; ++i) {
        int64_t book = addBook(store, "B" + std::to_string(i), "Shelf Book " + std::to_string(i));
        // Only B0 is lent, so the pages have one book on loan to Pia and two on the shelf.
        if (i == 0) store.checkOut(book, pupil, {}, Date::now());
    }

    AppState app{library.store};
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);
    // The pupil is passed twice, by admission number S1 and by the store's own id, because the two
    // are different values for the same person.
    auto run = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/phone.mjs", server.url(""), token, "S1",
                           std::to_string(pupil)});
    EXPECT_EQ(run.status, 0) << run.output;
    std::cout << run.output;
}
