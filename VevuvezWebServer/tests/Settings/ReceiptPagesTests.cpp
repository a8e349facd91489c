// The receipt documents and the receipt settings through the server's real router over a library file.

#include <gtest/gtest.h>

#include <functional>

#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezWebServer/Settings/ReceiptPages.hpp"
#include "VevuvezWebServer/tests/Settings/ReceiptPupil.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// is found twice in "aaa". The page tests count a fixed marker that cannot overlap itself, which
// makes the result the number of marked rows.
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Joins the pairs into a form body, such as a=1&b=2 for two fields. The ampersand depends on
// whether the body is still empty, so none leads the first pair. Values are percent-encoded but
// names go out as they are, so a name must not hold an ampersand, an equals sign or a percent
// sign.
std::string encoded(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + percentEncoded(value);
    return body;
}

// A page that holds this call is taken as one that opens the print dialogue by itself.
const std::string autoPrint = "window.print()";

// The real router over a library file holding one pupil with two loans, a reservation and a fine;
// signed in as `role` (staff logins on), or with logins off.
struct Site {
    // Builds the whole state a request needs, and in this order: the library's rows, the staff, a
    // session, its form token, and last the server, so that no request can arrive before the data
    // is there. The session is made straight in the app rather than through the sign-in page.
    explicit Site(std::optional<StaffRole> role = std::nullopt) {
        auto& store = *library.store;
        // The first name and the first book's title hold markup, so that each page showing them
        // also tests the escaping. The 125 minor units owed show as £1.25.
        auto made = addReceiptPupil(store, "<script>alert(1)</script>", "\"><img src=x onerror=alert(2)>", 125);
        pupil = made.id;
        first = made.firstLoan;
        second = made.secondLoan;
        // With a role, an administrator is added whichever role is being tested, and the session
        // then belongs to a further member: a second administrator or the librarian. Without one,
        // no staff exist at all and the session stays without a member.
        if (role) {
            addAdministrator(store);
            auto member = role == StaffRole::admin ? addAdministrator(store, "second")
                                                   : store.addStaff("lib", "Librarian", "correct horse", *role);
            token = app.session(std::nullopt).token;
            app.sessions.setStaff(token, member);
        } else {
            token = app.session(std::nullopt).token;
        }
        // Taken from the session itself, because post() has to send the same token back. value()
        // throws if the session is missing, so a broken setup stops here and not in a later check.
        csrf = app.sessions.find(token).value().csrf;
        server.emplace(app.makeRouter());
    }

    // Writes the request by hand, so the target reaches the router exactly as the test spelled it,
    // escapes included. Each call opens its own connection and asks for it to be closed. The
    // Referer is the same on every request, which lets a test recognise a redirect to the page the
    // user came from as /desk/back.
    RawResponse send(const std::string& method, const std::string& target, const std::string& body = "") {
        RawClient c(server->port());
        std::string head = method + " " + target +
                           " HTTP/1.1\r\nHost: t\r\nConnection: close\r\nCookie: lv_session=" + token +
                           "\r\nReferer: http://t/desk/back\r\n";
        // The length is counted in bytes of the encoded body. The head still lacks its closing
        // blank line here; that is added when head and body are sent, for a GET as well.
        if (method == "POST")
            head +=
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        c.send(head + "\r\n" + body);
        auto res = c.receive();
        // Without an answer there is no status to compare, so the test ends with the target's name
        // instead of reading an empty optional.
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }
    // Sends the fields with the session's form token put first. The caller's list is copied, so a
    // test can use the same fields for several posts.
    RawResponse post(const std::string& path, const Fields& fields) {
        Fields all = fields;
        all.insert(all.begin(), {"_csrf", csrf});
        return send("POST", path, encoded(all));
    }
    // Takes the waiting message out of the session and leaves none behind, so a second call with
    // no request between gives nullopt. A test can thus tell which request set a message.
    std::optional<Flash> flash() {
        std::optional<Flash> taken;
        app.sessions.update(token, [&](Session& s) { taken = std::exchange(s.flash, std::nullopt); });
        return taken;
    }
    LibrarySettings settings() { return library.store->settings(); }

    CurrentConfig current{WebConfig()};
    // The order of these members matters: app is built from library.store, so the library has to
    // come first, and as members are destroyed in reverse, the server goes before the app and the
    // app before the library file.
    LibraryFile library;
    AppState app{library.store};
    // Empty until the end of the constructor, since the router is made once the library and
    // session are filled in.
    std::optional<RunningServer> server;
    std::string token, csrf;
    int64_t pupil = 0, first = 0, second = 0;
};

}  // namespace

