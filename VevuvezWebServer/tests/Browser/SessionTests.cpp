// Sessions, sign-in and form tokens against the real server on a loopback port, seen by curl and
// (run by tools/browser-tests.sh with VV_BROWSER_TESTS set) by Debian's Chromium.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// The server's real router over a library file whose administrator is "head", sessions of one
// hour, and two staff routes of the test's own: a page with a form and the form's action. A
// public route tells the caller its session's end and the server's revision.
struct SessionSite {
    SessionSite() {
        library.store->updateSettings([](LibrarySettings& s) { s.schoolName = "Hill School"; });
        addAdministrator(*library.store, "head", "pass word ");
        http::Router router = app.makeRouter();
        router.add("GET", "/desk-test", pageRoute(app, "GET", 0, true, false, [this](Req& req) {
                       std::string body =
                           "<div class=\"card\"><form method=\"post\" action=\"/desk-test/act\">"
                           "<input type=\"hidden\" name=\"_csrf\" value=\"" +
                           htmlEscape(req.csrf) +
                           "\"><input name=\"note\" id=\"note\"><button id=\"act\">Note</button>"
                           "</form></div>";
                       return htmlResponse(
                           app.withStore([&](LibraryStore& s) { return staffPage("Desk Test", "/", body, s, req); }));
                   }));
        router.add("POST", "/desk-test/act", pageRoute(app, "POST", 0, true, false, [](Req& req) {
                       req.flash("Noted: " + req.value("note"));
                       return redirectResponse("/desk-test");
                   }));
        router.add("GET", "/session-test", pageRoute(app, "GET", 0, true, true, [this](Req& req) {
                       Json state = {{"revision", app.revision.load()},
                                     {"expires", app.sessions.find(req.token).value().expires.secondsSince1970},
                                     {"now", Date::now().secondsSince1970}};
                       http::Response res(200, state.dump(), "application/json");
                       res.headers.add("Cache-Control", "no-store");
                       return res;
                   }));
        server.emplace(std::move(router));
    }

    static WebConfig config() {
        WebConfig c;
        c.sessionHours = 1;
        return c;
    }

    CurrentConfig current{config()};
    LibraryFile library;
    AppState app{library.store};
    std::optional<RunningServer> server;
};

