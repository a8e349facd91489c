/*
 * Sends HTTP requests through the request wrapper and checks both the answer and what is left
 * behind in the AppState. A Site joins library, AppState and running server, and its echo handlers
 * use describe to write what the wrapper handed them into the page. Two counters show how far a
 * request got: handled rises when a counting handler is entered, revision when a POST is counted.
 * Tests make sessions straight in the AppState with newSession, then send the token as the cookie
 * and the csrf as the _csrf field. Client address rules are tested by calling AppState::handle
 * directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

const std::string expiredPage = "<h1>Page expired</h1><p>That page expired. Go back and try again.</p>";

// What a test handler saw, written into its page.
std::string describe(Req& req) {
    // Taking the flash removes it from the session, so it is taken once and kept; a second call
    // for isError would find nothing.
    auto flash = req.takeFlash();
    // Read from the store while the handler runs, to show that the wrapper has passed the
    // signed-in member on to the undo journal as well as to req.staff.
    int64_t undoActor = req.app.withStore([](LibraryStore& s) { return s.undoActor(); });
    // Each value is followed by the next label, so a test can pin down an empty or exact value
    // with a short search: "flash= title=" matches only when there is no flash. Nobody signed in
    // shows as staff=0.
    return "<html lang=\"en\">staff=" + std::to_string(req.staff ? req.staff->id : 0) +
           " acting=" + std::to_string(actingStaffID()) + " undo=" + std::to_string(undoActor) +
           " appearance=" + pageAppearance() + " logins=" + (req.loginsOn ? "on" : "off") +
           " flash=" + (flash ? flash->text : "") + (flash && flash->isError ? " (error)" : "") +
           " title=" + req.value("title") + " files=" + std::to_string(req.uploads.size()) + "</html>";
}

// A real server whose routes go through the wrapper, on a library kept in memory whose first-run
// set-up is done unless asked otherwise; staff sign-in is off until the test adds an administrator.
struct Site {
    explicit Site(WebConfig config = WebConfig(), bool setUp = true) : current(config), store(memoryLibrary(setUp)) {
        using vevuvez::web::pageRoute;
        http::Router r;
        // After the method come an upload limit in bytes, whether to use the configured default
        // limit instead of it, and whether the page is public. With the default in use the number
        // is left at 0.
        r.add("GET", "/public", pageRoute(app, "GET", 0, true, true, page()));
        r.add("GET", "/books", pageRoute(app, "GET", 0, true, false, page()));
        r.add("POST", "/books/save", pageRoute(app, "POST", 0, true, false, [this](Req& req) {
                  // Counted before anything else, so a handler that throws further on still shows
                  // that it was reached.
                  ++handled;
                  Book book;
                  book.title = req.value("title");
                  // The save goes through withStore inside the request, which is what lets the
                  // undo journal name the acting member.
                  app.withStore([&](LibraryStore& s) { s.saveBook(book); });
                  req.flash("Saved " + book.title);
                  return redirectResponse("/books");
              }));
        r.add("POST", "/library/act", pageRoute(app, "POST", 0, true, true, [this](Req& req) {
                  ++handled;
                  return htmlResponse(describe(req));
              }));
        // The one route with a limit of its own: 3 MiB, whatever maxUploadMB says. The body limit
        // test relies on its 2 MiB file fitting here but not under a default of 1 MiB.
        r.add("POST", "/labels/photos", pageRoute(app, "POST", 3 * mebibyte, false, false, [this](Req& req) {
                  ++handled;
                  return htmlResponse(describe(req));
              }));
        r.add("POST", "/fail", pageRoute(app, "POST", 0, true, false, [this](Req&) -> http::Response {
                  ++handled;
                  throw LibraryError::stocktakeNotFound();
              }));
        r.add("POST", "/boom", pageRoute(app, "POST", 0, true, true, [this](Req&) -> http::Response {
                  ++handled;
                  throw std::runtime_error("not a library error");
              }));
        r.add("GET", "/appearance", pageRoute(app, "GET", 0, true, true, [](Req&) {
                  auto res = redirectResponse("/");
                  res.headers.add("Set-Cookie", "lv_appearance=dark; Path=/; Max-Age=31536000");
                  return res;
              }));
        // Started only when every route is in the router, which is moved away here. The handlers
        // hold this, so a Site has to stay where it was built.
        server.emplace(std::move(r));
    }

    PageHandler page() {
        return [](Req& req) { return htmlResponse(describe(req)); };
    }

    // Uses a new connection for each request and asks for it to be closed. Extra headers go in
    // just before the blank line, so each one passed in must end with its own CRLF.
    RawResponse send(const std::string& method, const std::string& target, const std::string& headers = "",
                     const std::string& body = "") {
        RawClient c(server->port());
        // A POST states its length even when the body is empty, as "Content-Length: 0"; a GET
        // sends none.
        std::string length = method == "POST" ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "";
        c.send(method + " " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + length + headers + "\r\n" +
               body);
        auto res = c.receive();
        // Throws because the ASSERT macros only work in functions returning void. It also keeps
        // the dereference below from meeting an empty answer.
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }

    // Staff must sign in from now on.
    void turnLoginsOn() { staff = addAdministrator(*store); }

    // A session of its own, signed in as the administrator (made when there is none) when asked.
    std::pair<std::string, std::string> newSession(bool signedIn) {
        // The administrator is made once and shared, so two signed-in sessions belong to the same
        // member and differ only in token and csrf.
        if (signedIn && !staff) turnLoginsOn();
        auto lookup = app.session(std::nullopt);
        if (signedIn) app.sessions.setStaff(lookup.token, staff);
        return {lookup.token, lookup.session.csrf};
    }

    int64_t revision() { return app.revision; }

    // Member order matters: the configuration is put in place before the library and the AppState
    // are made, and app is built from store.
    CurrentConfig current;
    std::shared_ptr<LibraryStore> store;
    std::optional<StaffMember> staff;
    // Atomic because handlers raise it while serving a request and the test thread reads it.
    std::atomic<int> handled{0};
    AppState app{store};
    // Empty until the constructor has built the routes. Being last, it is destroyed first, while
    // the app, store and counter its handlers use still exist.
    std::optional<RunningServer> server;
};

// Finds the first header of that name, matching upper and lower case exactly, and gives "" when
// there is none. A missing header and an empty one therefore look the same.
std::string headerValue(const RawResponse& r, const std::string& name) {
    auto at = r.head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Skips the CRLF, the name and the colon with its space: for Location that is 2 + 8 + 2 = 12
    // characters.
    at += name.size() + 4;
    return r.head.substr(at, r.head.find("\r\n", at) - at);
}

// Counts header lines whatever cookie they set, since headerValue would show only the first of
// two.
int setCookieCount(const RawResponse& r) {
    int n = 0;
    for (size_t at = r.head.find("\r\nSet-Cookie: "); at != std::string::npos;
         at = r.head.find("\r\nSet-Cookie: ", at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(Sessions, CurlKeepsOneSessionThroughItsCookie) {
    Site site;
    TempFolder dir;
    auto jar = (dir.path / "jar.txt").string();
    // curl writes the response headers to its output and drops the body. The same file is read and
    // written as cookie jar, so the second run sends back what the first one received.
    auto first = curl({"-D", "-", "-o", "/dev/null", "-c", jar, "-b", jar, site.server->url("/public")});
    auto at = first.output.find("Set-Cookie: lv_session=");
    ASSERT_NE(at, std::string::npos) << first.output;
    // "Set-Cookie: lv_session=" is 23 characters long, and the id after it is 64 hex digits.
    std::string id = first.output.substr(at + 23, 64);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The 49 characters run up to and including the CRLF, so an extra attribute at the end would
    // fail too. Max-Age is 12 hours: 12 * 3600 = 43200.
    EXPECT_EQ(first.output.substr(at + 23 + 64, 49), "; Path=/; HttpOnly; SameSite=Lax; Max-Age=43200\r\n");
    std::stringstream jarText;
    jarText << std::ifstream(jar).rdbuf();
    EXPECT_NE(jarText.str().find("lv_session\t" + id), std::string::npos);

    auto second = curl({"-D", "-", "-o", "/dev/null", "-c", jar, "-b", jar, site.server->url("/public")});
    EXPECT_EQ(second.output.find("Set-Cookie"), std::string::npos) << second.output;
    EXPECT_EQ(site.app.sessions.size(), 1u);
    ASSERT_TRUE(site.app.sessions.find(id));
    EXPECT_EQ(site.app.sessions.find(id)->csrf.size(), 48u);
}

TEST(Sessions, EndAfterTheirHoursUnlessUsedAndNeverReuseAnUnknownID) {
    AppState app{memoryLibrary()};
    // A fixed time is passed to every session call, so hours can go by without waiting.
    Date t(1'800'000'000);
    auto a = app.session(std::nullopt, t), b = app.session(std::nullopt, t);
    EXPECT_TRUE(a.isNew && b.isNew);
    EXPECT_NE(a.token, b.token);
    EXPECT_NE(a.session.csrf, b.session.csrf);
    EXPECT_EQ(a.session.expires, t.adding(12 * 3600));
    // Used every 11 hours, a session lives on.
    for (int i = 1; i <= 5; ++i) {
        // Each use is 11 hours after the last, within the 12 the session lasts, and moves its end
        // on. At the fifth, 55 hours have passed, far beyond the first expiry.
        auto again = app.session(a.token, t.adding(i * 11 * 3600.0));
        ASSERT_FALSE(again.isNew) << i;
        EXPECT_EQ(again.session.csrf, a.session.csrf);
    }
    // b was last used at t, so it ended long ago; the browser gets a new id and token.
    auto late = app.session(b.token, t.adding(55 * 3600.0));
    EXPECT_TRUE(late.isNew);
    EXPECT_NE(late.token, b.token);
    EXPECT_NE(late.session.csrf, b.session.csrf);
    EXPECT_FALSE(app.sessions.find(b.token));
    // An id of the right length that was never issued is not adopted either; the caller gets a new
    // session.
    EXPECT_TRUE(app.session(std::string(64, 'a'), t.adding(55 * 3600.0)).isNew);
}

TEST(RequestWrapper, SendsVisitorsToSignInWithTheWayBack) {
    Site site;
    site.turnLoginsOn();
    auto get = site.send("GET", "/books?search=cat");
    EXPECT_EQ(get.status, 303);
    // The slash, question mark and equals sign are escaped so that the whole target, query
    // included, stays one value of next.
    EXPECT_EQ(headerValue(get, "Location"), "/login?next=%2Fbooks%3Fsearch%3Dcat");
    EXPECT_EQ(setCookieCount(get), 1);
    EXPECT_TRUE(get.body.empty());
    auto [token, csrf] = site.newSession(false);
    auto post = site.send("POST", "/books/save", "Cookie: lv_session=" + token + "\r\n", "_csrf=" + csrf);
    EXPECT_EQ(post.status, 303);
    // The way back from a POST is the start page, because /books/save has no page to open with
    // GET.
    EXPECT_EQ(headerValue(post, "Location"), "/login?next=%2F");
    // Public pages stay open; signed-in staff get through.
    EXPECT_EQ(site.send("GET", "/public").status, 200);
    auto [staffToken, staffCsrf] = site.newSession(true);
    auto page = site.send("GET", "/books", "Cookie: lv_session=" + staffToken + "; lv_appearance=dark\r\n");
    EXPECT_EQ(page.status, 200);
    std::string id = std::to_string(site.staff->id);
    // The theme attribute is put into the html tag after the handler has returned its page;
    // describe writes only the lang attribute.
    EXPECT_EQ(page.body, "<html data-theme=\"dark\" lang=\"en\">staff=" + id + " acting=" + id + " undo=" + id +
                             " appearance=dark logins=on flash= title= files=0</html>");
    EXPECT_EQ(setCookieCount(page), 0);
    EXPECT_EQ(headerValue(page, "Cache-Control"), "no-store");
    // The GET handlers do not count themselves, so zero here means that the anonymous POST never
    // reached its handler.
    EXPECT_EQ(site.handled, 0);
}

TEST(RequestWrapper, RefusesAPostWithoutTheSessionsFormTokenAndCountsEveryPost) {
    Site site;
    site.turnLoginsOn();
    auto [token, csrf] = site.newSession(true);
    auto [otherToken, otherCsrf] = site.newSession(true);
    std::string cookie = "Cookie: lv_session=" + token + "\r\n";
    std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // In turn: no token, the token of another session of the same member, one character too many,
    // and 47 of the 48 characters.
    for (const std::string& body :
         {std::string("title=x"), "title=x&_csrf=" + otherCsrf, "_csrf=" + csrf + "0", "_csrf=" + csrf.substr(0, 47)}) {
        auto res = site.send("POST", "/books/save", cookie + form, body);
        EXPECT_EQ(res.status, 403) << body;
        EXPECT_NE(res.body.find(expiredPage), std::string::npos) << res.body;
        EXPECT_TRUE(res.body.starts_with("<!doctype html><html lang=\"en\">")) << res.body;
        EXPECT_EQ(headerValue(res, "Content-Type"), "text/html; charset=utf-8");
    }
    // A public page needs the token too.
    EXPECT_EQ(site.send("POST", "/library/act", cookie + form, "title=x").status, 403);
    EXPECT_EQ(site.handled, 0);
    // Refused posts count as well: four from the loop and one to the public page.
    EXPECT_EQ(site.revision(), 5);

    // With the token: the handler runs, its flash shows once on the next page.
    auto saved = site.send("POST", "/books/save", cookie + form, "title=+Cat+Hat%0A&_csrf=" + csrf);
    EXPECT_EQ(saved.status, 303);
    EXPECT_EQ(headerValue(saved, "Location"), "/books");
    EXPECT_EQ(site.handled, 1);
    EXPECT_NE(site.send("GET", "/books", cookie).body.find("flash=Saved Cat Hat title="), std::string::npos);
    EXPECT_NE(site.send("GET", "/books", cookie).body.find("flash= title="), std::string::npos);
    EXPECT_EQ(site.revision(), 6);

    // The handler's change is stamped in the undo journal with the signed-in member.
    site.app.withStore([&](LibraryStore& store) {
        {
            // The undo list depends on who is acting. The inner block ends this acting member
            // before the next one, 0, begins, and 0 must not see the entry.
            LibraryStore::ActingAs acting(store, site.staff->id);
            auto undo = store.undoList();
            ASSERT_EQ(undo.size(), 1u);
            EXPECT_EQ(undo[0].title, "Add \u201cCat Hat\u201d");
        }
        LibraryStore::ActingAs nobody(store, 0);
        EXPECT_TRUE(store.undoList().empty());
    });
}

TEST(RequestWrapper, OpensStaffPagesWithoutAnAdministratorButSendsFirstRunToWelcome) {
    Site site(WebConfig(), false);
    auto welcome = site.send("GET", "/books");
    EXPECT_EQ(welcome.status, 303);
    EXPECT_EQ(headerValue(welcome, "Location"), "/welcome");
    EXPECT_EQ(site.send("GET", "/public").status, 200);
    auto [token, csrf] = site.newSession(false);
    // Only the GET above was sent to /welcome; this POST goes through although the library is not
    // set up yet.
    auto post = site.send("POST", "/books/save", "Cookie: lv_session=" + token + "\r\n", "title=a&_csrf=" + csrf);
    EXPECT_EQ(post.status, 303);
    EXPECT_EQ(headerValue(post, "Location"), "/books");
    EXPECT_EQ(site.handled, 1);
    // The book it saved means the library is set up.
    auto open = site.send("GET", "/books", "Cookie: lv_session=" + token + "\r\n");
    EXPECT_NE(open.body.find("staff=0 acting=0 undo=0 appearance= logins=off flash=Saved a"), std::string::npos);
}

TEST(RequestWrapper, KeepsStaffPagesToThisComputerWhileThereIsNoAdministrator) {
    // Called directly: a server in a test listens on loopback only.
    Site site;
    int calls = 0;
    PageRoute staffPage{&site.app, "GET", 0, true, false, [&](Req&) {
                            ++calls;
                            return htmlResponse("<p>staff</p>");
                        }};
    // A copy with the same handler, so both routes raise the same calls counter.
    PageRoute publicPage = staffPage;
    publicPage.isPublic = true;
    auto request = [](std::string address, std::string method = "GET") {
        http::Request r;
        r.method = std::move(method);
        r.setTarget("/books");
        // Peer and client address are the same, as for a connection with no proxy between.
        r.peerAddress = r.clientAddress = std::move(address);
        return r;
    };
    for (const char* local : {"127.0.0.1", "127.3.4.5", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_EQ(site.app.handle(request(local), staffPage).status, 200) << local;
    }
    for (const char* remote : {"192.168.1.20", "10.0.0.1", "::ffff:192.168.1.20", "fe80::1"}) {
        auto res = site.app.handle(request(remote), staffPage);
        EXPECT_EQ(res.status, 403) << remote;
        EXPECT_NE(res.body.find("administrator"), std::string::npos);
        EXPECT_EQ(site.app.handle(request(remote), publicPage).status, 200) << remote;
    }
    // A client a proxy on this computer forwarded is not this computer, whether or not the proxy
    // is trusted.
    auto forwarded = request("127.0.0.1");
    forwarded.headers.add("X-Forwarded-For", "127.0.0.1");
    EXPECT_EQ(site.app.handle(forwarded, staffPage).status, 403);
    auto remotePost = request("192.168.1.20", "POST");
    EXPECT_EQ(site.app.handle(remotePost, staffPage).status, 403);
    site.turnLoginsOn();
    EXPECT_EQ(site.app.handle(request("192.168.1.20"), staffPage).status, 303);  // to sign-in, as usual
    EXPECT_EQ(calls, 8);  // four local staff pages, four remote public ones
}

TEST(RequestWrapper, TurnsALibraryErrorIntoAFlashOnThePageTheUserCameFrom) {
    Site site;
    site.turnLoginsOn();
    auto [token, csrf] = site.newSession(true);
    std::string cookie = "Cookie: lv_session=" + token + "\r\n";
    struct Case {
        std::string referer, location;
    };
    // The first Referer keeps its path and loses its query. The last two would give a path
    // starting with two slashes, which a browser reads as another host, so they fall back to "/"
    // like a missing Referer.
    for (const auto& c :
         {Case{"Referer: " + site.server->url("/loans?page=2") + "\r\n", "/loans"}, Case{"", "/"},
          Case{"Referer: //evil.example/\r\n", "/"}, Case{"Referer: http://school.example//evil.example/\r\n", "/"}}) {
        auto res = site.send("POST", "/fail", cookie + c.referer, "_csrf=" + csrf);
        EXPECT_EQ(res.status, 303) << c.referer;
        EXPECT_EQ(headerValue(res, "Location"), c.location) << c.referer;
        EXPECT_TRUE(res.body.empty());
    }
    EXPECT_NE(site.send("GET", "/books", cookie).body.find("flash=That stocktake no longer exists. (error)"),
              std::string::npos);
    // The sound is still in the session after the page above has taken the flash.
    EXPECT_EQ(site.app.sessions.find(token).value().sound, "error");
    // Posts that end in a library error count, one for each case.
    EXPECT_EQ(site.app.revision, 4);
}

TEST(RequestWrapper, LeavesOtherFailuresToTheServerWithoutCountingOrCookies) {
    Site site;
    auto lookup = site.app.session(std::nullopt);
    // The session cookie is unknown to the server, so a new session would get a cookie.
    auto res = site.send("POST", "/boom", "", "_csrf=" + lookup.session.csrf);
    EXPECT_EQ(res.status, 403);  // another session's token
    auto [token, csrf] = site.newSession(false);
    res = site.send("POST", "/boom", "Cookie: lv_session=" + token + "\r\n", "_csrf=" + csrf);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(setCookieCount(res), 0);
    // Only the refused post was counted; the one that ended in status 500 was not, though its
    // handler ran.
    EXPECT_EQ(site.revision(), 1);
    EXPECT_EQ(site.handled, 1);
}

TEST(RequestWrapper, AHandlersOwnCookieReplacesTheSessionCookie) {
    Site site;
    auto res = site.send("GET", "/appearance");
    // The request carries no session cookie, so the wrapper would have set one of its own had the
    // handler not set any.
    EXPECT_EQ(setCookieCount(res), 1);
    EXPECT_EQ(headerValue(res, "Set-Cookie"), "lv_appearance=dark; Path=/; Max-Age=31536000");
}

TEST(RequestWrapper, AppliesEachRoutesBodyLimitBeforeAnyHandler) {
    WebConfig config;
    config.maxUploadMB = 1;
    Site site(config);
    site.turnLoginsOn();
    auto [token, csrf] = site.newSession(true);
    TempFolder dir;
    // 2 MiB lies between the configured 1 MiB default and the 3 MiB of /labels/photos.
    auto photos = dir.write("photos.bin", std::string(2 * mebibyte, 'p'));
    auto post = [&](const std::string& path, std::vector<std::string> fields) {
        // With the body dropped, the status code is all that curl prints, so post returns text
        // such as "413".
        std::vector<std::string> args = {"-o", "/dev/null", "-w", "%{http_code}", "-H", "Cookie: lv_session=" + token};
        for (auto& f : fields) {
            args.push_back("-F");
            args.push_back(f);
        }
        args.push_back(site.server->url(path));
        return curl(args).output;
    };
    EXPECT_EQ(post("/library/act", {"_csrf=" + csrf, "photo=@" + photos.string()}), "413");
    EXPECT_EQ(site.handled, 0);
    EXPECT_EQ(post("/labels/photos", {"_csrf=" + csrf, "title=x", "photo=@" + photos.string()}), "200");
    EXPECT_EQ(site.handled, 1);
    // Not multipart: 1 MiB, whatever the route's upload limit.
    auto big = curl({"-o", "/dev/null", "-w", "%{http_code}", "-H", "Cookie: lv_session=" + token, "--data-binary",
                     "@" + photos.string(), site.server->url("/labels/photos")});
    EXPECT_EQ(big.output, "413");
    // The limit comes before the sign-in redirect.
    auto anonymous = curl(
        {"-o", "/dev/null", "-w", "%{http_code}", "-F", "photo=@" + photos.string(), site.server->url("/library/act")});
    EXPECT_EQ(anonymous.output, "413");
    EXPECT_EQ(site.handled, 1);
    // Of the four posts only the accepted one counts; a body over the limit is turned away before
    // the counting.
    EXPECT_EQ(site.revision(), 1);
}

TEST(Req, ValuePrefersTheFormAndTrims) {
    AppState app{memoryLibrary()};
    http::Request request;
    // Filled in by position: the third value holds the form fields and the sixth the query, with
    // "both" in each to show which wins.
    Req req{
        request,      {},   {{"a", " x \n"}, {"both", "form"}}, {}, {}, {{"both", "query"}, {"q", "\tq"}}, app, "", "",
        std::nullopt, false};
    EXPECT_EQ(req.value("a"), "x");
    EXPECT_EQ(req.value("both"), "form");
    EXPECT_EQ(req.value("q"), "q");
    EXPECT_EQ(req.value("none"), "");
    req.flash("gone", true);  // no such session: nothing happens
    EXPECT_FALSE(req.takeFlash());
}

TEST(AppState, PendingCoversOutliveTheirHourUntilTheNextIsAdded) {
    AppState app{memoryLibrary()};
    Date t(1'800'000'000);
    std::string old = app.addPendingCover(Bytes{1, 2}, t);
    EXPECT_EQ(old.size(), 24u);
    EXPECT_EQ(app.pendingCover(old), (Bytes{1, 2}));
    EXPECT_EQ(app.pendingCover(old), (Bytes{1, 2}));  // still there after 2 hours: nothing prunes it yet
    // Two hours later the first cover is past its hour, and adding this one is what removes it.
    // Reading it twice above did not.
    std::string fresh = app.addPendingCover(Bytes{3}, t.adding(7200));
    EXPECT_FALSE(app.pendingCover(old));
    EXPECT_EQ(app.pendingCover(fresh), (Bytes{3}));
    std::string backup = app.addUploadedBackup("/tmp/upload.sqlite");
    EXPECT_EQ(app.uploadedBackup(backup), std::filesystem::path("/tmp/upload.sqlite"));
    EXPECT_FALSE(app.uploadedBackupKey(backup));
    // Covers and backups are looked up separately, so the key of a cover finds no backup.
    EXPECT_FALSE(app.uploadedBackup(fresh));
    auto libraryKey = LibraryKey::random();
    std::string keyed = app.addUploadedBackup("/tmp/keyed.sqlite", libraryKey);
    // The library key is handed back only for the upload that was added with one; the upload above
    // it has none.
    EXPECT_EQ(app.uploadedBackupKey(keyed), libraryKey);
}
