// Who someone is and what they may do, on every road: a change to a staff account or to the whole
// library holds at once for the browsers and API tokens signed in before, on the standalone server
// and on the desktop's sharing server; the rules of family links, goals and one's own account are
// the same on the pages and over the API. Real servers over HTTP on loopback.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Embedded/EmbeddedServer.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Raw HTTP to one port: a browser's cookie and form token, or a bearer token.
struct Roads {
    int port = 0;

    // Opens a new connection for each request, so nothing carries over from one call to the next
    // except what the caller puts in `headers`. Each header passed in must end with its own
    // "\r\n", because the blank line that closes the head is added straight after. Only a POST
    // gets a Content-Length, and it gets one for an empty body too (0). With no answer it throws,
    // naming the path.
    RawResponse send(const std::string& method, const std::string& path, const std::string& body = "",
                     const std::string& headers = "") const {
        RawClient c{uint16_t(port)};
        std::string head = method + " " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + headers;
        if (method == "POST") head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        c.send(head + "\r\n" + body);
        auto answer = c.receive();
        if (!answer) throw std::runtime_error("no answer to " + path);
        return *answer;
    }

    struct Browser {
        std::string cookie;
    };
    // Signs in the way a browser does: fetches the form, sends its cookie and form token back with
    // the name and password, and keeps the cookie of the second answer. The values go into the
    // body unescaped, so a user name or password with "&", "+" or "%" would change the form that
    // arrives.
    Browser webSignIn(const std::string& user, const std::string& password) const {
        auto form = send("GET", "/login");
        std::smatch m;
        std::string cookie = form.header("Set-Cookie");
        // Keeps only name=value, since attributes after the first ";" are not sent back in a
        // Cookie header. With no ";" the whole header stays.
        cookie = cookie.substr(0, cookie.find(';'));
        // The match holds iterators into `form.body`, so `form` has to live until `m[1]` is read
        // below.
        EXPECT_TRUE(std::regex_search(form.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""))) << form.body;
        auto signedIn = send("POST", "/login", "_csrf=" + m[1].str() + "&username=" + user + "&password=" + password,
                             "Cookie: " + cookie + "\r\nContent-Type: application/x-www-form-urlencoded\r\n");
        EXPECT_EQ(signedIn.status, 303) << user;
        // The cookie of the signed-in answer replaces the form's; a browser that kept the first
        // one would not be using what the sign-in handed out.
        cookie = signedIn.header("Set-Cookie");
        return {cookie.substr(0, cookie.find(';'))};
    }
    // The page's status, and where a redirect goes.
    std::pair<int, std::string> page(const Browser& browser, const std::string& path) const {
        // One request and no following of redirects, so a test sees the 303 itself and can tell a
        // trip to the sign-in page from one to the start page.
        auto answer = send("GET", path, "", "Cookie: " + browser.cookie + "\r\n");
        return {answer.status, answer.header("Location")};
    }

    // Returns an empty string when the answer carries no token, and the expectation above it does
    // not stop the test; later calls would then send a bearer header with nothing in it.
    std::string apiSignIn(const std::string& user, const std::string& password) const {
        auto answer = send("POST", "/api/v1/login", Json{{"username", user}, {"password", password}}.dump(),
                           "Content-Type: application/json\r\n");
        EXPECT_EQ(answer.status, 200) << answer.body;
        return Json::parse(answer.body).value("token", "");
    }
    // Only the status comes back, which is enough to tell 401 (not recognised) from 403
    // (recognised but not allowed). Without arguments the body is an empty JSON object, not an
    // empty string.
    int call(const std::string& token, const std::string& name, const Json& arguments = Json::object()) const {
        return send("POST", "/api/v1/call/" + name, arguments.dump(),
                    "Authorization: Bearer " + token + "\r\nContent-Type: application/json\r\n")
            .status;
    }
};

// Shared by all three accounts of a Site. Tests that change a password use "battery staple", so a
// sign-in shows which of the two holds.
const std::string password = "correct horse";