// The text between the first `before` and the next `after`; "" when either is missing.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
    auto start = text.find(before);
    if (start == std::string::npos) return "";
    start += before.size();
    auto end = text.find(after, start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

bool isHex(const std::string& text, size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// curl with a cookie jar of its own, answers with their headers.
struct CurlBrowser {
    explicit CurlBrowser(const SessionSite& site) : site(site), jar((folder.path / "jar").string()) {}

    struct Answer {
        int status = 0;
        std::string head, body;
        std::string header(const std::string& name) const { return between(head, "\r\n" + name + ": ", "\r\n"); }
    };

    Answer request(const std::vector<std::string>& extra, const std::string& path) {
        auto headers = folder.path / "headers";
        std::vector<std::string> args = {"-D", headers.string(), "-c", jar, "-b", jar};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(site.server->url(path));
        auto result = curl(args);
        Answer a;
        a.body = result.output;
        std::stringstream text;
        text << std::ifstream(headers).rdbuf();
        a.head = text.str();
        if (a.head.size() > 12) a.status = std::stoi(a.head.substr(9, 3));
        return a;
    }
    Answer get(const std::string& path) { return request({}, path); }
    Answer post(const std::string& path, const std::string& form) { return request({"--data", form}, path); }

    // The session cookie as the jar holds it.
    std::string sessionID() {
        std::stringstream text;
        text << std::ifstream(jar).rdbuf();
        return between(text.str(), "\tlv_session\t", "\n");
    }

    const SessionSite& site;
    TempFolder folder;
    std::string jar;
};

std::string formToken(const std::string& page) { return between(page, "name=\"_csrf\" value=\"", "\""); }

Json sessionState(CurlBrowser& browser) { return Json::parse(browser.get("/session-test").body); }

}  // namespace

TEST(SessionsOverCurl, CookieSignInFormTokensFlashAndRevision) {
    SessionSite site;
    CurlBrowser browser(site), other(site);

    // A staff page sends the visitor to sign in, with the way back; the session cookie comes along.
    auto first = browser.get("/desk-test?x=1");
    EXPECT_EQ(first.status, 303);
    EXPECT_EQ(first.header("Location"), "/login?next=%2Fdesk-test%3Fx%3D1");
    std::string visitor = browser.sessionID();
    EXPECT_TRUE(isHex(visitor, 64)) << visitor;
    EXPECT_EQ(first.header("Set-Cookie"), "lv_session=" + visitor + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=3600");

    auto login = browser.get("/login?next=%2Fdesk-test%3Fx%3D1");
    EXPECT_EQ(login.status, 200);
    EXPECT_EQ(login.header("Set-Cookie"), "");
    std::string csrf = formToken(login.body);
    EXPECT_TRUE(isHex(csrf, 48)) << csrf;
    std::string foreign = formToken(other.get("/login").body);
    ASSERT_EQ(foreign.size(), 48u);
    ASSERT_NE(foreign, csrf);

    // Without the session's own form token nothing is tried.
    for (const std::string& token : {std::string(), "&_csrf=" + foreign}) {
        auto refused = browser.post("/login", "username=head&password=pass+word+" + token);
        EXPECT_EQ(refused.status, 403) << token;
        EXPECT_NE(refused.body.find("<p>That page expired. Go back and try again.</p>"), std::string::npos);
    }

    // A wrong password comes back as a flash on the sign-in page, once.
    auto wrong = browser.post("/login", "_csrf=" + csrf + "&username=head&password=nope&next=%2Fdesk-test%3Fx%3D1");
    EXPECT_EQ(wrong.status, 303);
    EXPECT_EQ(wrong.header("Location"), "/login?next=%2Fdesk-test%3Fx%3D1");
    EXPECT_NE(browser.get("/login?next=%2Fdesk-test%3Fx%3D1")
                  .body.find("<div class=\"flash error\">That user name or password isn&#39;t right.</div>"),
              std::string::npos);
    EXPECT_EQ(browser.get("/login").body.find("<div class=\"flash"), std::string::npos);

    // Signing in gives a new session and goes back where the visitor was going.
    auto in = browser.post("/login", "_csrf=" + csrf + "&username=head&password=pass+word+&next=%2Fdesk-test%3Fx%3D1");
    EXPECT_EQ(in.status, 303);
    EXPECT_EQ(in.header("Location"), "/desk-test?x=1");
    std::string member = browser.sessionID();
    EXPECT_TRUE(isHex(member, 64)) << member;
    EXPECT_NE(member, visitor);

    // Sliding expiry: every request moves the session's end to an hour after it.
    Json before = sessionState(browser);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Json after = sessionState(browser);
    EXPECT_NEAR(after["expires"].get<double>() - after["now"].get<double>(), 3600, 5);
    EXPECT_GT(after["expires"].get<double>() - before["expires"].get<double>(), 1.0);

    // A form post answers 303 and the next page shows its flash, once.
    auto page = browser.get("/desk-test");
    EXPECT_EQ(page.status, 200);
    std::string memberCsrf = formToken(page.body);
    auto act = browser.post("/desk-test/act", "_csrf=" + memberCsrf + "&note=hello");
    EXPECT_EQ(act.status, 303);
    EXPECT_EQ(act.header("Location"), "/desk-test");
    EXPECT_NE(browser.get("/desk-test").body.find("<div class=\"flash\" role=\"status\">Noted: hello</div>"),
              std::string::npos);
    EXPECT_EQ(browser.get("/desk-test").body.find("Noted: hello"), std::string::npos);
    EXPECT_EQ(browser.post("/desk-test/act", "_csrf=" + csrf + "&note=old").status, 403);  // the old session's

    // Every POST counted: two refused, the wrong password, the sign-in, the action, the old token.
    EXPECT_EQ(sessionState(browser)["revision"], 6);
}

TEST(BrowserSessions, CookieSignInFormTokensFlashAndRevisionInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    SessionSite site;
    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/sessions.mjs", site.server->url("")});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
}
