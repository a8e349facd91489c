/*
 * Tests sign-in, sign-out and the sign-in page by sending raw HTTP requests to the real router,
 * and then looking at the answers, the live sessions and the activity log. A test usually begins
 * with a visit, which yields a session id and a form token; a successful sign-in replaces both, so
 * later requests must use the new pair. The server, the sessions and the test share one AppState,
 * which lets a test check in memory what a cookie claims. Return paths and the labelled input
 * block are also tested directly, without a server.
 */
#include <gtest/gtest.h>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"
#include "VevuvezWebServer/Settings/SignInPages.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The server's real router over a library file with one administrator, "head".
struct Site {
    // The server starts in the body, once the administrator exists and the other members are
    // built. Its password ends in a space on purpose: the tests send it as "pass+word+", and
    // leaving out the last plus must fail.
    explicit Site(WebConfig config = WebConfig()) : current(config) {
        admin = addAdministrator(*library.store, "head", "pass word ");
        server.emplace(app.makeRouter());
    }

    // Sends one request on a connection of its own and waits for the whole answer. An empty cookie
    // means no Cookie header, as on a first visit. The body must be form-encoded already. A
    // missing answer throws, which ends the test, since there is no response to return.
    RawResponse send(const std::string& method, const std::string& target, const std::string& cookie = "",
                     const std::string& body = "") {
        RawClient c(server->port());
        std::string head = method + " " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n";
        if (!cookie.empty()) head += "Cookie: lv_session=" + cookie + "\r\n";
        if (method == "POST") {
            head +=
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        }
        c.send(head + "\r\n" + body);
        auto res = c.receive();
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }

    // A browser's first visit: its session id and form token.
    std::pair<std::string, std::string> visit() {
        auto res = send("GET", "/login");
        auto cookie = res.header("Set-Cookie");
        // "lv_session=" is 11 characters long and the id after it is 64, so this cuts out the bare
        // id.
        std::string token = cookie.substr(11, 64);
        // The form token is taken from the server's own session table, not from the page. value()
        // throws if the cookie names no live session.
        return {token, app.sessions.find(token).value().csrf};
    }

    RawResponse signIn(const std::string& token, const std::string& csrf, const std::string& fields) {
        return send("POST", "/login", token, "_csrf=" + csrf + "&" + fields);
    }

    // "head" signed in from a fresh visit: the member's session id and form token.
    std::pair<std::string, std::string> signedInHead() {
        auto [token, csrf] = visit();
        auto in = signIn(token, csrf, "username=head&password=pass+word+");
        // A successful sign-in answers with a new cookie. The id from the visit no longer works,
        // so the member's id must come from this answer.
        std::string member = in.header("Set-Cookie").substr(11, 64);
        return {member, app.sessions.find(member).value().csrf};
    }

    // The newest entry comes first, which the tests that index the list rely on.
    std::vector<ActivityEntry> activity() {
        return app.withStore([](LibraryStore& s) { return s.recentActivity(-1); });
    }

    // Gives nothing both for a session that has ended and for one where nobody is signed in. Tests
    // that must tell the two apart ask the session table directly.
    std::optional<StaffMember> staffOf(const std::string& token) {
        auto session = app.sessions.find(token);
        if (!session) return std::nullopt;
        return session->staff;
    }

    CurrentConfig current;
    LibraryFile library;
    AppState app{library.store};
    StaffMember admin;
    // Declared last, so it is destroyed first and the server is gone before the app and the
    // library it uses.
    std::optional<RunningServer> server;
};

}  // namespace

