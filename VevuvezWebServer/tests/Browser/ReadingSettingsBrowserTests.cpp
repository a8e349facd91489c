// The staff's reading settings page in a real browser: run by tools/browser-tests.sh with
// VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Stores a custom board, a family address, a book of the week and a reading goal that all carry
// markup, then lets a node script work the reading settings page in Chromium. The script gets the
// same two strings as arguments, so it can look for them on the page. Afterwards the store, shared
// with the server, must hold the old board unchanged and a second one made in the browser.
TEST(BrowserReadingSettings, TheFormSavesANewBoardAndMarkupStaysText) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    const std::string script = "<script>window.hit=1</script>";
    const std::string breakout = "\"><img src=x onerror=\"window.hit=2\">";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    CustomLeaderboard board;
    board.name = script;
    board.subject = breakout;
    store.updateSettings([&](LibrarySettings& s) {
        s.familyLinks = true;
        // Written straight to the store with markup behind the host; after the browser run the
        // setting must be the bare address.
        s.familyBaseURL = "https://lib.example/" + script + breakout;
        setCustomLeaderboards(s, {board});
    });
    store.chooseBookOfTheWeek(addBook(store, "B1", script + " Owls"));
    store.saveReadingGoal({.name = breakout, .target = 10, .startsAt = Date::now(), .endsAt = Date::now()});

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto result = runProgram(
        {"node", std::string(VV_TEST_DATA_DIR) + "/Browser/reading-settings.mjs", server.url(""), script, breakout});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;

    auto boards = customLeaderboards(store.settings());
    ASSERT_EQ(boards.size(), 2u);
    // The first board must keep its id and its place, so saving the form may neither recreate it
    // nor put the new board ahead of it.
    EXPECT_EQ(boards[0].id, board.id);
    EXPECT_EQ(boards[0].name, script);
    EXPECT_EQ(boards[1].name, "Space fans");
    EXPECT_EQ(boards[1].measure, LeaderboardMeasure::pages);
    EXPECT_TRUE(boards[1].byClass);
    EXPECT_EQ(store.settings().familyBaseURL, "https://lib.example");
}