TEST(ReceiptPages, TheStudentReceiptAsATableOfQueries) {
    Site site;
    std::string id = std::to_string(site.pupil), a = std::to_string(site.first), b = std::to_string(site.second);
    // Here marked is the number of loans expected to carry the star, and prints says whether the
    // page should print itself. Both are looked at for a 200 alone.
    struct Case {
        std::string query;
        int status;
        size_t marked = 0;
        bool prints = false;
    };
    // The student number may have spaces around it or a leading plus, written %2B because a bare
    // plus in a query stands for a space, but a trailing letter spoils it. The new list is
    // stricter: with loans 1 and 2, "1,,2" marks both, "1,x" marks one, and "1, 2" also marks one
    // because the space is not trimmed. Printing needs exactly print=1; print=true does not count.
    const Case cases[] = {
        {"", 303},
        {"?student=", 303},
        {"?student=abc", 303},
        {"?student=" + id + "a", 303},
        {"?student=%2B" + id, 200},
        {"?student=%20" + id + "%20", 200},
        {"?student=" + id + "&new=" + a + ",," + b, 200, 2},
        {"?student=" + id + "&new=" + a + ",x", 200, 1},
        {"?student=" + id + "&new=" + a + ",%20" + b, 200, 1},
        {"?student=" + id + "&print=1", 200, 0, true},
        {"?student=" + id + "&print=true", 200},
    };
    for (const auto& c : cases) {
        auto res = site.send("GET", "/receipt" + c.query);
        ASSERT_EQ(res.status, c.status) << c.query;
        if (c.status == 303) {
            EXPECT_EQ(res.header("Location"), "/") << c.query;
            // A value that is no number goes home without a message, unlike a well-formed number
            // that belongs to nobody, which the next test covers.
            EXPECT_EQ(site.flash(), std::nullopt) << c.query;
            continue;
        }
        EXPECT_EQ(res.header("Cache-Control"), "no-store") << c.query;
        // The renderer's document whole: no staff frame around it.
        EXPECT_TRUE(res.body.starts_with("<!doctype html>")) << res.body.substr(0, 80);
        EXPECT_FALSE(has(res.body, "<nav")) << c.query;
        EXPECT_TRUE(has(res.body, "Second Book")) << c.query;
        EXPECT_TRUE(has(res.body, "Wanted Book")) << c.query;
        EXPECT_TRUE(has(res.body, "£1.25")) << c.query;
        // The star has to open the cell, so a star elsewhere on the page would not be counted.
        EXPECT_EQ(count(res.body, "<td>★ "), c.marked) << c.query;
        EXPECT_EQ(has(res.body, autoPrint), c.prints) << c.query;
    }
}

// The number is well formed but belongs to no pupil. The answer leads to the Referer that send()
// puts on the request, not to the home page, and leaves an error for that page to show.
TEST(ReceiptPages, AStudentWhoIsNobodyIsTheErrorFlashAndTheWayBack) {
    Site site;
    auto res = site.send("GET", "/receipt?student=999999");
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/desk/back");
    auto flash = site.flash();
    ASSERT_TRUE(flash);
    EXPECT_TRUE(flash->isError);
}

TEST(ReceiptPages, PupilsTitlesAndMessagesShowAsText) {
    Site site;
    // The message is written through the store and not through the form, so what is tested is how
    // the pages show it, whatever a save might do to it.
    site.library.store->updateSettings([](LibrarySettings& s) { s.receiptFooter = "<script>bad()</script>"; });
    // The second target is spelled as a std::string because a braced list in a range-for needs
    // elements of one type.
    for (const auto& target : {"/receipt?student=" + std::to_string(site.pupil), std::string("/settings/receipts")}) {
        auto res = site.send("GET", target);
        ASSERT_EQ(res.status, 200) << target;
        EXPECT_FALSE(has(res.body, "<script>alert(1)")) << target;
        EXPECT_FALSE(has(res.body, "<script>bad()")) << target;
        EXPECT_FALSE(has(res.body, "<img src=x")) << target;
        EXPECT_TRUE(has(res.body, "&lt;script&gt;bad()&lt;/script&gt;")) << target;
    }
    // The escaped name is looked for on the receipt alone, which names the pupil. The settings
    // page is merely required not to hold the raw markup.
    EXPECT_TRUE(has(site.send("GET", "/receipt?student=" + std::to_string(site.pupil)).body,
                    "&lt;script&gt;alert(1)&lt;/script&gt;"));
}

