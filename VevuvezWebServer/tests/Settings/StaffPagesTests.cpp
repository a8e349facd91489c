/*
 * Tests the staff accounts page through the real router: adding accounts, changing roles and
 * passwords, disabling, and what each of these does to browsers that are already signed in.
 * Sessions are made directly in the AppState that the server also uses, so most tests skip the
 * sign-in page. A test typically takes a snapshot of the accounts and the log, posts a form, and
 * compares the redirect, the message left in the session and the snapshot. Some changes end or
 * replace a session, so which visitor sends the next request matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/Texts.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// One browser's session.
struct Visitor {
    // The session id as the cookie carries it; csrf is the form token that post() puts in front of
    // the fields.
    std::string token;
    std::string csrf;
};

// The real router over a library file; browsers are sessions made here, signed in or not.
struct Site {
    // The router is made from the app, so the server starts in the body, after the app and the
    // library exist.
    Site() { server.emplace(app.makeRouter()); }

    // Makes a session as a request without a cookie would. With a staff member given, it is signed
    // in by writing to the session table, with no password involved. The id stays the same, and
    // the token is read last, from the finished session.
    Visitor visitor(std::optional<StaffMember> staff = std::nullopt) {
        Visitor v{app.session(std::nullopt).token, ""};
        if (staff) app.sessions.setStaff(v.token, staff);
        v.csrf = app.sessions.find(v.token).value().csrf;
        return v;
    }
    // Sends one request on its own connection with the visitor's cookie. The Referer names the
    // staff page as the place the browser came from. If no answer comes, it throws and so ends the
    // test.
    RawResponse send(const Visitor& v, const std::string& method, const std::string& target,
                     const std::string& body = "") {
        RawClient c(server->port());
        std::string head = method + " " + target +
                           " HTTP/1.1\r\nHost: t\r\nConnection: close\r\nCookie: lv_session=" + v.token +
                           "\r\nReferer: http://t/settings/staff\r\n";
        if (method == "POST")
            head +=
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        c.send(head + "\r\n" + body);
        auto res = c.receive();
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }
    RawResponse post(const Visitor& v, const std::string& path, const std::string& fields) {
        return send(v, "POST", path, "_csrf=" + v.csrf + "&" + fields);
    }
    // Takes the message out of the session, so a second call finds nothing and no later page shows
    // it. That also keeps one step's message from being mistaken for the next one's.
    std::optional<Flash> flash(const Visitor& v) {
        std::optional<Flash> taken;
        app.sessions.update(v.token, [&](Session& s) { taken = std::exchange(s.flash, std::nullopt); });
        return taken;
    }
    // Goes straight to the store, not through the page. add("head", ...) makes an account shown as
    // "head Person" with the password "correct horse".
    StaffMember add(const std::string& user, StaffRole role) {
        return store().addStaff(user, user + " Person", "correct horse", role);
    }
    LibraryStore& store() { return *library.store; }
    // What a change may touch: the accounts and the log.
    std::pair<std::vector<StaffMember>, size_t> state() {
        return {store().staffMembers(), store().recentActivity(-1).size()};
    }

    CurrentConfig config{WebConfig()};
    LibraryFile library;
    AppState app{library.store};
    // Declared last, so it is destroyed before the app and the library that its router uses.
    std::optional<RunningServer> server;
};

std::string idField(const StaffMember& m) { return "id=" + std::to_string(m.id); }

}  // namespace

TEST(StaffPages, AnEmptyLibraryOffersTheFirstAdministratorAndALibraryWithAccountsALibrarian) {
    Site site;
    auto nobody = site.visitor();
    std::string empty = site.send(nobody, "GET", "/settings/staff").body;
    EXPECT_TRUE(
        contains(empty, "<td colspan=\"4\" class=\"muted\">Right now anyone using this computer can do everything."));
    EXPECT_EQ(occurrences(empty, "Create Administrator and Turn On Logins"), 2u) << "the heading and the button";
    // With no accounts yet, the form suggests an administrator, since that is what turns logins
    // on. Once one exists it suggests a librarian, as the last check shows.
    EXPECT_TRUE(contains(empty, "<select id=\"f-role\" name=\"role\"><option value=\"admin\" selected>"));
    EXPECT_FALSE(contains(empty, "Recent activity"));

    auto admin = site.add("head", StaffRole::admin);
    // The session made before has nobody signed in, so the page is fetched again by a browser that
    // belongs to the new administrator.
    std::string full = site.send(site.visitor(admin), "GET", "/settings/staff").body;
    EXPECT_FALSE(contains(full, "Right now anyone"));
    EXPECT_TRUE(contains(full, "<h2 style=\"margin-top:0\">Add a staff account</h2>"));
    EXPECT_TRUE(contains(full, "<p><button>Add</button></p>"));
    EXPECT_TRUE(contains(full, "<option value=\"librarian\" selected>Librarian</option></select></div>"));
}

// The attributes of one input as the page writes them. field("username", "text", "ann") gives
// id="f-username" type="text" name="username" value="ann". The value must be escaped already, as
// in "&lt;Ann&gt;".
std::string field(const std::string& name, const std::string& type, const std::string& value) {
    return "id=\"f-" + name + "\" type=\"" + type + "\" name=\"" + name + "\" value=\"" + value + "\"";
}

// The add form refused is the page again holding what was typed (never the password); a row's
// change refused is the way back.
TEST(StaffPages, TheStoresRefusalsAreShownChangeNothingAndTheAddFormKeepsWhatWasTyped) {
    // One character over the limit of 100.
    const std::string longName(101, 'u');
    struct Case {
        const char* what;
        const char* path;
        // A function and not a text, because the ids aren't known until the case has added its
        // accounts.
        std::function<std::string(const StaffMember& self, const StaffMember& other)> fields;
        std::string message;
        std::vector<std::string> typed;  // none: answered with the way back
    };
    // What the add form must still hold after a refusal: the name, the user name and the chosen
    // role, with the password field empty.
    auto typed = [](const std::string& name, const std::string& user, const std::string& role) {
        return std::vector<std::string>{field("displayName", "text", name), field("username", "text", user),
                                        field("password", "password", ""), "<option value=\"" + role + "\" selected>"};
    };
    // A plus decodes to a space and %09 to a tab, and both count as empty in a name. In a password
    // the space counts: "+234567" is one space and six digits, so 7 characters and one too few.
    // "HEAD" clashes with "head", so capitals don't make a new user name. Where no role is sent,
    // the form comes back with librarian chosen.
    const Case cases[] = {
        {"empty user name", "/settings/staff/add",
         [](auto&, auto&) { return "username=+&displayName=Ann&password=12345678&role=admin"; },
         "User name is required.", typed("Ann", "", "admin")},
        {"empty name", "/settings/staff/add",
         [](auto&, auto&) { return "username=ann&displayName=%09&password=12345678"; }, "Name is required.",
         typed("", "ann", "librarian")},
        {"7-character password on adding", "/settings/staff/add",
         [](auto&, auto&) { return "username=ann&displayName=Ann+Lee&password=1234567&role=admin"; },
         "The password must be at least 8 characters.", typed("Ann Lee", "ann", "admin")},
        {"a user name past its bound", "/settings/staff/add",
         [&](auto&, auto&) { return "username=" + longName + "&displayName=Ann&password=12345678"; },
         "User name can be at most 100 characters.", typed("Ann", longName, "librarian")},
        {"a taken user name in other letters", "/settings/staff/add",
         [](auto&, auto&) { return "username=HEAD&displayName=%3CAnn%3E&password=12345678"; },
         "There is already someone with the user name “HEAD”.", typed("&lt;Ann&gt;", "HEAD", "librarian")},
        {"7-character password on changing",
         "/settings/staff/password",
         [](auto&, auto& other) { return idField(other) + "&password=+234567"; },
         "The password must be at least 8 characters.",
         {}},
        {"demoting the last administrator",
         "/settings/staff/role",
         [](auto& self, auto&) { return idField(self) + "&role=librarian"; },
         "There must always be at least one administrator.",
         {}},
        {"a role for an unknown id",
         "/settings/staff/role",
         [](auto&, auto&) { return "id=999&role=admin"; },
         "That account no longer exists.",
         {}},
        {"a password for an unknown id",
         "/settings/staff/password",
         [](auto&, auto&) { return "id=999&password=12345678"; },
         "That account no longer exists.",
         {}},
        {"disabling an unknown id",
         "/settings/staff/disable",
         [](auto&, auto&) { return "id=999&disable=1"; },
         "That account no longer exists.",
         {}},
    };
    // Each case gets a new library, so the ids are the same each time and a change that slips
    // through can't affect the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Site site;
        auto self = site.add("head", StaffRole::admin);
        auto other = site.add("lib", StaffRole::librarian);
        auto browser = site.visitor(self);
        auto before = site.state();
        auto res = site.post(browser, c.path, c.fields(self, other));
        // A refused row change redirects and leaves its message in the session. A refused addition
        // answers with the page at once, because a redirect would lose what was typed.
        if (c.typed.empty()) {
            EXPECT_EQ(res.status, 303);
            EXPECT_EQ(res.header("Location"), "/settings/staff");
            // The second value marks the message as an error. Good news, as when logins are turned
            // on, carries false.
            EXPECT_EQ(site.flash(browser), (Flash{c.message, true}));
        } else {
            EXPECT_EQ(res.status, 200);
            EXPECT_TRUE(contains(res.body, "<div class=\"flash error\"")) << res.body;
            // The message is escaped as the page does it, and the closing tag makes sure that
            // nothing follows it.
            EXPECT_TRUE(contains(res.body, htmlEscape(c.message) + "</div>")) << res.body;
            // Cuts the page from the add form onwards, so that fields of the account rows above
            // can't satisfy the checks.
            std::string form = res.body.substr(res.body.find("action=\"/settings/staff/add\""));
            for (const auto& shown : c.typed) EXPECT_TRUE(contains(form, shown)) << shown;
            EXPECT_FALSE(contains(res.body, "12345678")) << "the password is never sent back";
            EXPECT_EQ(site.flash(browser), std::nullopt) << "the page showed it";
        }
        EXPECT_EQ(site.state(), before);
        // The refusal must not touch the session either: it still holds the same administrator
        // with the same role.
        EXPECT_EQ(site.app.sessions.find(browser.token)->staff, self);
    }
}

TEST(StaffPages, TheOwnRowOffersNoDisableAndAHandMadeDisableOfOneselfIsRefused) {
    Site site;
    auto self = site.add("head", StaffRole::admin);
    auto other = site.add("lib", StaffRole::librarian);
    auto browser = site.visitor(self);
    std::string page = site.send(browser, "GET", "/settings/staff").body;
    // Two accounts but one disable form. The next check finds the other account's id directly in
    // front of the disable field, so the form is that one's.
    EXPECT_EQ(occurrences(page, "action=\"/settings/staff/disable\""), 1u);
    EXPECT_TRUE(contains(
        page, "name=\"id\" value=\"" + std::to_string(other.id) + "\"><input type=\"hidden\" name=\"disable\""));

    auto before = site.state();
    // Posts the form that the page doesn't offer for this row, so the server itself has to refuse
    // it.
    auto res = site.post(browser, "/settings/staff/disable", idField(self) + "&disable=1");
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/settings/staff");
    EXPECT_EQ(site.flash(browser), (Flash{"You can't disable your own account.", true}));
    EXPECT_EQ(site.state(), before);
}

// Sends a librarian to the page and to each kind of change, then compares the accounts and the log
// with how they were before.
TEST(StaffPages, ALibrarianIsSentAwayFromEveryRouteWithNothingChanged) {
    Site site;
    site.add("head", StaffRole::admin);
    auto librarian = site.add("lib", StaffRole::librarian);
    auto browser = site.visitor(librarian);
    auto before = site.state();
    struct Case {
        const char* method;
        const char* path;
        std::string fields;
        const char* location;
    };
    // The role and password rows use the librarian's own id, so being the owner of the account
    // gives no right to change it here.
    const Case cases[] = {
        {"GET", "/settings/staff", "", "/"},
        {"POST", "/settings/staff/add", "username=x&displayName=X&password=12345678&role=admin", "/"},
        {"POST", "/settings/staff/role", idField(librarian) + "&role=admin", "/"},
        {"POST", "/settings/staff/password", idField(librarian) + "&password=87654321", "/"},
        {"POST", "/settings/staff/disable", "id=1&disable=1", "/settings/staff"},
    };
    for (const auto& c : cases) {
        // Making one side a std::string compares the text of the method and not the pointers.
        auto res =
            c.method == std::string("GET") ? site.send(browser, "GET", c.path) : site.post(browser, c.path, c.fields);
        EXPECT_EQ(res.status, 303) << c.path;
        EXPECT_EQ(res.header("Location"), c.location) << c.path;
        EXPECT_EQ(site.flash(browser), std::nullopt) << c.path;
    }
    EXPECT_EQ(site.state(), before);
    // Signs in with the first password to show directly that "87654321" was not stored.
    EXPECT_NO_THROW(site.store().signIn("lib", "correct horse"));
}

TEST(StaffPages, TheFirstAdministratorSignsTheAddingBrowserInOnANewSession) {
    Site site;
    auto browser = site.visitor();
    // A second browser that does nothing itself. It shows later what turning logins on means for
    // the others.
    auto other = site.visitor();

    // A librarian first: logins stay off, nobody is signed in, nothing is said or logged.
    auto res = site.post(browser, "/settings/staff/add", "username=lib&displayName=Lib&password=12345678&role=x");
    EXPECT_EQ(res.header("Location"), "/settings/staff");
    EXPECT_EQ(res.header("Set-Cookie"), "");
    EXPECT_EQ(site.flash(browser), std::nullopt);
    EXPECT_FALSE(site.store().loginsEnabled());
    // The role sent was "x". A role that isn't known makes a librarian, not an administrator.
    EXPECT_EQ(site.store().staffMembers().at(0).role, StaffRole::librarian);

    // The spaces around the user name are dropped; the session below holds "head".
    res = site.post(browser, "/settings/staff/add", "username=+head+&displayName=Head&password=12345678&role=admin");
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/settings/staff");
    EXPECT_TRUE(site.store().loginsEnabled());
    std::smatch m;
    std::string cookie = res.header("Set-Cookie");
    // Takes the 64 hex digits of the new id out of the cookie. The match points into the text it
    // searched, so the cookie is kept in a variable of its own.
    ASSERT_TRUE(std::regex_search(cookie, m, std::regex("^lv_session=([0-9a-f]{64});")));
    // The token is left empty. That is enough for a GET and for flash(), but not for a post.
    Visitor signedIn{m[1], ""};
    EXPECT_NE(signedIn.token, browser.token);
    EXPECT_FALSE(site.app.sessions.find(browser.token)) << "the old id names no session";
    auto session = site.app.sessions.find(signedIn.token);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->staff->username, "head");
    EXPECT_NE(session->csrf, site.app.sessions.find(other.token)->csrf);
    EXPECT_EQ(site.flash(signedIn),
              (Flash{"Logins are now on. From now on Vevuvez asks for a user name and password.", false}));
    EXPECT_FALSE(site.app.sessions.find(other.token)->staff) << "other browsers must sign in";
    EXPECT_TRUE(site.store().recentActivity(-1).empty()) << "nothing is logged while logins were off";
    // The new session is an administrator's at once, with no visit to the sign-in page.
    EXPECT_EQ(site.send(signedIn, "GET", "/settings/staff").status, 200);
}

// Makes each kind of change once through the page, then fills the log to see where the card stops.
TEST(StaffPages, EveryChangeWithLoginsOnLogsOneEntryAndTheCardShowsTheFiftyNewest) {
    Site site;
    auto self = site.add("head", StaffRole::admin);
    auto browser = site.visitor(self);
    site.post(browser, "/settings/staff/add", "username=lib&displayName=Lib&password=12345678&role=librarian");
    // The second account in the list; the ASSERT makes sure of it before its id is used.
    auto lib = site.store().staffMembers().at(1);
    ASSERT_EQ(lib.username, "lib");
    site.post(browser, "/settings/staff/role", idField(lib) + "&role=admin");
    site.post(browser, "/settings/staff/password", idField(lib) + "&password=new+password");
    site.post(browser, "/settings/staff/disable", idField(lib) + "&disable=1");
    // The same route enables an account again when disable is 0.
    site.post(browser, "/settings/staff/disable", idField(lib) + "&disable=0");
    // "x" is no id, so nothing changes and nothing is logged. The six posts therefore leave five
    // entries.
    site.post(browser, "/settings/staff/role", "id=x&role=admin");
    std::vector<std::string> actions;
    for (const auto& e : site.store().recentActivity(-1)) {
        actions.push_back(e.action + "|" + e.detail);
        EXPECT_EQ(e.who, "head Person");
    }
    // Newest first, so the list reads against the order of the posts. Just the addition has a
    // detail, the user name.
    EXPECT_EQ(actions, (std::vector<std::string>{"Enabled an account|", "Disabled an account|", "Changed a password|",
                                                 "Changed a role|", "Added an account|lib"}));
    // The account was disabled and enabled again in between, and the password set before that
    // still works.
    EXPECT_NO_THROW(site.store().signIn("lib", "new password"));

    // Fifty newer entries push the five from above out of the card. "Enabled an account", the
    // newest of those five, is now number 51.
    for (int i = 1; i <= 50; ++i) site.store().logActivity("Lent a book", "entry " + std::to_string(i), self);
    std::string page = site.send(browser, "GET", "/settings/staff").body;
    // Starts at the card's heading so that rows of the accounts table aren't counted with it.
    std::string card = page.substr(page.find("Recent activity"));
    EXPECT_EQ(occurrences(card, "<tr>"), 50u);
    EXPECT_TRUE(contains(card, "<td>head Person</td><td>Lent a book</td><td class=\"muted\">entry 50</td>"));
    EXPECT_FALSE(contains(card, "Enabled an account")) << "the 51st newest";
}

// Follows one account through several live sessions while another administrator changes it, and
// checks what each session may do at its next request.
TEST(StaffPages, ChangingAnAccountLeavesItNoOldRightsInAnyLiveSession) {
    Site site;
    auto head = site.add("head", StaffRole::admin);
    // A second administrator is needed because the last one can't be demoted, and this test
    // demotes each of them in turn.
    auto second = site.add("second", StaffRole::admin);
    auto acting = site.visitor(head);
    auto elsewhere = site.visitor(second);
    // Another browser of the same account, to tell what happens to one session from what happens
    // to the whole account.
    auto alsoElsewhere = site.visitor(second);

    // Demoted: every browser of the account is a librarian's at once.
    site.post(acting, "/settings/staff/role", idField(second) + "&role=librarian");
    // Neither browser signs in again. Their sessions go on, but with the new role, so they are
    // sent to "/" and not to the sign-in page.
    for (const auto& v : {elsewhere, alsoElsewhere}) {
        auto res = site.send(v, "GET", "/settings/staff");
        EXPECT_EQ(res.status, 303);
        EXPECT_EQ(res.header("Location"), "/");
    }
    site.post(acting, "/settings/staff/role", idField(second) + "&role=admin");
    // The role comes back the same way, in the same session and without signing in.
    EXPECT_EQ(site.send(elsewhere, "GET", "/settings/staff").status, 200);

    // A new password set in one of its browsers ends the others at their next request.
    site.post(elsewhere, "/settings/staff/password", idField(second) + "&password=another+one");
    // The browser that set the password stays signed in, while the other one has to sign in again
    // and its old session is gone.
    EXPECT_TRUE(site.app.sessions.find(elsewhere.token)->staff);
    EXPECT_EQ(site.send(elsewhere, "GET", "/settings/staff").status, 200);
    EXPECT_EQ(site.send(alsoElsewhere, "GET", "/settings/staff").header("Location"), "/login?next=%2Fsettings%2Fstaff");
    EXPECT_FALSE(site.app.sessions.find(alsoElsewhere.token));

    // Disabled: sent to sign in.
    site.post(acting, "/settings/staff/disable", idField(second) + "&disable=1");
    // This session outlived the password change, but disabling the account ends its access too.
    auto res = site.send(elsewhere, "GET", "/settings/staff");
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/login?next=%2Fsettings%2Fstaff");

    // One's own demotion holds from the next request on, while another administrator exists.
    site.post(acting, "/settings/staff/disable", idField(second) + "&disable=0");
    // head gives up its own role. That is accepted because second is an administrator again and
    // was just enabled. The session stays signed in as a librarian's, so the answer leads to "/".
    site.post(acting, "/settings/staff/role", idField(head) + "&role=librarian");
    EXPECT_EQ(site.send(acting, "GET", "/settings/staff").header("Location"), "/");
}
