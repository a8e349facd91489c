// The reading pages against the real VevuvezWeb on a loopback port over an encrypted library
// file, sent by curl with a cookie jar; what they store read back from the file.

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

struct ReadingProgram {
    explicit ReadingProgram(bool publicLibrary) {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.updateSettings([](LibrarySettings& s) {
            s.studentRequests = true;
            s.readingJourney = true;
            s.bookRatings = true;
        });
        owl = addBook(store, "O1", "Owl Hill");
        ada = addStudent(store, "AB12", "Ada", "Lovelace");
        if (!publicLibrary) std::ofstream(folder.path / "vevuvez-web.json") << "{\"publicLibrary\": false}";
    }
    ServingWeb serve() {
        return ServingWeb(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                                     {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                                     {"XDG_DATA_HOME", (folder.path / "home").string()}},
                                     .folder = folder.path});
    }
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    int64_t owl = 0, ada = 0;
};

}  // namespace

TEST(ReadingProgram, WithThePublicLibraryOffOnlyTheStaffRoutesAnswer) {
    ReadingProgram library(false);
    ServingWeb web = library.serve();
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    auto requests = browser.get("/requests");
    ASSERT_EQ(requests.status, 200);
    EXPECT_TRUE(has(requests.body, "<title>Book Requests"));
    auto added = browser.post("/requests", {{"title", "Moon Tree"}, {"authors", ""}});
    EXPECT_EQ(added.status, 303);
    EXPECT_EQ(added.location, "/requests");
    EXPECT_EQ(browser.post("/requests/1", {{"state", "ordered"}}).location, "/requests");
    auto rated = browser.post(
        "/desk/rate",
        {{"book", std::to_string(library.owl)}, {"student", std::to_string(library.ada)}, {"rating", "3"}});
    EXPECT_EQ(rated.location, "/?mode=in");

    EXPECT_EQ(browser.get("/library/leaders").status, 404);
    EXPECT_EQ(browser.get("/library/me").status, 404);
    for (const std::string path : {"/library/me", "/library/rate", "/library/request"}) {
        EXPECT_EQ(browser.post(path, {{"student", "AB12"}}).status, 404) << path;
    }
    web.stop(SIGTERM);

    LibraryStore after(library.file.string(), library.key.bytes);
    auto kept = after.bookRequests(RequestState::ordered);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].title, "Moon Tree");
    EXPECT_EQ(after.studentRatings(library.ada).begin()->second, BookRating::loved);
}

TEST(ReadingProgram, APupilRatesAndAsksByTheirID) {
    ReadingProgram library(true);
    ServingWeb web = library.serve();
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    auto me = browser.get("/library/me");
    ASSERT_EQ(me.status, 200);
    auto page = browser.post("/library/me", {{"student", "ab12"}});
    EXPECT_TRUE(has(page.body, "Hi Ada!"));
    EXPECT_EQ(browser.send("/library/rate", {{"student", "AB12"}, {"book", "1"}, {"rating", "2"}}, true).status, 403);
    auto rated =
        browser.post("/library/rate", {{"student", "AB12"}, {"book", std::to_string(library.owl)}, {"rating", "1"}});
    EXPECT_TRUE(has(rated.body, "Thank you, Ada!"));
    auto asked = browser.post("/library/request", {{"student", "AB12"}, {"title", "Sun Road"}, {"authors", "Ray"}});
    EXPECT_TRUE(has(asked.body, "Thanks, Ada! The librarian will see your idea."));
    web.stop(SIGTERM);

    LibraryStore after(library.file.string(), library.key.bytes);
    EXPECT_EQ(after.studentRatings(library.ada).begin()->second, BookRating::notForMe);
    auto asks = after.studentBookRequests(library.ada);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].authors, "Ray");
}
