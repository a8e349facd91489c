// The duplicates and bulk change pages in a real browser: run by tools/browser-tests.sh with
// VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Two pupils of the same name are merged in the browser and a bulk change is applied to those who
// remain. The test seeds the pupils, passes the script the id of the record to keep, and then
// reads the same store to see which records and forms are left.
TEST(BrowserDuplicates, MergeQuestionAndBulkPreviewAndApplyInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    // The two Adas share name and year and differ only in number and form, while Ben matches
    // neither by name.
    int64_t kept = addStudent(store, "A1", "Ada", "Lovelace", "8L", "Year 8");
    int64_t other = addStudent(store, "A2", "Ada", "Lovelace", "8M", "Year 8");
    addStudent(store, "B1", "Ben", "Borrower", "8L", "Year 8");

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto lookup = app.session(std::nullopt);
    app.sessions.setStaff(lookup.token, admin);
    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/duplicates.mjs", server.url(""),
                              lookup.token, std::to_string(kept)});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    EXPECT_TRUE(store.student(kept));
    EXPECT_FALSE(store.student(other));
    // Nobody was seeded in 8X, so that form can only come from the bulk change. The search has
    // empty text and no filter, so it takes in Ben as well as the merged Ada.
    for (const auto& s : store.searchStudents("", std::nullopt, false)) EXPECT_EQ(s.form, "8X") << s.fullName();
}
