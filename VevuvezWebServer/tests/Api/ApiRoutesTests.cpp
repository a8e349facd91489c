/*
 * Tests the JSON API from outside, mostly over real HTTP to a server on loopback: signing in and
 * out, tokens, who may make which call, refusals and their wording, limits and dates, and calls
 * made while the store is busy. ApiSite builds the library, two accounts and the server; a test
 * usually signs in, makes calls with the token, and then looks into the same library's store to
 * see what was really written. TokenState does without a server, so the tests of token lifetime
 * can hand in their own times. Several tests open a second connection to the file to play another
 * program.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryCheck.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"
#include "VevuvezWebServer/Api/ApiRoutes.hpp"
#include "VevuvezWebServer/Api/ServerCalls.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Settings with the API on and tokens of 30 days; the upload limit can be lowered for the test of
// too large a body.
WebConfig apiOn(int maxUploadMB = 64) {
    WebConfig config;
    config.api = true;
    config.maxUploadMB = maxUploadMB;
    config.apiTokenDays = 30;
    return config;
}

// An answer whose body isn't JSON still fits in here: parsing is done without exceptions and
// leaves a discarded value, so a test can go on to look at the status.
struct Answer {
    long status;
    Json body;
};

// The server's real router over a library file with an administrator "head" and a librarian "desk".
struct ApiSite {
    // Both accounts exist before the server starts, so logins are on from its first request.
    explicit ApiSite(WebConfig config = apiOn()) : current(config) {
        admin = addAdministrator(*library.store, "head", "correct horse");
        librarian = library.store->addStaff("desk", "Desk Librarian", "battery staple", StaffRole::librarian);
        server.emplace(app.makeRouter());
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

    // The client is told to sign the request exactly when a token is given, so a call without one
    // goes out as a stranger's.
    Answer send(const std::string& path, const std::string& method = "POST",
                const std::optional<std::string>& body = std::nullopt,
                const std::optional<std::string>& token = std::nullopt) {
        HTTPRemoteBackend client(base(), token);
        auto exchange = client.send(path, method, body, token.has_value());
        return {exchange.status, Json::parse(exchange.body, nullptr, false)};
    }

    // For requests the client class wouldn't write and for reading header lines. The requests ask
    // for the connection to be closed after the answer.
    RawResponse raw(const std::string& request) {
        RawClient c(server->port());
        c.send(request);
        auto res = c.receive();
        if (!res) throw std::runtime_error("no answer");
        return *res;
    }

    // A failed login is reported but doesn't stop the test; the empty token returned then makes
    // the later calls fail as well.
    std::string signIn(const std::string& user, const std::string& password) {
        auto reply = send("/api/v1/login", "POST", Json{{"username", user}, {"password", password}}.dump());
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body.value("token", "");
    }

    Answer call(const std::string& name, const std::string& token, const std::string& body = "{}") {
        return send("/api/v1/call/" + name, "POST", body, token);
    }

    // Order matters: the AppState is built on the library's store, and the server, declared last,
    // is destroyed first, while the state its routes use is still there.
    CurrentConfig current;
    LibraryFile library;
    AppState app{library.store};
    StaffMember admin;
    StaffMember librarian;
    std::optional<RunningServer> server;
};

std::string message(const Answer& a) { return a.body["error"].value("message", ""); }

// Needs no token, so it can be read at any point of a test. Tests compare two readings and never
// expect a certain number.
int64_t revision(ApiSite& site) { return site.send("/api/v1/info", "GET").body["revision"].get<int64_t>(); }

}  // namespace

TEST(ApiRoutes, WithTheApiSwitchedOffTheFourPathsAreUnknown) {
    // A default WebConfig leaves the API off.
    ApiSite site(WebConfig{});
    for (auto [method, path] : {std::pair{"GET", "/api/v1/info"},
                                {"POST", "/api/v1/login"},
                                {"POST", "/api/v1/logout"},
                                {"POST", "/api/v1/call/books"}}) {
        // The empty body matters as much as the status: an unknown page elsewhere on the server
        // answers 404 with a page of HTML.
        auto exchange = HTTPRemoteBackend(site.base()).send(path, method, std::string("{}"), false);
        EXPECT_EQ(exchange.status, 404) << path;
        EXPECT_EQ(exchange.body, "") << path;
    }
}

TEST(ApiRoutes, InfoNeedsNoTokenAndItsRevisionFollowsEveryWriter) {
    ApiSite site;
    auto info = site.send("/api/v1/info", "GET");
    ASSERT_EQ(info.status, 200);
    EXPECT_EQ(info.body["apiVersion"], 1);
    EXPECT_EQ(info.body["schemaVersion"], 18);
    EXPECT_EQ(info.body["loginsEnabled"], true);
    auto raw = site.raw("GET /api/v1/info HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(raw.hasHeaderLine("Content-Type: application/json; charset=utf-8")) << raw.head;
    EXPECT_TRUE(raw.hasHeaderLine("Cache-Control: no-store")) << raw.head;

    std::string token = site.signIn("desk", "battery staple");
    // Read after signing in, so whatever the login itself wrote is already counted and the rise
    // can only come from the save.
    int64_t before = revision(site);
    auto saved =
        site.call("saveBook", token, Json{{"book", Book{.barcode = "B1", .title = "Owl Hill"}.toJson()}}.dump());
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    int64_t afterCall = revision(site);
    EXPECT_GT(afterCall, before);
    // A read changes nothing.
    EXPECT_EQ(site.call("books", token, R"({"search": "", "limit": 5})").status, 200);
    EXPECT_EQ(revision(site), afterCall);

    // Another program writing the file.
    SQLiteDatabase other(site.library.path, site.library.store->libraryKey());
    other.query("INSERT INTO students(admission_number, first_name, last_name, added_at) VALUES('S9','Ada','L',0)");
    EXPECT_GT(revision(site), afterCall);

    // Also with logins off.
    SQLiteDatabase(site.library.path, site.library.store->libraryKey()).query("UPDATE staff SET disabled = 1");
    auto off = site.send("/api/v1/info", "GET");
    EXPECT_EQ(off.status, 200);
    EXPECT_EQ(off.body["loginsEnabled"], false);
}

TEST(ApiRoutes, SignInRefusalsInTheirOrder) {
    ApiSite site;
    const std::string unreadable = "Send a user name and password.";
    struct Case {
        const char* what;
        std::string body;
    };
    // Four different mistakes share one status and one message. The first body is a single byte
    // over the limit.
    for (const Case& c :
         {Case{"too long", std::string(loginBodyLimit + 1, ' ')}, Case{"no user name", R"({"password": "x"})"},
          Case{"not JSON", "username=head"}, Case{"a number for a name", R"({"username": 4, "password": "x"})"}}) {
        auto reply = site.send("/api/v1/login", "POST", c.body);
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_EQ(message(reply), unreadable) << c.what;
    }

    auto wrong = site.send("/api/v1/login", "POST", R"({"username": "head", "password": "wrong"})");
    EXPECT_EQ(wrong.status, 401);
    ASSERT_TRUE(wrong.body["error"].contains("library")) << wrong.body.dump();
    // The refusal also travels in a form a client can rebuild as a LibraryError, and its
    // description must equal the plain message sent beside it.
    LibraryError refusal = LibraryError::fromJson(wrong.body["error"]["library"]);
    EXPECT_EQ(refusal.kind(), LibraryError::Case::invalidLogin);
    EXPECT_EQ(message(wrong), refusal.description());

    auto good = site.send("/api/v1/login", "POST", R"({"username": "head", "password": "correct horse"})");
    ASSERT_EQ(good.status, 200);
    EXPECT_EQ(good.body["token"].get<std::string>().size(), 64u);
    EXPECT_EQ(good.body["staff"]["username"], "head");
    auto activity = site.library.store->recentActivity(1);
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].action, "Signed in (app)");

    // Logins off: the malformed body is still reported first.
    SQLiteDatabase(site.library.path, site.library.store->libraryKey()).query("UPDATE staff SET disabled = 1");
    // Showing the order takes two requests: the oversized body still gets 400 with logins off, and
    // only a readable body gets as far as the 403, even with the right password.
    EXPECT_EQ(site.send("/api/v1/login", "POST", std::string(loginBodyLimit + 1, ' ')).status, 400);
    auto off = site.send("/api/v1/login", "POST", R"({"username": "head", "password": "correct horse"})");
    EXPECT_EQ(off.status, 403);
    EXPECT_EQ(message(off),
              "Turn on staff logins (Settings › Staff, create an administrator) before connecting other apps.");
}

TEST(ApiRoutes, SignOutAlwaysAnswersAnEmptyObjectAndEndsTheToken) {
    ApiSite site;
    std::string token = site.signIn("desk", "battery staple");
    // No Authorization header at all, which is why this one is written out by hand.
    auto noHeader =
        site.raw("POST /api/v1/logout HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(noHeader.status, 200);
    EXPECT_EQ(noHeader.body, "{}");
    EXPECT_EQ(site.send("/api/v1/logout", "POST", std::nullopt, std::string("unknown")).status, 200);

    // Shows that the token worked just before, so the 401 further down comes from signing out.
    EXPECT_EQ(site.call("books", token, R"({"search": ""})").status, 200);
    EXPECT_EQ(site.send("/api/v1/logout", "POST", std::nullopt, token).status, 200);
    auto after = site.call("books", token, R"({"search": ""})");
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(message(after), "Sign in first.");

    SQLiteDatabase(site.library.path, site.library.store->libraryKey()).query("UPDATE staff SET disabled = 1");
    EXPECT_EQ(site.send("/api/v1/logout", "POST", std::nullopt, std::string("unknown")).status, 200);
}

TEST(ApiRoutes, OnlyTheExactBearerSchemeCarriesAToken) {
    ApiSite site;
    std::string token = site.signIn("desk", "battery staple");
    // Puts the given text into the header unchanged. The length of 14 is that of the body
    // {"search": ""} and has to follow if the body changes.
    auto callWith = [&](const std::string& authorization) {
        return site
            .raw("POST /api/v1/call/books HTTP/1.1\r\nHost: t\r\nConnection: close\r\nAuthorization: " + authorization +
                 "\r\nContent-Length: 14\r\n\r\n{\"search\": \"\"}")
            .status;
    };
    EXPECT_EQ(callWith("Bearer " + token), 200);
    // Spaces and tabs on either side of the token are dropped, but the scheme's name is matched
    // with its capital letter, as the next line shows.
    EXPECT_EQ(callWith("Bearer \t " + token + " \t"), 200);
    EXPECT_EQ(callWith("bearer " + token), 401);
    EXPECT_EQ(callWith("Bearer  "), 401);
    EXPECT_EQ(callWith("Basic " + token), 401);
    EXPECT_EQ(callWith(token), 401);
}

TEST(ApiRoutes, LoginsSwitchedOffRefuseACallWith403BeforeTheToken) {
    ApiSite site;
    std::string token = site.signIn("head", "correct horse");
    // Another program disables every account, which turns logins off.
    SQLiteDatabase(site.library.path, site.library.store->libraryKey()).query("UPDATE staff SET disabled = 1");
    // The token was issued properly and never signed out, so a 403 instead of a 401 shows that the
    // state of logins is looked at first.
    auto refused = site.call("books", token, R"({"search": ""})");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(message(refused), "Turn on staff logins before connecting other apps.");
}

TEST(ApiRoutes, ATokenOfADisabledAccountIsGoneForGood) {
    ApiSite site;
    std::string token = site.signIn("desk", "battery staple");
    site.library.store->setStaffDisabled(site.librarian.id, true);
    EXPECT_EQ(site.call("books", token, R"({"search": ""})").status, 401);
    // Enabling the account again must not revive the old token; its owner has to sign in anew.
    site.library.store->setStaffDisabled(site.librarian.id, false);
    EXPECT_EQ(site.call("books", token, R"({"search": ""})").status, 401);
    EXPECT_FALSE(site.app.apiTokens.contains(token));
}

// The server state alone, with tokens of 30 days for its administrator.
struct TokenState {
    CurrentConfig config{apiOn()};
    LibraryFile library;
    StaffStanding admin = library.store->staffStanding(addAdministrator(*library.store).id).value();
    AppState app{library.store};
    Date start = Date::now();

    bool holds(const std::string& token) { return app.apiTokens.contains(token); }
};

TEST(ApiRoutes, TokensSlideWithUseAndEndWhenLeftUnused) {
    TokenState state;
    std::string used = state.app.issueAPIToken(state.admin, state.start);
    std::string idle = state.app.issueAPIToken(state.admin, state.start);
    // Used once a day, the token outlives its 30 days twice over, because each use moves its end
    // forward. One counted from its issue would fail on a day past 30.
    for (int day = 1; day <= 60; ++day) {
        EXPECT_TRUE(state.app.staffForAPIToken(used, state.start.adding(day * 86400.0))) << "day " << day;
    }
    // One second past the 30 days without a single use. The next line checks that the token has
    // left the table and isn't just refused.
    EXPECT_FALSE(state.app.staffForAPIToken(idle, state.start.adding(30 * 86400.0 + 1)));
    EXPECT_FALSE(state.holds(idle));
    EXPECT_TRUE(state.holds(used));
}

TEST(ApiRoutes, AnIssueSweepsEndedTokensAway) {
    TokenState state;
    std::string old = state.app.issueAPIToken(state.admin, state.start);
    // Nobody has asked for the old token in these 31 days, so its absence afterwards is the work
    // of this issue, not of a lookup.
    std::string fresh = state.app.issueAPIToken(state.admin, state.start.adding(31 * 86400.0));
    EXPECT_FALSE(state.holds(old));
    EXPECT_TRUE(state.holds(fresh));
}

TEST(ApiRoutes, TheServersOwnCallsAndWhoMayMakeThem) {
    ApiSite site;
    std::string desk = site.signIn("desk", "battery staple");
    std::string head = site.signIn("head", "correct horse");
    const std::string adminOnly = "Only an administrator can do that.";

    auto reminders = site.call("sendReminders", desk);
    ASSERT_EQ(reminders.status, 200);
    // Mail that isn't set up is no failure of the call: the status is 200 and the reason stands in
    // the result's lastError.
    EXPECT_EQ(ReminderRunResult::fromJson(reminders.body["result"]),
              (ReminderRunResult{.sent = 0, .failed = 0, .lastError = "Email isn't set up yet.", .nothingDue = false}));

    auto summaries =
        site.call("emailReadingSummaries", desk,
                  R"({"options": {"period": "Last 30 days", "group": ""}, "note": "", "studentIDs": [1]})");
    ASSERT_EQ(summaries.status, 200) << summaries.body.dump();
    EXPECT_EQ(ReadingSummaryRun::fromJson(summaries.body["result"]).lastError, "Email isn't set up yet.");
    // Refused with 400 because the students are missing and the options are empty, whereas the
    // call before, complete but without a mail server, was answered with 200.
    auto badArgs = site.call("emailReadingSummaries", desk, R"({"options": {}, "note": ""})");
    EXPECT_EQ(badArgs.status, 400);
    EXPECT_EQ(message(badArgs), "Send the period, note and students.");

    // The librarian's role stops these three calls, each with the same words.
    for (const char* name : {"mailPasswordSet", "setMailPassword", "sendTestEmail"}) {
        auto refused = site.call(name, desk, R"({"password": "x"})");
        EXPECT_EQ(refused.status, 403) << name;
        EXPECT_EQ(message(refused), adminOnly) << name;
    }

    EXPECT_EQ(site.call("setMailPassword", head, R"({"password": 5})").status, 400);
    EXPECT_EQ(message(site.call("setMailPassword", head, R"({"other": "x"})")), "Send a password.");
    ASSERT_EQ(site.call("setMailPassword", head, R"({"password": "smtp secret"})").status, 200);
    EXPECT_EQ(site.call("mailPasswordSet", head).body["result"], true);
    EXPECT_EQ(site.library.store->recentActivity(1).at(0).action, "Changed the email settings");
    // An empty password clears the stored one, and a call with nothing to tell answers with an
    // empty object as its result.
    auto cleared = site.call("setMailPassword", head, R"({"password": ""})");
    EXPECT_EQ(cleared.body, Json::parse(R"({"result": {}})"));
    EXPECT_EQ(site.call("mailPasswordSet", head).body["result"], false);

    auto test = site.call("sendTestEmail", head);
    ASSERT_EQ(test.status, 200);
    EXPECT_EQ(test.body["result"]["error"], "Fill in the mail server and From address first.");

    // Set up, the test message really goes out: here to a port where nothing listens.
    LibrarySettings mail = site.library.store->settings();
    mail.smtpHost = "127.0.0.1";
    mail.smtpPort = 9;
    mail.smtpSecurity = MailSecurity::none;
    mail.fromAddress = "library@school.example";
    site.library.store->saveSettings(mail);
    auto sent = site.call("sendTestEmail", head);
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.body["result"]["to"], "library@school.example");
    // The earlier reply named missing settings. This one must begin with an error number, which
    // shows that the sending was really tried.
    EXPECT_TRUE(sent.body["result"]["error"].get<std::string>().starts_with("(7) ")) << sent.body.dump();
}

// The server answers every described call, its own mail calls included, and a desk's store
// reaches each of those through its remote road.
TEST(ApiRoutes, TheServerServesEveryDescribedCallAndTheDesksMailRoadsReachIt) {
    // Compares whole lists, so a call declared without a handler, or served without being
    // declared, fails here, and so does one out of order.
    EXPECT_EQ(serverCallTable().names(), LibraryAPI::standardTable().declaredNames());

    ApiSite site;
    // A store with the server behind it in place of a file: its methods become HTTP calls, so both
    // ends of the road are tested together.
    LibraryStore desk(std::make_shared<HTTPRemoteBackend>(site.base()));
    desk.signIn("head", "correct horse");
    EXPECT_EQ(desk.sendReminders().lastError, "Email isn't set up yet.");
    EXPECT_EQ(desk.emailReadingSummaries(ReportOptions(), {1}, "").lastError, "Email isn't set up yet.");
    desk.setMailPassword("smtp secret");
    EXPECT_TRUE(desk.mailPasswordSet());
    desk.setMailPassword("");
    EXPECT_FALSE(desk.mailPasswordSet());
    EXPECT_EQ(desk.sendTestEmail().error, "Fill in the mail server and From address first.");
}

TEST(ApiRoutes, OtherCallsGoToTheDispatcherAndATooLargeBodyIsNeverRun) {
    // An upload limit of 1 MB, which the body built below exceeds by one byte.
    ApiSite site(apiOn(1));
    std::string desk = site.signIn("desk", "battery staple");
    EXPECT_EQ(site.call("noSuchCall", desk).status, 404);
    // Names of calls are matched with their case: "books" exists, "Books" doesn't.
    EXPECT_EQ(site.call("Books", desk).status, 404);
    auto forbidden = site.call("deleteBook", desk, R"({"id": 1})");
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_EQ(message(forbidden), "That needs an administrator.");
    // A settlement that is none is the caller's mistake, not the server's failure.
    auto owed = site.call("settleFine", desk, R"({"id": 1, "state": "owed"})");
    EXPECT_EQ(owed.status, 400);
    EXPECT_EQ(message(owed), "A fine is settled as paid or waived, never as owed.");

    // A book whose arguments are one byte too many: white space between the JSON's tokens, since
    // no field of a book takes a text that long.
    std::string small = Json{{"book", Book{.barcode = "B9", .title = "Big", .notes = "x"}.toJson()}}.dump();
    std::string body = small;
    // The spaces go in just after the opening brace, where JSON allows them. A small body of 200
    // bytes would get 1,048,377 of them, making 1,048,577 in all, one more than a mebibyte.
    body.insert(1, std::string(mebibyte + 1 - small.size(), ' '));
    ASSERT_EQ(body.size(), mebibyte + 1);
    auto tooLarge = site.call("saveBook", desk, body);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_FALSE(message(tooLarge).empty());
    // Looks in the store itself, since a 413 alone wouldn't show that the book was left unsaved.
    EXPECT_FALSE(site.library.store->bookByBarcode("B9"));
    // Taking one space away brings the body to exactly the limit, which is still accepted.
    body.erase(1, 1);
    EXPECT_EQ(site.call("saveBook", desk, body).status, 200);
    EXPECT_TRUE(site.library.store->bookByBarcode("B9"));
}

TEST(ApiRoutes, ReadingCallsRunBesideTheChangingCallsLock) {
    ApiSite site;
    std::string token = site.signIn("desk", "battery staple");
    Book saved = site.library.store->saveBook(Book{.barcode = "B1", .title = "Holes"});
    Student pupil = site.library.store->saveStudent(Student{.admissionNumber = "S1", .firstName = "Ada"});

    // Declared outside the block because its answer is collected only after the lock has been let
    // go.
    std::future<Answer> lend;
    {
        // Another desk's change holds the one store as these calls come in.
        std::promise<void> entered, release;
        // Two signals: "entered" tells the test that the store is held, and "release" tells the
        // holding thread to finish.
        std::shared_future<void> released = release.get_future().share();
        auto held = std::async(std::launch::async, [&] {
            site.app.withStore([&](LibraryStore&) {
                entered.set_value();
                released.wait();
            });
        });
        // Without this wait the search could run before the store was taken, and the test would
        // prove nothing.
        entered.get_future().wait();
        auto search = std::async(std::launch::async, [&] { return site.call("books", token, R"({"search": "hol"})"); });
        // A bounded wait turns a read stuck behind the lock into a failed test.
        ASSERT_EQ(search.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a read waited for the lock";
        Answer found = search.get();
        ASSERT_EQ(found.status, 200) << found.body.dump();
        ASSERT_EQ(found.body["result"].size(), 1u);
        EXPECT_EQ(found.body["result"][0]["title"], "Holes");
        // Sent while the store may still be held, so the change has to queue; it is allowed to
        // finish once release is set.
        lend = std::async(std::launch::async, [&] {
            return site.call("checkOut", token, Json{{"bookID", saved.id}, {"studentID", pupil.id}}.dump());
        });
        release.set_value();
        held.wait();
    }
    ASSERT_EQ(lend.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    Answer lent = lend.get();
    ASSERT_EQ(lent.status, 200) << lent.body.dump();

    // The desk's next read sees its own loan; its undo list comes from the one store's journal.
    Answer out = site.call("activeLoan", token, Json{{"bookID", saved.id}}.dump());
    ASSERT_EQ(out.status, 200) << out.body.dump();
    EXPECT_EQ(out.body["result"]["loan"]["studentID"], pupil.id);
    Answer undoable = site.call("undoList", token);
    ASSERT_EQ(undoable.status, 200);
    ASSERT_EQ(undoable.body["result"].size(), 1u);
    // A call listed as reading that writes still goes to the one store.
    Answer logged = site.call("logActivity", token, R"({"action": "Printed a receipt"})");
    EXPECT_EQ(logged.status, 200) << logged.body.dump();
    EXPECT_EQ(site.library.store->recentActivity(10).front().action, "Printed a receipt");
}

TEST(ApiRoutes, AGoalThatEndsBeforeItStartsIsRefusedAsOnThePage) {
    ApiSite site;
    std::string head = site.signIn("head", "correct horse");
    const Date start = Date::now();
    auto goal = [&](Date endsAt) {
        return Json{{"goal", ReadingGoal{.name = "Spring", .target = 5, .startsAt = start, .endsAt = endsAt}.toJson()}}
            .dump();
    };
    // Ends a day before it starts and gets 409. Below, a goal that starts and ends at the same
    // moment is accepted, so only an earlier end is refused.
    auto backwards = site.call("saveReadingGoal", head, goal(start.adding(-86400)));
    EXPECT_EQ(backwards.status, 409) << backwards.body.dump();
    EXPECT_TRUE(message(backwards).ends_with("isn't a valid value for To.")) << message(backwards);
    EXPECT_TRUE(site.library.store->readingGoals(true, start).empty());
    EXPECT_EQ(site.call("saveReadingGoal", head, goal(start)).status, 200);
    EXPECT_EQ(site.library.store->readingGoals(true, start).size(), 1u);
}

// A date no library can have (a typing slip of a year, a number garbled on the way) is refused
// in words naming the field, and nothing is stored; the span's own first and last days are kept.
TEST(ApiRoutes, NewsAndGoalDatesOutsideTheYearsALibraryCanHaveAreRefused) {
    ApiSite site;
    std::string head = site.signIn("head", "correct horse");
    // Both in seconds since 1970. The second is the midnight on which the last day begins: one day
    // is taken from the start of 2201.
    const double firstDay = -2208988800.0, lastDay = 7289654400.0 - 86400;  // 1900-01-01, 2200-12-31 UTC
    auto news = [](const std::string& field, double since2001) {
        Json item = NewsItem{.title = "Author visit", .postedAt = Date::now()}.toJson();
        // Written into the JSON after the item is built, so any number can be sent, even one far
        // outside the range.
        item[field] = since2001;
        return Json{{"item", item}}.dump();
    };
    auto goal = [](const std::string& field, double since2001) {
        // The rest of the goal is in order, from the first allowed day until now, so a refusal can
        // only be about the field replaced below.
        Json made =
            ReadingGoal{.name = "Spring", .target = 5, .startsAt = Date(-2208988800.0), .endsAt = Date::now()}.toJson();
        made[field] = since2001;
        return Json{{"goal", made}}.dump();
    };
    struct Case {
        std::string call, body, says;
    };
    // The API's dates count from 2001 while the limits above count from 1970; subtracting this
    // offset turns one into the other.
    const double offset = Date::referenceOffset;
    // Far-off numbers stand beside the nearest ones refused: one second before 1900 begins, and
    // the first moment of 2201.
    const std::vector<Case> refused = {
        {"saveNews", news("postedAt", 1e300), "Posted must be a date from 1900 to 2200."},
        {"saveNews", news("postedAt", -9.2e18), "Posted must be a date from 1900 to 2200."},
        {"saveNews", news("postedAt", firstDay - 1 - offset), "Posted must be a date from 1900 to 2200."},
        {"saveNews", news("expiresAt", -1e300), "Until must be a date from 1900 to 2200."},
        {"saveNews", news("expiresAt", lastDay + 86400 - offset), "Until must be a date from 1900 to 2200."},
        {"saveReadingGoal", goal("startsAt", -9.2e18), "From must be a date from 1900 to 2200."},
        {"saveReadingGoal", goal("endsAt", 1e300), "To must be a date from 1900 to 2200."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        auto answer = site.call(c.call, head, c.body);
        EXPECT_EQ(answer.status, 400) << answer.body.dump();
        EXPECT_EQ(message(answer), c.says);
    }
    EXPECT_TRUE(site.library.store->news(true, Date::now()).empty());
    EXPECT_TRUE(site.library.store->readingGoals(true, Date::now()).empty());
    // The limits themselves are allowed, so the range includes both its first and its last day.
    EXPECT_EQ(site.call("saveNews", head, news("expiresAt", lastDay - offset)).status, 200);
    EXPECT_EQ(site.call("saveReadingGoal", head, goal("startsAt", firstDay - offset)).status, 200);
    EXPECT_EQ(site.library.store->news(true, Date::now()).size(), 1u);
    EXPECT_EQ(site.library.store->readingGoals(true, Date::now()).size(), 1u);
}

// A call on a row that isn't there says so (404) instead of answering as if it had been done; a
// loan already returned is no loan to renew.
TEST(ApiRoutes, CallsOnARowThatIsntThereAnswerNotFound) {
    ApiSite site;
    std::string head = site.signIn("head", "correct horse");
    LibraryStore& store = *site.library.store;
    int64_t pupil = addStudent(store, "P1", "Ada", "Lovelace");
    int64_t book = addBook(store, "B1", "Holes");
    // A loan that exists but is closed. Its renewal has to be refused in the same words as that of
    // an unknown loan.
    int64_t returned = store.checkOut(book, pupil, {}, Date::now()).id;
    store.checkIn(book, false, Date::now());
    struct Case {
        std::string call, body, says;
    };
    const std::vector<Case> cases = {
        {"renew", R"({"loanID": 987654})", "That loan isn't out: its book is back, or it isn't in the library."},
        {"renew", Json{{"loanID", returned}}.dump(),
         "That loan isn't out: its book is back, or it isn't in the library."},
        {"markLeft", R"({"studentID": 987654})", "That student isn't in the library."},
        {"restoreStudent", R"({"id": 987654})", "That student isn't in the library."},
        {"finishStocktake", R"({"id": 987654})", "That stocktake isn't in the library."},
        {"setChallengeJoined", R"({"id": 987654, "joined": false})", "The library hasn't joined that challenge."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + " " + c.body);
        auto answer = site.call(c.call, head, c.body);
        EXPECT_EQ(answer.status, 404) << answer.body.dump();
        EXPECT_EQ(message(answer), c.says);
    }
    // The rows that are there still take the calls.
    int64_t taken = store.startStocktake("Spring", "", Date::now()).id;
    // Finishing the same stocktake twice succeeds both times: a 404 is for a row that is missing,
    // not for one that is already finished.
    EXPECT_EQ(site.call("finishStocktake", head, Json{{"id", taken}}.dump()).status, 200);
    EXPECT_EQ(site.call("finishStocktake", head, Json{{"id", taken}}.dump()).status, 200);
    EXPECT_EQ(site.call("markLeft", head, Json{{"studentID", pupil}}.dump()).status, 200);
    EXPECT_EQ(site.call("restoreStudent", head, Json{{"id", pupil}}.dump()).status, 200);
    // Joining comes first, so the next line leaves a challenge that was really joined, unlike the
    // refused one in the table above.
    EXPECT_EQ(site.call("setChallengeJoined", head, R"({"id": 7, "joined": true})").status, 200);
    EXPECT_EQ(site.call("setChallengeJoined", head, R"({"id": 7, "joined": false})").status, 200);
}

// JSON ends where its text ends: a NUL byte after the object is no end of it.
TEST(ApiRoutes, ABodyWithANulAfterItsObjectCouldntBeRead) {
    ApiSite site;
    std::string head = site.signIn("head", "correct horse");
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL; a plain string literal turned into std::string
    // would end there, and the server would be sent a sound object.
    for (const std::string& body : {"{}\0"s, "{\"limit\": 1}\0{\"limit\": 2}"s}) {
        auto answer = site.call("books", head, body);
        EXPECT_EQ(answer.status, 400) << answer.body.dump();
        EXPECT_EQ(message(answer), "The request couldn't be read.");
    }
    EXPECT_EQ(site.call("books", head, "{}").status, 200);
}

TEST(ApiRoutes, AStudentsEmailThatIsNoAddressIsRefusedAsOnThePage) {
    ApiSite site;
    std::string head = site.signIn("head", "correct horse");
    // Sets both addresses, so each request can have one bad and the other empty, and the message
    // shows which field was meant.
    auto save = [&](const std::string& email, const std::string& parentEmail) {
        Student s{.admissionNumber = "S9", .firstName = "Kit", .email = email, .parentEmail = parentEmail};
        return site.call("saveStudent", head, Json{{"student", s.toJson()}}.dump());
    };
    auto spaced = save("kit @school.org", "");
    EXPECT_EQ(spaced.status, 409) << spaced.body.dump();
    EXPECT_EQ(message(spaced), "“kit @school.org” isn't a valid value for Email.");
    auto parent = save("", "home");
    EXPECT_EQ(parent.status, 409) << parent.body.dump();
    EXPECT_EQ(message(parent), "“home” isn't a valid value for Parent or carer's email.");
    EXPECT_FALSE(site.library.store->studentScanned("S9"));
    // "kit@school" has no dot after the "@" and is still accepted for the student.
    EXPECT_EQ(save("kit@school", "carer@home.example").status, 200);
    EXPECT_EQ(site.library.store->studentScanned("S9")->email, "kit@school");

    // An address the library already holds is no doing of the caller's.
    Student held = *site.library.store->studentScanned("S9");
    held.parentEmail = "carer at home";
    site.library.store->saveStudent(held);
    held.firstName = "Kitty";
    auto kept = site.call("saveStudent", head, Json{{"student", held.toJson()}}.dump());
    EXPECT_EQ(kept.status, 200) << kept.body.dump();
    EXPECT_EQ(site.library.store->studentScanned("S9")->firstName, "Kitty");
}

TEST(ApiRoutes, TheLanguageSetOverTheApiOrByAnotherConnectionShowsOnTheNextPage) {
    // The tables as the server program registers them, and none of another test's.
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({webResourceBundle(), VevuvezLocalisation::subdirectory});
    // The translator and the region belong to the whole process. A destructor puts them back even
    // when an ASSERT leaves the test early, so the tests that follow aren't run in another
    // language.
    struct BackToEnglish {
        ~BackToEnglish() {
            ostrin::Translator::reset();
            AppFormat::setRegion(RegionStyle::uk);
        }
    } restore;
    ApiSite site;
    site.app.applyLanguage();
    // Fetches the page afresh each time, with no cookie or token, so the language can only come
    // from the library's settings.
    auto loginPage = [&] { return site.raw("GET /login HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n").body; };
    EXPECT_NE(loginPage().find("<html lang=\"en\""), std::string::npos);

    std::string head = site.signIn("head", "correct horse");
    LibrarySettings settings = site.library.store->settings();
    settings.language = "de";
    auto saved = site.call("setSettings", head, Json{{"settings", settings.toJson()}}.dump());
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    std::string german = loginPage();
    EXPECT_NE(german.find("<html lang=\"de\""), std::string::npos) << german;
    EXPECT_NE(german.find(">Anmelden<"), std::string::npos) << german;
    // The pages that say something went wrong speak the same language, in a page of their own.
    auto missing = site.raw("GET /no-such-page HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("<html lang=\"de\">"), std::string::npos) << missing.body;
    EXPECT_NE(missing.body.find("<main><h1>Seite nicht gefunden</h1>"), std::string::npos) << missing.body;
    // A login form posted without the hidden field a served page would carry, which brings up the
    // "page expired" answer. The body "username=head" is 13 bytes long, as the header says.
    auto expired = site.raw(
        "POST /login HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 13\r\n\r\nusername=head");
    EXPECT_EQ(expired.status, 403);
    EXPECT_NE(expired.body.find("<html lang=\"de\">"), std::string::npos) << expired.body;
    EXPECT_NE(expired.body.find("<h1>Seite abgelaufen</h1><p>Diese Seite ist abgelaufen."), std::string::npos)
        << expired.body;

    // The desktop or a second server on the same file.
    auto other = site.library.store->openWriter();
    other->updateSettings([](LibrarySettings& s) { s.language = "fr"; });
    std::string french = loginPage();
    EXPECT_NE(french.find("<html lang=\"fr\""), std::string::npos) << french;
    EXPECT_NE(french.find(">Se connecter<"), std::string::npos) << french;

    // American English says so.
    other->updateSettings([](LibrarySettings& s) {
        s.language = "en";
        s.region = RegionStyle::us;
    });
    // The language stays "en"; it is the region that turns the page's language tag into "en-US".
    EXPECT_NE(loginPage().find("<html lang=\"en-US\""), std::string::npos);
}

// Just after a start the file's check reads its snapshot and the readers are being opened and
// filled (a second or more each at a million loans on a busy computer): a desk signs in, lends and
// looks a pupil up at once, its calls answered by the one store rather than waiting for a reader.
TEST(ApiRoutes, ADeskSignsInAndLendsWhileTheCheckRunsAndTheReadersFill) {
    CurrentConfig current(apiOn());
    LibraryFile library;
    LibraryStore& store = *library.store;
    store.addStaff("desk", "Desk Librarian", "battery staple", StaffRole::librarian);
    addAdministrator(store, "head", "correct horse");
    const int64_t pupil = addStudent(store, "P1", "Ada", "Lovelace");
    const int64_t book = addBook(store, "B1", "Holes");
    // Started before the loan is made and asked for its verdict at the end, so the lending takes
    // place while the check is open.
    std::unique_ptr<LibraryCheck> check = LibraryCheck::beside(store);
    ASSERT_TRUE(check);
    // The server's one reader, the next connection opened, held in its opening until the desk is
    // done; the watch outlives it.
    std::mutex lock;
    // "filling" is set by the reader's thread and "letGo" by the test. Both are guarded by the one
    // mutex and announced through the one condition variable.
    std::condition_variable changed;
    bool filling = false, letGo = false;
    vevuvez::testing::StatementTrace trace;
    // One reader is all this server has, so while it is held no other can answer a reading call.
    AppState app(library.store, 1);
    RunningServer server(app.makeRouter());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    auto send = [&](const std::string& path, const std::string& body, const std::optional<std::string>& token) {
        HTTPRemoteBackend client(base, token);
        auto exchange = client.send(path, "POST", body, token.has_value());
        return Answer{exchange.status, Json::parse(exchange.body, nullptr, false)};
    };
    // Runs on each statement the trace sees and holds it until letGo is set. The 30-second limit
    // keeps a failed test from hanging.
    trace.onStatement = [&](const std::string&) {
        std::unique_lock held(lock);
        filling = true;
        changed.notify_all();
        changed.wait_for(held, std::chrono::seconds(30), [&] { return letGo; });
    };
    app.openReaders();
    {
        std::unique_lock held(lock);
        // The desk may start only once the reader is known to be stuck in its opening; otherwise
        // the calls might find it ready.
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(20), [&] { return filling; }));
    }
    const auto started = std::chrono::steady_clock::now();
    Answer signedIn =
        send("/api/v1/login", Json{{"username", "desk"}, {"password", "battery staple"}}.dump(), std::nullopt);
    const std::string token = signedIn.body.value("token", "");
    Answer lent = send("/api/v1/call/checkOut", Json{{"bookID", book}, {"studentID", pupil}}.dump(), token);
    Answer found = send("/api/v1/call/students", Json{{"search", "Ada"}}.dump(), token);
    const auto took = std::chrono::steady_clock::now() - started;
    {
        // The reader is let go before any answer is checked, so a failed expectation can't leave
        // it held.
        std::lock_guard held(lock);
        letGo = true;
        changed.notify_all();
    }
    EXPECT_EQ(signedIn.status, 200) << signedIn.body.dump();
    EXPECT_EQ(lent.status, 200) << lent.body.dump();
    EXPECT_EQ(found.status, 200) << found.body.dump();
    EXPECT_EQ(found.body["result"].size(), 1u) << found.body.dump();
    // The time for all three calls together has to stay below the longest wait for a reader, so
    // not even one of them can have waited it out.
    EXPECT_LT(took, ReadStores::longestWait) << "the desk waited for the reader being filled";
    EXPECT_TRUE(check->passes());
    EXPECT_EQ(store.currentLoans(pupil).size(), 1u);
}
