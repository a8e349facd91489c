/*
 * Checks the figures of a stocktake and the JSON forms of stocktakes, results, scans and printed
 * reports. The percentage is tested over a table of counts. The JSON tests compare a value with
 * its form after a round trip, and some also pin the exact keys or damage the input to see which
 * error comes back.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Catalogue/Stocktake.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Printing/Report.hpp"

using namespace vevuvez;

TEST(StocktakeResult, PercentFoundCountsShelvedBooksAndRoundsHalvesUp) {
    struct Case {
        int64_t expected, found, onLoan, shelved, percent;
    };
    // The percentage is (found + shelved) / (expected − onLoan), and 100 when nothing is left to
    // divide by. For {9, 7, 1, 1} that is 8 / 8 = 100. The halves 12.5, 0.5 and 2.5 must give 13,
    // 1 and 3; rounding halves to even would give 12, 0 and 2.
    const Case cases[] = {
        {0, 0, 0, 0, 100},  // nothing expected
        {5, 0, 5, 0, 100},  // everything out: no shelf to count
        {2, 0, 3, 0, 100},  // more out than in scope (books lent after being left out)
        {8, 1, 0, 0, 13},   // 12.5
        {200, 1, 0, 0, 1},  // 0.5
        {40, 1, 0, 0, 3},   // 2.5
        {3, 1, 0, 0, 33},   // 33.3
        {3, 2, 0, 0, 67},   // 66.7
        {4, 1, 1, 1, 67},   // a book shelved while on loan was seen: 2 of 3
        {9, 0, 1, 0, 0},   {9, 7, 1, 1, 100},
    };
    for (const auto& c : cases) {
        // Only the number of shelved items matters to the percentage, so the vector holds that
        // many default items.
        StocktakeResult r{.expected = c.expected,
                          .found = c.found,
                          .onLoan = c.onLoan,
                          .shelvedButOnLoan = std::vector<StocktakeItem>(size_t(c.shelved))};
        EXPECT_EQ(r.percentFound(), c.percent) << c.expected << " " << c.found << " " << c.onLoan << " " << c.shelved;
    }
}

TEST(StocktakeJson, RoundTripsAndLeavesOutWhatIsAbsent) {
    Stocktake open{
        .id = 3, .name = "Autumn", .scope = "520", .startedAt = Date::fromSince2001(700000000), .scanned = 2};
    Json j = open.toJson();
    // Dates travel as seconds since 2001. The open stocktake has no finishedAt key at all, not a
    // null one.
    EXPECT_EQ(j, parseJson(R"({"id": 3, "name": "Autumn", "scope": "520", "startedAt": 700000000, "scanned": 2})"));
    EXPECT_EQ(Stocktake::fromJson(j), open);
    Stocktake finished = open;
    // The half second shows that fractions survive the round trip.
    finished.finishedAt = Date::fromSince2001(700000100.5);
    EXPECT_EQ(Stocktake::fromJson(finished.toJson()), finished);

    StocktakeResult result{
        .stocktake = finished,
        .expected = 4,
        .found = 1,
        .onLoan = 1,
        .missing = {{.id = 4, .title = "Owls", .authors = "Ann", .barcode = "D1"}},
        .shelvedButOnLoan = {{.id = 2, .title = "Moths", .barcode = "B1", .detail = "Ada Lovelace"}}};
    EXPECT_EQ(StocktakeResult::fromJson(result.toJson()), result);

    StocktakeScan nothing{.code = "zzz", .scanned = 5};
    // A scan that sets no outcome counts as notInLibrary. The missing bookID is left out, while
    // the empty title and borrower are written.
    EXPECT_EQ(nothing.toJson(), parseJson(R"({"outcome": "notInLibrary", "code": "zzz", "title": "", "borrower": "",
        "scanned": 5})"));
    StocktakeScan out{.outcome = StocktakeScan::Outcome::wasOnLoan,
                      .code = "B1",
                      .bookID = 2,
                      .title = "Moths",
                      .borrower = "Ada Lovelace",
                      .scanned = 6};
    EXPECT_EQ(out.toJson()["outcome"], "wasOnLoan");
    EXPECT_EQ(StocktakeScan::fromJson(out.toJson()), out);

    try {
        // The only item has an id but no title, so decoding has to stop there.
        StocktakeResult::fromJson(parseJson(R"({"stocktake": {"id": 1, "name": "", "scope": "", "startedAt": 0,
            "scanned": 0}, "expected": 0, "found": 0, "onLoan": 0, "missing": [{"id": 1}], "shelvedButOnLoan": [],
            "outsideScope": []})"));
        // Reached only if decoding succeeds, which would otherwise let the test pass without
        // checking the path.
        FAIL();
    } catch (const DecodingError& e) {
        // The path names the list, the index and the key, so a reader can find the bad item.
        EXPECT_EQ(e.path(), "missing[0].title");
    }
}

TEST(ReportJson, RoundTripsRowsOfTexts) {
    Report report{.title = "Stocktake · Autumn",
                  .columns = {"Result", "Book"},
                  .rows = {{"Missing", "Owls"}, {"Not in this section", "Moths"}},
                  .summary = "1 of 2",
                  .generatedAt = Date::fromSince2001(12)};
    Json j = report.toJson();
    EXPECT_EQ(j["rows"], parseJson(R"([["Missing", "Owls"], ["Not in this section", "Moths"]])"));
    EXPECT_EQ(Report::fromJson(j), report);
    // A number in a cell is refused, not turned into text.
    j["rows"][1][0] = 3;
    EXPECT_THROW(Report::fromJson(j), DecodingError);
}
