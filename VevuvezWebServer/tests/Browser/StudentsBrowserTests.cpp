// The students pages in a real browser: run by tools/browser-tests.sh with VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Seeds a library file with pupils, a leaver and loans, serves it through the real router, and
// lets a Node script drive the pages. The script's exit status covers what it sees in the browser.
// The checks after it read the same store directly, so they cover what the pages saved.
TEST(BrowserStudents, ListPhotoDuplicateLoansAndLeavingInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    Student ada;
    ada.admissionNumber = "A1";
    ada.firstName = "Ada";
    ada.lastName = "Lovelace";
    ada.yearGroup = "Year 8";
    int64_t adaID = store.saveStudent(ada).id;
    Student lee = ada;
    lee.admissionNumber = "L1";
    lee.firstName = "Lee";
    lee.lastName = "Leaver";
    store.markLeft(store.saveStudent(lee).id, false, Date::now());
    int64_t benID = addStudent(store, "B2", "Ben", "Borrower");
    // Ben starts with two books out, so the empty loan list at the end has to come from the run.
    for (const char* code : {"BB1", "BB2"}) store.checkOut(addBook(store, code, code), benID, {}, Date::now());
    auto photo = library.folder.path / "ada.jpg";
    // Stops here if the picture can't be made, as the script is given its path.
    ASSERT_EQ(runProgram({"convert", "-size", "60x74", "gradient:green-yellow", photo.string()}).status, 0);

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto lookup = app.session(std::nullopt);
    // The script is handed this session's token, so the session is made staff before it starts.
    app.sessions.setStaff(lookup.token, admin);
    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/students.mjs", server.url(""),
                              lookup.token, std::to_string(adaID), std::to_string(benID), photo.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    auto stored = store.studentPhoto(adaID);
    ASSERT_TRUE(stored);
    std::string sent = vevuvez::testing::readFile(photo);
    // The stored photo must equal the file byte for byte.
    EXPECT_EQ(*stored, Bytes(sent.begin(), sent.end()));
    // The seed holds one Lovelace, as Lee's surname was replaced, so the second record comes from
    // the run.
    EXPECT_EQ(store.searchStudents("Lovelace", std::nullopt, false).size(), 2u);
    EXPECT_TRUE(store.student(benID)->hasLeft());
    EXPECT_TRUE(store.currentLoans(benID).empty());
}
