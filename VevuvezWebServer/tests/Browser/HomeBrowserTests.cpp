// The "Student Home" settings page in Chromium: run by tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"

using namespace vvtest;

// The site runs in French from a small table written for the test, with a book, a reading list and
// a news item whose texts are markup. The browser script opens the settings page and deletes the
// list, and the store is then asked whether the list is gone.
TEST(BrowserHome, ShownValuesAreTextAndDeletingAListAsksFirst) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    // A translated question with an apostrophe in it.
    TempFolder tables;
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    tables.write("Resources/Localization/fr.json",
                 R"({"strings": {"Delete this list?": "Supprimer l'ensemble de la liste ?"}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    // The translator's language is shared by the whole process. The destructor puts English back
    // even when a check ends the test early, so later tests in the same run do not see French.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english); }
    } restore;

    PageSite site;
    site.store().updateSettings([](LibrarySettings& s) { s.language = "fr"; });
    site.app.applyLanguage();
    // One value is a script element and the other first closes an attribute, which covers text
    // placed in either spot. They set window.hit to 1 and 2, so the number tells which of them
    // ran.
    const std::string script = "<script>window.hit=1</script>";
    const std::string image = "\"><img src=x onerror=\"window.hit=2\">";
    Book book;
    book.barcode = "B1";
    book.title = script;
    book.authors = image;
    int64_t bookID = site.store().saveBook(book).id;
    int64_t list = site.store().saveReadingList({.name = script, .details = image, .audience = image}).id;
    site.store().addToReadingList(list, bookID);
    site.store().saveNews({.title = script, .body = image, .postedAt = Date::now()});
    site.app.sessions.setStaff(site.token, addAdministrator(site.store()));

    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/home.mjs", site.server->url(""), site.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // Only one list was saved, so an empty result means the deletion went through.
    EXPECT_TRUE(site.store().readingLists().empty());
}