TEST(SignInPages, ReturnPathStaysOnThisSite) {
    struct Row {
        std::optional<std::string> next;
        std::string path;
    };
    // Browsers read "//host" as another site and treat a backslash like a slash, so both forms
    // would lead away. A line break could add a header of its own to the answer. Whatever isn't a
    // plain path on this site becomes "/", and so do a missing and an empty value.
    const Row table[] = {
        {"/books/12?tab=loans", "/books/12?tab=loans"},
        {"/", "/"},
        {std::nullopt, "/"},
        {"", "/"},
        {"books", "/"},
        {"//evil.example/", "/"},
        {"/\\evil.example/", "/"},
        {"/books\\12", "/"},
        {"https://evil.example/", "/"},
        {"/books\r\nSet-Cookie: x=1", "/"},
        {"/books\t", "/"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(signInReturnPath(row.next), row.path) << row.next.value_or("(none)");
    }
}

TEST(SignInPages, PageHoldsTheFormWithTokenAndWayBack) {
    Site site;
    auto [token, csrf] = site.visit();
    // The encoded value decodes to /books/12?tab=loans, which the hidden field must carry.
    auto page = site.send("GET", "/login?next=%2Fbooks%2F12%3Ftab%3Dloans", token);
    EXPECT_EQ(page.status, 200);
    // The request came with a live session, so no new cookie is set.
    EXPECT_EQ(page.header("Set-Cookie"), "");
    EXPECT_TRUE(has(page.body, "<title>Sign In</title>"));
    // Compared as one piece, so the order of the attributes and even the spaces before ">" matter.
    // The heading is the program's name while the school has none.
    EXPECT_TRUE(has(page.body,
                    "<div class=\"card\" style=\"margin-top:12vh\"><h1 style=\"font-size:22px\">Vevuvez</h1><br>"
                    "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"_csrf\" value=\"" +
                        csrf +
                        "\"><input type=\"hidden\" name=\"next\" value=\"/books/12?tab=loans\"><br>"
                        "<label for=\"f-username\">User name</label><input id=\"f-username\" type=\"text\" "
                        "name=\"username\" value=\"\" autofocus autocomplete=\"username\" autocapitalize=\"none\" >"
                        "<br><label for=\"f-password\">Password</label><input id=\"f-password\" type=\"password\" "
                        "name=\"password\" value=\"\" autocomplete=\"current-password\" ><br><p><button "
                        "style=\"width:100%\">Sign In</button></p></form></div>"))
        << page.body;

    // The school's name, escaped; a way back off the site becomes "/".
    site.library.store->updateSettings([](LibrarySettings& s) { s.schoolName = "St <Mary's>"; });
    page = site.send("GET", "/login?next=%2F%2Fevil.example", token);
    EXPECT_TRUE(has(page.body, "<h1 style=\"font-size:22px\">St &lt;Mary&#39;s&gt;</h1>"));
    EXPECT_TRUE(has(page.body, "<input type=\"hidden\" name=\"next\" value=\"/\">"));
}

TEST(SignInPages, AFailedSignInShowsItsMessageOnceAndKeepsTheWayBack) {
    Site site;
    auto [token, csrf] = site.visit();
    // Counts as the first wrong password towards the lock further down.
    auto failed = site.signIn(token, csrf, "username=head&password=wrong&next=%2Fbooks%2F12");
    EXPECT_EQ(failed.status, 303);
    EXPECT_EQ(failed.header("Location"), "/login?next=%2Fbooks%2F12");
    EXPECT_EQ(failed.header("Set-Cookie"), "");
    auto page = site.send("GET", "/login?next=%2Fbooks%2F12", token);
    EXPECT_TRUE(has(page.body, "</h1><div class=\"flash error\">That user name or password isn&#39;t right.</div><br>"))
        << page.body;
    EXPECT_TRUE(has(page.body, "name=\"next\" value=\"/books/12\""));
    // The message was taken out of the session when the page above showed it, so a second look
    // finds none.
    EXPECT_FALSE(has(site.send("GET", "/login", token).body, "<div class=\"flash"));
    EXPECT_EQ(site.app.sessions.find(token).value().csrf, csrf);  // the same session goes on

    // The trailing space is part of the password; spaces around the name are not.
    EXPECT_EQ(site.signIn(token, csrf, "username=head&password=pass+word").header("Location"), "/login?next=%2F");
    // The fifth wrong password in a row from this address locks the account here, with the store's message.
    for (int i = 0; i < 3; ++i) site.signIn(token, csrf, "username=head&password=wrong");
    // The password is right this time but comes too late. One wrong try at the top, one without
    // the trailing space and three in the loop make five, so this sixth try meets the lock.
    site.signIn(token, csrf, "username=head&password=pass+word+");
    EXPECT_TRUE(has(site.send("GET", "/login", token).body,
                    "<div class=\"flash error\">Too many wrong passwords. Try again in 5 minutes.</div>"));
    EXPECT_FALSE(site.staffOf(token));
    // The lock, for this address alone, is told to the account's administrator.
    auto activity = site.activity();
    // The single wrong tries leave no entries of their own; the lock leaves one.
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].action, "Sign-in locked after wrong passwords");
}

TEST(SignInPages, ASignInStartsANewSessionForTheMember) {
    Site site;
    auto [token, csrf] = site.visit();
    {
        http::Request request;
        // A request built by hand for the visitor's session, just to leave a message in it. The
        // test checks below that the message doesn't pass to the new session.
        Req req{request, {}, {}, {}, {}, {}, site.app, token, csrf, std::nullopt, true};
        req.flash("An old message");
    }
    // The user name decodes to two spaces, "head" and a line break, and must still be found. The
    // password keeps its trailing space.
    auto res = site.signIn(token, csrf, "username=++head%0A&password=pass+word+&next=%2Fbooks%3Fsearch%3Dcat");
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/books?search=cat");
    auto cookie = res.header("Set-Cookie");
    ASSERT_TRUE(cookie.starts_with("lv_session=")) << cookie;
    std::string fresh = cookie.substr(11, 64);
    // 11 characters of name and 64 of id put the attributes at position 75. Max-Age is 12 hours in
    // seconds. Secure is absent because the default configuration is used here.
    EXPECT_EQ(cookie.substr(75), "; Path=/; HttpOnly; SameSite=Lax; Max-Age=43200");
    EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(fresh, token);

    // The old id names no session any more; the new one holds the member and nothing else.
    EXPECT_FALSE(site.staffOf(token).has_value());
    {
        EXPECT_FALSE(site.app.sessions.find(token));
        const Session session = site.app.sessions.find(fresh).value();
        EXPECT_EQ(session.staff, site.admin);
        // The form token changes together with the id, so a form loaded before the sign-in can't
        // be posted in the new session.
        EXPECT_NE(session.csrf, csrf);
        EXPECT_FALSE(session.flash);
    }
    // A request with the ended id is treated like a first visit and gets a new session cookie.
    auto stale = site.send("GET", "/login", token);
    EXPECT_TRUE(stale.header("Set-Cookie").starts_with("lv_session="));

    auto activity = site.activity();
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].action, "Signed in");
    EXPECT_EQ(activity[0].detail, "");
    EXPECT_EQ(activity[0].who, "Head Librarian");
}

