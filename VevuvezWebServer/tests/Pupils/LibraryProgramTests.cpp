// The pupils' library against the real VevuvezWeb on a loopback port over an encrypted library
// file, sent by curl with a cookie jar as a pupil's browser would.

#include <gtest/gtest.h>

#include <fstream>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Prepares a library with one book and one pupil, and closes it before serve() starts the program
// on the same file. The flag decides whether the pupils' pages are to exist at all.
struct PupilsProgram {
    explicit PupilsProgram(bool publicLibrary) {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        addAdministrator(store);
        owl = addBook(store, "O1", "Owl Hill");
        addStudent(store, "AB12", "Ada", "Lovelace");
        // A settings file is written just to switch the pages off; without one they are on. The
        // stream is a temporary, so the file is complete and closed at the end of this statement,
        // before the program starts in that folder.
        if (!publicLibrary) std::ofstream(folder.path / "vevuvez-web.json") << "{\"publicLibrary\": false}";
    }
    ServingWeb serve() {
        return ServingWeb(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                                     {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                                     {"XDG_DATA_HOME", (folder.path / "home").string()}},
                                     .folder = folder.path});
    }
    // Declared ahead of file, which is built from its path.
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    int64_t owl = 0;
};

}  // namespace

TEST(LibraryProgram, PupilsBorrowAndBadInputLeadsBack) {
    PupilsProgram library(true);
    ServingWeb web = library.serve();
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    const std::string owl = std::to_string(library.owl);

    auto home = browser.get("/library");
    ASSERT_EQ(home.status, 200);
    EXPECT_TRUE(has(home.body, "<h2>New books</h2>") || has(home.body, "Owl Hill")) << home.body;
    ASSERT_EQ(browser.get("/library/book/" + owl + "?do=borrow").status, 200);
    // The posts below need the token that the browser picked up from the form page, so without one
    // there is no point in going on.
    ASSERT_FALSE(browser.csrf.empty());

    struct Case {
        std::string what;
        std::string path;
        FormFields fields;
        bool post;
    };
    // In both posts the other fields are good, so the redirect must come from the bad id or the
    // unknown action. The flag at the end chooses between posting and fetching.
    const Case leadBack[] = {
        {"a book id that is no number", "/library/book/abc", {}, false},
        {"a book that doesn't exist", "/library/book/999999", {}, false},
        {"an action on id x", "/library/act", {{"id", "x"}, {"do", "borrow"}, {"student", "AB12"}}, true},
        {"an action that is none", "/library/act", {{"id", owl}, {"do", "fly"}, {"student", "AB12"}}, true},
    };
    for (const auto& c : leadBack) {
        auto answer = c.post ? browser.post(c.path, c.fields) : browser.get(c.path);
        EXPECT_EQ(answer.status, 303) << c.what;
        EXPECT_EQ(answer.location, "/library") << c.what;
    }

    // An empty ID counts as neither success nor error: the book is drawn again with a way back to
    // the form, without a result card and without a sound.
    auto empty = browser.post("/library/act", {{"id", owl}, {"do", "borrow"}, {"student", ""}});
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(has(empty.body, "<h1 style=\"margin:0 0 6px;font-size:26px\">Owl Hill</h1>"));
    EXPECT_TRUE(has(empty.body, "href=\"/library/book/" + owl + "?do=borrow\">Try again</a>"));
    EXPECT_FALSE(has(empty.body, "All done!"));
    EXPECT_FALSE(has(empty.body, "Oops!"));
    EXPECT_FALSE(has(empty.body, "lvSound"));

    // Carries the same good fields as the loan below but must be turned away. Had it gone through,
    // the book would be out already and the next post would fail.
    auto forged = browser.send("/library/act", {{"id", owl}, {"do", "borrow"}, {"student", "AB12"}}, true);
    EXPECT_EQ(forged.status, 403);

    auto lent = browser.post("/library/act", {{"id", owl}, {"do", "borrow"}, {"student", "ab12"}});
    EXPECT_EQ(lent.status, 200);
    EXPECT_TRUE(has(lent.body, "All done!"));
    EXPECT_TRUE(has(lent.body, "Enjoy \u201cOwl Hill\u201d, Ada! Please bring it back by "));
    EXPECT_EQ(shown(lent.body).cue, "checkedOut");
    // The server is stopped before the test opens the file itself, so the loan is read from what
    // was saved and not from the running program.
    web.stop(SIGTERM);

    LibraryStore after(library.file.string(), library.key.bytes);
    auto loan = after.activeLoan(library.owl);
    ASSERT_TRUE(loan);
    // The pupil typed ab12, and the loan carries the number as the library stored it.
    EXPECT_EQ(loan->admissionNumber, "AB12");
}

TEST(LibraryProgram, WithThePublicLibraryOffNoneOfItsRoutesExists) {
    PupilsProgram library(false);
    ServingWeb web = library.serve();
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    // The id of a book that exists, so a 404 can't be put down to a missing book.
    const std::string owl = std::to_string(library.owl);
    for (const std::string& path : std::vector<std::string>{"/library", "/library/search", "/library/book/" + owl}) {
        EXPECT_EQ(browser.get(path).status, 404) << path;
    }
    for (const std::string path : {"/library/home", "/library/act"}) {
        // Expects 404 and not the 403 of a refused post, since the address itself must be unknown.
        EXPECT_EQ(browser.post(path, {{"id", owl}, {"do", "borrow"}, {"student", "AB12"}}).status, 404) << path;
    }
}
