// How the everyday staff and pupil pages sit in Debian's Chromium at 1280 px: run by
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

// Forty books fill the library so that the pages have long lists to lay out, and the browser
// script gets the server's address, a staff token and the id of one book. The measuring is left to
// the script, and the test passes or fails on its exit status.
TEST(BrowserLook, BoxesLinesHeadingsAndTheIconAt1280Pixels) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    // Look Up is shown; nothing is asked of a catalogue.
    store.updateSettings([](LibrarySettings& s) { s.onlineBookLookup = true; });
    int64_t book = 0;
    // The variable is overwritten each time round, so the script is given the id of the last book,
    // B39 or "Shelf Book 39".
    for (int i = 0; i < 40; ++i) {
        Book b;
        b.barcode = "B" + std::to_string(i);
        b.title = "Shelf Book " + std::to_string(i);
        book = store.saveBook(b).id;
    }

    AppState app{library.store};
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);
    auto run = runProgram(
        {"node", std::string(VV_TEST_DATA_DIR) + "/Browser/look.mjs", server.url(""), token, std::to_string(book)});
    EXPECT_EQ(run.status, 0) << run.output;
    std::cout << run.output;
}