TEST(SignInPages, SigningOutEndsTheSessionAndClearsTheCookie) {
    WebConfig config;
    // Adds "; Secure" to the cookie, which the comparison below expects.
    config.secureCookies = true;
    Site site(config);
    auto [member, memberCsrf] = site.signedInHead();
    // The form token is checked before the handler.
    EXPECT_EQ(site.send("POST", "/logout", member, "").status, 403);

    // Signs out two browsers in turn, the member's and one that never signed in. Both must get the
    // same answer.
    for (const auto& [who, csrfOf] : {std::pair{member, memberCsrf}, site.visit()}) {
        auto out = site.send("POST", "/logout", who, "_csrf=" + csrfOf);
        EXPECT_EQ(out.status, 303);
        EXPECT_EQ(out.header("Location"), "/login");
        // The empty value with Max-Age=0 makes the browser drop the cookie. The next check shows
        // that the session is gone on the server too.
        EXPECT_EQ(out.header("Set-Cookie"), "lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Secure");
        EXPECT_FALSE(site.app.sessions.find(who));
    }
    // Only the member's sign-out is recorded; the anonymous one records nothing.
    auto activity = site.activity();
    ASSERT_EQ(activity.size(), 2u);
    EXPECT_EQ(activity[0].action, "Signed out");
    EXPECT_EQ(activity[0].who, "Head Librarian");
    EXPECT_EQ(activity[1].action, "Signed in");
}

TEST(SignInPages, AGermanInterfaceLogsInEnglishAndShowsTheLogInGerman) {
    TempFolder tables;
    // The folders must match the relative path given to addSource, or the German table isn't
    // found.
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    tables.write("Resources/Localization/de.json",
                 R"({"strings": {"Signed in": "Angemeldet", "Signed out": "Abgemeldet"}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    // The language belongs to the whole process. The destructor sets it back even when an ASSERT
    // leaves the test early, so later tests don't run in German.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english); }
    } restore;

    Site site;
    site.library.store->updateSettings([](LibrarySettings& s) { s.language = "de"; });
    // Storing the language isn't enough for the translator, so it is applied here and checked
    // before anything is logged.
    site.app.applyLanguage();
    ASSERT_EQ(ostrin::Translator::translate("Signed in"), "Angemeldet");

    auto [member, memberCsrf] = site.signedInHead();
    EXPECT_EQ(site.send("POST", "/logout", member, "_csrf=" + memberCsrf).status, 303);

    auto activity = site.activity();
    ASSERT_EQ(activity.size(), 2u);
    // The log stores the English text whatever the language is. shownAction() translates when it
    // is called, so the same entry can read differently later.
    EXPECT_EQ(activity[0].action, "Signed out");
    EXPECT_EQ(activity[1].action, "Signed in");
    EXPECT_EQ(activity[0].shownAction(), "Abgemeldet");
    EXPECT_EQ(activity[1].shownAction(), "Angemeldet");
    // Read in English, the same entries say what they were stored as.
    ostrin::Translator::setLanguage(ostrin::AppLanguage::english);
    EXPECT_EQ(activity[1].shownAction(), "Signed in");
}

// The id is the name with "f-" in front, and the label points to it. Label and value are escaped,
// but the last argument goes into the tag as it stands and so must be finished markup. Without it
// a space stays before ">".
TEST(FormBlocks, LabelledInputWritesItsAttributesInOrder) {
    EXPECT_EQ(labelledInput("schoolName", "School <name>", "text", "St \"Mary's\""),
              "<label for=\"f-schoolName\">School &lt;name&gt;</label><input id=\"f-schoolName\" type=\"text\" "
              "name=\"schoolName\" value=\"St &quot;Mary&#39;s&quot;\" >");
    EXPECT_EQ(labelledInput("loanDays", "Loan days", "number", "14", "min=\"1\""),
              "<label for=\"f-loanDays\">Loan days</label><input id=\"f-loanDays\" type=\"number\" name=\"loanDays\" "
              "value=\"14\" min=\"1\" >");
}
