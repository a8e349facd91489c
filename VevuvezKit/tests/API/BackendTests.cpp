/*
 * Checks the two ways a LibraryStore reaches a library held elsewhere: a backend that hands calls
 * to a store in the same process, and one that sends them over HTTP to a loopback server with
 * scripted replies. Operations run inside outcome(), which turns an exception into a short text,
 * so that results, refusals and failures can be compared in one table of cases. The HTTP tests
 * then read back the requests the server kept, to check path, headers and body. A backend is built
 * on the address of a running server, so the server has to be made first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "APIFixture.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"

using namespace vevuvez;
using vevuvez::testing::APILibrary;
using vevuvez::testing::QueryLibrary;

namespace {

// The one reply to the info call that the HTTP backend accepts. The cases further down vary its
// status, its members and its two version numbers to see each refused.
const std::string goodInfo = R"({"apiVersion": 1, "schemaVersion": 18, "loginsEnabled": true,
                                 "schoolName": "Hill School", "revision": 3})";

// What an operation raised, as text: "ok", "library:<case>", "remote:<kind>:<message>".
std::string outcome(const std::function<void()>& run) {
    // Two families of exception become text. One of another type is not caught here, so it fails
    // the test instead of being compared as an outcome.
    try {
        run();
        return "ok";
    } catch (const LibraryError& e) {
        return "library:" + e.caseName();
    } catch (const RemoteFailure& e) {
        return "remote:" + e.caseName() + ":" + e.message();
    }
}

// A store over an HTTP backend whose server answers every request with `reply`, info aside.
struct StubbedServer {
    // Declared before the server, because members are destroyed in reverse order: the handler may
    // use it for as long as the server lives. It starts empty, and calling an empty std::function
    // throws, so a test sets it before its first call.
    std::function<vvtest::Reply(const vvtest::ReceivedRequest&)> reply;
    // The handler holds this object's address, so a StubbedServer must stay where it was built.
    vvtest::LoopbackServer server{[this](const vvtest::ReceivedRequest& r) {
        if (r.target.ends_with("/api/v1/info")) return vvtest::Reply::status(200, goodInfo);
        return reply(r);
    }};
    // Declared after the server, whose address it needs. "tok" is the token the tests look for in
    // the Authorization header.
    std::shared_ptr<HTTPRemoteBackend> backend = std::make_shared<HTTPRemoteBackend>(server.url(""), "tok");
};

}  // namespace

// ─── In process ──────────────────────────────────────────────────────────────────────────────

TEST(InProcessBackend, CallsNeedASignInWhileLoginsAreOn) {
    APILibrary library;
    // Built with an empty owner and a plain pointer, this shared_ptr owns nothing and deletes
    // nothing. The fixture keeps the store, so the fixture is declared first and outlives the
    // backend and the desk.
    std::shared_ptr<LibraryStore> served(std::shared_ptr<LibraryStore>(), library.store.get());
    auto backend = std::make_shared<InProcessBackend>(served);
    LibraryStore desk(backend);
    EXPECT_EQ(outcome([&] { desk.book(library.owlHill); }), "remote:signedOut:Sign in first.");

    // A wrong password raises the library's own error, not a remote failure, and leaves nobody
    // signed in.
    EXPECT_EQ(outcome([&] { backend->login("desk", "wrong password"); }), "library:invalidLogin");
    EXPECT_EQ(backend->staff(), std::nullopt);
    // Signing in through the desk's store also signs in the backend beneath it, which is where
    // later calls take their staff member from.
    EXPECT_EQ(desk.signIn("desk", "battery staple"), library.librarian);
    EXPECT_EQ(backend->staff(), library.librarian);
    // A failed attempt for another account does not sign out the one already in.
    EXPECT_EQ(outcome([&] { backend->login("head", "wrong password"); }), "library:invalidLogin");
    EXPECT_EQ(backend->staff(), library.librarian);

    // A refusal of the dispatcher comes back as a body, not as a sign-in need.
    EXPECT_EQ(outcome([&] { desk.deleteCustomField(1); }), "remote:server:That needs an administrator.");
    // The internals are used because the call name is made up, and a refusal by the dispatcher has
    // to be seen for a name it does not know.
    EXPECT_EQ(outcome([&] { LibraryStore::Internals(desk).remoteCall<Json>("nothing"); }),
              "remote:server:There is no call named “nothing”.");

    // After signing out, the same read is refused with the same text as before the first sign-in.
    backend->logout();
    EXPECT_EQ(backend->staff(), std::nullopt);
    EXPECT_EQ(outcome([&] { desk.book(library.owlHill); }), "remote:signedOut:Sign in first.");
}

// This fixture adds no staff accounts, so logins are off and calls run without a sign-in.
TEST(InProcessBackend, WithoutLoginsCallsRunForNobody) {
    QueryLibrary library;
    library.store->updateSettings([](LibrarySettings& s) { s.schoolName = "Hill School"; });
    int64_t book = library.addBook("B1", "Owl Hill");
    auto backend = std::make_shared<InProcessBackend>(
        std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), library.store.get()));
    // The revision is 0 although the settings were changed and a book added above: those went
    // straight to the store, and the backend counts changes made through its own calls.
    ServerInfo info = backend->info();
    EXPECT_EQ(
        info,
        (ServerInfo{
            .apiVersion = 1, .schemaVersion = 18, .loginsEnabled = false, .schoolName = "Hill School", .revision = 0}));
    LibraryStore desk(backend);
    EXPECT_EQ(desk.book(book)->title, "Owl Hill");
    EXPECT_EQ(desk.settings().schoolName, "Hill School");
}

// The four calls trace the counter: a read leaves it at 0, a refused return leaves it at 0, a lend
// takes it to 1, and a logged activity leaves it at 1 although it writes a line.
TEST(InProcessBackend, OnlyAChangeAdvancesTheRevision) {
    APILibrary library;
    auto backend = std::make_shared<InProcessBackend>(
        std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), library.store.get()));
    backend->login("desk", "battery staple");
    auto revisionAfter = [&](const std::string& name, const Json& args) {
        // The returned body is ignored on purpose. A refused call comes back as a body and does
        // not throw, so the refused return reaches the revision check like the others.
        backend->call(name, args.dump());
        return backend->revision();
    };
    EXPECT_EQ(revisionAfter("books", Json::object()), 0);
    EXPECT_EQ(revisionAfter("checkIn", {{"bookID", library.owlHill}}), 0);  // refused: not on loan
    EXPECT_EQ(revisionAfter("checkOut", {{"bookID", library.owlHill}, {"studentID", library.ada}}), 1);
    EXPECT_EQ(revisionAfter("logActivity", {{"action", "Looked"}}), 1);
    EXPECT_EQ(backend->info().revision, 1);
}

// ─── Over HTTP ───────────────────────────────────────────────────────────────────────────────

TEST(HTTPRemoteBackend, CallsSendTheTokenAndReturnBodiesTheRemoteRoadReads) {
    struct Case {
        const char* what;
        vvtest::Reply reply;
        std::string outcome;
    };
    // The status alone does not decide the outcome. A 401 gives the app's own text in place of the
    // server's message, and a 403 passes the server's message on. A 404 means an unknown call when
    // it carries a JSON error body, but a server without the API when it is empty or plain text. A
    // null result is a valid answer, meaning no book was found.
    const Case cases[] = {
        {"a result", vvtest::Reply::status(200, R"({"result": null})"), "ok"},
        {"401 means signed out", vvtest::Reply::status(401, R"({"error": {"message": "Sign in first."}})"),
         "remote:signedOut:You've been signed out of the server. Sign in again."},
        {"403 is a body, not a sign-in",
         vvtest::Reply::status(403, R"({"error": {"message": "That needs an administrator."}})"),
         "remote:server:That needs an administrator."},
        {"404 without a body: no API", vvtest::Reply::status(404, ""),
         "remote:incompatible:That server doesn't offer the Vevuvez API. Turn \"api\" on in its settings file."},
        {"404 with a framework's text: no API", vvtest::Reply::status(404, "Not Found", "text/plain"),
         "remote:incompatible:That server doesn't offer the Vevuvez API. Turn \"api\" on in its settings file."},
        {"404 with a body: an unknown call",
         vvtest::Reply::status(404, R"({"error": {"message": "There is no call named “bookByBarcode”."}})"),
         "remote:server:There is no call named “bookByBarcode”."},
        {"a reply that is not JSON", vvtest::Reply::status(200, "<html>Hello</html>", "text/html"),
         "remote:incompatible:The server's reply wasn't what this version of the app expects. Update the app or "
         "the server."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stub for each case, so that the last request it kept belongs to this case.
        StubbedServer stub;
        stub.reply = [&](const vvtest::ReceivedRequest&) { return c.reply; };
        LibraryStore desk(stub.backend);
        // The spaces around the barcode are part of the check: the body read back below must hold
        // " b1 " exactly as given, neither trimmed nor changed in case.
        EXPECT_EQ(outcome([&] { desk.bookByBarcode(" b1 "); }), c.outcome);
        auto sent = stub.server.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, "/api/v1/call/bookByBarcode");
        EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
        EXPECT_EQ(sent.header("Accept"), "application/json");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_EQ(Json::parse(sent.body), (Json{{"barcode", " b1 "}}));
    }
}

TEST(HTTPRemoteBackend, InfoAcceptsOnlyAServerOfThisVersion) {
    struct Case {
        const char* what;
        vvtest::Reply reply;
        std::string outcome;
    };
    // Each refusal differs from the accepted reply in one way. The 500 carries a good body and is
    // still refused, so the status counts before the content. API version 2 and schema version 17
    // have messages of their own, and the first names the version found.
    const Case cases[] = {
        {"a server of this version", vvtest::Reply::status(200, goodInfo), "ok"},
        {"404", vvtest::Reply::status(404, ""),
         "remote:incompatible:That address isn't a Vevuvez server with the API turned on."},
        {"another failure", vvtest::Reply::status(500, goodInfo),
         "remote:incompatible:That address didn't answer like a Vevuvez server."},
        {"a reply that is not JSON", vvtest::Reply::status(200, "<html></html>", "text/html"),
         "remote:incompatible:That address didn't answer like a Vevuvez server."},
        {"a member missing", vvtest::Reply::status(200, R"({"apiVersion": 1, "schemaVersion": 18})"),
         "remote:incompatible:That address didn't answer like a Vevuvez server."},
        {"API version 2", vvtest::Reply::status(200, R"({"apiVersion": 2, "schemaVersion": 18, "loginsEnabled": true,
                                        "schoolName": "", "revision": 0})"),
         "remote:incompatible:That server uses a different version of the API (2). Update Vevuvez so the app and "
         "server match."},
        {"schema version 17",
         vvtest::Reply::status(200, R"({"apiVersion": 1, "schemaVersion": 17, "loginsEnabled": true,
                                        "schoolName": "", "revision": 0})"),
         "remote:incompatible:That server's library is a different version of Vevuvez. Update the app or the "
         "server so they match."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vvtest::LoopbackServer server([&](const vvtest::ReceivedRequest&) { return c.reply; });
        // The API lies below a base address's own path.
        HTTPRemoteBackend backend(server.url("/library/"), "tok");
        EXPECT_EQ(outcome([&] { backend.info(); }), c.outcome);
        auto sent = server.requests().at(0);
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, "/library/api/v1/info");
        // The backend holds "tok" here, yet the info request goes out without it.
        EXPECT_EQ(sent.header("Authorization"), "");
        EXPECT_EQ(sent.header("Accept"), "application/json");
    }
}

TEST(HTTPRemoteBackend, SignInKeepsTheTokenAndARefusalTheOldOne) {
    LibraryError wrong = LibraryError::invalidLogin("That user name or password isn't right.");
    StaffMember desk{.id = 2, .username = "desk", .displayName = "Desk", .role = StaffRole::librarian};
    struct Case {
        const char* what;
        vvtest::Reply reply;
        std::string outcome;
        std::string token;  // afterwards
    };
    // Only the first case replaces the token. In the last one the status is 200, but the token is
    // a number and the staff member is missing, so it counts as a refusal and "old" stays.
    const Case cases[] = {
        {"signed in", vvtest::Reply::status(200, Json{{"token", "new"}, {"staff", desk.toJson()}}.dump()), "ok", "new"},
        {"a refusal carrying the library's error",
         vvtest::Reply::status(401, LibraryAPI::errorBody(wrong.description(), wrong)), "library:invalidLogin", "old"},
        {"a refusal with only a message",
         vvtest::Reply::status(403, LibraryAPI::errorBody("Turn on staff logins first.")),
         "remote:server:Turn on staff logins first.", "old"},
        {"a reply that is no error body", vvtest::Reply::status(502, "<html>Bad gateway</html>", "text/html"),
         "remote:server:The server wouldn't sign you in.", "old"},
        {"a 200 that is no sign-in", vvtest::Reply::status(200, R"({"token": 5})"),
         "remote:server:The server wouldn't sign you in.", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vvtest::LoopbackServer server([&](const vvtest::ReceivedRequest&) { return c.reply; });
        HTTPRemoteBackend backend(server.url(""), "old");
        std::optional<StaffMember> member;
        // The quotes in the password show that the body is built as JSON with escaping: pasted in
        // as they are, they would end the string early.
        EXPECT_EQ(outcome([&] { member = backend.login("desk", "pass \"word\""); }), c.outcome);
        EXPECT_EQ(backend.token(), c.token);
        if (c.outcome == "ok") {
            EXPECT_EQ(member, desk);
        }
        auto sent = server.requests().at(0);
        EXPECT_EQ(sent.target, "/api/v1/login");
        // The old token is still held at this point but is not sent with a sign-in.
        EXPECT_EQ(sent.header("Authorization"), "");
        EXPECT_EQ(Json::parse(sent.body), (Json{{"username", "desk"}, {"password", "pass \"word\""}}));
    }
}

TEST(HTTPRemoteBackend, SigningOutForgetsTheTokenEvenWithoutAServer) {
    // Declared outside the block so that the request can be checked after its server is gone.
    vvtest::ReceivedRequest sent;
    {
        vvtest::LoopbackServer server([](const vvtest::ReceivedRequest&) { return vvtest::Reply::status(500, ""); });
        HTTPRemoteBackend backend(server.url(""), "tok");
        // The server answers 500, and the token is forgotten all the same, without an exception.
        backend.logout();
        EXPECT_EQ(backend.token(), std::nullopt);
        sent = server.requests().at(0);
    }
    EXPECT_EQ(sent.target, "/api/v1/logout");
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok");

    std::string gone;
    {
        // This server exists just to obtain an address. Once the block ends nothing listens there,
        // so the backend below meets a connection that fails, not a slow reply.
        vvtest::LoopbackServer closed([](const vvtest::ReceivedRequest&) { return vvtest::Reply::never(); });
        gone = closed.url("");
    }
    HTTPRemoteBackend backend(gone, "tok");
    backend.setTimeout(1);
    backend.logout();
    EXPECT_EQ(backend.token(), std::nullopt);
    // Only the start is compared, up to the opening bracket, because the reason that follows comes
    // from the failed connection and is left open.
    EXPECT_TRUE(outcome([&] {
                    backend.info();
                }).starts_with("remote:unreachable:Couldn't reach the Vevuvez server at " + gone + " ("));
}

TEST(HTTPRemoteBackend, AServerThatNeverAnswersIsUnreachableOnceTheTimeoutPasses) {
    vvtest::LoopbackServer server([](const vvtest::ReceivedRequest&) { return vvtest::Reply::never(); });
    auto backend = std::make_shared<HTTPRemoteBackend>(server.url(""));
    // The default is 20 seconds. It is checked first and then lowered to 1, so that the test does
    // not have to sit through it.
    EXPECT_EQ(backend->timeout(), 20);
    backend->setTimeout(1);
    EXPECT_EQ(outcome([&] { backend->call("books", "{}"); }),
              "remote:unreachable:Couldn't reach the Vevuvez server at " + server.url("") +
                  " (The server did not answer in time.).");
}

TEST(HTTPRemoteBackend, ABusyServersShortRetryAfterIsObeyedOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> retryAfter;  // per request; "" for a 200
        size_t requests;
        std::string body;
    };
    // With {"1", "1", ""} the first request gets a 503, the backend waits and asks again, and the
    // second 503 is returned as the result. The third entry is never reached, which is why the
    // count is 2. Waits of 60 seconds or given as a date end after the first request.
    const std::vector<Case> cases = {
        {"busy, then answered", {"1", ""}, 2, R"({"result": 7})"},
        {"busy twice: only one more try", {"1", "1", ""}, 2, R"({"error": "busy"})"},
        {"too long a wait is not waited for", {"60", ""}, 1, R"({"error": "busy"})"},
        {"a date is not waited for", {"Wed, 21 Oct 2026 07:28:00 GMT", ""}, 1, R"({"error": "busy"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Atomic because the handler counts while the test's own thread is blocked inside call.
        std::atomic<size_t> asked{0};
        vvtest::LoopbackServer server([&](const vvtest::ReceivedRequest&) {
            size_t n = asked++;
            // The two branches differ in type, so the result is a temporary string that the
            // reference keeps alive to the end of the handler. A request beyond the list reads as
            // "" and gets the 200.
            const std::string& after = n < c.retryAfter.size() ? c.retryAfter[n] : "";
            if (after.empty()) return vvtest::Reply::status(200, R"({"result": 7})");
            return vvtest::Reply::status(503, R"({"error": "busy"})", "application/json",
                                         "Retry-After: " + after + "\r\n");
        });
        HTTPRemoteBackend backend(server.url(""), "tok");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(backend.call("books", "{}"), c.body);
        EXPECT_EQ(asked.load(), c.requests);
        if (c.requests == 2) {
            // The wait asked for is one second; 950 milliseconds leaves a little room for timer
            // rounding. There is no upper limit, so a slow machine does not fail the test.
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
        }
    }
}

// A sign-in is never waited for inside the backend: a 503 naming its wait comes back at once as
// SignInBusy, the wait bounded, for the desktop to wait off its interface thread.
TEST(HTTPRemoteBackend, ABusySignInComesBackAtOnceWithItsBoundedWait) {
    const std::string busy = R"({"error": {"message": "The server is busy signing others in."}})";
    struct Case {
        const char* retryAfter;  // "" for none
        std::optional<int> wait;
    };
    // A wait of 2 is kept, 3600 is cut to longestSignInWait, and 0 is raised to 1. A date or a
    // missing header gives no wait at all.
    const Case cases[] = {
        {"2", 2},           {"3600", HTTPRemoteBackend::longestSignInWait},
        {"0", 1},           {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        vvtest::LoopbackServer server([&](const vvtest::ReceivedRequest&) {
            std::string header = *c.retryAfter ? std::string("Retry-After: ") + c.retryAfter + "\r\n" : "";
            return vvtest::Reply::status(503, busy, "application/json", header);
        });
        HTTPRemoteBackend backend(server.url(""));
        std::optional<int> waited;
        std::string message;
        // Both handlers keep the message, but only SignInBusy carries a wait. A refusal that
        // arrives as a plain RemoteFailure leaves waited empty, as the cases without a usable wait
        // expect.
        try {
            backend.login("head", "correct horse");
        } catch (const SignInBusy& refused) {
            waited = refused.retryAfter();
            message = refused.description();
        } catch (const RemoteFailure& refused) {
            message = refused.description();
        }
        EXPECT_EQ(waited, c.wait);
        EXPECT_EQ(message, "The server is busy signing others in.");
        EXPECT_EQ(server.requests().size(), 1u) << "asked once, whatever the wait";
        EXPECT_FALSE(backend.token());
    }
}

TEST(HTTPRemoteBackend, ACallNameStaysOnePathSegment) {
    vvtest::LoopbackServer server(
        [](const vvtest::ReceivedRequest&) { return vvtest::Reply::status(200, R"({"result": {}})"); });
    HTTPRemoteBackend backend(server.url("/"));
    // Sent unescaped, this name would climb out of the call path and reach info with a query. The
    // slash, question mark and equals sign become %2F, %3F and %3D, so the whole name stays one
    // segment.
    backend.call("../info?x=1", "{}");
    EXPECT_EQ(server.requests().at(0).target, "/api/v1/call/..%2Finfo%3Fx%3D1");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "");  // no token held
}

TEST(HTTPRemoteBackend, ServerAddressAsTyped) {
    struct Case {
        const char* typed;
        std::optional<std::string> address;
    };
    // Surrounding space is trimmed, http is assumed when no scheme is typed, trailing slashes go
    // while an inner path stays, and an address without a host gives nothing, even when it has a
    // port.
    const Case cases[] = {
        {"  library.school:8080 \n", "http://library.school:8080"},
        {"https://library.school/", "https://library.school"},
        {"http://10.0.0.5:8080/lib//", "http://10.0.0.5:8080/lib"},
        {"", std::nullopt},
        {"http://", std::nullopt},
        {"https://:8080", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPRemoteBackend::serverAddress(c.typed), c.address) << c.typed;
}