// A library with administrators "head" and "second" and a librarian "desk", served by one of the
// two servers; `desktop` is a store of the test's own on the file, as the desktop keeps one.
struct Site {
    // Members are initialised in the order written here: the file has to come first because the
    // store and the accounts below are made from it.
    LibraryFile file;
    // The same store object that Standalone serves by default, whereas Sharing hands its server
    // only the path. A change made through `desktop` therefore reaches the sharing server without
    // passing through any store it was given.
    std::shared_ptr<LibraryStore> desktop = file.store;
    // The accounts are added in this order, and the restore test depends on it: it asserts that
    // "desk", the third, has id 3.
    StaffMember head = addAdministrator(*file.store, "head", password);
    StaffMember second = file.store->addStaff("second", "Second Head", password, StaffRole::admin);
    StaffMember desk = file.store->addStaff("desk", "Desk Librarian", password, StaffRole::librarian);
    // checkEveryRoad deletes its sites through a Site pointer. The virtual destructor lets the
    // derived part, with its server, go first and the library file after it.
    virtual ~Site() = default;
    virtual int port() const = 0;
};

struct Standalone : Site {
    // On the site's own store, or on another connection to the same file, as a second server.
    explicit Standalone(std::shared_ptr<LibraryStore> store = nullptr) {
        WebConfig config;
        config.api = true;
        config.apiTokenDays = 30;
        current.emplace(config);
        // A store passed in replaces only what is served. The Site base still makes a library of
        // its own, so on such a server `desktop`, `head` and the others belong to that library and
        // not to the one behind the port.
        app = std::make_unique<AppState>(store ? store : file.store);
        server.emplace(app->makeRouter());
    }
    int port() const override { return server->port(); }
    // Destroyed in reverse order: first the running server, then the AppState its router came
    // from, then the configuration. Moving `server` up would leave it running on state already
    // gone.
    std::optional<CurrentConfig> current;
    std::unique_ptr<AppState> app;
    std::optional<RunningServer> server;
};

struct Sharing : Site {
    Sharing() {
        // The server is started with the path and no key, so the library's key has to be in the
        // vault under that same path beforehand.
        FileKeyVault().saveKey(LibraryKey{*file.store->libraryKey()}, file.path);
        // Between finding a free port and starting on it, another process may take it. A port in
        // use is therefore tried again with a new one, up to five attempts (0 to 4); the fifth
        // failure, or any other error, goes to the test.
        for (int attempt = 0;; ++attempt) {
            try {
                // Lives only to the end of this try block. Its destructor closes the socket, which
                // has to happen before the server binds the same port.
                RawListener held;
                port_ = held.port;
            } catch (const std::exception&) {
            }
            try {
                server.start(file.path, port_, 30);
                return;
            } catch (const EmbeddedServer::ShareError& e) {
                if (e.errorCase() != EmbeddedServer::ShareError::Case::portInUse || attempt == 4) throw;
            }
        }
    }
    // A port nothing listens on just now.
    struct RawListener {
        RawListener() {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            // The braces zero the address, so the port is 0 and the system picks a free one;
            // getsockname below reads back which. The socket is bound but never listens.
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
            socklen_t size = sizeof addr;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
            port = ntohs(addr.sin_port);
        }
        ~RawListener() { ::close(fd); }
        int fd = -1;
        int port = 0;
    };
    int port() const override { return port_; }
    int port_ = 0;
    EmbeddedServer server;
};

