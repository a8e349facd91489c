/*
 * Each test writes a small library of copies, loans and reservations, asks the store for listings
 * and compares them with expected text. Catalogue remembers the admission numbers of the pupils it
 * adds and flattens a listing into one line, so a whole list is compared at once, order included.
 * Search, shelf filter, grouping and limit are combined on a few books first, then on titles with
 * no free copy and on hundreds of titles. The last test puts a canned backend under the store and
 * checks the request and the reply.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::QueryLibrary;

namespace {

constexpr int64_t now = QueryLibrary::now, day = QueryLibrary::day;

// One listing as "barcode availability reservations copies available", the availability as
// "shelf", "out:<admission>:<days until due>" or "held:<admission>".
struct Catalogue : QueryLibrary {
    // Filled by pupil() and read by line(). A borrower added through addStudent alone would show
    // an empty name, as the lookup makes a blank entry for an unknown id.
    std::map<int64_t, std::string> admission;

    int64_t pupil(const std::string& number) {
        int64_t id = addStudent(number, number, "");
        admission[id] = number;
        return id;
    }

    std::string line(const BookListing& l) {
        std::string state = "shelf";
        // Whole days, rounded towards zero: due at now + 5 * day gives 5, due in half a day gives
        // 0.
        if (auto out = l.availability.onLoanValue())
            state =
                "out:" + admission[out->borrowerID] + ":" + std::to_string((out->dueAt.databaseValue() - now) / day);
        if (auto held = l.availability.heldForValue()) state = "held:" + admission[held->studentID];
        return l.book.barcode + " " + state + " " + std::to_string(l.reservationCount) + " " +
               std::to_string(l.copies) + " " + std::to_string(l.copiesAvailable);
    }
    std::vector<std::string> lines(const std::string& search, bool onShelfOnly, bool group,
                                   std::optional<int64_t> limit = std::nullopt) {
        std::vector<std::string> out;
        for (const auto& l : store->listings(search, onShelfOnly, group, limit)) out.push_back(line(l));
        return out;
    }
};

using Lines = std::vector<std::string>;

// Atlas: three copies, the first out to Ann, the second held for Bo, the third free; Cy and Di
// wait for the title. Moon: one free copy. Zulu: one copy out to Di.
struct SmallLibrary : Catalogue {
    // Member initialisers run in this order before the constructor's body, so the loans and
    // reservations there can name ids that exist.
    int64_t ann = pupil("ANN"), bo = pupil("BO"), cy = pupil("CY"), di = pupil("DI");
    int64_t a1 = addBook("A1", "Atlas", "9780000000002"), a2 = addBook("A2", "Atlas", "9780000000002"),
            a3 = addBook("A3", "Atlas", "9780000000002");
    int64_t m1 = addBook("M1", "Moon"), z1 = addBook("Z1", "Zulu");

    SmallLibrary() {
        lend(a1, ann, now - 9 * day, now + 5 * day);
        reserve(a2, bo, "ready");
        reserve(a1, cy, "waiting");
        reserve(a3, di, "waiting");
        // A cancelled reservation adds nothing: A3 is expected with 1, Di's, and the Atlas title
        // with 3, those of Bo, Cy and Di.
        reserve(a3, ann, "cancelled");
        lend(z1, di, now - 1 * day, now + 3 * day);
        lend(m1, bo, now - 20 * day, now - 10 * day, now - 12 * day);
    }
};

}  // namespace

TEST(Listings, TheSmallLibraryListedEveryWay) {
    SmallLibrary lib;
    struct Case {
        const char* search;
        bool onShelfOnly, group;
        std::optional<int64_t> limit;
        Lines wanted;
    };
    // Ungrouped rows count their own copy; the grouped Atlas row adds up the title: 3
    // reservations, 3 copies, 1 available. A grouped search for a2 keeps these totals although one
    // copy matches. A limit of zero or less gives an empty list.
    const Case cases[] = {
        {"",
         false,
         false,
         std::nullopt,
         {"A1 out:ANN:5 1 1 0", "A2 held:BO 1 1 0", "A3 shelf 1 1 1", "M1 shelf 0 1 1", "Z1 out:DI:3 0 1 0"}},
        {"", false, true, std::nullopt, {"A3 shelf 3 3 1", "M1 shelf 0 1 1", "Z1 out:DI:3 0 1 0"}},
        {"", true, false, std::nullopt, {"A3 shelf 1 1 1", "M1 shelf 0 1 1"}},
        {"", true, true, std::nullopt, {"A3 shelf 3 3 1", "M1 shelf 0 1 1"}},
        {"", true, false, 1, {"A3 shelf 1 1 1"}},
        {"", false, false, 2, {"A1 out:ANN:5 1 1 0", "A2 held:BO 1 1 0"}},
        {"", false, true, 2, {"A3 shelf 3 3 1", "M1 shelf 0 1 1"}},  // limited as titles, not copies
        {"a2", false, true, std::nullopt, {"A3 shelf 3 3 1"}},       // shown through the copy on the shelf
        {"a2", false, true, 5, {"A3 shelf 3 3 1"}},
        {"a2", false, false, std::nullopt, {"A2 held:BO 1 1 0"}},
        {"", false, true, 0, {}},
        {"", false, false, -3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib.lines(c.search, c.onShelfOnly, c.group, c.limit), c.wanted)
            << c.search << " shelf " << c.onShelfOnly << " group " << c.group << " limit " << c.limit.value_or(-1);

    // The copy standing for the title is read without its cover bytes.
    lib.db->query("UPDATE books SET cover = ? WHERE id = ?", {Bytes{1}, lib.a3});
    auto grouped = lib.store->listings("", false, true);
    // The cover was given to a3, so the first row must be that copy for the next two checks to
    // tell anything.
    EXPECT_EQ(grouped[0].book.id, lib.a3);
    EXPECT_FALSE(grouped[0].book.cover);
    EXPECT_TRUE(grouped[0].book.hasCover);
}

TEST(Listings, AGroupedTitleWithoutAShelfCopy) {
    Catalogue lib;
    int64_t ann = lib.pupil("ANN"), bo = lib.pupil("BO"), cy = lib.pupil("CY");
    int64_t b1 = lib.addBook("B1", "Birds"), b2 = lib.addBook("B2", "Birds"), b3 = lib.addBook("B3", "Birds");
    int64_t h1 = lib.addBook("H1", "Hills"), h2 = lib.addBook("H2", "Hills");
    int64_t e1 = lib.addBook("E1", "Eels"), e2 = lib.addBook("E2", "Eels");
    // The Birds loans end in 5, 2 and 9 days, and the expected row shows the soonest, Bo's 2 days,
    // beside the barcode B1. Hills has no loan and shows a hold, with 3 reservations on 2 copies.
    lib.lend(b1, ann, now, now + 5 * day);
    lib.lend(b2, bo, now, now + 2 * day);
    lib.lend(b3, cy, now, now + 9 * day);
    lib.reserve(h1, bo, "ready");
    lib.reserve(h2, cy, "ready");
    lib.reserve(h2, ann, "waiting");
    // Equal due moments: the copy with the smaller id decides.
    lib.lend(e2, cy, now, now + 4 * day);
    // Lent after e2, so loans and copies are in opposite orders, and expecting Bo tells the two
    // possible tie-breaks apart.
    lib.lend(e1, bo, now, now + 4 * day);

    EXPECT_EQ(lib.lines("", false, true), (Lines{"B1 out:BO:2 0 3 0", "E1 out:BO:4 0 2 0", "H1 held:BO 3 2 0"}));
    EXPECT_EQ(lib.lines("", false, true, 10), lib.lines("", false, true));
    EXPECT_TRUE(lib.lines("", true, true).empty());
}

TEST(Listings, OnShelfOnlySearchesPastTheBooksThatAreOut) {
    Catalogue lib;
    int64_t ann = lib.pupil("ANN");
    // These four sort before the B books. A limit applied before the shelf filter would spend its
    // 2 places on them and list nothing.
    for (int i = 0; i < 4; ++i)
        lib.lend(lib.addBook("A" + std::to_string(i), "A" + std::to_string(i)), ann, now, now + day);
    for (int i = 0; i < 3; ++i) lib.addBook("B" + std::to_string(i), "B" + std::to_string(i));

    EXPECT_EQ(lib.lines("", true, false, 2), (Lines{"B0 shelf 0 1 1", "B1 shelf 0 1 1"}));
    EXPECT_EQ(lib.lines("", true, true, 2), (Lines{"B0 shelf 0 1 1", "B1 shelf 0 1 1"}));
    EXPECT_EQ(lib.lines("", true, true, 10).size(), 3u);
}

TEST(Listings, TitleKeysAreLookedUpAcrossSeveralStatements) {
    // More titles than one statement takes: copies of titles in every chunk must be counted.
    Catalogue lib;
    int64_t ann = lib.pupil("ANN");
    lib.db->transaction([&] {
        for (int i = 0; i < 450; ++i) {
            char title[16];
            // Zero padding makes text order equal number order, so row i is title i. Odd titles
            // have their second copy lent: 449 has 1 of 2 available, 400 has 2 of 2.
            std::snprintf(title, sizeof title, "T%03d", i);
            lib.addBook(std::string(title) + "a", title);
            int64_t second = lib.addBook(std::string(title) + "b", title);
            if (i % 2) lib.lend(second, ann, now, now + day);
        }
    });
    auto limited = lib.store->listings("", false, true, 450);
    auto whole = lib.store->listings("", false, true);
    ASSERT_EQ(limited.size(), 450u);
    EXPECT_EQ(limited, whole);
    EXPECT_EQ(lib.line(limited[449]), "T449a shelf 0 2 1");
    EXPECT_EQ(lib.line(limited[400]), "T400a shelf 0 2 2");
    EXPECT_EQ(lib.lines("t44", false, true, 3), (Lines{"T440a shelf 0 2 2", "T441a shelf 0 2 1", "T442a shelf 0 2 2"}));
}

TEST(Listings, RemoteRoadSendsTheFourArguments) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    BookListing served{.book = {.id = 4, .barcode = "B4", .title = "Emma", .addedAt = Date::fromSince2001(0)},
                       .availability = Availability::heldFor(2),
                       .reservationCount = 1,
                       .copies = 2,
                       .copiesAvailable = 0};
    backend->reply("listings", Json::array({served.toJson()}));
    // Drops what was called while the store was built, so that the first listing is calls[0].
    backend->calls.clear();
    // The served book is held for a pupil although shelf-only is asked for, and it must come back
    // unchanged: here the filtering is the backend's work. The search keeps its spaces.
    EXPECT_EQ(store.listings(" em ", true, false, std::nullopt), std::vector{served});
    ASSERT_EQ(backend->calls.size(), 1u);
    EXPECT_EQ(backend->calls[0].name, "listings");
    EXPECT_EQ(backend->calls[0].body,
              Json::parse(R"({"search": " em ", "onShelfOnly": true, "groupCopies": false, "limit": null})"));
    store.listings("", false, true, 5);
    EXPECT_EQ(backend->calls[1].body["limit"], 5);
}