// Runs the same requests as a librarian, as an administrator and with logins off. The receipt
// itself opens for all three; the sample receipt and the settings are closed to the librarian,
// while no logins at all gives the same access as an administrator.
TEST(ReceiptPages, ALibrarianPrintsReceiptsButIsSentHomeFromTheRest) {
    struct Case {
        std::optional<StaffRole> role;
        bool gated;
    };
    for (const auto& c : {Case{StaffRole::librarian, true}, Case{StaffRole::admin, false}, Case{std::nullopt, false}}) {
        Site site(c.role);
        // Read before the requests, so that the two refused posts can be shown to have left the
        // settings alone.
        LibrarySettings before = site.settings();
        EXPECT_EQ(site.send("GET", "/receipt?student=" + std::to_string(site.pupil)).status, 200);
        for (const auto& [method, path] :
             std::vector<std::pair<std::string, std::string>>{{"GET", "/receipt/test"},
                                                              {"GET", "/settings/receipts"},
                                                              {"POST", "/settings/receipts/save"},
                                                              {"POST", "/settings/receipts/test"}}) {
            auto res = method == "GET" ? site.send(method, path) : site.post(path, {{"receiptsAuto", "1"}});
            if (c.gated) {
                EXPECT_EQ(res.status, 303) << path;
                EXPECT_EQ(res.header("Location"), "/") << path;
                EXPECT_EQ(res.body, "") << path;
            } else {
                // A permitted save also answers 303, so the status alone does not tell a refused
                // post from an accepted one. For the librarian it is the Location "/" that does.
                EXPECT_EQ(res.status, method == "GET" ? 200 : 303) << path;
            }
        }
        if (c.gated) {
            EXPECT_EQ(site.settings(), before);
            EXPECT_EQ(site.flash(), std::nullopt);
        }
    }
}

// The address carries no print=1, which an ordinary receipt needs before it prints itself.
TEST(ReceiptPages, TheSampleReceiptPrintsByItself) {
    Site site;
    auto res = site.send("GET", "/receipt/test");
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(has(res.body, autoPrint));
    EXPECT_FALSE(has(res.body, "<nav"));
}

// Each case posts a form to a fresh library and checks one rule. A field left out does not mean
// the same everywhere: the tick box goes off and the message is cleared, while the paper and the
// printer stay as they were.
TEST(ReceiptPages, SavingReadsEachFieldByItsRule) {
    // The wording the settings page shows while no message is stored. Posting it back is stored as
    // empty, so this text has to match the server's own to the letter.
    const std::string defaultFooter = "Please return your books on time. Thank you!";
    struct Case {
        const char* what;
        Fields posted;
        // An empty function leaves the new library's settings as they are.
        std::function<void(LibrarySettings&)> before;
        std::function<bool(const LibrarySettings&)> holds;
    };
    // Gives the four receipt fields known values, so that a case can tell a field that was kept
    // from one that was cleared.
    auto page = [](LibrarySettings& s) {
        s.receiptSize = ReceiptSize::page;
        s.receiptsAuto = true;
        s.receiptPrinter = "Desk Printer";
        s.receiptFooter = "Old message";
    };
    // The message has its line ends turned into plain newlines and its ends trimmed: the message
    // case starts with a line break and a space and ends with two line breaks, and "Line one\nLine
    // two" is what remains. The printer name is trimmed too, and there an empty field clears the
    // name while a missing one keeps it.
    const Case cases[] = {
        {"box unticked", {{"receiptSize", "A4 / Letter"}}, page, [](auto& s) { return !s.receiptsAuto; }},
        {"box ticked", {{"receiptsAuto", "1"}}, {}, [](auto& s) { return s.receiptsAuto; }},
        {"a known paper",
         {{"receiptSize", "A4 / Letter"}},
         {},
         [](auto& s) { return s.receiptSize == ReceiptSize::page; }},
        {"an unknown paper keeps",
         {{"receiptSize", "A5"}},
         page,
         [](auto& s) { return s.receiptSize == ReceiptSize::page; }},
        {"no paper keeps", {}, page, [](auto& s) { return s.receiptSize == ReceiptSize::page; }},
        {"CRLF becomes LF",
         {{"receiptFooter", "\r\n Line one\r\nLine two\r\n\r\n"}},
         {},
         [](auto& s) { return s.receiptFooter == "Line one\nLine two"; }},
        {"the default is stored empty",
         {{"receiptFooter", defaultFooter + "\r\n"}},
         page,
         [](auto& s) { return s.receiptFooter.empty(); }},
        {"blanks only", {{"receiptFooter", " \r\n\t\n "}}, page, [](auto& s) { return s.receiptFooter.empty(); }},
        {"a missing message", {}, page, [](auto& s) { return s.receiptFooter.empty(); }},
        {"no printer field keeps", {}, page, [](auto& s) { return s.receiptPrinter == "Desk Printer"; }},
        {"a printer field",
         {{"receiptPrinter", " Slip 80 "}},
         page,
         [](auto& s) { return s.receiptPrinter == "Slip 80"; }},
        {"an empty printer field", {{"receiptPrinter", ""}}, page, [](auto& s) { return s.receiptPrinter.empty(); }},
    };
    for (const auto& c : cases) {
        Site site;
        if (c.before) site.library.store->updateSettings(c.before);
        // Taken after the case's own preparation, so the comparison at the end sees the effect of
        // the save alone.
        LibrarySettings before = site.settings();
        auto res = site.post("/settings/receipts/save", c.posted);
        EXPECT_EQ(res.status, 303) << c.what;
        EXPECT_EQ(res.header("Location"), "/settings/receipts") << c.what;
        EXPECT_EQ(site.flash(), (Flash{"Saved.", false})) << c.what;
        LibrarySettings after = site.settings();
        EXPECT_TRUE(c.holds(after)) << c.what;
        // Nothing else changes.
        after.receiptsAuto = before.receiptsAuto;
        after.receiptSize = before.receiptSize;
        after.receiptPrinter = before.receiptPrinter;
        after.receiptFooter = before.receiptFooter;
        // The four receipt fields have been set back to their earlier values, so this compares the
        // rest of the settings.
        EXPECT_EQ(after, before) << c.what;
    }
}

