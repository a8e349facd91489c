/*
 * Runs the Clever client against a FakeService that records requests and supplies canned replies,
 * with a fake sleep in place of real waiting. The paging tests follow next links from page to page
 * and check where the client stops, both by its error text and by the number of requests sent. The
 * last test needs no service: it hands single JSON records to student() and compares the mapped
 * result.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Roster/CleverClient.hpp"
#include "VevuvezKit/tests/Roster/RosterFakes.hpp"

using namespace vevuvez;
using vevuvez::testing::FakeService;

TEST(CleverClient, PagesThroughRelativeNextLinksOnItsOwnHost) {
    FakeService fake;
    // Addresses are matched whole, so a request with any other query gets a 404. Of the first
    // page's three entries, one is wrapped in "data", one is bare and one has no id and is
    // dropped; with c3 from the second page that makes three students.
    fake.route = [](const HTTPRequest& r) {
        if (r.url == "https://api.clever.com/v3.0/users?role=student&limit=1000")
            return FakeService::reply(200,
                                      R"({"data":[{"data":{"id":"c1","name":{"first":"Ann"}}},{"id":"c2"},{"name":{}}],
                "links":[{"rel":"self","uri":"/v3.0/users"},{"rel":"next","uri":"/v3.0/users?starting_after=c2"}]})");
        if (r.url == "https://api.clever.com/v3.0/users?starting_after=c2")
            return FakeService::reply(200, R"({"data":[{"data":{"id":"c3"}}],"links":[{"rel":"self","uri":"/x"}]})");
        return FakeService::reply(404);
    };
    CleverClient clever("district-token", {}, fake.transport(), fake.sleep());
    auto students = clever.students();
    ASSERT_EQ(students.size(), 3u);
    EXPECT_EQ(students[0].externalID, "c1");
    EXPECT_EQ(students[0].firstName, "Ann");
    EXPECT_EQ(students[2].externalID, "c3");
    ASSERT_EQ(fake.requests.size(), 2u);
    for (const auto& r : fake.requests) EXPECT_EQ(FakeService::header(r, "Authorization"), "Bearer district-token");

    // The route knows just the two listing addresses, so changes() has to walk the full list
    // again; nothing is reported as removed.
    StudentChanges changes = clever.changes(Date(0));
    EXPECT_EQ(changes.changed, students);
    EXPECT_TRUE(changes.removed.empty());
}

TEST(CleverClient, RefusesANextLinkToAnotherHost) {
    FakeService fake;
    fake.then(200, R"({"data":[],"links":[{"rel":"next","uri":"https://evil.example/v3.0/users"}]})");
    try {
        CleverClient("t", {}, fake.transport(), fake.sleep()).students();
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.description(), "Clever sent something unexpected: an address it wasn't set up with");
    }
    // The count shows that the link was refused before anything, the token included, was sent to
    // it.
    EXPECT_EQ(fake.requests.size(), 1u);
}

TEST(CleverClient, StopsAfterTwoThousandPages) {
    FakeService fake;
    // This single reply answers every request, and its link leads to yet another page, so nothing
    // but the client's own limit ends the loop.
    fake.then(200, R"({"data":[],"links":[{"rel":"next","uri":"/v3.0/users?again"}]})");
    try {
        CleverClient("t", {}, fake.transport(), fake.sleep()).students();
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.description(), "Clever sent something unexpected: too many pages");
    }
    EXPECT_EQ(fake.requests.size(), 2000u);
}

TEST(CleverClient, MapsStudentRecords) {
    // One client for each choice of ID field. The second option decides whether the email is kept:
    // bySIS returns c@x, while byNumber drops a@x.
    CleverClient byNumber("t", {CleverIDField::studentNumber, false});
    CleverClient bySIS("t", {CleverIDField::sisID, true});
    CleverClient byState("t", {CleverIDField::stateID, false});
    // A missing preferred number falls back to another ID, so c2 gets S9. Names are trimmed and
    // grade "5" becomes "Grade 5". Parts of the wrong type, as in c5, count as absent, but a
    // record without an id gives no student.
    struct Case {
        const char* record;
        const CleverClient* with;
        std::optional<SyncedStudent> student;
    } cases[] = {
        {R"({"id":"c1","email":"a@x","name":{"first":" Ann ","last":"Lee"},
            "roles":{"student":{"student_number":"1001","sis_id":"S9","state_id":"ST","grade":"Kindergarten"}}})",
         &byNumber, SyncedStudent{"c1", "1001", "Ann", "Lee", "Kindergarten", "", "", false}},
        {R"({"id":"c2","roles":{"student":{"sis_id":"S9","state_id":"ST","grade":"5"}}})", &byNumber,
         SyncedStudent{"c2", "S9", "", "", "Grade 5", "", "", false}},
        {R"({"id":"c3","email":"c@x","roles":{"student":{"student_number":"1","sis_id":"S3"}}})", &bySIS,
         SyncedStudent{"c3", "S3", "", "", "", "", "c@x", false}},
        {R"({"id":"c4","roles":{"student":{"student_number":"1","state_id":"ST4"}}})", &byState,
         SyncedStudent{"c4", "ST4", "", "", "", "", "", false}},
        {R"({"id":"c5","roles":"student","name":"Ann"})", &byNumber,
         SyncedStudent{"c5", "", "", "", "", "", "", false}},
        {R"({"name":{"first":"Nobody"}})", &byNumber, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.with->student(Json::parse(c.record)), c.student) << c.record;
}
