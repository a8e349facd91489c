// The pupils' pages in a real browser: run by tools/browser-tests.sh with VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

const char* const script = "<script>alert(1)</script>";
const char* const breakout = "\"><img src=x onerror=alert(2)>";

}  // namespace

TEST(BrowserPupils, BorrowingAndTheShelvesInChromium) {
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
    for (int i = 0; i < 24; ++i) addBook(store, "S" + std::to_string(i), "Shelf Book " + std::to_string(i));
    int64_t owl = addBook(store, "OWL", "Owl Hill");
    Book hostile;
    hostile.barcode = "H1";
    hostile.title = std::string(script) + " title";
    hostile.authors = breakout;
    hostile.synopsis = breakout;
    int64_t odd = store.saveBook(hostile).id;
    store.chooseBookOfTheWeek(odd);

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/pupils.mjs", server.url(""),
                              std::to_string(owl), std::to_string(odd)});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    EXPECT_EQ(store.activeLoan(owl).value().admissionNumber, "AB12");
}
