// The clients over the real libcurl transport against the loopback HTTPS roster peer.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Roster/CleverClient.hpp"
#include "VevuvezKit/Roster/OneRosterClient.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"
#include "VevuvezKit/tests/Roster/RosterPeer.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;
namespace fs = std::filesystem;

namespace {

// Owns the peer for one test and records waits instead of sleeping, so a Retry-After of 2 seconds
// costs no time. start() has to run before transport() or received(), because both go through
// peer, which is null until then.
class RosterOverHTTPS : public ::testing::Test {
protected:
    // Starts the peer with these routes: {method, target, [replies]}.
    void start(const std::vector<Json>& routes) { peer = std::make_unique<RosterPeer>(routes); }
    roster::Transport transport(bool trustTestCA = true) const { return peer->transport(trustTestCA); }
    roster::Sleep sleep() {
        return [this](double s) { waits.push_back(s); };
    }
    std::vector<Json> received() const { return peer->received(); }
    static Json reply(int status, const std::string& body, Json headers = Json::object(), bool gzip = false) {
        return RosterPeer::reply(status, body, std::move(headers), gzip);
    }
    static Json route(const std::string& method, const std::string& target, const std::vector<Json>& replies) {
        return RosterPeer::route(method, target, replies);
    }

    std::unique_ptr<RosterPeer> peer;
    std::vector<double> waits;
};

// Builds one OneRoster page: users(1000, 2) holds u1000 and u1001 with the identifiers 6000 and
// 6001. The numbers run on across pages, so a student's index in the joined list tells which ID to
// expect.
std::string users(int from, int count) {
    Json list = Json::array();
    for (int i = from; i < from + count; ++i)
        list.push_back({{"sourcedId", "u" + std::to_string(i)},
                        {"role", "student"},
                        {"givenName", "Pupil"},
                        {"identifier", std::to_string(5000 + i)},
                        {"grades", {"03"}}});
    return Json{{"users", list}}.dump();
}

const std::string rosterPath = "/ims/oneroster/v1p1/users?limit=1000&offset=";
// The percent-encoded form of role='student', written out because the routes name the target as it
// is sent.
const std::string studentsFilter = "&filter=role%3D%27student%27";

// The secret holds a space, a slash, a non-ASCII letter and an ampersand, so that a mistake in the
// form encoding would show in the sign-in body. Sign-in and roster are on different hosts, which
// lets the Host header tell the two kinds of request apart.
OneRosterClient oneRoster(const roster::Transport& transport, const roster::Sleep& sleep) {
    return *OneRosterClient::make("https://sis.example.org/ims/oneroster/v1p1", "https://auth.example.org/oauth/token",
                                  "vevuvez-library", "pa ss/wörd&1", {}, transport, sleep);
}

}  // namespace

