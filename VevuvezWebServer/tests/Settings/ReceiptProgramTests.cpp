// The receipt routes against the real VevuvezWeb on a loopback port over an encrypted library
// file, sent by curl with a cookie jar as a browser would.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Settings/ReceiptPupil.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace

// One run in three parts: the receipt's queries as the administrator, a settings save shown again
// on the page and on the sample, and the librarian's limits. The last check depends on the message
// saved in the second part, so the order cannot be changed freely.
TEST(ReceiptProgram, ReceiptsAndTheirSettingsThroughCurl) {
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    int64_t pupil = 0, first = 0, second = 0;
    {
        // The block closes this store before the program starts, so the program opens the finished
        // file by itself and has to decrypt it with the key it is given.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        store.addStaff("lib", "Librarian", "correct horse", StaffRole::librarian);
        // The 250 minor units show on the receipt as £2.50.
        auto made = addReceiptPupil(store, "Pia", "First Book", 250);
        pupil = made.id;
        first = made.firstLoan;
        second = made.secondLoan;
    }

    // The program learns the file and its key from the environment. XDG_DATA_HOME points into the
    // temporary folder, so data kept under it stays out of the user's own home.
    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    // Each browser has its own cookie file, so the administrator stays signed in while the
    // librarian signs in later on.
    CurlBrowser head(web.url(), folder.path / "head.txt");
    signIn(head, "head");

    std::string id = std::to_string(pupil), a = std::to_string(first), b = std::to_string(second);
    struct Case {
        std::string query;
        int status;
        size_t marked = 0;
        bool prints = false;
    };
    // A trailing letter makes "12a" no number at all, so that case holds whatever ids the library
    // gave out. The values written as %2B and %20 are sent already escaped and reach the program
    // as a plus and a space.
    const Case cases[] = {
        {"", 303},
        {"?student=", 303},
        {"?student=abc", 303},
        {"?student=12a", 303},
        {"?student=%2B" + id, 200},
        {"?student=%20" + id + "%20", 200},
        {"?student=" + id + "&new=" + a + ",," + b, 200, 2},
        {"?student=" + id + "&new=" + a + ",x", 200, 1},
        {"?student=" + id + "&new=" + a + ",%20" + b, 200, 1},
        {"?student=" + id + "&print=1", 200, 0, true},
        {"?student=" + id + "&print=true", 200},
    };
    for (const auto& c : cases) {
        auto res = head.send("/receipt" + c.query);
        ASSERT_EQ(res.status, c.status) << c.query;
        if (c.status == 303) {
            EXPECT_EQ(res.location, "/") << c.query;
            continue;
        }
        EXPECT_TRUE(has(res.body, "Pia Pupil")) << c.query;
        EXPECT_TRUE(has(res.body, "Wanted Book")) << c.query;
        EXPECT_TRUE(has(res.body, "£2.50")) << c.query;
        EXPECT_EQ(count(res.body, "<td>★ "), c.marked) << c.query;
        // The first loan is in each new list of the table, so its title has to carry the star
        // exactly when the page marks anything.
        EXPECT_EQ(has(res.body, "<td>★ First Book"), c.marked > 0) << c.query;
        EXPECT_EQ(has(res.body, "window.print()"), c.prints) << c.query;
    }
    auto nobody = head.send("/receipt?student=987654");
    EXPECT_EQ(nobody.status, 303);
    // The redirect is followed by hand, and the error shows on the page it leads to.
    EXPECT_TRUE(has(head.send(nobody.location).body, "flash error")) << nobody.location;

    // A message with Windows line ends, saved, then shown again as stored.
    head.send("/settings/receipts");
    auto saved = head.post("/settings/receipts/save",
                           {{"receiptSize", "A4 / Letter"}, {"receiptFooter", "Line one\r\nLine two\r\n"}});
    EXPECT_EQ(saved.location, "/settings/receipts");
    auto page = head.send("/settings/receipts").body;
    EXPECT_TRUE(has(page, "Saved.")) << page;
    // Both Windows line ends are gone: the inner one is now a plain newline and the last one has
    // been trimmed, so the closing tag follows the text directly.
    EXPECT_TRUE(has(page, "rows=\"3\">Line one\nLine two</textarea>")) << page;
    EXPECT_TRUE(has(page, "<option value=\"A4 / Letter\" selected>")) << page;
    auto sample = head.send("/receipt/test");
    EXPECT_EQ(sample.status, 200);
    // The sample receipt uses the message just saved, not the default wording.
    EXPECT_TRUE(has(sample.body, "Line one")) << sample.body;

    CurlBrowser librarian(web.url(), folder.path / "lib.txt");
    signIn(librarian, "lib");
    // The librarian may open a pupil's receipt, but not the sample or the settings tried next.
    EXPECT_EQ(librarian.send("/receipt?student=" + id).status, 200);
    for (const auto& path : {"/receipt/test", "/settings/receipts"}) {
        auto res = librarian.send(path);
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.location, "/") << path;
    }
    for (const auto& path : {"/settings/receipts/save", "/settings/receipts/test"}) {
        auto res = librarian.post(path, {{"receiptFooter", "Librarian's"}});
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.location, "/") << path;
    }
    // Read back as the administrator, since the librarian cannot open the page. The earlier
    // message is still there, so neither of the librarian's posts was stored.
    EXPECT_TRUE(has(head.send("/settings/receipts").body, "Line one\nLine two</textarea>"));
}
