// Family links against the real VevuvezWeb on a loopback port over an encrypted library file, with
// tokens the library made, fetched by curl; the JSON shelf read back by Python's json module.

#include <gtest/gtest.h>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

const std::string deadText = "This link doesn&#39;t work any more. Please ask the school library for a new one.";
const std::string deadJSON = "{\"error\":\"This link doesn't work any more.\"}";

// Fills a library once, then closes it so that serve() can start the program on the same file. Ada
// gets three tokens, a good one and two bad ones; two further pupils get good tokens that their
// later leaving and deletion should make worthless.
struct FamilyProgram {
    FamilyProgram() {
        // A local store, so it is destroyed when the constructor ends, before a test can start the
        // server on the same file.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        addAdministrator(store);
        store.updateSettings([](LibrarySettings& s) {
            s.familyLinks = true;
            s.schoolName = "Hill School";
        });
        ada = addStudent(store, "A1", "Ada", "Lovelace");
        int64_t owl = addBook(store, "O1", "Owl Hill");
        int64_t fox = addBook(store, "F1", "Fox Wood");
        // One loan that is over, from 20 to 10 days ago, and below it one still running. The shelf
        // must list both, the one with a return date and the other without.
        store.checkOut(fox, ada, {}, Date::now().adding(-20 * 86400.0));
        store.checkIn(fox, false, Date::now().adding(-10 * 86400.0));
        store.checkOut(owl, ada, {}, Date::now());
        valid = store.familyToken(ada, 365);
        // Zero days of life, so the token has run out by the time a test fetches it.
        expired = store.familyToken(ada, 0);
        std::string forged = valid;
        // Changes the last character whatever it is: '0' becomes '1' and anything else becomes
        // '0', so 'f' turns into '0'. The rest stays as the library signed it.
        forged.back() = forged.back() == '0' ? '1' : '0';
        wronglySigned = forged;
        int64_t leaver = addStudent(store, "L1", "Lee", "Leaver");
        // Made while the pupil is still active, so what kills the link must be the pupil's record
        // at the time of the visit. The deleted pupil below works the same way.
        left = store.familyToken(leaver, 365);
        store.markLeft(leaver, false);
        int64_t gone = addStudent(store, "G1", "Gus", "Gone");
        deleted = store.familyToken(gone, 365);
        store.deleteStudent(gone);
    }
    ServingWeb serve() {
        // The program gets the key as its recovery text, while the stores in the tests take the
        // raw bytes. XDG_DATA_HOME points into the test's own folder, away from the data of
        // whoever runs the tests.
        return ServingWeb(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                                     {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                                     {"XDG_DATA_HOME", (folder.path / "home").string()}},
                                     .folder = folder.path});
    }
    // The order of these members matters: file is built from folder, and both it and key must be
    // ready before the constructor's body opens the store.
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    int64_t ada = 0;
    std::string valid, expired, wronglySigned, left, deleted;
};

}  // namespace