// The test print stores the form as a save does but leaves no message behind. The posted footer is
// two blanks, and the page then shows the default wording in its place.
TEST(ReceiptPages, TheTestPrintSavesWithNoMessageAndThePageShowsTheDefault) {
    Site site;
    auto res = site.post("/settings/receipts/test", {{"receiptSize", "A4 / Letter"}, {"receiptFooter", "  "}});
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/settings/receipts");
    EXPECT_EQ(site.flash(), std::nullopt);
    EXPECT_EQ(site.settings().receiptSize, ReceiptSize::page);
    auto page = site.send("GET", "/settings/receipts").body;
    EXPECT_TRUE(has(page, "<option value=\"A4 / Letter\" selected>")) << page;
    EXPECT_TRUE(has(page, "rows=\"3\">Please return your books on time. Thank you!</textarea>")) << page;
    EXPECT_TRUE(has(page, "action=\"/settings/receipts/save\"")) << page;
    // The sample opens in a tab of its own, so the settings page stays where it is.
    EXPECT_TRUE(has(page, "href=\"/receipt/test\" target=\"_blank\"")) << page;
}

// Makes the database itself refuse the write, then checks that both routes report the refusal as
// an error and that nothing was stored.
TEST(ReceiptPages, AFailedSaveIsTheStoresErrorAndNeverSaved) {
    Site site;
    // A second connection to the same file with the same key. It comes after the Site is built,
    // because filling in the pupil writes settings too and the triggers would refuse that.
    SQLiteDatabase other(site.library.path, site.library.store->libraryKey());
    // Both inserts and updates are refused, so it does not matter which of the two the store uses
    // to write a setting.
    other.execute(
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'settings refused'); END;"
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'settings refused'); END");
    LibrarySettings before = site.settings();
    for (const char* path : {"/settings/receipts/save", "/settings/receipts/test"}) {
        auto res = site.post(path, {{"receiptsAuto", "1"}, {"receiptFooter", "New"}});
        EXPECT_EQ(res.status, 303) << path;
        auto flash = site.flash();
        ASSERT_TRUE(flash) << path;
        EXPECT_TRUE(flash->isError) << path;
        // The trigger's own words have to reach the user, not just a general notice that saving
        // failed.
        EXPECT_TRUE(has(flash->text, "settings refused")) << flash->text;
    }
    EXPECT_EQ(site.settings(), before);
}