// Each road's change, then what the account's browser and token opened before it get: a
// disabled account or a new password signs them out; a new role holds at once, still signed in.
void checkEveryRoad(const std::function<std::unique_ptr<Site>()>& make) {
    struct Case {
        const char* what;
        // Makes the change with the administrator head's token; the account changed.
        std::function<StaffMember(Site&, const Roads&, const std::string& headToken)> change;
        // True expects a redirect to the sign-in page and a 401; false expects an account that
        // still works, with a librarian's rights.
        bool signedOut;
    };
    // Three changes go over the API and two straight to the store, where no request tells the
    // server about them. None touches "head", whose token makes the API changes.
    const Case cases[] = {
        {"disabled over the API",
         [](Site& site, const Roads& roads, const std::string& token) {
             EXPECT_EQ(roads.call(token, "setStaffDisabled", {{"id", site.desk.id}, {"disabled", true}}), 200);
             return site.desk;
         },
         true},
        {"a new password over the API",
         [](Site& site, const Roads& roads, const std::string& token) {
             EXPECT_EQ(roads.call(token, "setStaffPassword", {{"id", site.desk.id}, {"password", "battery staple"}}),
                       200);
             return site.desk;
         },
         true},
        {"demoted over the API",
         [](Site& site, const Roads& roads, const std::string& token) {
             // "second" is used here because "desk" is a librarian already, and a role that stays
             // the same would show nothing.
             EXPECT_EQ(roads.call(token, "setStaffRole", {{"id", site.second.id}, {"role", "librarian"}}), 200);
             return site.second;
         },
         false},
        {"a new password on the desktop's own store",
         [](Site& site, const Roads&, const std::string&) {
             site.desktop->setStaffPassword(site.desk.id, "battery staple");
             return site.desk;
         },
         true},
        {"disabled on the desktop's own store",
         [](Site& site, const Roads&, const std::string&) {
             site.desktop->setStaffDisabled(site.second.id, true);
             return site.second;
         },
         true},
    };
    // Each case gets a new site, so a disabled account or a new password from one case cannot
    // affect the next.
    for (const auto& c : cases) {
        std::unique_ptr<Site> site = make();
        Roads roads{site->port()};
        std::string headToken = roads.apiSignIn("head", password);
        // The browser and token of each account that may change, opened before the change.
        std::map<std::string, std::pair<Roads::Browser, std::string>> before;
        for (const char* user : {"second", "desk"})
            before[user] = {roads.webSignIn(user, password), roads.apiSignIn(user, password)};
        // Both ways in must work before the change. Otherwise a 303 or 401 afterwards might come
        // from a sign-in that never succeeded.
        for (const auto& [user, opened] : before) {
            ASSERT_EQ(roads.page(opened.first, "/books").first, 200) << c.what << ": " << user;
            ASSERT_EQ(roads.call(opened.second, "books", {{"search", ""}}), 200) << c.what << ": " << user;
        }

        // The member returned is the copy from the site's set-up: its role and disabled flag are
        // from before the change, so only its username is used, to look up what was opened for it.
        const StaffMember changed = c.change(*site, roads, headToken);
        const auto& [browser, token] = before.at(changed.username);
        auto [status, location] = roads.page(browser, "/books");
        if (c.signedOut) {
            EXPECT_EQ(status, 303) << c.what;
            // The page asked for travels along, percent-encoded: "/books" becomes "%2Fbooks".
            EXPECT_EQ(location, "/login?next=%2Fbooks") << c.what;
            EXPECT_EQ(roads.call(token, "books", {{"search", ""}}), 401) << c.what;
        } else {
            // Still signed in, as a librarian: settings are refused on both roads.
            EXPECT_EQ(status, 200) << c.what;
            auto settings = roads.page(browser, "/settings/staff");
            // The redirect goes to "/" and not to "/login", which separates a refused page from an
            // ended session; the 403 below is the API's counterpart.
            EXPECT_EQ(settings, std::pair(303, std::string("/"))) << c.what;
            EXPECT_EQ(roads.call(token, "challengeAccount"), 403) << c.what;
            EXPECT_EQ(roads.call(token, "books", {{"search", ""}}), 200) << c.what;
        }
        // The other account's browser and token are untouched.
        const auto& [otherBrowser, otherToken] = before.at(changed.username == "desk" ? "second" : "desk");
        EXPECT_EQ(roads.page(otherBrowser, "/books").first, 200) << c.what;
        EXPECT_EQ(roads.call(otherToken, "books", {{"search", ""}}), 200) << c.what;
    }
}

// An administrator who sets their own password over the API keeps the token that set it; their
// other token and browser sign in again.
void checkOwnPassword(Site& site) {
    Roads roads{site.port()};
    // Two sign-ins of one account give two tokens, so the test can tell the token that makes the
    // change from one that merely belongs to the same person.
    std::string setting = roads.apiSignIn("head", password);
    std::string other = roads.apiSignIn("head", password);
    Roads::Browser browser = roads.webSignIn("head", password);
    ASSERT_EQ(roads.call(setting, "setStaffPassword", {{"id", site.head.id}, {"password", "battery staple"}}), 200);
    EXPECT_EQ(roads.call(setting, "books", {{"search", ""}}), 200);
    EXPECT_EQ(roads.call(other, "books", {{"search", ""}}), 401);
    EXPECT_EQ(roads.page(browser, "/books").first, 303);
    // The new password opens the account again. From here on the shared password no longer fits
    // "head" on this site, so callers pass a site they need for nothing else.
    EXPECT_EQ(roads.call(roads.apiSignIn("head", "battery staple"), "books", {{"search", ""}}), 200);
}

}  // namespace

TEST(AccountChanges, EndOrRefreshTheAccountsOldSessionsAndTokensOnTheServer) {
    checkEveryRoad([] { return std::make_unique<Standalone>(); });
    Standalone site;
    checkOwnPassword(site);
}