TEST(FamilyProgram, EveryBadTokenLooksTheSameAndAGoodOneShowsTheChild) {
    FamilyProgram library;
    std::string validToken = library.valid;
    {
        // Lives in an inner block, so this server is gone before the settings are changed and a
        // second one starts on the same file.
        ServingWeb web = library.serve();
        CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
        struct Case {
            std::string what, token;
        };
        // Six different reasons for failing that must give one and the same answer, so a visitor
        // can't tell an expired link from one for a deleted pupil.
        const Case dead[] = {
            {"malformed", "not-a-token"},
            {"expired", library.expired},
            {"wrongly signed", library.wronglySigned},
            {"student left", library.left},
            {"student deleted", library.deleted},
            {"made-up", "12-zzzzzz-0123456789abcdef0123456789abcdef"},
        };
        for (const auto& c : dead) {
            auto page = browser.get("/family/" + c.token);
            EXPECT_EQ(page.status, 200) << c.what;
            EXPECT_TRUE(has(page.body, deadText)) << c.what;
            EXPECT_TRUE(has(page.body, "<h1 style=\"font-size:22px\">")) << c.what << ": no main heading";
            // The expired and the wrongly signed token both belong to Ada, so her name would show
            // here if the page read the token before judging it.
            EXPECT_FALSE(has(page.body, "Ada")) << c.what;
            auto shelf = browser.get("/family/" + c.token + "/shelf.json");
            EXPECT_EQ(shelf.status, 404) << c.what;
            EXPECT_EQ(shelf.body, deadJSON) << c.what;
        }
        // An empty token's path loses its empty segment: "shelf.json" is then the token, a dead one.
        auto empty = browser.get("/family//shelf.json");
        // The 200 shows that the page answered: the JSON address would have given a dead token
        // 404.
        EXPECT_EQ(empty.status, 200);
        EXPECT_TRUE(has(empty.body, deadText));

        auto page = browser.get("/family/" + validToken);
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "<h1 style=\"font-size:22px\">Hill School</h1><p>Books Ada has out:</p>"));
        EXPECT_TRUE(has(page.body, "<strong>Owl Hill</strong>"));

        // The shelf: no session cookie, never cached, JSON, read back by Python with the record's keys.
        auto raw = curl({"--include", web.url() + "/family/" + validToken + "/shelf.json"});
        // With --include the headers stand before the body in one text. The leading line break in
        // the later checks ties a match to the start of a header line.
        EXPECT_TRUE(has(raw.output, "HTTP/1.1 200 OK\r\n"));
        EXPECT_FALSE(has(raw.output, "Set-Cookie")) << raw.output;
        EXPECT_TRUE(has(raw.output, "\r\nCache-Control: no-store\r\n"));
        EXPECT_TRUE(has(raw.output, "\r\nContent-Type: application/json; charset=utf-8\r\n"));
        // Skips the four characters of the blank line that ends the headers.
        std::string body = raw.output.substr(raw.output.find("\r\n\r\n") + 4);
        // Comparing the whole set of keys makes an extra field fail as well as a missing one.
        // Times count seconds from the start of 2001, and 600 seconds of slack cover the time
        // between filling the library and reading the shelf. A failed assert ends the script
        // before it prints ok.
        const std::string check = R"(
import json, sys, time
shelf = json.loads(sys.stdin.read())
assert set(shelf) == {"firstName", "schoolName", "books", "goals"}, sorted(shelf)
assert shelf["firstName"] == "Ada" and shelf["schoolName"] == "Hill School"
fox, owl = shelf["books"]
assert (fox["title"], owl["title"]) == ("Fox Wood", "Owl Hill")
assert "returnedAt" not in owl and "returnedAt" in fox, owl
since2001 = time.time() - 978307200
assert abs(owl["loanedAt"] - since2001) < 600, (owl["loanedAt"], since2001)
assert abs(fox["returnedAt"] - (since2001 - 10 * 86400)) < 600
assert owl["dueAt"] > owl["loanedAt"]
assert shelf["goals"] == []
print("ok")
)";
        auto read = vevuvez::testing::runProgram({"python3", "-c", check}, body);
        EXPECT_EQ(read.out, "ok\n") << read.err << body;
    }

    // Family links off: the same token is dead everywhere.
    {
        LibraryStore store(library.file.string(), library.key.bytes);
        store.updateSettings([](LibrarySettings& s) { s.familyLinks = false; });
    }
    ServingWeb web = library.serve();
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    auto page = browser.get("/family/" + validToken);
    // The token was made while links were on and still has its year to run, so the switch must be
    // looked at on the visit itself.
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, deadText));
    auto shelf = browser.get("/family/" + validToken + "/shelf.json");
    EXPECT_EQ(shelf.status, 404);
    EXPECT_EQ(shelf.body, deadJSON);
}