// Both ways of paging are walked in one run. The first page is full at 1000 students and has no
// Link header, so the client goes on to offset 1000. The second holds only 2 but names a next
// page, so the link is followed in spite of the short page. The third has 1 student and no link,
// which ends the walk with 1000 + 2 + 1 = 1003.
TEST_F(RosterOverHTTPS, OneRosterSignsInAndPagesWithAndWithoutALinkHeader) {
    start({route("POST", "/oauth/token",
                 {reply(200, R"({"access_token":"tok-9","token_type":"bearer","expires_in":3600})")}),
           route("GET", rosterPath + "0" + studentsFilter, {reply(200, users(0, 1000), Json::object(), true)}),
           route("GET", rosterPath + "1000" + studentsFilter,
                 {reply(429, "{}", {{"Retry-After", "2"}}),
                  reply(200, users(1000, 2), {{"Link", "</ims/oneroster/v1p1/users?cursor=p3>; rel=\"next\""}})}),
           route("GET", "/ims/oneroster/v1p1/users?cursor=p3", {reply(200, users(1002, 1))})});
    auto students = oneRoster(transport(), sleep()).students();
    ASSERT_EQ(students.size(), 1003u);
    // Index 999 is u999, the last student of the gzipped page, with 5000 + 999 as its identifier.
    EXPECT_EQ(students[999].admissionNumber, "5999");
    EXPECT_EQ(students[1002].externalID, "u1002");
    EXPECT_EQ(students[0].yearGroup, "Grade 3");
    // The single wait comes from the Retry-After of the 429 answer; going from page to page adds
    // none.
    EXPECT_EQ(waits, std::vector<double>{2});

    auto got = received();
    // One sign-in, the first page, the second page twice because of the 429, and the page behind
    // the link.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0]["target"], "/oauth/token");
    EXPECT_EQ(got[0]["headers"]["host"], "auth.example.org");
    EXPECT_EQ(got[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
    // The comparison is exact, down to the hyphens and dots, which are escaped as %2D and %2E. The
    // ö is sent as its two UTF-8 bytes, C3 and B6.
    EXPECT_EQ(got[0]["body"],
              "grant_type=client_credentials&client_id=vevuvez%2Dlibrary&client_secret=pa%20ss%2Fw%C3%B6rd%261"
              "&scope=https%3A%2F%2Fpurl%2Eimsglobal%2Eorg%2Fspec%2For%2Fv1p1%2Fscope%2Froster%2Dcore%2Ereadonly");
    // Starts at 1 because request 0 is the sign-in, which goes to the other host and has no token
    // yet.
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i]["headers"]["host"], "sis.example.org");
        EXPECT_EQ(got[i]["headers"]["authorization"], "Bearer tok-9");
        EXPECT_EQ(got[i]["headers"]["accept"], "application/json");
        EXPECT_EQ(got[i]["headers"]["accept-encoding"], "gzip");
    }
    EXPECT_EQ(got[2]["target"], got[3]["target"]);  // the retry repeats the request
    EXPECT_EQ(got[4]["target"], "/ims/oneroster/v1p1/users?cursor=p3");
}

// The peer also answers for evil.example: its certificate names that host and the transport routes
// it there. A request that followed the link would therefore arrive and be logged, so its absence
// from the log shows that the client stopped before sending.
TEST_F(RosterOverHTTPS, ANextLinkToAnotherHostIsRefusedBeforeTheTokenTravels) {
    start({route("POST", "/oauth/token", {reply(200, R"({"access_token":"tok-9"})")}),
           route("GET", rosterPath + "0" + studentsFilter,
                 {reply(200, users(0, 1), {{"Link", "<https://evil.example/steal>; rel=\"next\""}})})});
    try {
        oneRoster(transport(), sleep()).students();
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.description(), "OneRoster sent something unexpected: an address it wasn't set up with");
    }
    for (const Json& r : received()) EXPECT_NE(r["headers"]["host"], "evil.example");
    // The sign-in and the first page, and nothing after the link was read.
    EXPECT_EQ(received().size(), 2u);
}

// Two separate checks share one peer and its log. The redirect points at a host the peer also
// plays, so following it would show up as a second request.
TEST_F(RosterOverHTTPS, CertificatesAreVerifiedAndRedirectsNotFollowed) {
    start({route("POST", "/oauth/token", {reply(302, "", {{"Location", "https://evil.example/oauth/token"}})})});
    try {
        oneRoster(transport(), sleep()).accessToken();
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.description(), "OneRoster had a problem (error 302). Try again later.");
    }
    ASSERT_EQ(received().size(), 1u);
    try {
        // Without the test CA the host names still lead to the peer, but the TLS handshake fails.
        // No HTTP request is sent over that connection, which is why the log still has one entry
        // below.
        oneRoster(transport(false), sleep()).accessToken();
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.caseName(), "unreachable");  // the peer's certificate is not one the system trusts
    }
    EXPECT_EQ(received().size(), 1u);
}

