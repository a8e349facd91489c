/*
 * Checks which addresses ChallengeServer accepts, what its requests look like on the wire, and
 * which text each failure gives the user. Most tests talk to a FakeChallengeService, which records
 * the requests and gives the answers set for each action; the last test puts a function in place
 * of the network. A server is built from the fake's endpoint, so the fake has to live until the
 * call is done. `challengeFailure` runs a call and returns its error text, or "(no error)" when
 * nothing was thrown.
 */
#include <gtest/gtest.h>

#include "FakeChallengeService.hpp"
#include "VevuvezKit/Reading/ChallengeServer.hpp"

using namespace vevuvez;
using vevuvez::testing::challengeFailure;
using vevuvez::testing::FakeChallengeService;

namespace {

// These are compared as whole texts, so a changed word in the messages has to be changed here too.
const char* const notSetUp = "Challenges are not set up in this build.";
const char* const unreachable = "The challenge server can't be reached. Check the internet connection and try again.";
const char* const notUnderstood = "The challenge server gave an answer that wasn't understood.";

// An entry complete enough to be read; a test that needs a broken one erases a field from it.
Json challenge(int64_t id) {
    return {{"id", id},      {"title", "Read more"},   {"details", ""},        {"metric", "books"},
            {"goal", 5},     {"starts", "2025-03-01"}, {"ends", "2025-03-31"}, {"schools", 4},
            {"completed", 1}};
}

}  // namespace

TEST(ChallengeServer, OnlyHttpsOrPlainHttpToThisComputer) {
    const std::pair<const char*, bool> cases[] = {
        {"https://challenges.example.org/challenges/api.php", true},
        {"http://localhost:8123/any/path", true},
        {"http://127.0.0.1/challenges/api.php", true},
        {"http://[::1]:9000/api", true},
        {"http://10.0.0.7/challenges/api.php", false},
        {"http://localhost.example.org/api", false},
        {"http://challenges.example.org/api", false},
        {"ftp://localhost/api", false},
        {"localhost/api", false},
        {"", false},
    };
    for (const auto& [address, acceptable] : cases) {
        EXPECT_EQ(ChallengeServer::isAcceptable(address), acceptable) << address;
        if (!acceptable) {
            // The server is built inside the lambda, so the test holds whether the constructor or
            // the call refuses the address.
            EXPECT_EQ(challengeFailure([&] { ChallengeServer(address).challenges(); }), notSetUp) << address;
        }
    }
    // The website is the endpoint without its query and last path part, so api.php?x=1 goes and
    // the folder with its slash stays.
    EXPECT_EQ(ChallengeConfig::website("http://127.0.0.1:8123/challenges/api.php?x=1"),
              "http://127.0.0.1:8123/challenges/");
    EXPECT_EQ(ChallengeConfig::website(""), "");
}

TEST(ChallengeServer, RequestsCarryTheActionFirstAndReplaceTheEndpointsQuery) {
    FakeChallengeService service;
    service.setBoard(7, Json::array({{{"rank", 1},
                                      {"name", "Hill Farm"},
                                      {"score", 2.5},
                                      {"students", 30},
                                      {"completed", true},
                                      {"you", true}}}));
    // The endpoint brings a query of its own. Had it been kept, the request would carry two
    // actions and the old key.
    ChallengeServer server(service.endpoint() + "?action=list&key=old");
    // The space and the & must be escaped, as %20 and %26; a bare & would end the school's value
    // and start another parameter.
    auto rows = server.board(7, 10, "SCH 1&2");
    ASSERT_EQ(rows.size(), 1u);
    // The id joins rank and name.
    EXPECT_EQ(rows[0].id(), "1-Hill Farm");
    server.registerSchool("Hill Farm", "GB", true);

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/challenges/api.php?action=board&challengeID=7&limit=10&school=SCH%201%262");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].method, "POST");
    // A POST keeps only the action in the address; the values travel in the JSON body.
    EXPECT_EQ(requests[1].target, "/challenges/api.php?action=register");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    // Parsed before comparing, so the order of the keys and the spacing don't matter.
    EXPECT_EQ(Json::parse(requests[1].body), (Json{{"name", "Hill Farm"}, {"country", "GB"}, {"listed", true}}));
}

