/*
 * Covers requests for books the library might get. Asking for a title either starts a request or
 * joins one that is still open or ordered, and each pupil who asks is counted once as a supporter.
 * The answer reports separately which request applies, whether an existing one was joined and
 * whether the library already holds the title. The local tests check this against a database, and
 * the last one sends the same calls through a canned backend to check their JSON.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

const Date t0 = Date::fromDatabase(QueryLibrary::now);

// Gives the name of the case as text, unlike the helper of the same name in vevuvez::testing,
// which returns the error itself.
std::string refusal(const std::function<void()>& run) { return vevuvez::testing::refusedCase(run); }

std::vector<std::string> titles(const std::vector<BookRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.title);
    return out;
}

// A table name can't be bound as a parameter, so it is joined into the SQL; pass fixed names only.
int64_t count(QueryLibrary& lib, const std::string& table) {
    return lib.db->query("SELECT COUNT(*) AS n FROM " + table)[0].int_("n");
}

}  // namespace

TEST(BookRequests, JoiningAnOpenRequestAddsASupporter) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", "Young");
    int64_t bob = lib.addStudent("S2", "Bob", "Adams");

    auto first = lib.store->requestBook(ann, "  Owl Hill ", " Kay Moss ", "", "", t0);
    ASSERT_TRUE(first.request);
    EXPECT_FALSE(first.joinedExisting);
    EXPECT_FALSE(first.existing);
    EXPECT_EQ(first.request->title, "Owl Hill");
    EXPECT_EQ(first.request->authors, "Kay Moss");
    EXPECT_EQ(first.request->state, RequestState::open);
    EXPECT_EQ(first.request->requestedAt, t0);
    EXPECT_EQ(first.request->supporters, 1);

    // The match ignores case and needs no author: the first request names one and this one
    // doesn't.
    auto joined = lib.store->requestBook(bob, "owl hill", "", "", "", t0.adding(60));
    EXPECT_TRUE(joined.joinedExisting);
    ASSERT_TRUE(joined.request);
    EXPECT_EQ(joined.request->id, first.request->id);
    EXPECT_EQ(joined.request->supporters, 2);
    // Sorted by last name, not by who asked first.
    EXPECT_EQ(joined.request->requestedBy, (std::vector<std::string>{"Bob Adams", "Ann Young"}));

    // Asking again for one's own request joins nothing; a staff request joins without a supporter.
    auto again = lib.store->requestBook(ann, "Owl Hill", "", "", "", t0);
    EXPECT_FALSE(again.joinedExisting);
    auto staff = lib.store->requestBook(std::nullopt, "OWL HILL", "", "", "", t0);
    EXPECT_TRUE(staff.joinedExisting);
    EXPECT_EQ(staff.request->supporters, 2);
    EXPECT_EQ(count(lib, "book_requests"), 1);
    // A pupil who only joined sees the request too, with the full count and all names.
    EXPECT_EQ(lib.store->studentBookRequests(bob), (std::vector<BookRequest>{*staff.request}));
}

TEST(BookRequests, OnlyOpenAndOrderedRequestsAreJoinedAndHeldTitlesAreReported) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", "Young");
    // Has a cover so that its absence from the answer below means something.
    int64_t held = lib.addBook(Book{
        .barcode = "B1", .title = "Fox Wood", .cover = Bytes{1, 2}, .addedAt = Date::fromDatabase(QueryLibrary::now)});
    auto first = lib.store->requestBook(ann, "Fox Wood", "", "", "", t0);
    ASSERT_TRUE(first.existing);
    EXPECT_EQ(first.existing->id, held);
    EXPECT_FALSE(first.existing->cover);  // a pupil's answer carries no picture
    ASSERT_TRUE(first.request);           // recorded all the same

    lib.store->setRequestState(first.request->id, RequestState::ordered, t0.adding(10));
    // An ordered request is still live, so asking for its title joins it.
    EXPECT_TRUE(lib.store->requestBook(std::nullopt, "Fox Wood", "", "", "", t0).joinedExisting);
    lib.store->setRequestState(first.request->id, RequestState::declined, t0.adding(20));
    // A declined request is closed: the same title from the same pupil now starts a new one with
    // its own id.
    auto fresh = lib.store->requestBook(ann, "Fox Wood", "", "", "", t0.adding(30));
    EXPECT_FALSE(fresh.joinedExisting);
    EXPECT_NE(fresh.request->id, first.request->id);

    auto declined = lib.store->bookRequests(RequestState::declined);
    ASSERT_EQ(declined.size(), 1u);
    // A change of state moves only updatedAt; the time of the request stays as it was.
    EXPECT_EQ(declined[0].updatedAt, t0.adding(20));
    EXPECT_EQ(declined[0].requestedAt, t0);
}

TEST(BookRequests, ListedBySupportersThenNewest) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", "Young");
    int64_t bob = lib.addStudent("S2", "Bob", "Adams");
    // Times and supporters pull in different directions on purpose. "Old favourite" is the oldest
    // but has two supporters and comes first; "Staff pick" is the newest but has none and comes
    // last. Between them, with one supporter each, +200 goes before +100.
    lib.store->requestBook(std::nullopt, "Staff pick", "", "", "", t0.adding(300));
    lib.store->requestBook(ann, "Old favourite", "", "", "", t0);
    lib.store->requestBook(bob, "Old favourite", "", "", "", t0.adding(400));
    lib.store->requestBook(ann, "Newer one", "", "", "", t0.adding(200));
    lib.store->requestBook(bob, "Older one", "", "", "", t0.adding(100));

    EXPECT_EQ(titles(lib.store->bookRequests()),
              (std::vector<std::string>{"Old favourite", "Newer one", "Older one", "Staff pick"}));
    EXPECT_EQ(titles(lib.store->studentBookRequests(bob)), (std::vector<std::string>{"Old favourite", "Older one"}));
    EXPECT_TRUE(lib.store->bookRequests(RequestState::added).empty());
}

TEST(BookRequests, RefusalsWriteNothing) {
    QueryLibrary lib;
    EXPECT_EQ(refusal([&] { lib.store->requestBook(std::nullopt, " \n ", "A", "", "", t0); }), "missingField");
    try {
        lib.store->requestBook(std::nullopt, "", "", "", "", t0);
    } catch (const LibraryError& e) {
        EXPECT_EQ(e.description(), "Title is required.");  // a sentence, as every field's
    }
    EXPECT_EQ(refusal([&] { lib.store->requestBook(99, "Owl Hill", "", "", "", t0); }), "studentNotFound");
    // Would catch a request row written before the unknown pupil was noticed.
    EXPECT_EQ(count(lib, "book_requests"), 0);
    EXPECT_EQ(refusal([&] { lib.store->setRequestState(42, RequestState::added, t0); }), "requestNotFound");
}

TEST(BookRequests, DeletingTakesTheSupportersWithIt) {
    QueryLibrary lib;
    int64_t ann = lib.addStudent("S1", "Ann", "Young");
    int64_t bob = lib.addStudent("S2", "Bob", "Adams");
    // The same pupil supports both requests, so deleting must go by request and not by pupil.
    auto kept = lib.store->requestBook(ann, "Keep me", "", "", "", t0);
    auto gone = lib.store->requestBook(ann, "Owl Hill", "", "", "", t0);
    lib.store->requestBook(bob, "Owl Hill", "", "", "", t0);
    lib.store->deleteBookRequest(gone.request->id);
    EXPECT_EQ(titles(lib.store->bookRequests()), (std::vector<std::string>{"Keep me"}));
    // There were three supporter rows, one for this request and two for the deleted one.
    EXPECT_EQ(count(lib, "request_supporters"), 1);
    // Compares the whole record, so the remaining request must keep its supporter and its times.
    EXPECT_EQ(lib.store->bookRequests().front(), *kept.request);
}

TEST(BookRequests, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    // Drops the calls made by the constructor, so the names and bodies below belong to this test
    // alone.
    backend->calls.clear();
    BookRequest request{.id = 5,
                        .title = "Owl Hill",
                        .state = RequestState::ordered,
                        .requestedAt = t0,
                        .updatedAt = t0,
                        .supporters = 2,
                        .requestedBy = {"Bob Adams", "Ann Young"}};
    BookRequestOutcome outcome{.request = request, .joinedExisting = true};
    backend->reply("requestBook", outcome.toJson());
    backend->reply("bookRequests", Json::array({request.toJson()}));
    backend->reply("studentBookRequests", Json::array());
    backend->reply("setRequestState", Json::object());
    backend->reply("deleteBookRequest", Json::object());

    EXPECT_EQ(store.requestBook(std::nullopt, " Owl Hill ", "", "", "", t0), outcome);
    EXPECT_EQ(store.bookRequests(RequestState::ordered), (std::vector<BookRequest>{request}));
    EXPECT_TRUE(store.studentBookRequests(3).empty());
    store.setRequestState(5, RequestState::added, t0);
    store.deleteBookRequest(5);

    std::vector<Json> bodies;
    for (const auto& call : backend->calls) bodies.push_back(call.body);
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"requestBook", "bookRequests", "studentBookRequests",
                                                              "setRequestState", "deleteBookRequest"}));
    // The bodies carry no time, although requestBook and setRequestState were given t0. The title
    // goes out with its spaces, and a request without a pupil sends a null studentID.
    EXPECT_EQ(bodies,
              (std::vector<Json>{
                  {{"studentID", nullptr}, {"title", " Owl Hill "}, {"authors", ""}, {"isbn", ""}, {"note", ""}},
                  {{"state", "ordered"}},
                  {{"studentID", 3}},
                  {{"id", 5}, {"state", "added"}},
                  {{"id", 5}},
              }));
}