// The next link has only a path, so the client has to supply the host itself; the Host header of
// the second request shows that it stayed on api.clever.com. The empty links list on the second
// page ends the walk. Its student has no roles object and is still counted.
TEST_F(RosterOverHTTPS, CleverFollowsRelativeNextLinks) {
    start({route("GET", "/v3.0/users?role=student&limit=1000",
                 {reply(200, R"({"data":[{"data":{"id":"c1","roles":{"student":{"student_number":"77","grade":"4"}}}}],
                     "links":[{"rel":"next","uri":"/v3.0/users?role=student&limit=1000&starting_after=c1"}]})")}),
           route("GET", "/v3.0/users?role=student&limit=1000&starting_after=c1",
                 {reply(200, R"({"data":[{"data":{"id":"c2"}}],"links":[]})", Json::object(), true)})});
    auto students = CleverClient("district-tok", {}, transport(), sleep()).students();
    ASSERT_EQ(students.size(), 2u);
    EXPECT_EQ(students[0].admissionNumber, "77");
    EXPECT_EQ(students[0].yearGroup, "Grade 4");
    auto got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["headers"]["host"], "api.clever.com");
    EXPECT_EQ(got[1]["headers"]["authorization"], "Bearer district-tok");
}

// Runs in two parts over one log: a connection check for each region, then a full read and an
// access request on the uk host. The second part reads the log afresh, so its indexes still count
// the four checks.
TEST_F(RosterOverHTTPS, WondeReachesEachRegionsHostPagesByCursorAndRequestsAccess) {
    const std::string school = "/v1.0/schools/A1930499544/";
    // Wonde's next link is absolute, so it has to name the uk host that the paging client below is
    // set up with.
    const std::string next = "https://" + apiHost(WondeRegion::uk) + school + "students?cursor=eyJpZCI6Mn0";
    start(
        {route("GET", school + "students?per_page=1", {reply(200, R"({"data":[]})")}),
         route(
             "GET",
             school +
                 "students?include=education_details%2Cyear%2Cregistration%2Ccontact_details&per_page=200&cursor=true",
             {reply(200,
                    Json{{"data", {{{"id", "w1"}, {"forename", "Ann"}}}},
                         {"meta", {{"pagination", {{"more", true}, {"next", next}}}}}}
                        .dump(),
                    Json::object(), true)}),
         route(
             "GET", school + "students?cursor=eyJpZCI6Mn0",
             {reply(
                 200,
                 R"({"data":[{"id":"w2","year":{"data":{"name":"Year 8"}}}],"meta":{"pagination":{"more":false,"next":null}}})")}),
         route("POST", school + "request-access", {reply(204, "")})});
    // All regions reach the same peer port, so just the Host header shows which one a client
    // chose.
    for (auto region : allCases<WondeRegion>())
        WondeClient("A1930499544", region, {}, "wonde-tok", transport(), sleep()).checkConnection();
    auto got = received();
    ASSERT_EQ(got.size(), 4u);
    // The clients ran one after another in allCases order, so request i belongs to region i.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i]["headers"]["host"], apiHost(allCases<WondeRegion>()[i]));
        EXPECT_EQ(got[i]["headers"]["authorization"], "Bearer wonde-tok");
    }

    WondeClient uk("A1930499544", WondeRegion::uk, {}, "wonde-tok", transport(), sleep());
    auto students = uk.students();
    ASSERT_EQ(students.size(), 2u);
    EXPECT_EQ(students[1].yearGroup, "Year 8");
    uk.requestAccess("Ann", "Lee", "ann@school.example");
    got = received();
    // Four connection checks, two pages of students and the access request, which is therefore
    // number 6.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[6]["method"], "POST");
    EXPECT_EQ(got[6]["headers"]["content-type"], "application/json");
    // Both sides are parsed before they are compared, so the order of the keys in the body doesn't
    // matter.
    EXPECT_EQ(Json::parse(got[6]["body"].get<std::string>()),
              Json::parse(R"({"email_address":"ann@school.example","first_name":"Ann","last_name":"Lee"})"));
}
