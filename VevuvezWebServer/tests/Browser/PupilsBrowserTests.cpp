// The pupils' pages in a real browser: run by tools/browser-tests.sh with VV_BROWSER_TESTS set.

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

namespace {

// Seeds a fresh library, serves it through the app's router on a loopback port and hands the URL
// to a node script that drives the pages. Each test keeps one order: settings and data go into the
// store, then the server starts, then the script runs, and its exit status is the main verdict.
// Test and server share one store, so what was done in the browser can be read back from it
// afterwards. Names and titles are filled with the two markup strings, which a page must show as
// plain text.
const char* const script = "<script>alert(1)</script>";
// The opening quote and bracket would end a double-quoted attribute and its tag, so this string
// tries places where a value stands in an attribute, while the script element tries ordinary text.
// The alert numbers differ, so a dialog tells which of the two ran.
const char* const breakout = "\"><img src=x onerror=alert(2)>";

}  // namespace

TEST(BrowserPupils, BorrowingAndTheShelvesInChromium) {
    // Without the variable the test counts as skipped, so an ordinary test run needs neither node
    // nor Chromium.
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    store.updateSettings([](LibrarySettings& s) {
        s.schoolName = std::string("Hill ") + script;
        s.studentsCanReturn = true;
    });
    addStudent(store, "AB12", "Ada", "Lovelace");
    addStudent(store, "X1", script, breakout);
    // Barcodes S0 to S23; with the owl and the hostile book below, this test adds 26 books.
    for (int i = 0; i < 24; ++i) addBook(store, "S" + std::to_string(i), "Shelf Book " + std::to_string(i));
    int64_t owl = addBook(store, "OWL", "Owl Hill");
    Book hostile;
    hostile.barcode = "H1";
    hostile.title = std::string(script) + " title";
    hostile.authors = breakout;
    hostile.synopsis = breakout;
    // This book is filled in by hand because its authors and synopsis must carry markup too, not
    // just its title.
    int64_t odd = store.saveBook(hostile).id;
    store.chooseBookOfTheWeek(odd);

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/pupils.mjs", server.url(""),
                              std::to_string(owl), std::to_string(odd)});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // The test itself never lends the owl, so a loan to Ada has to come from the browser run.
    EXPECT_EQ(store.activeLoan(owl).value().admissionNumber, "AB12");
}

TEST(BrowserPupils, TheFamilyPagesInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    store.updateSettings([](LibrarySettings& s) {
        s.schoolName = script;
        s.familyLinks = true;
        s.readingJourney = true;
        s.finesEnabled = true;
    });
    int64_t odd = addStudent(store, "X1", script, breakout);
    int64_t ada = addStudent(store, "A1", "Ada", "Lovelace");
    store.checkOut(addBook(store, "H1", std::string(script) + " title"), odd, {}, Date::now());
    // 40 * 86400 seconds is 40 days, so the pupil has one loan from today and one that is 40 days
    // old.
    store.checkOut(addBook(store, "H2", breakout), odd, {}, Date::now().adding(-40 * 86400.0));
    int64_t kept = addBook(store, "H3", std::string("Kept ") + script);
    store.checkOut(kept, ada, {}, Date::now());
    // Reserved while Ada still has the book and only then handed in, so the return meets a
    // reservation that is already waiting.
    store.reserve(kept, odd, Date::now());
    store.checkIn(kept, false, Date::now());
    int64_t read = addBook(store, "H4", "Read Book");
    // H1 and H2 are still out to this pupil, so this is a third loan at once; the override keeps a
    // loan limit from upsetting the setup.
    store.checkOut(read, odd, {.overrideLimit = true}, Date::now().adding(-3 * 86400.0));
    store.checkIn(read, false, Date::now());
    std::string token = store.familyToken(odd, 365);

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto result = runProgram(
        {"node", std::string(VV_TEST_DATA_DIR) + "/Browser/family.mjs", server.url(""), token, std::to_string(odd)});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
}

TEST(BrowserPupils, TheReadingPagesInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    store.updateSettings([](LibrarySettings& s) {
        s.readingJourney = true;
        s.studentRequests = true;
        s.bookRatings = true;
        s.leaderboard = LeaderboardMode::school;
        // All time, here and on the custom board, keeps the loans of two days ago in the count
        // whichever day the test runs.
        s.leaderboardPeriod = LeaderboardPeriod::allTime;
        CustomLeaderboard board;
        board.name = script;
        board.period = LeaderboardPeriod::allTime;
        setCustomLeaderboards(s, {board});
    });
    int64_t odd = addStudent(store, "X1", script, breakout);
    int64_t rated = addBook(store, "RATE", "Rated Book");
    // Four finished loans, each lent two days ago and returned one day ago, well inside the goal
    // below, which runs from 30 days back to 10 days ahead.
    for (int i = 0; i < 4; ++i) {
        int64_t book = addBook(store, "R" + std::to_string(i), std::string(script) + " " + std::to_string(i));
        store.checkOut(book, odd, {}, Date::now().adding(-2 * 86400.0));
        store.checkIn(book, false, Date::now().adding(-86400.0));
    }
    ReadingGoal goal;
    goal.name = breakout;
    goal.target = 8;
    goal.startsAt = Date::now().adding(-30 * 86400.0);
    goal.endsAt = Date::now().adding(10 * 86400.0);
    store.saveReadingGoal(goal);
    auto asked = store.requestBook(odd, std::string("Wanted ") + script, breakout, "", breakout);
    (void)asked;

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto result = runProgram(
        {"node", std::string(VV_TEST_DATA_DIR) + "/Browser/reading.mjs", server.url(""), std::to_string(rated)});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // No rating is saved by the test, so the single one must have been given in the browser.
    EXPECT_EQ(store.studentRatings(odd).size(), 1u);
}