TEST(AccountChanges, EndOrRefreshTheAccountsOldSessionsAndTokensOnTheSharingServer) {
    checkEveryRoad([] { return std::make_unique<Sharing>(); });
    Sharing site;
    checkOwnPassword(site);
}

// No road disables the account that makes the change: it would sign its own holder out with
// nobody left to undo it.
TEST(AccountChanges, NoRoadDisablesTheActingAdministratorsOwnAccount) {
    Standalone site;
    Roads roads{site.port()};
    std::string token = roads.apiSignIn("head", password);
    // A 409 and not a 403: the account has the right to disable others, and it is the choice of
    // its own id that is refused.
    EXPECT_EQ(roads.call(token, "setStaffDisabled", {{"id", site.head.id}, {"disabled", true}}), 409);
    EXPECT_EQ(roads.call(token, "books", {{"search", ""}}), 200);
    // The page refuses too, and the store whoever acts on it.
    Roads::Browser browser = roads.webSignIn("head", password);
    auto csrf = [&] {
        std::smatch m;
        std::string page = roads.send("GET", "/settings/staff", "", "Cookie: " + browser.cookie + "\r\n").body;
        std::regex_search(page, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""));
        return m[1].str();
    }();
    // The answer is not looked at. The loop over the staff members below shows that the form
    // changed nothing, and the last line that the browser is still signed in.
    roads.send("POST", "/settings/staff/disable", "_csrf=" + csrf + "&disable=1&id=" + std::to_string(site.head.id),
               "Cookie: " + browser.cookie + "\r\nContent-Type: application/x-www-form-urlencoded\r\n");
    {
        // Names "second" as the one acting on this store until the block ends. Without it the same
        // call succeeds, as in checkEveryRoad, where the desktop's store disables "second" with
        // nobody named.
        LibraryStore::ActingAs desktop(*site.desktop, site.second.id);
        EXPECT_THROW(site.desktop->setStaffDisabled(site.second.id, true), LibraryError);
        // Another's account is the administrator's to disable.
        site.desktop->setStaffDisabled(site.desk.id, true);
    }
    for (const auto& member : site.desktop->staffMembers())
        EXPECT_EQ(member.disabled, member.username == "desk") << member.username;
    EXPECT_EQ(roads.page(browser, "/books").first, 200);
}

namespace {

// Reads the form token of a page as this browser sees it. `m` points into `page`, so the token is
// copied out before that string goes.
std::string formToken(const Roads& roads, const Roads::Browser& browser, const std::string& path) {
    std::smatch m;
    std::string page = roads.send("GET", path, "", "Cookie: " + browser.cookie + "\r\n").body;
    EXPECT_TRUE(std::regex_search(page, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""))) << path;
    return m[1].str();
}

// `from` is the page the form token is read from and may differ from the page posted to. It has to
// be one the user can open and that holds a form, or the post would fail for want of a token and
// say nothing about the rule under test.
RawResponse postForm(const Roads& roads, const Roads::Browser& browser, const std::string& path,
                     const std::string& fields, const std::string& from) {
    return roads.send("POST", path, "_csrf=" + formToken(roads, browser, from) + "&" + fields,
                      "Cookie: " + browser.cookie + "\r\nContent-Type: application/x-www-form-urlencoded\r\n");
}

}  // namespace

