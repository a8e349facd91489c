/*
 * Runs SourceHTTP against scripted answers to pin down which addresses it accepts, the headers it
 * sends, how it turns statuses into errors, when it retries and what it takes as a reply. Most
 * tests loop over a table and give each case a fresh FakeService, so that no request or wait
 * carries over. failureOf() turns a thrown SourceError into its text, which the table can then
 * name. The last two tests cover the plain text helpers jsonText and GradeLabel and need no
 * service.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Roster/SourceHTTP.hpp"
#include "VevuvezKit/tests/Roster/RosterFakes.hpp"

using namespace vevuvez;
using vevuvez::testing::FakeService;

namespace {

// The layer may talk to sis.example.org and no other host. It gets callables that point into fake,
// so fake has to outlive it.
SourceHTTP layer(FakeService& fake) {
    return SourceHTTP("OneRoster", {"sis.example.org"}, fake.transport(), fake.sleep());
}

// Catches SourceError alone; an exception of another type leaves this function and fails the test.
// A call that returns gives "no failure", which the retry test compares against.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SourceError& e) {
        return e.description();
    }
    return "no failure";
}

}  // namespace

TEST(SourceHTTP, RefusesAddressesItWasNotSetUpWithBeforeSendingAnything) {
    FakeService fake;
    SourceHTTP http = layer(fake);
    // The host has to match as a whole, in lower case and over https. sis.example.org.evil.example
    // begins with the permitted name and SIS.example.org differs just in case, yet both are
    // refused.
    for (std::string url :
         {"http://sis.example.org/users", "https://other.example.org/users", "https://sis.example.org.evil.example/x",
          "https://SIS.example.org/x", "not a url", "ftp://sis.example.org/"}) {
        EXPECT_EQ(failureOf([&] { http.send("GET", url, {}, std::nullopt); }),
                  "OneRoster sent something unexpected: an address it wasn't set up with")
            << url;
    }
    EXPECT_TRUE(fake.requests.empty());
}

TEST(SourceHTTP, SendsItsHeadersWithTheCallersReplacingThem) {
    FakeService fake;
    fake.then(200, "{}");
    layer(fake).send("POST", "https://sis.example.org/token", {{"accept", "text/plain"}, {"X-Extra", "1"}},
                     std::string("a=b"));
    ASSERT_EQ(fake.requests.size(), 1u);
    const HTTPRequest& r = fake.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "a=b");
    EXPECT_EQ(r.timeoutSeconds, 30);
    // The caller's lower-case accept replaces the value but leaves the name and position of the
    // default header, while X-Extra goes to the end. Comparing vectors checks the order too.
    std::vector<std::pair<std::string, std::string>> expected{
        {"Accept", "text/plain"}, {"Accept-Encoding", "gzip"}, {"X-Extra", "1"}};
    EXPECT_EQ(r.headers, expected);
}

// 429, 502 and 503 count as busy and are tried five times in all; the other statuses here, 500
// among them, fail on the first answer. The messages for 400 and 401 are the same.
TEST(SourceHTTP, MapsStatusesToItsErrors) {
    struct Case {
        long status;
        std::string message;
        size_t requests;
    } cases[] = {
        {400, "OneRoster didn't accept the credentials. Check them, then try again.", 1},
        {401, "OneRoster didn't accept the credentials. Check them, then try again.", 1},
        {403, "OneRoster says Vevuvez isn't allowed to read students. The school or district needs to approve it.", 1},
        {404, "OneRoster couldn't find that. Check the address and the IDs.", 1},
        {500, "OneRoster had a problem (error 500). Try again later.", 1},
        {302, "OneRoster had a problem (error 302). Try again later.", 1},
        {418, "OneRoster had a problem (error 418). Try again later.", 1},
        {429, "OneRoster is limiting requests. Try again in a few minutes.", 5},
        {503, "OneRoster had a problem (error 503). Try again later.", 5},
        {502, "OneRoster had a problem (error 502). Try again later.", 5},
    };
    for (const Case& c : cases) {
        FakeService fake;
        // One queued answer is enough for five tries, since the last one repeats. The Location
        // header is there so that a followed 302 would show as an extra request.
        fake.then(c.status, "", {{"Location", "https://elsewhere.example/"}});
        EXPECT_EQ(failureOf([&] { layer(fake).json("https://sis.example.org/users", {}); }), c.message) << c.status;
        EXPECT_EQ(fake.requests.size(), c.requests) << c.status;
    }
}

// Without a usable Retry-After the waits double: 1, 2, 4, 8, and the fifth busy answer ends the
// call without another wait. A number is kept within 0 and 60, so 120 becomes 60 and -5 becomes 0,
// and fractions such as 1.5 stay. A date or a word falls back to the doubling wait for that
// attempt, hence 1 and then 2.
TEST(SourceHTTP, WaitsBeforeEachRetryAsTheServiceAsksOrByBackingOff) {
    struct Case {
        std::vector<std::string> retryAfter;  // one per busy answer; "" for no header
        std::vector<double> waits;
        bool succeeds;
    } cases[] = {
        {{"", "", "", "", ""}, {1, 2, 4, 8}, false},
        {{""}, {1}, true},
        {{"3"}, {3}, true},
        {{"120"}, {60}, true},
        {{"1.5"}, {1.5}, true},
        {{"Wed, 21 Oct 2015 07:28:00 GMT", "soon"}, {1, 2}, true},
        {{"-5"}, {0}, true},
    };
    for (const Case& c : cases) {
        FakeService fake;
        // The case with five busy answers uses 429 and the shorter ones 503, so both statuses go
        // through the same waiting rules.
        for (const auto& header : c.retryAfter)
            fake.then(c.retryAfter.size() == 5 ? 429 : 503, "",
                      header.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                     : std::vector<std::pair<std::string, std::string>>{{"Retry-After", header}});
        // The failing case queues no success, so its fifth request still gets a 429.
        if (c.succeeds) fake.then(200, R"({"ok":true})");
        std::string outcome =
            failureOf([&] { EXPECT_EQ(layer(fake).json("https://sis.example.org/u", {})["ok"], true); });
        EXPECT_EQ(outcome == "no failure", c.succeeds) << outcome;
        EXPECT_EQ(fake.waits, c.waits) << c.retryAfter.front();
        // Each wait is followed by one more request: four waits make five requests, one wait makes
        // two.
        EXPECT_EQ(fake.requests.size(), c.waits.size() + 1);
        for (const auto& r : fake.requests) EXPECT_EQ(r.url, fake.requests[0].url);
    }
}

// An HTTPError is wrapped as unreachable under the service's name. A SourceError thrown by the
// transport passes through unchanged and keeps its own name, "the school system". Neither is tried
// again, unlike a busy status.
TEST(SourceHTTP, TransportFailuresAreUnreachableAndNotRetried) {
    FakeService fake;
    fake.route = [](const HTTPRequest&) -> HTTPResponse {
        throw HTTPError(HTTPError::Case::unreachable, "Could not resolve host");
    };
    EXPECT_EQ(failureOf([&] { layer(fake).json("https://sis.example.org/u", {}); }),
              "Couldn't reach OneRoster: The server could not be reached: Could not resolve host");
    EXPECT_EQ(fake.requests.size(), 1u);

    fake.route = [](const HTTPRequest&) -> HTTPResponse {
        throw SourceError::badResponse("no HTTP response", "the school system");
    };
    EXPECT_EQ(failureOf([&] { layer(fake).json("https://sis.example.org/u", {}); }),
              "the school system sent something unexpected: no HTTP response");
}

// An empty body counts as an empty object. Arrays and bare numbers are valid JSON but are refused
// with the same detail as HTML.
TEST(SourceHTTP, RepliesMustBeJSONObjects) {
    struct Case {
        std::string body;
        std::string outcome;
    } cases[] = {
        {"", "{}"}, {R"({"a":1})", R"({"a":1})"}, {"[1,2]", "not JSON"}, {"42", "not JSON"}, {"<html>", "not JSON"}};
    for (const Case& c : cases) {
        FakeService fake;
        fake.then(200, c.body);
        std::string got;
        try {
            got = layer(fake).json("https://sis.example.org/u", {}).dump();
        } catch (const SourceError& e) {
            got = std::get<SourceError::BadResponse>(e.kind()).detail;
        }
        EXPECT_EQ(got, c.outcome) << c.body;
    }
}

// Text is trimmed, and text that is blank after that counts as missing. A whole real number loses
// its fraction, so 12.0 reads as "12" while 1.5 stays "1.5".
TEST(SourceHTTP, JSONTextReadsStringsAndNumbersOnly) {
    Json values = Json::parse(R"({"blank":"  \n", "padded":" 7B ", "int":42, "real":1.5, "whole":12.0,
        "yes":true, "none":null, "list":[1], "object":{}})");
    struct Case {
        const char* key;
        std::optional<std::string> text;
    } cases[] = {{"blank", std::nullopt},  {"padded", "7B"},         {"int", "42"},          {"real", "1.5"},
                 {"whole", "12"},          {"yes", std::nullopt},    {"none", std::nullopt}, {"list", std::nullopt},
                 {"object", std::nullopt}, {"missing", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(jsonText(values, c.key), c.text) << c.key;
}

// Labels are made from the trimmed code. Leading zeros go, but one digit stays: 07 gives "Grade 7"
// and 00 gives "Grade 0". A code that isn't a plain number gets no "Grade" prefix, so 07B becomes
// "7B" and "Year 7" is kept. UG, Other and Ungraded give an empty label, as does a blank or absent
// grade.
TEST(SourceHTTP, GradeLabels) {
    struct Case {
        std::optional<std::string> grade;
        std::string label;
    } cases[] = {
        {" 07 ", "Grade 7"},
        {"13", "Grade 13"},
        {"0", "Grade 0"},
        {"00", "Grade 0"},
        {"KG", "Kindergarten"},
        {"k", "Kindergarten"},
        {"PreK", "Pre-K"},
        {"Pre-K", "Pre-K"},
        {"PreKindergarten", "Pre-K"},
        {"TransitionalKindergarten", "Transitional Kindergarten"},
        {"InfantToddler", "Infant/Toddler"},
        {"PostGraduate", "Postsecondary"},
        {"UG", ""},
        {"Other", ""},
        {"Ungraded", ""},
        {std::nullopt, ""},
        {"  ", ""},
        {"Year 7", "Year 7"},
        {"7B", "7B"},
        {"07B", "7B"},
    };
    for (const Case& c : cases) EXPECT_EQ(GradeLabel::label(c.grade), c.label) << c.grade.value_or("<none>");
}
