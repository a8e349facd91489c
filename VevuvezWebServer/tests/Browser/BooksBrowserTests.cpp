// The books pages in Debian's Chromium, each page checked by axe-core: run by
// tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/tests/Support/BookServices.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Drives the book pages with Node scripts against a router served inside the test process, then
// reads the store to see what the browser really changed. Both tests create a session, attach an
// administrator to it and hand its token to the script, whose exit status must be 0. The first
// runs one script twice, in English through to the deletion and in German with the question
// dismissed. The second puts a fake catalogue behind the ISBN lookup and counts the requests that
// reach it.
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
    // Its id goes to the script for deletion. The book has no loans or fines, which the question's
    // own text names as a bar to deleting.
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
    // H1 was saved without a cover and as the only Hobbit, so the second match and the cover both
    // come from the browser run.
    EXPECT_EQ(store.searchBooks("The Hobbit").size(), 2u);
    EXPECT_TRUE(store.bookByBarcode("H1")->hasCover);

    // A translation holding a backslash, quotes and a line break still asks before sending.
    TempFolder tables;
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    // The raw string leaves the escapes for the JSON parser, which turns them into a backslash,
    // double quotes and a line break. The expected text passed to the script below spells the same
    // characters with C++ escapes, so the two must be changed together.
    tables.write(
        "Resources/Localization/de.json",
        R"({"strings": {"Deletes this record for good. Books or students that have loans or fines can't be deleted.": "Löscht \\ für \"immer\".\nBücher mit 'Ausleihen' nicht."}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    // The translator's language belongs to the whole process, so it would stay German for later
    // tests. Declared after tables, this object resets it while the folder with the translation
    // still exists.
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

TEST(BrowserBooks, LookUpFillsTheNewBookFromTheCatalogue) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    // The last two are one book number in its 13-digit and 10-digit forms. The catalogue is given
    // no record for the first and answers the second with status 429, so "not found" and "refused"
    // are told apart by the form asked for.
    const std::string found = "9780261103344", unknown = "9780306406157", refused = "0306406152";
    BookServiceFake catalogue(BookServiceFake::Kind::openLibrary);
    catalogue.add({.isbn = found,
                   .title = "The Hobbit",
                   .subtitle = "or There and Back Again",
                   .authors = {"J. R. R. Tolkien"},
                   .publisher = "HarperCollins",
                   .cover = madePicture("jpg", 120, 180)});
    catalogue.answer(refused, Reply::status(429, R"({"error": "Too many requests, slow down."})"));
    // The server shares this process, so the variable is set here and not passed to a child
    // program; the catalogue, declared earlier, outlives it.
    vevuvez::testing::ScopedEnv url("VEVUVEZ_LOOKUP_URL", catalogue.address().c_str());
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);

    AppState app{library.store};
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);
    // The hyphens test that typed input is reduced to the bare digits under which the catalogue
    // holds the book.
    auto run = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/lookup.mjs", server.url(""), token,
                           "978-0-261-10334-4", unknown, refused});
    EXPECT_EQ(run.status, 0) << run.output;
    std::cout << run.output;
    auto saved = store.bookByBarcode("NEW-1");
    // Stops here if the script saved nothing, since the next lines dereference the result.
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, "The Hobbit: or There and Back Again");
    EXPECT_TRUE(saved->hasCover);
    EXPECT_EQ(catalogue.recordRequests(), 3) << "the found book asked once: the process keeps its answer";
}
