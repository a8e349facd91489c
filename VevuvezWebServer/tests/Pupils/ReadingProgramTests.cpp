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

// A library of its own for each test, one book and one student in it, under a fresh key. The
// constructor fills the file through a store, serve() runs the web program on it, and the test
// later opens a store again with the same file and key to see what was kept.
struct ReadingProgram {
    explicit ReadingProgram(bool publicLibrary) {
        // This store lives only as long as the constructor, so it is gone before serve() starts
        // another process on the same file.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.updateSettings([](LibrarySettings& s) {
            s.studentRequests = true;
            s.readingJourney = true;
            s.bookRatings = true;
        });
        owl = addBook(store, "O1", "Owl Hill");
        ada = addStudent(store, "AB12", "Ada", "Lovelace");
        // The settings file is written only to turn the public library off; otherwise the program
        // starts with no such file in its folder. The stream is a temporary, so it is flushed and
        // closed at the end of this statement, before the program can look for it.
        if (!publicLibrary) std::ofstream(folder.path / "vevuvez-web.json") << "{\"publicLibrary\": false}";
    }
    ServingWeb serve() {
        // The program gets the key as recovery text while the tests open the store with the raw
        // bytes, so both forms have to stand for the same key. The data home is placed in the
        // temporary folder too, which keeps a run out of the user's own.
        return ServingWeb(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                                     {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                                     {"XDG_DATA_HOME", (folder.path / "home").string()}},
                                     .folder = folder.path});
    }
    // The order of these members matters: they are initialised from the top down, so the folder
    // must exist before the file path is built from it, and all of them are ready when the
    // constructor's body opens the store.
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
    // The request is addressed as number 1 because it is the first one in a new library. The
    // redirect only shows that the route answered; that the state changed is read from the file at
    // the end.
    EXPECT_EQ(browser.post("/requests/1", {{"state", "ordered"}}).location, "/requests");
    // A rating travels as a number: this 3 is read back below as loved, and the pupil's own 1 in
    // the next test as notForMe.
    auto rated = browser.post(
        "/desk/rate",
        {{"book", std::to_string(library.owl)}, {"student", std::to_string(library.ada)}, {"rating", "3"}});
    EXPECT_EQ(rated.location, "/?mode=in");

    EXPECT_EQ(browser.get("/library/leaders").status, 404);
    EXPECT_EQ(browser.get("/library/me").status, 404);
    // AB12 is a real student's ID, so a 404 here comes from the route being off and not from an
    // unknown pupil.
    for (const std::string path : {"/library/me", "/library/rate", "/library/request"}) {
        EXPECT_EQ(browser.post(path, {{"student", "AB12"}}).status, 404) << path;
    }
    // The program is stopped before the file is opened again, so the checks see what it left on
    // disk.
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
    // The ID is stored as AB12 and typed here in small letters: the match ignores case, and the
    // page greets the student by first name.
    auto page = browser.post("/library/me", {{"student", "ab12"}});
    EXPECT_TRUE(has(page.body, "Hi Ada!"));
    // This rating goes through send with its last argument true and must be turned away with 403,
    // unlike the plain post that follows.
    EXPECT_EQ(browser.send("/library/rate", {{"student", "AB12"}, {"book", "1"}, {"rating", "2"}}, true).status, 403);
    auto rated =
        browser.post("/library/rate", {{"student", "AB12"}, {"book", std::to_string(library.owl)}, {"rating", "1"}});
    EXPECT_TRUE(has(rated.body, "Thank you, Ada!"));
    auto asked = browser.post("/library/request", {{"student", "AB12"}, {"title", "Sun Road"}, {"authors", "Ray"}});
    EXPECT_TRUE(has(asked.body, "Thanks, Ada! The librarian will see your idea."));
    web.stop(SIGTERM);

    LibraryStore after(library.file.string(), library.key.bytes);
    EXPECT_EQ(after.studentRatings(library.ada).begin()->second, BookRating::notForMe);
    // The form carried only the typed ID, so finding the request under the student's row id shows
    // that the one was resolved to the other.
    auto asks = after.studentBookRequests(library.ada);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].authors, "Ray");
}

