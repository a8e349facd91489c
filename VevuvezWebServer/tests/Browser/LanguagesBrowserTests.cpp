// The pages in each interface language, in Debian's Chromium: run by tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// One server, the language switched in turn on the settings page; what each page must show is
// read from the tables in the build, so the test follows the translations rather than repeating
// them.
TEST(BrowserLanguages, AStaffPageAndAPupilsPageInEachLanguage) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    int64_t ada = addStudent(store, "AB12", "Ada", "Lovelace");
    int64_t owl = addBook(store, "OWL", "Owl Hill");
    store.chooseBookOfTheWeek(owl);             // the pupils' home page's heading
    store.checkOut(owl, ada, {}, Date::now());  // the year end's count of books out

    // The tables as the server program registers them, and none of another test's.
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({webResourceBundle(), VevuvezLocalisation::subdirectory});
    AppState app{library.store};
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);
    struct BackToEnglish {
        ~BackToEnglish() {
            ostrin::Translator::reset();
            AppFormat::setRegion(RegionStyle::uk);
        }
    } restore;

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/languages.mjs", server.url(""), token,
                              ostrin::Translator::moduleSource().bundle.string(),
                              VevuvezLocalisation::bundle().string(), webResourceBundle().string()});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
}
