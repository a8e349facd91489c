// The books pages in Debian's Chromium, each page checked by axe-core: run by
// tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

TEST(BrowserBooks, SearchFilterEditSaveAnswerTheQuestionAndDelete) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    store.updateSettings([](LibrarySettings& s) { s.onlineBookLookup = false; });
    auto add = [&](const std::string& barcode, const std::string& title, const std::string& authors,
                   const std::string& level, const std::string& isbn = "") {
        Book b;
        b.isbn = isbn;
        b.barcode = barcode;
        b.title = title;
        b.authors = authors;
        b.readingLevel = level;
        return store.saveBook(b).id;
    };
    // With an ISBN, so that a new "the hobbit" typed without one is not entered as its copy.
    add("H1", "The Hobbit", "J. R. R. Tolkien", "Gold", "9780140328721");
    add("M1", "Matilda", "Roald Dahl", "Blue");
    add("X1", "<script>window.hit=1</script>", "\"><img src=x onerror=\"window.hit=2\">", "Gold");
    int64_t doomed = add("D1", "Doomed", "", "");
    TempFolder pictures;
    auto png = pictures.path / "cover.png";
    ASSERT_EQ(runProgram({"convert", "-size", "30x40", "xc:#2266aa", png.string()}).status, 0);

    AppState app{library.store};
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);
    std::string script = std::string(VV_TEST_DATA_DIR) + "/Browser/books.mjs";
    auto english = runProgram({"node", script, server.url(""), token, "full", std::to_string(doomed), png.string(),
                               "Deletes this record for good. Books or students that have loans or fines can't be "
                               "deleted."});
    EXPECT_EQ(english.status, 0) << english.output;
    std::cout << english.output;
    EXPECT_FALSE(store.book(doomed));
    EXPECT_EQ(store.searchBooks("The Hobbit").size(), 2u);
    EXPECT_TRUE(store.bookByBarcode("H1")->hasCover);

    // A translation holding a backslash, quotes and a line break still asks before sending.
    TempFolder tables;
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    tables.write(
        "Resources/Localization/de.json",
        R"({"strings": {"Deletes this record for good. Books or students that have loans or fines can't be deleted.": "Löscht \\ für \"immer\".\nBücher mit 'Ausleihen' nicht."}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english); }
    } restore;
    store.updateSettings([](LibrarySettings& s) {
        s.language = "de";
        s.onlineBookLookup = true;
    });
    app.applyLanguage();
    int64_t kept = store.bookByBarcode("M1")->id;
    auto german = runProgram({"node", script, server.url(""), token, "dismiss", std::to_string(kept), png.string(),
                              "Löscht \\ für \"immer\".\nBücher mit 'Ausleihen' nicht."});
    EXPECT_EQ(german.status, 0) << german.output;
    std::cout << german.output;
    EXPECT_TRUE(store.book(kept));
}
