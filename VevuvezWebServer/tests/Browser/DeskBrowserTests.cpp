// The web desk in a real browser: run by tools/browser-tests.sh with VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Each test seeds a temporary library through the store, serves it with AppState and
// RunningServer, and runs a Node script with the server's address and a session token already tied
// to an administrator. The script's exit status is the verdict, and its output serves both as the
// failure message and as the printed record. The store stays open in this process beside the
// server, which lets the second test ask it afterwards what the pages changed.
TEST(BrowserDesk, LendReserveAndReturnInChromium) {
    // Only the variable's presence counts, so an empty value also runs the test. The skip returns
    // at once, before any library or server is made, and an ordinary test run needs neither Node
    // nor a browser.
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    store.updateSettings([](LibrarySettings& s) {
        // With a limit of one, Ada is full once FIRST is lent to her below and Ben once OUT is
        // lent to him, so a further lend to either goes over the limit.
        s.maxLoansPerStudent = 1;
        s.askToAddMissingBooks = true;
    });
    auto admin = addAdministrator(store);
    auto student = [&](const std::string& number, const std::string& first, const std::string& last) {
        return addStudent(store, number, first, last);
    };
    auto book = [&](const std::string& barcode, const std::string& title) { return addBook(store, barcode, title); };
    int64_t ada = student("A1", "Ada", "Lovelace");
    int64_t ben = student("B2", "Ben", "Bennet");
    store.checkOut(book("FIRST", "First Loan"), ada, {}, Date::now());
    store.checkOut(book("OUT", "Out Book"), ben, {}, Date::now());
    // The id is dropped because nothing is lent here: this is the one book the script finds free.
    book("FREE", "Spare Book");

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    // No token is passed in, so the one that comes back belongs to a new session. Tying it to the
    // administrator on the next line spares the script from signing in.
    auto lookup = app.session(std::nullopt);
    app.sessions.setStaff(lookup.token, admin);
    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/desk.mjs", server.url(""), lookup.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
}

TEST(BrowserDesk, KeepsItsPupilAndModeAfterARefusal) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    store.updateSettings([](LibrarySettings& s) {
        s.askToAddMissingBooks = false;
        s.bookRatings = false;
    });
    auto admin = addAdministrator(store);
    int64_t ada = addStudent(store, "A1", "Ada", "Lovelace");
    int64_t ben = addStudent(store, "B2", "Ben", "Bennet");
    int64_t shelf = addBook(store, "SHELF", "Shelf Book");
    // Each entry is barcode, bar and title. The split counts on barcodes of five characters:
    // "BACK1|Back One" gives "BACK1" from substr(0, 5) and "Back One" from substr(6), which steps
    // over the bar.
    for (const char* pair : {"BACK1|Back One", "BACK2|Back Two"}) {
        std::string entry(pair);
        store.checkOut(addBook(store, entry.substr(0, 5), entry.substr(6)), ben, {}, Date::now());
    }

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto lookup = app.session(std::nullopt);
    app.sessions.setStaff(lookup.token, admin);
    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/deskplace.mjs", server.url(""), lookup.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // The setup lends SHELF to nobody, so a loan to Ada can only come from the browser.
    EXPECT_EQ(store.activeLoan(shelf)->loan.studentID, ada);
    // Ben starts with BACK1 and BACK2, so an empty list means that both returns reached the
    // library.
    EXPECT_TRUE(store.currentLoans(ben).empty());
}

TEST(BrowserDesk, FastDeskByKeyboardInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    addStudent(store, "P1", "Pat", "One");
    // Only Pia's id is kept, because OUT is lent to her below; Pat starts with no loans.
    int64_t piaID = addStudent(store, "P2", "Pia", "Two");
    auto book = [&](const std::string& barcode, const std::string& title) { return addBook(store, barcode, title); };
    book("SHELF", "Shelf Book");
    book("SPARE", "Spare Book");
    store.checkOut(book("OUT", "Out Book"), piaID, {}, Date::now());

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto lookup = app.session(std::nullopt);
    app.sessions.setStaff(lookup.token, admin);
    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/fastdesk.mjs", server.url(""), lookup.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
}

TEST(BrowserDesk, TheCirculationListsInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    auto student = [&](const std::string& number, const std::string& first, const std::string& last) {
        return addStudent(store, number, first, last);
    };
    auto book = [&](const std::string& barcode, const std::string& title) { return addBook(store, barcode, title); };
    int64_t ada = student("A 1", "Ada", "Lovelace");
    int64_t ben = student("B2", "Ben", "Bennet");
    int64_t late = book("LATE", "Late Book");
    // Dated 60 * 86400 = 5,184,000 seconds back, while Ada's other loans start now, so the lists
    // have one old loan to tell from the fresh ones.
    store.checkOut(late, ada, {}, Date::now().adding(-60 * 86400.0));
    store.checkOut(book("DESK", "Desk Book"), ada, {}, Date::now());
    int64_t wanted = book("WANT", "Wanted Book");
    // Ada already has LATE and DESK, and this test leaves the loan limit at its default, so the
    // override keeps that limit from refusing the setup's later loans.
    store.checkOut(wanted, ada, {.overrideLimit = true}, Date::now());
    // WANT stays on loan to Ada with Ben waiting for it, whereas KEPT below goes one step further
    // and is returned.
    store.reserve(wanted, ben, Date::now());
    int64_t kept = book("KEPT", "Kept Book");
    store.checkOut(kept, ada, {.overrideLimit = true}, Date::now());
    // The reservation must come before the return: with nobody waiting, the returned book would
    // have no one to be held for.
    store.reserve(kept, ben, Date::now());
    store.checkIn(kept, false, Date::now());  // held for Ben
    // An owed fine of Ben's from an earlier loan.
    int64_t earlier = book("OLD", "Old Book");
    // Fines are switched on only around this one loan and its return. KEPT was returned before
    // this point, so that return cannot add a fine of its own.
    store.updateSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 10;
    });
    store.checkOut(earlier, ben, {.overrideLimit = true}, Date::now().adding(-30 * 86400.0));
    store.checkIn(earlier, true, Date::now());
    // Off again before the server starts, so the pages run with an owed fine in the library while
    // the setting itself is off.
    store.updateSettings([](LibrarySettings& s) { s.finesEnabled = false; });

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto lookup = app.session(std::nullopt);
    app.sessions.setStaff(lookup.token, admin);
    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/lists.mjs", server.url(""), lookup.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
}