namespace {

// The reading settings' POSTs that only administrators may send, with fields that would change
// the library.
std::vector<std::pair<std::string, FormFields>> administratorPosts(int64_t goal) {
    // The goal's real id goes into the delete path, so that a deletion that was wrongly let
    // through would show as a missing goal.
    return {
        {"/settings/reading/goal", {{"name", "Librarian's goal"}, {"target", "5"}}},
        {"/settings/reading/goal/" + std::to_string(goal) + "/delete", {}},
        {"/settings/reading/familyemail", {}},
        {"/settings/reading/familyreset", {}},
    };
}

}  // namespace

// The librarian tries everything first and the administrator follows in the same run, so the final
// look at the file proves both that the refused posts changed nothing and that the allowed ones
// were stored.
TEST(ReadingProgram, TheReadingSettingsAreTheAdministratorsAndTheBookOfTheWeekAnyStaffMembers) {
    ReadingProgram library(true);
    int64_t goal = 0;
    std::string token;
    {
        // The block closes this store before the program starts; only the goal's id and the token
        // are carried out of it.
        LibraryStore store(library.file.string(), library.key.bytes);
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        store.addStaff("lib", "Librarian", "correct horse", StaffRole::librarian);
        store.updateSettings([](LibrarySettings& s) {
            s.familyLinks = true;
            s.familyBaseURL = "https://lib.example";
        });
        // The one student gets a parent's address, which is what makes the later message count
        // exactly 1 email.
        Student parented = store.student(library.ada).value();
        parented.parentEmail = "parent@example.org";
        store.saveStudent(parented);
        goal =
            store.saveReadingGoal({.name = "Spring", .target = 10, .startsAt = Date::now(), .endsAt = Date::now()}).id;
        // Taken before the librarian posts familyreset. If that post had worked, this token would
        // no longer lead to a student at the end.
        token = store.familyToken(library.ada, 365);
    }
    ServingWeb web = library.serve();

    // Each person has a separate cookie jar, so the two sign-ins do not replace each other.
    CurlBrowser librarian(web.url(), library.folder.path / "lib.txt");
    signIn(librarian, "lib");
    auto page = librarian.get("/settings/reading");
    // A refusal is a redirect to the home page, not an error status. A successful post answers 303
    // as well, so only the location tells the two apart.
    EXPECT_EQ(page.status, 303);
    EXPECT_EQ(page.location, "/");
    for (const auto& [path, fields] : administratorPosts(goal)) {
        auto res = librarian.post(path, fields);
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.location, "/") << path;
    }
    // The shared save route has to refuse the reading section too. The administrator saves another
    // mode later, so the redirect is the only evidence for this post.
    auto away = librarian.post("/settings/save", {{"section", "reading"}, {"bookOfTheWeek", "Off"}});
    EXPECT_EQ(away.location, "/");
    const std::string botw = "/books/" + std::to_string(library.owl) + "/botw";
    auto chosen = librarian.post(botw, {});
    EXPECT_EQ(chosen.status, 303);
    EXPECT_EQ(chosen.location, "/books/" + std::to_string(library.owl));
    EXPECT_EQ(shown(librarian.get(chosen.location).body).flash, "This is now the Book of the Week.");

    CurlBrowser head(web.url(), library.folder.path / "head.txt");
    signIn(head, "head");
    auto shownPage = head.get("/settings/reading");
    ASSERT_EQ(shownPage.status, 200);
    EXPECT_TRUE(has(shownPage.body, "<strong>Spring</strong>"));
    EXPECT_TRUE(has(shownPage.body, "Chosen by staff: Owl Hill."));
    // Choices are sent as their English labels, and "Most borrowed this week" is stored as
    // popular. The address has a space at each end, which the save trims. No board exists yet,
    // hence lbCount 0 with only the new one ticked.
    auto saved = head.post("/settings/save", {{"section", "reading"},
                                              {"familyLinks", "1"},
                                              {"familyBaseURL", " https://lib.example "},
                                              {"bookOfTheWeek", "Most borrowed this week"},
                                              {"lbCount", "0"},
                                              {"lbNewAdd", "1"},
                                              {"lbNewName", "Space fans"},
                                              {"lbNewSubject", "Space"}});
    EXPECT_EQ(saved.location, "/settings/reading");
    auto after = head.get("/settings/reading").body;
    EXPECT_EQ(shown(after).flash, "Saved.");
    EXPECT_TRUE(has(after, "<strong>Space fans</strong>"));
    auto queued = head.post("/settings/reading/familyemail", {});
    EXPECT_EQ(queued.location, "/settings/reading");
    EXPECT_EQ(shown(head.get("/settings/reading").body).flash, "1 email is ready to send under Reminders.");
    web.stop(SIGTERM);

    LibraryStore store(library.file.string(), library.key.bytes);
    auto goals = store.readingGoals(true);
    ASSERT_EQ(goals.size(), 1u);  // the librarian neither added nor deleted one
    EXPECT_EQ(goals[0].goal.id, goal);
    EXPECT_TRUE(store.studentForFamilyToken(token));  // nor stopped the links
    LibrarySettings s = store.settings();
    EXPECT_EQ(s.bookOfTheWeek, BookOfTheWeekMode::popular);
    EXPECT_EQ(s.familyBaseURL, "https://lib.example");
    // Saving the popular mode leaves the librarian's chosen book in place: the mode and the choice
    // are kept apart.
    EXPECT_EQ(store.chosenBookOfTheWeek()->id, library.owl);
    auto queue = store.queuedFamilyLinks();
    ASSERT_EQ(queue.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(queue[0].url.rfind("https://lib.example/family/", 0), 0u) << queue[0].url;
}