// Another library's backup restored: where its account 3 is an administrator, the token given to
// this library's librarian 3 is refused, as is every other token and browser from before, on the
// server that restored it and on a second server on the same file.
TEST(AccountChanges, ARestoreOfAnotherLibrarysBackupEndsEveryTokenFromBefore) {
    Standalone site;
    // A separate store on the same file with the same key, so the second server has to learn of
    // the restore from the file or not at all.
    auto secondConnection = std::make_shared<LibraryStore>(site.file.path, *site.file.store->libraryKey());
    Standalone secondServer(secondConnection);
    const Roads first{site.port()}, second{secondServer.port()};

    TempFolder elsewhere;
    LibraryKey otherKey = LibraryKey::random();
    std::filesystem::path backup;
    {
        // The block closes this library before its backup is used. Its accounts are added in the
        // order ann, bob, cy, so the administrator cy comes third, like "desk" in the library
        // being replaced.
        LibraryStore other((elsewhere.path / "Other.sqlite").string(), otherKey.bytes);
        other.updateSettings([&](LibrarySettings& s) { s.backupFolder = (elsewhere.path / "backups").string(); });
        other.setOnboardingDone();
        for (const char* user : {"ann", "bob", "cy"})
            other.addStaff(user, user, "other password",
                           user == std::string("bob") ? StaffRole::librarian : StaffRole::admin);
        backup = other.backUp(Date::now());
    }

    std::vector<std::pair<const Roads*, std::string>> tokens;
    std::vector<std::pair<const Roads*, Roads::Browser>> browsers;
    for (const Roads* roads : {&first, &second}) {
        for (const char* user : {"head", "second", "desk"}) {
            tokens.emplace_back(roads, roads->apiSignIn(user, password));
            browsers.emplace_back(roads, roads->webSignIn(user, password));
        }
    }
    // The case rests on this number: with another id, the librarian's token would not meet the
    // administrator's account after the restore.
    ASSERT_EQ(site.desk.id, 3);
    // A browser of its own for the restore, kept out of the six tokens and six browsers (three
    // users on two servers) that are checked afterwards.
    Roads::Browser restoring = first.webSignIn("head", password);
    // The backup is handed to the server's state directly, with its own library's key. The
    // returned id then names it both in the page's address and in the form.
    std::string upload = site.app->addUploadedBackup(backup, otherKey);
    auto restored = postForm(first, restoring, "/settings/backups/restore", "upload=" + upload,
                             "/settings/backups/restore?upload=" + upload);
    ASSERT_EQ(restored.status, 200) << restored.body;
    std::vector<std::string> names;
    for (const auto& member : site.desktop->staffMembers()) names.push_back(member.username);
    // Proves that the restore took place before any refusal is counted.
    ASSERT_EQ(names, (std::vector<std::string>{"ann", "bob", "cy"}));

    for (const auto& [roads, token] : tokens) {
        // An administrator's call, so a token matched by account number alone would succeed for
        // "desk", now cy's number. The 401 shows the token itself is not recognised, and the count
        // of three below that nothing was written.
        const Json intruder = {{"username", "intruder"},
                               {"displayName", "Intruder"},
                               {"password", "intruder password"},
                               {"role", "admin"}};
        EXPECT_EQ(roads->call(token, "addStaff", intruder), 401) << (roads == &first ? "first" : "second");
        EXPECT_EQ(roads->call(token, "settings"), 401);
    }
    for (const auto& [roads, browser] : browsers) EXPECT_EQ(roads->page(browser, "/books").first, 303);
    EXPECT_EQ(site.desktop->staffMembers().size(), 3u) << "no intruder was added";
    // The restored library's own staff sign in on both servers.
    for (const Roads* roads : {&first, &second})
        EXPECT_EQ(roads->call(roads->apiSignIn("cy", "other password"), "settings"), 200);
}

