/*
 * Runs the OneRoster client against a FakeService and a clock the tests can move. A call first
 * gets an access token from one host, then reads pages from another with that token, so request
 * counts include one for the token. The tests cover building the client, the token's form and
 * lifetime, paging and its limits, and the filters sent. Record mapping is checked directly on
 * JSON, and homeroom forms through a full fetch that joins users, classes and class lists.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Roster/OneRosterClient.hpp"
#include "VevuvezKit/tests/Roster/RosterFakes.hpp"

using namespace vevuvez;
using vevuvez::testing::FakeService;

namespace {

// The function handed out captures this Clock's address, so the Clock has to outlive the client
// and stay where it is. In return, changing now moves time for clients already built.
struct Clock {
    double now = 1'000'000;
    roster::Clock clock() {
        return [this] { return Date(now); };
    }
};

// make() gives an empty optional for addresses or credentials it refuses, so this helper is for
// valid ones. The credentials hold spaces, reserved signs and a non-ASCII letter so that the form
// encoding is tested.
OneRosterClient client(FakeService& fake, Clock& clock, OneRosterClient::Options options = {},
                       std::string base = "https://sis.example.org/ims/oneroster/v1p1",
                       std::string token = "https://auth.example.org/oauth/token") {
    return *OneRosterClient::make(base, token, "library app", "s3cr&t=+ é", options, fake.transport(), fake.sleep(),
                                  clock.clock());
}

// Ids run from "u" + from upwards, so users(2, 1000) gives u2 to u1001 and follows on from
// users(0, 2).
std::string users(int from, int count, const std::string& extra = "") {
    Json list = Json::array();
    for (int i = from; i < from + count; ++i)
        list.push_back({{"sourcedId", "u" + std::to_string(i)}, {"role", "student"}, {"givenName", "A"}});
    Json page = {{"users", list}};
    if (!extra.empty()) page["extra"] = extra;
    return page.dump();
}

const std::string tokenReply = R"({"access_token":"tok-1","expires_in":3600})";

// Tokens come from a host of their own in these tests, so the start of the address is enough to
// tell the two sorts of request apart.
bool isToken(const HTTPRequest& r) { return r.url.starts_with("https://auth.example.org/"); }

}  // namespace

TEST(OneRosterClient, BuildsOnlyFromSecureAddressesAndCompleteCredentials) {
    FakeService fake;
    // A refusal shows as an empty optional, not an exception. Plain HTTP, a missing host, an empty
    // id and an empty secret are each tried with the other values valid.
    auto make = [&](std::string base, std::string token, std::string id, std::string secret) {
        return OneRosterClient::make(base, token, id, secret, {}, fake.transport());
    };
    EXPECT_FALSE(make("http://sis.example.org/", "https://sis.example.org/t", "id", "s"));
    EXPECT_FALSE(make("https:///nohost", "https://sis.example.org/t", "id", "s"));
    EXPECT_FALSE(make("https://sis.example.org/", "https://sis.example.org/t", "", "s"));
    EXPECT_FALSE(make("https://sis.example.org/", "https://sis.example.org/t", "id", ""));
    auto c = make(" https://sis.example.org/ims/oneroster/v1p1 \n", "https://auth.example.org/token", "id", "s");
    ASSERT_TRUE(c);
    // Surrounding white space is trimmed and a closing slash added, so that relative paths such as
    // "users" extend the address instead of replacing its last part.
    EXPECT_EQ(c->baseURL(), "https://sis.example.org/ims/oneroster/v1p1/");
    // The allowed hosts come from the two configured addresses; this is the set that next links
    // are held to.
    EXPECT_EQ(c->http().allowedHosts(), (std::set<std::string>{"sis.example.org", "auth.example.org"}));
    EXPECT_EQ(c->sourceID(), "oneroster");
}

TEST(OneRosterClient, AsksForATokenWithTheClientCredentialsForm) {
    FakeService fake;
    Clock clock;
    fake.then(200, tokenReply);
    EXPECT_EQ(client(fake, clock).accessToken(), "tok-1");
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].method, "POST");
    EXPECT_EQ(fake.requests[0].url, "https://auth.example.org/oauth/token");
    EXPECT_EQ(FakeService::header(fake.requests[0], "Content-Type"), "application/x-www-form-urlencoded");
    // A space is sent as %20, not +, and é as its two UTF-8 bytes. Even the dots and hyphens of
    // the scope are escaped, so a looser encoder would fail this exact comparison.
    EXPECT_EQ(fake.requests[0].body,
              "grant_type=client_credentials&client_id=library%20app&client_secret=s3cr%26t%3D%2B%20%C3%A9"
              "&scope=https%3A%2F%2Fpurl%2Eimsglobal%2Eorg%2Fspec%2For%2Fv1p1%2Fscope%2Froster%2Dcore%2Ereadonly");
}

TEST(OneRosterClient, KeepsItsTokenUntilItsLifetimeLessAMinute) {
    // The reuse time is the lifetime less 60 seconds, so 3600 gives 3540. A lifetime of 50 would
    // go below zero and is held at 30 instead; one that is missing or sent as a string gives 240.
    struct Case {
        std::string reply;
        double reusedFor;
    } cases[] = {{R"({"access_token":"t","expires_in":3600})", 3540},
                 {R"({"access_token":"t","expires_in":50})", 30},
                 {R"({"access_token":"t"})", 240},
                 {R"({"access_token":"t","expires_in":"3600"})", 240}};
    for (const Case& c : cases) {
        FakeService fake;
        Clock clock;
        fake.then(200, c.reply);
        OneRosterClient one = client(fake, clock);
        OneRosterClient copy = one;  // copies share the cache
        one.accessToken();
        // Half a second before the limit the copy still uses the token fetched by the original, so
        // the count stays at 1. One second later the limit has passed by half a second and a
        // second request goes out.
        clock.now += c.reusedFor - 0.5;
        copy.accessToken();
        EXPECT_EQ(fake.requests.size(), 1u) << c.reply;
        clock.now += 1;
        one.accessToken();
        EXPECT_EQ(fake.requests.size(), 2u) << c.reply;
    }
}

TEST(OneRosterClient, RefusesATokenReplyWithoutAToken) {
    // A missing token, a blank one, a reply that isn't an object and an empty body all end in the
    // same message, so parse errors don't reach the caller.
    for (std::string body : {R"({"token_type":"bearer"})", R"({"access_token":"  "})", "[]", ""}) {
        FakeService fake;
        Clock clock;
        fake.then(200, body);
        try {
            client(fake, clock).accessToken();
            FAIL() << body;
        } catch (const SourceError& e) {
            EXPECT_EQ(e.description(), "OneRoster sent something unexpected: no access token") << body;
        }
    }
    // A refused token request reaches the caller of students() as a credentials error, not as an
    // unexpected reply.
    FakeService fake;
    Clock clock;
    fake.then(401);
    try {
        client(fake, clock).students();
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.description(), "OneRoster didn't accept the credentials. Check them, then try again.");
    }
}

TEST(OneRosterClient, PagesByLinkHeaderElseByOffset) {
    FakeService fake;
    Clock clock;
    // The first page has just two users but is followed by its Link header, so a short page
    // doesn't end the list when a link is present. The second is full and has no link, so the
    // client goes on by offset, counting users received: 2 + 1000 = 1002. The third holds 999,
    // under the limit of 1000, and ends it.
    fake.route = [&](const HTTPRequest& r) {
        if (isToken(r)) return FakeService::reply(200, tokenReply);
        const std::string base = "https://sis.example.org/ims/oneroster/v1p1/users?limit=1000&offset=";
        const std::string filter = "&filter=role%3D%27student%27";
        if (r.url == base + "0" + filter)
            return FakeService::reply(
                200, users(0, 2),
                {{"Link",
                  R"(<https://sis.example.org/x>; rel="prev", </ims/oneroster/v1p1/users?page=2>; rel="next")"}});
        if (r.url == "https://sis.example.org/ims/oneroster/v1p1/users?page=2")
            return FakeService::reply(200, users(2, 1000));
        if (r.url == base + "1002" + filter) return FakeService::reply(200, users(1002, 999));
        return FakeService::reply(500);
    };
    auto students = client(fake, clock).students();
    ASSERT_EQ(students.size(), 2001u);
    EXPECT_EQ(students[0].externalID, "u0");
    EXPECT_EQ(students[2000].externalID, "u2000");
    ASSERT_EQ(fake.requests.size(), 4u);  // one token, three pages
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(FakeService::header(fake.requests[i], "Authorization"), "Bearer tok-1");
}

TEST(OneRosterClient, RefusesANextLinkToAnotherHostOrPlainHTTP) {
    // The second address is on an allowed host but over plain HTTP, so checking the host name
    // alone wouldn't be enough.
    for (std::string link :
         {"<https://evil.example/users?page=2>; rel=next", "<http://sis.example.org/users?page=2>; rel=\"next\""}) {
        FakeService fake;
        Clock clock;
        fake.route = [&](const HTTPRequest& r) {
            return isToken(r) ? FakeService::reply(200, tokenReply)
                              : FakeService::reply(200, users(0, 1), {{"Link", link}});
        };
        try {
            client(fake, clock).students();
            FAIL() << link;
        } catch (const SourceError& e) {
            EXPECT_EQ(e.description(), "OneRoster sent something unexpected: an address it wasn't set up with");
        }
        // One token and one page: the refused address was not requested.
        EXPECT_EQ(fake.requests.size(), 2u);
    }
}

TEST(OneRosterClient, StopsAfterTwoThousandPages) {
    FakeService fake;
    Clock clock;
    fake.route = [&](const HTTPRequest& r) {
        // The pages hold no users at all, yet the link keeps the loop going, so the limit has to
        // count pages and not students. The link is relative and is resolved against the base
        // address.
        return isToken(r) ? FakeService::reply(200, tokenReply)
                          : FakeService::reply(200, "{}", {{"Link", "<users?again>; rel=\"next\""}});
    };
    try {
        client(fake, clock).fetchAll("users", "users", {});
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.description(), "OneRoster sent something unexpected: too many pages");
    }
    // 2000 pages and one token request.
    EXPECT_EQ(fake.requests.size(), 2001u);
}

TEST(OneRosterClient, ReadsNextLinks) {
    EXPECT_EQ(OneRosterClient::nextLink(std::nullopt), std::nullopt);
    EXPECT_EQ(OneRosterClient::nextLink("<a>; rel=\"prev\""), std::nullopt);
    // The rel value may stand without quotes, and empty entries between commas are skipped, but
    // "Next" with a capital doesn't count. Brackets in the wrong order give no link instead of an
    // error.
    EXPECT_EQ(OneRosterClient::nextLink("<a>; rel=\"prev\",<b>; rel=next"), "b");
    EXPECT_EQ(OneRosterClient::nextLink(",,<c>; rel=\"next\""), "c");
    EXPECT_EQ(OneRosterClient::nextLink("<d>; rel=\"Next\""), std::nullopt);
    EXPECT_EQ(OneRosterClient::nextLink(">e<; rel=next"), std::nullopt);
}

TEST(OneRosterClient, MapsUserRecords) {
    FakeService fake;
    Clock clock;
    // The options are the ID field, whether emails are kept and whether forms are looked up from
    // homerooms.
    OneRosterClient byIdentifier = client(fake, clock, {OneRosterIDField::identifier, true, false});
    OneRosterClient byUsername = client(fake, clock, {OneRosterIDField::username, false, false});
    OneRosterClient bySourcedID = client(fake, clock, {OneRosterIDField::sourcedID, false, false});
    // Forms are keyed by sourcedId after trimming, so the record with " s1 " still finds "7 Blue".
    std::map<std::string, std::string> forms{{"s1", "7 Blue"}};
    // The ID falls back from identifier to username to sourcedId, as s1, s2 and s5 show. A leaver
    // is one with a "tobedeleted" status in any capitals or enabledUser as a real false; the
    // string "false" in s5 doesn't count. Grade "07" becomes "Grade 7", and a numeric sourcedId
    // becomes text. A missing role is accepted, while another role or no sourcedId gives no
    // student.
    struct Case {
        const char* user;
        const OneRosterClient* with;
        std::optional<SyncedStudent> student;
    } cases[] = {
        {R"({"sourcedId":" s1 ","role":"student","identifier":"A17","username":"ann","givenName":"Ann","familyName":"Lee",
            "grades":["07"],"email":"ann@school.example"})",
         &byIdentifier, SyncedStudent{"s1", "A17", "Ann", "Lee", "Grade 7", "7 Blue", "ann@school.example", false}},
        {R"({"sourcedId":"s2","username":"bob","grades":[],"email":"b@x"})", &byIdentifier,
         SyncedStudent{"s2", "bob", "", "", "", "", "b@x", false}},
        {R"({"sourcedId":"s3","identifier":"9","username":"cy","status":"ToBeDeleted"})", &byUsername,
         SyncedStudent{"s3", "cy", "", "", "", "", "", true}},
        {R"({"sourcedId":"s4","identifier":"9","enabledUser":false,"email":"d@x"})", &bySourcedID,
         SyncedStudent{"s4", "s4", "", "", "", "", "", true}},
        {R"({"sourcedId":"s5","enabledUser":"false","grades":"07"})", &byIdentifier,
         SyncedStudent{"s5", "s5", "", "", "", "", "", false}},
        {R"({"sourcedId":42,"grades":["KG"]})", &byIdentifier,
         SyncedStudent{"42", "42", "", "", "Kindergarten", "", "", false}},
        {R"({"sourcedId":"t1","role":"teacher"})", &byIdentifier, std::nullopt},
        {R"({"role":"student","identifier":"1"})", &byIdentifier, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.with->student(Json::parse(c.user), forms), c.student) << c.user;
}

TEST(OneRosterClient, FormsComeFromTheFirstHomeroomListingAStudent) {
    FakeService fake;
    Clock clock;
    // Class c0 has no title and another class has true for its id. Both have to be skipped, since
    // a request for their students would get a 404.
    fake.route = [&](const HTTPRequest& r) {
        if (isToken(r)) return FakeService::reply(200, tokenReply);
        const std::string base = "https://sis.example.org/ims/oneroster/v1p1/";
        if (r.url.starts_with(base + "users?"))
            return FakeService::reply(200, R"({"users":[{"sourcedId":"p1"},{"sourcedId":"p2"},{"sourcedId":"p3"}]})");
        if (r.url == base + "classes?limit=1000&offset=0&filter=classType%3D%27homeroom%27")
            return FakeService::reply(200, R"({"classes":[{"sourcedId":"c1","title":"7A"},{"sourcedId":"c0"},
                {"sourcedId":true,"title":"X"},{"sourcedId":"c2","title":"7B"}]})");
        if (r.url == base + "classes/c1/students?limit=1000&offset=0")
            return FakeService::reply(200, R"({"users":[{"sourcedId":"p1"},{"sourcedId":"p2"}]})");
        if (r.url == base + "classes/c2/students?limit=1000&offset=0")
            return FakeService::reply(200, R"({"users":[{"sourcedId":"p2"},{"sourcedId":"p3"}]})");
        return FakeService::reply(404);
    };
    auto students = client(fake, clock, {OneRosterIDField::identifier, false, true}).students();
    ASSERT_EQ(students.size(), 3u);
    EXPECT_EQ(students[0].form, "7A");
    // p2 is listed in both homerooms and keeps the form of the first, 7A, so the order in which
    // classes arrive decides.
    EXPECT_EQ(students[1].form, "7A");
    EXPECT_EQ(students[2].form, "7B");
}

TEST(OneRosterClient, ChangesFilterByModificationTime) {
    FakeService fake;
    Clock clock;
    fake.route = [&](const HTTPRequest& r) {
        return isToken(r) ? FakeService::reply(200, tokenReply)
                          : FakeService::reply(200, R"({"users":[{"sourcedId":"p1","status":"tobedeleted"}]})");
    };
    StudentChanges changes = client(fake, clock).changes(Date(1725175800));  // 2024-09-01 07:30 UTC
    ASSERT_EQ(changes.changed.size(), 1u);
    // A user marked for deletion comes back among the changed ones with isLeaver set; removed
    // stays empty, so callers have to look at the flag.
    EXPECT_TRUE(changes.changed[0].isLeaver);
    EXPECT_TRUE(changes.removed.empty());
    // The time goes out in UTC with milliseconds, inside quotes, and is joined to the role filter
    // by AND, all percent-encoded.
    EXPECT_EQ(fake.requests.back().url,
              "https://sis.example.org/ims/oneroster/v1p1/users?limit=1000&offset=0&filter=role%3D%27student%27%20AND%"
              "20dateLastModified%3E%272024-09-01T07%3A30%3A00.000Z%27");
}

TEST(OneRosterClient, TestsTheConnectionWithOneStudent) {
    FakeService fake;
    Clock clock;
    fake.route = [&](const HTTPRequest& r) {
        return isToken(r) ? FakeService::reply(200, tokenReply) : FakeService::reply(200, "[]");
    };
    // The check reads the reply's shape as well as its status: a 200 holding an array is still
    // refused.
    EXPECT_THROW(client(fake, clock).testConnection(), SourceError);  // a reply that isn't an object
    // The limit is 1 and there is no offset, so the check asks for a single student and doesn't
    // page.
    EXPECT_EQ(fake.requests.back().url,
              "https://sis.example.org/ims/oneroster/v1p1/users?limit=1&filter=role%3D%27student%27");
}