// No staff are added here, so the same pages that turned a librarian away answer without a
// sign-in.
TEST(ReadingProgram, WithLoginsOffTheReadingSettingsAreOpen) {
    ReadingProgram library(true);
    std::string token;
    {
        LibraryStore store(library.file.string(), library.key.bytes);
        store.updateSettings([](LibrarySettings& s) { s.familyLinks = true; });
        token = store.familyToken(library.ada, 365);
    }
    ServingWeb web = library.serve();
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    ASSERT_EQ(browser.get("/settings/reading").status, 200);
    // An unreadable target and two blank dates do not stop the goal: "abc" is stored as a target
    // of 100.
    auto added = browser.post("/settings/reading/goal",
                              {{"name", "Whole school"}, {"target", "abc"}, {"startsAt", ""}, {"endsAt", ""}});
    EXPECT_EQ(added.location, "/settings/reading");
    // An id that is not a number leads home, while a handled post leads back to the settings page.
    EXPECT_EQ(browser.post("/settings/reading/goal/abc/delete", {}).location, "/");
    EXPECT_EQ(browser.post("/settings/reading/familyreset", {}).location, "/settings/reading");
    // The token was valid when the program started, so its dead page is the work of the
    // familyreset post just before.
    auto dead = browser.get("/family/" + token);
    EXPECT_TRUE(has(dead.body, "This link doesn&#39;t work any more.")) << dead.body;
    EXPECT_EQ(browser.post("/books/" + std::to_string(library.owl) + "/botw", {}).status, 303);
    EXPECT_EQ(browser.post("/books/x/botw", {}).location, "/books");
    web.stop(SIGTERM);

    LibraryStore store(library.file.string(), library.key.bytes);
    auto goals = store.readingGoals(true);
    ASSERT_EQ(goals.size(), 1u);
    EXPECT_EQ(goals[0].goal.target, 100);
    EXPECT_FALSE(store.studentForFamilyToken(token));
    EXPECT_EQ(store.chosenBookOfTheWeek()->id, library.owl);
}