// One pupil's family link and its mail are any staff member's, the mail to every family and the
// reading goals an administrator's: the same on the pages and over the API.
TEST(StaffRoles, FamilyLinksAndGoalsFollowOneRuleOnBothRoads) {
    struct Case {
        const char* what;
        // The expectation for "desk"; "head" is expected to succeed in every case.
        bool librarianMay;
        // The road's call as `user`; whether it took effect.
        std::function<bool(Site&, const Roads&, const std::string& user, int64_t pupil)> make;
    };
    auto apiCall = [](const Roads& roads, const std::string& user, const std::string& name, const Json& arguments) {
        return roads.call(roads.apiSignIn(user, password), name, arguments);
    };
    // Starts at 0 on each new site. Both pupils have a parent's address, so 1 means mail for one
    // pupil and 2 mail for every family.
    auto queued = [](Site& site) { return site.desktop->queuedFamilyLinks().size(); };
    // Each site starts with the goal "Spring": 2 means one was added, 0 that it was deleted.
    auto goals = [](Site& site) { return site.desktop->readingGoals(true).size(); };
    const Json goal =
        ReadingGoal{.name = "Summer", .target = 5, .startsAt = Date::now(), .endsAt = Date::now().adding(86400.0 * 30)}
            .toJson();
    const Case cases[] = {
        {"the pupil's link on its page", true,
         [](Site&, const Roads& roads, const std::string& user, int64_t pupil) {
             auto page = roads.send("GET", "/students/" + std::to_string(pupil) + "/family", "",
                                    "Cookie: " + roads.webSignIn(user, password).cookie + "\r\n");
             return page.status == 200 && page.body.find("https://library.example.org/family/") != std::string::npos;
         }},
        {"familyToken", true,
         [&](Site&, const Roads& roads, const std::string& user, int64_t pupil) {
             return apiCall(roads, user, "familyToken", {{"studentID", pupil}}) == 200;
         }},
        {"the pupil's mail from its page", true,
         [&](Site& site, const Roads& roads, const std::string& user, int64_t pupil) {
             const std::string path = "/students/" + std::to_string(pupil) + "/family";
             postForm(roads, roads.webSignIn(user, password), path + "/email", "", path);
             return queued(site) == 1;
         }},
        {"queueFamilyLinkEmails for the pupil", true,
         [&](Site& site, const Roads& roads, const std::string& user, int64_t pupil) {
             int status = apiCall(roads, user, "queueFamilyLinkEmails", {{"studentIDs", {pupil}}, {"baseURL", ""}});
             return status == 200 && queued(site) == 1;
         }},
        {"mail to every family on Settings › Reading", false,
         [&](Site& site, const Roads& roads, const std::string& user, int64_t) {
             // The form token comes from "/students" because a librarian is turned away from
             // settings pages. The post then reaches the rule itself and is not stopped earlier.
             postForm(roads, roads.webSignIn(user, password), "/settings/reading/familyemail", "", "/students");
             return queued(site) == 2;
         }},
        {"queueFamilyLinkEmails for every family", false,
         [&](Site& site, const Roads& roads, const std::string& user, int64_t) {
             int status = apiCall(roads, user, "queueFamilyLinkEmails", {{"baseURL", ""}});
             // Status and effect must agree: a refused call that had queued mail all the same
             // would fail here, although its return value looks right.
             EXPECT_EQ(status == 200, queued(site) == 2);
             return status == 200;
         }},
        {"a goal on Settings › Reading", false,
         [&](Site& site, const Roads& roads, const std::string& user, int64_t) {
             postForm(roads, roads.webSignIn(user, password), "/settings/reading/goal", "name=Summer&target=5",
                      "/students");
             return goals(site) == 2;
         }},
        {"saveReadingGoal", false,
         [&](Site& site, const Roads& roads, const std::string& user, int64_t) {
             int status = apiCall(roads, user, "saveReadingGoal", {{"goal", goal}});
             EXPECT_EQ(status == 200, goals(site) == 2);
             return status == 200;
         }},
        {"a goal deleted on Settings › Reading", false,
         [&](Site& site, const Roads& roads, const std::string& user, int64_t) {
             // Read from the store, since the page and the API need the id of the one goal the
             // site starts with.
             int64_t id = site.desktop->readingGoals(true).at(0).goal.id;
             postForm(roads, roads.webSignIn(user, password),
                      "/settings/reading/goal/" + std::to_string(id) + "/delete", "", "/students");
             return goals(site) == 0;
         }},
        {"deleteReadingGoal", false,
         [&](Site& site, const Roads& roads, const std::string& user, int64_t) {
             int64_t id = site.desktop->readingGoals(true).at(0).goal.id;
             int status = apiCall(roads, user, "deleteReadingGoal", {{"id", id}});
             EXPECT_EQ(status == 200, goals(site) == 0);
             return status == 200;
         }},
    };
    for (const auto& c : cases) {
        // Ten cases for two users make twenty sites. Each run starts from the same counts, without
        // which the fixed numbers above would not hold.
        for (const char* user : {"desk", "head"}) {
            Standalone site;
            site.desktop->updateSettings([](LibrarySettings& s) {
                s.familyLinks = true;
                s.familyBaseURL = "https://library.example.org";
            });
            Student pupil{.admissionNumber = "S1",
                          .firstName = "Ada",
                          .lastName = "Reader",
                          .parentEmail = "ada.parent@example.org"};
            int64_t id = site.desktop->saveStudent(pupil).id;
            site.desktop->saveStudent(
                {.admissionNumber = "S2", .firstName = "Bo", .lastName = "Reader", .parentEmail = "bo@example.org"});
            site.desktop->saveReadingGoal(ReadingGoal{
                .name = "Spring", .target = 3, .startsAt = Date::now(), .endsAt = Date::now().adding(86400.0 * 30)});
            // `user` is a char pointer, so one side is made a std::string to compare the text and
            // not the addresses.
            bool administrator = user == std::string("head");
            EXPECT_EQ(c.make(site, Roads{site.port()}, user, id), administrator || c.librarianMay)
                << c.what << " by " << user;
        }
    }
}
