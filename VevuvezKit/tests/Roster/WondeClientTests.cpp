/*
 * Runs WondeClient against a FakeService that stands in for the network and the sleep function,
 * with a fixed clock, so nothing here waits or leaves the process. A test scripts the answers
 * first, either queued with then() or computed per request through route, and builds its client
 * with wonde(). It then checks the mapped result together with what the fake recorded: the
 * requests sent and the waits asked for. Expected failures are compared as the text a WondeError
 * describes itself with.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"
#include "VevuvezKit/tests/Roster/RosterFakes.hpp"

using namespace vevuvez;
using vevuvez::testing::FakeService;

namespace {

// The client's idea of now. MapsStudents depends on it: a leaving date of 2024-09-01 is this same
// day and not yet past, while 2024-08-31 is.
const double noon20240901 = 1725192000;  // 2024-09-01 12:00 UTC

// With the default options the ID is taken from the admission number and contact details are
// requested, as the first URL in FollowsCursorPagesUntilNoMore and the first case of MapsStudents
// show.
WondeClient wonde(FakeService& fake, WondeClient::Options options = {}, WondeRegion region = WondeRegion::uk) {
    return WondeClient("A1930499544", region, options, "wonde-token", fake.transport(), fake.sleep(),
                       [] { return Date(noon20240901); });
}

// Turns the outcome of a call into text, so that success and failure fit the same table column. An
// exception that is not a WondeError passes through and fails the test.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const WondeError& e) {
        return e.description();
    }
    return "no failure";
}

}  // namespace

TEST(WondeClient, IsBuiltFromSettingsOnlyWithASchoolAndAToken) {
    LibrarySettings s;
    // White space around the school ID must go before the ID reaches the URL: this value gives
    // "A123" in both schoolID() and baseURL().
    s.wondeSchoolID = "  A123 \n";
    s.wondeRegion = WondeRegion::australiaNewZealand;
    s.wondeIDField = WondeIDField::upn;
    s.wondeLegalNames = true;
    s.wondeIncludeEmails = false;
    auto client = WondeClient::fromSettings(s, "tok");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->schoolID(), "A123");
    EXPECT_EQ(client->baseURL(), "https://" + apiHost(WondeRegion::australiaNewZealand) + "/v1.0/schools/A123/");
    EXPECT_EQ(client->options().idField, WondeIDField::upn);
    EXPECT_TRUE(client->options().useLegalNames);
    EXPECT_FALSE(client->options().includeEmails);
    EXPECT_FALSE(WondeClient::fromSettings(s, ""));
    // Only white space is left after a space and a tab, so this counts as having no school even
    // though the token is present.
    s.wondeSchoolID = " \t";
    EXPECT_FALSE(WondeClient::fromSettings(s, "tok"));
}

TEST(WondeClient, MapsStatusesAndRetriesWhileBusy) {
    struct Case {
        // Replies are handed out in this order, one per request, so a case that retries needs one
        // entry for each attempt.
        std::vector<std::pair<long, std::string>> replies;  // status, Retry-After
        std::string outcome;
        // Seconds the client should sleep between attempts. Without a usable Retry-After they
        // double: 1, 2, 4, 8, and the fifth busy reply is reported as the failure. A Retry-After
        // of 3 is used as it is, 120 is cut to 60, and the date form is not read as a number, so
        // that wait falls back to 1.
        std::vector<double> waits;
    } cases[] = {
        {{{401, ""}}, "Wonde didn't accept the access token. Check it, then try again.", {}},
        {{{403, ""}},
         "The school hasn't approved access in Wonde yet, or hasn't allowed Vevuvez to read students.",
         {}},
        {{{404, ""}}, "Wonde couldn't find that school. Check the school ID and the region.", {}},
        {{{423, ""}}, "Wonde says this school is not active.", {}},
        {{{400, ""}}, "Wonde had a problem (error 400). Try again later.", {}},
        {{{500, ""}}, "Wonde had a problem (error 500). Try again later.", {}},
        {{{301, ""}}, "Wonde had a problem (error 301). Try again later.", {}},
        {{{429, "3"}, {200, ""}}, "no failure", {3}},
        {{{429, "120"}, {200, ""}}, "no failure", {60}},
        {{{429, "Wed, 21 Oct 2015 07:28:00 GMT"}, {429, ""}, {200, ""}}, "no failure", {1, 2}},
        {{{429, ""}, {429, ""}, {429, ""}, {429, ""}, {429, ""}},
         "Wonde is limiting requests. Try again in a few minutes.",
         {1, 2, 4, 8}},
        {{{502, ""}, {504, ""}, {503, ""}, {503, ""}, {503, ""}},
         "Wonde had a problem (error 503). Try again later.",
         {1, 2, 4, 8}},
    };
    for (const Case& c : cases) {
        FakeService fake;
        for (const auto& [status, after] : c.replies)
            fake.then(status, "",
                      after.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                    : std::vector<std::pair<std::string, std::string>>{{"Retry-After", after}});
        EXPECT_EQ(failureOf([&] { wonde(fake).checkConnection(); }), c.outcome) << c.replies[0].first;
        EXPECT_EQ(fake.waits, c.waits) << c.replies[0].first;
        // There is one request more than there are waits. For a 401 this proves that a single
        // request went out and nothing was retried.
        EXPECT_EQ(fake.requests.size(), c.waits.size() + 1);
    }
}

TEST(WondeClient, SendsTheTokenAndOnlyToItsRegionsHost) {
    FakeService fake;
    // A 204 carries no body, and requestAccess must take that as success and not try to parse it.
    fake.then(204);
    WondeClient client = wonde(fake, {}, WondeRegion::southAfrica);
    client.requestAccess("Ann", "Lee", "ann@school.example");
    ASSERT_EQ(fake.requests.size(), 1u);
    const HTTPRequest& r = fake.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://" + apiHost(WondeRegion::southAfrica) + "/v1.0/schools/A1930499544/request-access");
    // Comparing parsed JSON keeps the order of the keys out of the test.
    EXPECT_EQ(Json::parse(r.body),
              Json::parse(R"({"first_name":"Ann","last_name":"Lee","email_address":"ann@school.example"})"));
    // None of the three values contains a space, so a space in the body could only come from the
    // formatting. The JSON has to be compact.
    EXPECT_EQ(r.body.find(' '), std::string::npos);
    EXPECT_EQ(FakeService::header(r, "Authorization"), "Bearer wonde-token");
    EXPECT_EQ(FakeService::header(r, "Content-Type"), "application/json");
    EXPECT_EQ(FakeService::header(r, "Accept-Encoding"), "gzip");

    // Each address breaks one part of the rule for following a page: another host, the right host
    // without https, and the host of a different region. Each request carries the bearer token, so
    // the client must compare scheme and host with its own region before it sends anything. The
    // request count of 1 below shows that it stops after the first page.
    for (std::string next : {std::string("https://evil.example/v1.0/schools/A1930499544/students?cursor=2"),
                             "http://" + apiHost(WondeRegion::southAfrica) + "/v1.0/students?cursor=2",
                             "https://" + apiHost(WondeRegion::uk) + "/v1.0/students?cursor=2"}) {
        FakeService paged;
        paged.then(200,
                   Json{{"data", Json::array()}, {"meta", {{"pagination", {{"more", true}, {"next", next}}}}}}.dump());
        EXPECT_EQ(failureOf([&] { wonde(paged, {}, WondeRegion::southAfrica).students(); }),
                  "Wonde sent something unexpected: an address outside Wonde")
            << next;
        EXPECT_EQ(paged.requests.size(), 1u);
    }
}

TEST(WondeClient, FollowsCursorPagesUntilNoMore) {
    FakeService fake;
    const std::string base = "https://" + apiHost(WondeRegion::uk) + "/v1.0/schools/A1930499544/";
    // Answers by exact URL, so a wrong query or a page asked for out of order gets the 500 at the
    // end and the test fails.
    fake.route = [&](const HTTPRequest& r) {
        if (r.url ==
            base +
                "students?include=education_details%2Cyear%2Cregistration%2Ccontact_details&per_page=200&cursor=true")
            return FakeService::reply(
                200, Json{{"data", {{{"id", "w1"}}, {{"id", "w2"}}}},
                          {"meta", {{"pagination", {{"more", true}, {"next", base + "students?cursor=abc"}}}}}}
                         .dump());
        // The last page tests two things at once. "junk" is not an object and is skipped without
        // losing w3, and "more" is true but no "next" is given, which must end the paging. Two
        // students plus one make three, from two requests.
        if (r.url == base + "students?cursor=abc")
            return FakeService::reply(
                200, Json{{"data", {{{"id", "w3"}}, "junk"}}, {"meta", {{"pagination", {{"more", true}}}}}}.dump());
        return FakeService::reply(500);
    };
    auto students = wonde(fake).students();
    ASSERT_EQ(students.size(), 3u);
    EXPECT_EQ(students[2].externalID, "w3");
    EXPECT_EQ(fake.requests.size(), 2u);

    // The one queued reply is repeated for each request and points to a further page every time,
    // so only the client's own limit can end the loop. It gives up after 2000 requests.
    FakeService endless;
    endless.then(200,
                 Json{{"meta", {{"pagination", {{"more", true}, {"next", base + "students?cursor=again"}}}}}}.dump());
    EXPECT_EQ(failureOf([&] { wonde(endless).students(); }), "Wonde sent something unexpected: too many pages");
    EXPECT_EQ(endless.requests.size(), 2000u);
}

TEST(WondeClient, ChangesReadUpdatedStudentsAndDeletionsSinceOneStamp) {
    FakeService fake;
    fake.route = [](const HTTPRequest& r) {
        // Of these six entries only students that have an id and are not restored count as
        // removed. That drops e1, w9 and the entry without an id. A null restored_at means not
        // restored, so w10 stays, and w8 is reported twice because duplicates are kept.
        if (r.url.find("/deletions?") != std::string::npos)
            return FakeService::reply(200, R"({"data":[{"type":"student","id":"w8"},{"type":"employee","id":"e1"},
                {"type":"student","id":"w9","restored_at":"2024-09-02"},{"type":"student","id":"w10","restored_at":null},
                {"type":"student","id":"w8"},{"type":"student"}]})");
        return FakeService::reply(200, R"({"data":[{"id":"w1","forename":"Ann"}]})");
    };
    // This moment is 16200 seconds before noon, so 07:30:00 UTC, and the fraction .75 is dropped
    // in the query. Both requests must carry the same stamp, or a change between two stamps could
    // be missed. With emails switched off, contact_details disappears from the include list.
    StudentChanges changes = wonde(fake, {WondeIDField::admissionNumber, false, false}).changes(Date(1725175800.75));
    ASSERT_EQ(changes.changed.size(), 1u);
    EXPECT_EQ(changes.removed, (std::vector<std::string>{"w8", "w10", "w8"}));
    ASSERT_EQ(fake.requests.size(), 2u);
    const std::string base = "https://" + apiHost(WondeRegion::uk) + "/v1.0/schools/A1930499544/";
    EXPECT_EQ(fake.requests[0].url, base +
                                        "students?include=education_details%2Cyear%2Cregistration&updated_after=2024-"
                                        "09-01%2007%3A30%3A00&per_page=200&cursor=true");
    EXPECT_EQ(fake.requests[1].url,
              base + "deletions?updated_after=2024-09-01%2007%3A30%3A00&per_page=200&cursor=true");
}

TEST(WondeClient, MapsStudents) {
    // No reply is queued, because syncedStudent works on JSON that is already parsed and sends
    // nothing.
    FakeService fake;
    WondeClient admission = wonde(fake);
    WondeClient mis = wonde(fake, {WondeIDField::misID, true, true});
    WondeClient upn = wonde(fake, {WondeIDField::upn, false, true});
    // Related objects may come wrapped in "data" or bare, and both are read. " 0042 " is trimmed
    // but keeps its zeros. The client set to legal names takes "Leigh", yet falls back to "Annie"
    // where no legal forename is given. A numeric id becomes text, and "emails" given as a string
    // instead of an object yields no email.
    struct Case {
        const char* object;
        const WondeClient* with;
        // Empty when the object has no id or a blank one, since such a student could not be
        // matched later. The last flag is true only for a leaving date before the clock's day, and
        // an impossible date such as 2024-13-40 leaves it false.
        std::optional<SyncedStudent> student;
    } cases[] = {
        {R"({"id":"w1","mis_id":"M1","upi":"UPI1","forename":"Annie","surname":"Lee","legal_forename":"Ann",
            "legal_surname":"Leigh","education_details":{"data":{"admission_number":" 0042 ","upn":"U1"}},
            "year":{"data":{"name":"Year 7"}},"registration":{"data":{"name":"7B"}},
            "contact_details":{"data":{"emails":{"primary":"p@x","work":"w@x"}}}})",
         &admission, SyncedStudent{"w1", "0042", "Annie", "Lee", "Year 7", "7B", "p@x", false}},
        {R"({"id":"w1","mis_id":"M1","forename":"Annie","legal_surname":"Leigh","education_details":{"admission_number":"42"}})",
         &mis, SyncedStudent{"w1", "M1", "Annie", "Leigh", "", "", "", false}},
        {R"({"id":"w2","upi":"UPI2","education_details":{"admission_number":"7"}})", &upn,
         SyncedStudent{"w2", "UPI2", "", "", "", "", "", false}},
        {R"({"id":12345,"contact_details":{"data":{"emails":"e@x"}}})", &upn,
         SyncedStudent{"12345", "", "", "", "", "", "", false}},
        {R"({"id":"w3","education_details":{"data":{"leaving_date":"2024-09-01"}}})", &admission,
         SyncedStudent{"w3", "", "", "", "", "", "", false}},
        {R"({"id":"w4","education_details":{"data":{"leaving_date":{"date":"2024-08-31 23:59:59.000000","timezone":"UTC"}}}})",
         &admission, SyncedStudent{"w4", "", "", "", "", "", "", true}},
        {R"({"id":"w5","education_details":{"data":{"leaving_date":"2024-13-40"}}})", &admission,
         SyncedStudent{"w5", "", "", "", "", "", "", false}},
        {R"({"id":"  ","forename":"Nobody"})", &admission, std::nullopt},
        {R"({"forename":"Nobody"})", &admission, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.with->syncedStudent(Json::parse(c.object)), c.student) << c.object;
}