TEST(ChallengeServer, EveryFailureHasItsText) {
    struct Case {
        const char* what;
        const char* action;  // the one answered with `answer`
        FakeChallengeService::Answer answer;
        std::function<void(const ChallengeServer&)> run;
        std::string expected;
    };
    ChallengeAccount account{.schoolID = "SCH-1", .secret = "s3cret"};
    auto list = [](const ChallengeServer& s) { s.challenges(); };
    // Holds `account` by reference, as does the submit case below, so the account must outlive the
    // table.
    auto leave = [&](const ChallengeServer& s) { s.leave(account, 3); };
    // A non-empty error text wins, even beside "ok": true, and is shown word for word. Without
    // one, anything but a true boolean `ok` gives the general text with the HTTP status, so a 200
    // can fail too. An answer that is ok but lacks a needed part, or has it in the wrong type, is
    // one that wasn't understood.
    const Case cases[] = {
        {"200 and not ok",
         "list",
         {200, R"({"ok": false})"},
         list,
         "The challenge server did not accept that (error 200). Please try again later."},
        {"500 whose error says why", "list", {500, R"({"ok": true, "error": "Database down"})"}, list, "Database down"},
        {"an HTML page",
         "list",
         {502, "<html><body>Bad gateway</body></html>"},
         list,
         "The challenge server did not accept that (error 502). Please try again later."},
        {"a refusal with its words",
         "leave",
         {403, R"({"ok": false, "error": "Wrong secret"})"},
         leave,
         "Wrong secret"},
        {"an empty error text is no error", "leave", {200, R"({"ok": true, "error": ""})"}, leave, "(no error)"},
        {"ok as a text is not ok",
         "leave",
         {200, R"({"ok": "true"})"},
         leave,
         "The challenge server did not accept that (error 200). Please try again later."},
        {"a list without its challenges", "list", FakeChallengeService::ok(Json::object()), list, notUnderstood},
        {"a challenge without its goal", "list",
         FakeChallengeService::ok({{"challenges", Json::array({challenge(1),
                                                               [] {
                                                                   Json c = challenge(2);
                                                                   // One broken entry fails the whole list, although
                                                                   // challenge 1 beside it is complete.
                                                                   c.erase("goal");
                                                                   return c;
                                                               }()})}}),
         list, notUnderstood},
        {"a registration whose school id is a number", "register",
         FakeChallengeService::ok({{"schoolID", 12}, {"secret", "x"}}),
         [](const ChallengeServer& s) { s.registerSchool("Hill Farm", "GB", false); }, notUnderstood},
        {"a submit without its standing", "submit", FakeChallengeService::ok({{"standing", Json::array()}}),
         [&](const ChallengeServer& s) { s.submit(account, 3, {}, "Hill Farm", false); }, notUnderstood},
        {"rows that are no list", "board", FakeChallengeService::ok({{"rows", "none"}}),
         [](const ChallengeServer& s) { s.board(3, 10); }, notUnderstood},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each case keeps one case's answer from reaching the next.
        FakeChallengeService service;
        service.set(c.action, c.answer);
        EXPECT_EQ(challengeFailure([&] { c.run(ChallengeServer(service.endpoint())); }), c.expected);
    }
}

TEST(ChallengeServer, NoAnswerIsUnreachableAndTheTransportsOwnErrorPassesOn) {
    int port;
    {
        FakeChallengeService gone;
        // The port is read while the fake lives; it ends with this block, so the address below has
        // nobody to answer it.
        port = gone.port();
    }
    ChallengeServer closed("http://127.0.0.1:" + std::to_string(port) + "/challenges/api.php");
    EXPECT_EQ(challengeFailure([&] { closed.challenges(); }), unreachable);

    HTTPRequest seen;
    ChallengeServer slow("https://challenges.example.org/challenges/api.php", [&](const HTTPRequest& request) {
        seen = request;
        throw HTTPError(HTTPError::Case::timedOut, "");
        // Never reached, but it makes HTTPResponse the lambda's return type; with the throw alone
        // the type would be void.
        return HTTPResponse{};
    });
    // A transport's HTTPError, here a timeout, gives the same text as a refused connection.
    EXPECT_EQ(challengeFailure([&] { slow.challenges(); }), unreachable);
    EXPECT_EQ(seen.timeoutSeconds, 30);
    EXPECT_EQ(seen.url, "https://challenges.example.org/challenges/api.php?action=list");

    ChallengeServer odd("https://challenges.example.org/api", [](const HTTPRequest&) -> HTTPResponse {
        // A ChallengeError from the transport must keep its own words and not become "can't be
        // reached".
        throw ChallengeError("The challenge server gave an answer that wasn't understood.");
    });
    EXPECT_EQ(challengeFailure([&] { odd.challenges(); }), notUnderstood);
}
