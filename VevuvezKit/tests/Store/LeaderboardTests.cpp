/*
 * Checks reading leaderboards by filling a small library with titles, pupils and loans, then
 * comparing the rows the store returns with rows worked out by hand. Returned loans feed a board:
 * they are filtered by period, class and subject, totalled per pupil as titles or pages, sorted,
 * ranked and cut to a limit. Later tests cover the sections built from the library settings and
 * the JSON that holds custom boards. The last three ask the same store again after a change,
 * because it keeps board data between calls; these depend on a board having been read before the
 * change is made.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Reading/ZoneScope.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::ZoneScope;

namespace {

constexpr int64_t day = QueryLibrary::day;
// The moment the tests pass as the current time, so results do not depend on the clock. At this
// point the month is two weeks old: a return 10 days back falls on 4 November and counts in it,
// one 20 days back falls on 25 October and does not.
const Date t0 = Date::fromDatabase(QueryLibrary::now);  // 14 November 2023, 22:13:20 UTC

// Adds short helpers to the query fixture, so a test can state titles, pupils and finished loans
// in one line each. A test that builds its own Boards starts with no readers, so ranks worked out
// by hand hold.
struct Boards : QueryLibrary {
    // Two calls with the same title and different barcodes make two copies of one title. The
    // boards count them as one, so tests that need separate titles must vary the title text and
    // not only the barcode.
    int64_t addTitle(const std::string& barcode, const std::string& title, int64_t pages,
                     const std::string& subjects = "") {
        return addBook(Book{.barcode = barcode,
                            .title = title,
                            .pageCount = pages,
                            .subjects = subjects,
                            .addedAt = Date::fromDatabase(QueryLibrary::now)});
    }
    // The fixture's addStudent is given no class, so the class is written into the row straight
    // afterwards. Passing leftAt makes the pupil a leaver, who must appear on no board.
    int64_t pupil(const std::string& admission, const std::string& first, const std::string& last,
                  const std::string& form, std::optional<int64_t> leftAt = std::nullopt) {
        int64_t id = addStudent(admission, first, last, leftAt);
        db->query("UPDATE students SET form = ? WHERE id = ?", {form, id});
        return id;
    }
    // A loan given back at `returnedAt`, lent a day before.
    void read(int64_t book, int64_t student, int64_t returnedAt) {
        // The due date is 14 days after the lend, so these loans are never overdue. For a return
        // at now - day, the loan starts at now - 2 days and is due at now + 12 days.
        lend(book, student, returnedAt - day, returnedAt + 13 * day, returnedAt);
    }
    // The limit comes before the class and subject here, unlike in the store's own call, so that a
    // test can vary it alone. The period has no lower bound to work out, which keeps these boards
    // independent of the time zone.
    std::vector<LeaderboardEntry> allTime(LeaderboardMeasure measure, int64_t limit = 10,
                                          std::optional<std::string> form = std::nullopt,
                                          std::optional<std::string> subject = std::nullopt) {
        return store->leaderboard(LeaderboardPeriod::allTime, measure, form, subject, limit, t0);
    }
};

// Reduces rows to the two values the ranking tests care about, keeping their order, so a
// comparison checks the sorting as well as the ranks.
std::vector<std::pair<std::string, int64_t>> namesAndRanks(const std::vector<LeaderboardEntry>& entries) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& e : entries) out.emplace_back(e.name, e.rank);
    return out;
}

}  // namespace

TEST(Leaderboard, ATitleCountsOncePerPupilWithItsLargestPageCount) {
    Boards lib;
    int64_t thin = lib.addTitle("B1", "Owl Hill", 100);
    int64_t thick = lib.addTitle("B2", "Owl Hill", 180);  // another copy of the same title
    int64_t other = lib.addTitle("B3", "Fox Wood", 50);
    int64_t stillOut = lib.addTitle("B4", "Moth Lane", 900);
    int64_t sam = lib.pupil("S1", "Sam", "jones", "5B");
    int64_t ann = lib.pupil("S2", "Ann", "", "5B");
    int64_t gone = lib.pupil("S3", "Zed", "Left", "6A", QueryLibrary::now - day);

    // Sam gives back the 100-page copy twice and the 180-page copy once. That is one title worth
    // 180 pages, and with the 50 of the other title he has 2 books and 180 + 50 = 230 pages.
    lib.read(thin, sam, QueryLibrary::now - 30 * day);
    lib.read(thin, sam, QueryLibrary::now - 20 * day);
    lib.read(thick, sam, QueryLibrary::now - 10 * day);
    lib.read(other, sam, QueryLibrary::now - 10 * day);
    // No return time is passed, so this loan stays open. Were it counted, its 900 pages would show
    // at once in Sam's total.
    lib.lend(stillOut, sam, QueryLibrary::now - 400 * day, QueryLibrary::now - 300 * day);
    lib.read(other, ann, QueryLibrary::now - 5 * day);
    lib.read(thick, ann, QueryLibrary::now - 5 * day);
    // The leaver gives back three titles, more than anyone else, so counting leavers would put
    // this pupil first instead of leaving two rows.
    for (int64_t book : {thin, other, stillOut}) lib.read(book, gone, QueryLibrary::now - 3 * day);

    auto books = lib.allTime(LeaderboardMeasure::books);
    ASSERT_EQ(books.size(), 2u);  // the leaver is on no board
    // Both pupils have 2 books and share rank 1, so the name decides the order and Ann comes
    // before Sam J. An empty last name adds no initial.
    EXPECT_EQ(books[0],
              (LeaderboardEntry{.rank = 1, .studentID = ann, .name = "Ann", .form = "5B", .books = 2, .pages = 230}));
    EXPECT_EQ(books[1], (LeaderboardEntry{
                            .rank = 1, .studentID = sam, .name = "Sam J.", .form = "5B", .books = 2, .pages = 230}));

    // A book borrowed before the month and given back in it counts; one still out never does.
    ZoneScope utc("UTC");
    lib.lend(stillOut, ann, QueryLibrary::now - 400 * day, QueryLibrary::now - 300 * day, QueryLibrary::now - day);
    // The start of the month depends on the time zone of the process, which is why it is fixed to
    // UTC before this call. Ann's loan began 400 days ago but ended yesterday, and the return date
    // is what places it in the month.
    auto pages =
        lib.store->leaderboard(LeaderboardPeriod::month, LeaderboardMeasure::pages, std::nullopt, std::nullopt, 10, t0);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].studentID, ann);
    EXPECT_EQ(pages[0].pages, 900 + 230);
    EXPECT_EQ(pages[1].pages, 180 + 50);  // the rest of Sam's reading was in October
}

// The rank is one more than the number of pupils with a higher value. With 9, 7, 7 and 4 books,
// the two sevens have one pupil above them and take rank 2, and the four has three above it and
// takes rank 4.
TEST(Leaderboard, CompetitionRanksAfterSortingByValueThenName) {
    struct Case {
        const char* what;
        std::vector<int> books;  // per pupil, named A, B, C, … in turn
        int64_t limit;
        std::vector<std::pair<std::string, int64_t>> expected;
    };
    const Case cases[] = {
        {"ties share the rank and the next is skipped", {9, 7, 7, 4}, 10, {{"A", 1}, {"B", 2}, {"C", 2}, {"D", 4}}},
        {"a tie at the top", {12, 12, 9}, 10, {{"A", 1}, {"B", 1}, {"C", 3}}},
        {"the limit keeps the tied pair", {12, 12, 9}, 2, {{"A", 1}, {"B", 1}}},
        {"a limit below one is one", {3, 5}, 0, {{"B", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Boards lib;
        std::vector<int64_t> titles;
        // Twelve is the largest count in the cases above. A pupil must read that many different
        // titles, since reading one title again would not raise the count.
        for (int i = 0; i < 12; ++i)
            titles.push_back(lib.addTitle("B" + std::to_string(i), "T" + std::to_string(i), 10));
        // Names given in reverse case order, so the name order must ignore case.
        for (size_t p = 0; p < c.books.size(); ++p) {
            std::string name(1, char('A' + p));
            // The first names become a, B, c, D. In a plain byte comparison B sorts before a, so
            // the pair tied at 12 books would come out in the wrong order. The last name is empty
            // so that the shown name is the single letter.
            int64_t id = lib.pupil("S" + name, p % 2 ? name : std::string(1, char('a' + p)), "", "");
            for (int b = 0; b < c.books[p]; ++b) lib.read(titles[size_t(b)], id, QueryLibrary::now - day);
        }
        auto entries = lib.allTime(LeaderboardMeasure::books, c.limit);
        // Puts the names back in upper case, as the expected lists write them. This happens after
        // the store has sorted, so it cannot hide a wrong order.
        for (auto& e : entries) e.name = std::string(1, char(std::toupper(e.name[0])));
        EXPECT_EQ(namesAndRanks(entries), c.expected);
    }
}

TEST(Leaderboard, ClassesAndSubjectsMatchAsPupilsTypeThem) {
    Boards lib;
    int64_t artists = lib.addTitle("B1", "Painters", 10, "Artists; Biography");
    int64_t martial = lib.addTitle("B2", "Judo", 10, "Martial ARTS");
    int64_t cars = lib.addTitle("B3", "Cars", 10, "Vehicles");
    int64_t kim = lib.pupil("S1", "Kim", "Lee", "5B");
    int64_t max = lib.pupil("S2", "Max", "Roe", "5C");
    for (int64_t book : {artists, martial, cars}) lib.read(book, kim, QueryLibrary::now - day);
    lib.read(cars, max, QueryLibrary::now - day);

    // The subject text is trimmed and matched without regard to case, and it need not be a whole
    // word: it finds both Artists and Martial ARTS, but not Vehicles. Max read only the book on
    // cars and so gets no row at all.
    auto art = lib.allTime(LeaderboardMeasure::books, 10, std::nullopt, "  art\n");
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].books, 2);
    auto fiveB = lib.allTime(LeaderboardMeasure::books, 10, "5b");
    ASSERT_EQ(fiveB.size(), 1u);
    EXPECT_EQ(fiveB[0].studentID, kim);
    EXPECT_EQ(lib.allTime(LeaderboardMeasure::books, 10, "5D"), std::vector<LeaderboardEntry>{});

    // A leaver's class is listed only while a current pupil is in it.
    lib.pupil("S3", "Old", "Boy", "6Z", QueryLibrary::now - day);
    lib.pupil("S4", "New", "Girl", "5a");
    // The classes keep the spelling they were entered with but sort without regard to case; in
    // byte order 5a would come after 5C.
    EXPECT_EQ(lib.store->leaderboardForms(), (std::vector<std::string>{"5a", "5B", "5C"}));
}

// The expected week starts follow one rule: take the latest Monday 00:00 UTC, then go back to
// local midnight of the day that instant falls on. In Paris it is 01:00 on Monday, giving Monday's
// midnight; in New York it is still Sunday evening, giving Sunday's. Months and school years go by
// the local date instead, with the school year starting on 1 September. A moment exactly on a
// start belongs to the period it opens.
TEST(Leaderboard, PeriodsStartInTheCalendarOfTheStore) {
    struct Case {
        const char* zone;
        LeaderboardPeriod period;
        int64_t now, start;
    };
    const Case cases[] = {
        // Sunday 9 September 2001 01:46:40 UTC: the week began on Monday the 3rd.
        {"UTC", LeaderboardPeriod::week, 1'000'000'000, 999'475'200},
        // 00:30 on Monday 15 January in Paris is still Sunday in UTC: the week began on the 8th, local midnight.
        {"Europe/Paris", LeaderboardPeriod::week, 1'705'275'000, 1'704'668'400},
        {"Europe/Paris", LeaderboardPeriod::week, 1'705'309'200, 1'705'273'200},
        // Behind UTC the week starts on Sunday, local midnight.
        {"America/New_York", LeaderboardPeriod::week, 1'721'228'400, 1'720'929'600},
        // 22:30 UTC on 31 March is already April in Paris (summer time).
        {"Europe/Paris", LeaderboardPeriod::month, 1'711'924'200, 1'711'922'400},
        {"UTC", LeaderboardPeriod::month, 1'711'924'200, 1'709'251'200},
        // 02:00 UTC on 1 September is still August in New York: the school year began a year before.
        {"America/New_York", LeaderboardPeriod::year, 1'725'156'000, 1'693'540'800},
        {"UTC", LeaderboardPeriod::year, 1'725'156'000, 1'725'148'800},
        {"UTC", LeaderboardPeriod::year, 1'725'105'600, 1'693'526'400},  // 31 August 2024
        {"UTC", LeaderboardPeriod::year, 1'725'148'800, 1'725'148'800},  // 1 September 2024
        {"America/New_York", LeaderboardPeriod::allTime, 1'725'156'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::string(rawValue(c.period)) + " " + std::to_string(c.now));
        EXPECT_EQ(periodStart(c.period, Calendar(c.zone), Date::fromDatabase(c.now)), Date::fromDatabase(c.start));
    }
}

TEST(Leaderboard, TheStoreCountsTheWeekInTheProcesssTimeZone) {
    // Monday 15 January 2024, 09:00 UTC; two books given back on the Sunday before, at 06:00 and
    // 23:30 UTC. Only the time zone decides which fall in this week.
    const Date monday = Date::fromDatabase(1'705'309'200);
    struct Case {
        const char* zone;
        int64_t books;
    };
    // The week starts at Monday 00:00 UTC for UTC, at Sunday 23:00 UTC for Paris and at Sunday
    // 05:00 UTC for New York. The returns at 06:00 and 23:30 on that Sunday therefore give 0, 1
    // and 2 books.
    for (const Case& c : {Case{"UTC", 0}, Case{"Europe/Paris", 1}, Case{"America/New_York", 2}}) {
        SCOPED_TRACE(c.zone);
        // Declared before the library, so the zone is in force while the store is built and
        // queried, and is released only after the store is gone.
        ZoneScope zone(c.zone);
        Boards lib;
        int64_t kim = lib.pupil("S1", "Kim", "Lee", "5B");
        lib.read(lib.addTitle("B1", "Early", 10), kim, 1'705'212'000);
        lib.read(lib.addTitle("B2", "Late", 10), kim, 1'705'275'000);
        auto week = lib.store->leaderboard(LeaderboardPeriod::week, LeaderboardMeasure::books, std::nullopt,
                                           std::nullopt, 10, monday);
        // A pupil with nothing in the period has no row, so the UTC case yields an empty board and
        // the first row must not be read.
        EXPECT_EQ(week.empty() ? 0 : week[0].books, c.books);
    }
}

// The first name is trimmed, and the last name shrinks to its first letter in upper case, taken as
// a whole character so that é becomes É. A blank last name leaves out the initial and its space,
// while an empty first name keeps the space, giving " N.".
TEST(Leaderboard, DisplayNames) {
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"Sam", "jones"}, "Sam J."},
        {{" Sam\t", "  "}, "Sam"},
        {{"Zoë", "\u00e9lan"}, "Zoë \u00c9."},
        {{"", "Ng"}, " N."},
    };
    for (const auto& [names, shown] : cases)
        EXPECT_EQ(LeaderboardEntry::displayName(names.first, names.second), shown) << names.first;
}

TEST(LeaderboardSections, MainBoardThenEachCustomBoardWithoutEmptySections) {
    Boards lib;
    int64_t dinos = lib.addTitle("B1", "Rex", 40, "Dinosaurs");
    int64_t cars = lib.addTitle("B2", "Cars", 10, "Vehicles");
    int64_t kim = lib.pupil("S1", "Kim", "Lee", "5B");
    int64_t max = lib.pupil("S2", "Max", "Roe", "5C");
    lib.pupil("S3", "Ida", "Poe", "6A");  // a class that read nothing gets no section
    lib.read(dinos, kim, QueryLibrary::now - day);
    lib.read(cars, max, QueryLibrary::now - day);

    // With the settings untouched there are no sections, even though both pupils already have
    // returned books.
    EXPECT_EQ(lib.store->leaderboardSections(t0), std::vector<LeaderboardSection>{});
    EXPECT_FALSE(showsLeaderboards(lib.store->settings()));

    CustomLeaderboard named{.measure = LeaderboardMeasure::pages,
                            .period = LeaderboardPeriod::allTime,
                            .subject = " Dinosaurs ",
                            .name = ""};
    CustomLeaderboard perClass{.period = LeaderboardPeriod::allTime, .byClass = true, .name = " Class race "};
    // Turns on the main board split by class and stores two custom boards, one for the whole
    // school and one split by class. Both custom boards give their period, since the default is
    // the month and would tie the result to the time zone.
    lib.store->updateSettings([&](LibrarySettings& s) {
        s.leaderboard = LeaderboardMode::form;
        s.leaderboardPeriod = LeaderboardPeriod::allTime;
        s.leaderboardMeasure = LeaderboardMeasure::books;
        setCustomLeaderboards(s, {named, perClass});
    });
    EXPECT_TRUE(showsLeaderboards(lib.store->settings()));

    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& section : lib.store->leaderboardSections(t0))
        shown.emplace_back(section.heading, section.className.value_or("-"));
    // The main board comes first, then the custom boards in the order they were stored, with
    // classes in order inside a split board. A board with a blank name gets a heading made of its
    // measure, trimmed subject and period; otherwise its trimmed name is used. A dash here stands
    // for a section that has no class.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"Books read \u00B7 All time", "5B"},
                         {"Books read \u00B7 All time", "5C"},
                         {"Pages read \u00B7 Dinosaurs \u00B7 All time", "-"},
                         {"Class race", "5B"},
                         {"Class race", "5C"},
                     }));
    auto sections = lib.store->leaderboardSections(t0);
    EXPECT_EQ(sections[2].measure, LeaderboardMeasure::pages);
    EXPECT_EQ(sections[2].rows.size(), 1u);
    EXPECT_EQ(sections[2].rows[0].pages, 40);

    // Only the mode changes, so the first section now covers the whole school and holds both
    // pupils, who were in two sections before.
    lib.store->updateSettings([&](LibrarySettings& s) { s.leaderboard = LeaderboardMode::school; });
    EXPECT_EQ(lib.store->leaderboardSections(t0).front().className, std::nullopt);
    EXPECT_EQ(lib.store->leaderboardSections(t0).front().rows.size(), 2u);
}

TEST(CustomLeaderboards, ADamagedEntryCostsOnlyItself) {
    LibrarySettings s;
    CustomLeaderboard good{.id = "G1", .name = "Good"};
    // One sound entry is followed by one that lacks a key, one whose measure is unknown and one
    // that is not an object. Each of the three must be dropped alone, without an error that would
    // lose the sound one.
    Json list = Json::array({good.toJson(),
                             {{"id", "B1"},
                              {"measure", "Books read"},
                              {"period", "This week"},
                              {"subject", ""},
                              {"name", ""}},  // no byClass
                             {{"id", "B2"},
                              {"measure", "Chapters"},
                              {"period", "This week"},
                              {"subject", ""},
                              {"byClass", false},
                              {"name", ""}},
                             42});
    s.customLeaderboardsJSON = list.dump();
    EXPECT_EQ(customLeaderboards(s), std::vector<CustomLeaderboard>{good});
    EXPECT_TRUE(showsLeaderboards(s));

    // Text that does not parse and JSON that is not an array both read as no custom boards. As
    // these settings have no main board on either, nothing is left to show.
    for (const char* unreadable : {"", "not json", "{}", "null"}) {
        s.customLeaderboardsJSON = unreadable;
        EXPECT_EQ(customLeaderboards(s), std::vector<CustomLeaderboard>{}) << unreadable;
        EXPECT_FALSE(showsLeaderboards(s));
    }

    setCustomLeaderboards(s, {good});
    // Pins the stored text exactly: compact, keys in alphabetical order, and fields left at their
    // defaults written out too. Since a missing key makes an entry unreadable, leaving defaults
    // out would lose the board on the next read.
    EXPECT_EQ(
        s.customLeaderboardsJSON,
        R"([{"byClass":false,"id":"G1","measure":"Books read","name":"Good","period":"This month","subject":""}])");
}

// A name that is more than white space wins over everything else, even when a subject is set. A
// name of only spaces and tabs counts as no name, so the title is put together from the other
// fields.
TEST(CustomLeaderboards, Titles) {
    const std::pair<CustomLeaderboard, const char*> cases[] = {
        {{.measure = LeaderboardMeasure::books, .period = LeaderboardPeriod::week}, "Books read \u00B7 This week"},
        {{.measure = LeaderboardMeasure::pages, .period = LeaderboardPeriod::year, .subject = " Dinosaurs\n"},
         "Pages read \u00B7 Dinosaurs \u00B7 This school year"},
        {{.subject = "Dinosaurs", .name = "  Dino fans \n"}, "Dino fans"},
        {{.name = " \t"}, "Books read \u00B7 This month"},
    };
    for (const auto& [board, title] : cases) EXPECT_EQ(board.title(), title);
}

// The copies and pupils a board looks up are kept between calls: changes to either show at once.
TEST(Leaderboard, FollowsChangesToBooksAndPupils) {
    Boards lib;
    int64_t owl = lib.addTitle("B1", "Owl Hill", 100, "Birds");
    int64_t sam = lib.pupil("S1", "Sam", "Jones", "5B");
    lib.read(owl, sam, QueryLibrary::now - day);
    // Asks the store for the board anew on every call, so each comparison below sees whatever the
    // store makes of the change just before it.
    auto shown = [&] {
        std::vector<std::tuple<std::string, std::string, int64_t, int64_t>> rows;
        for (const auto& e : lib.allTime(LeaderboardMeasure::pages, 10, std::nullopt, "bird"))
            rows.emplace_back(e.name, e.form, e.books, e.pages);
        return rows;
    };
    using Rows = decltype(shown());
    EXPECT_EQ(shown(), (Rows{{"Sam J.", "5B", 1, 100}}));

    int64_t fox = lib.addTitle("B2", "Fox Wood", 40, "Woodland birds");
    lib.read(fox, sam, QueryLibrary::now - day);
    EXPECT_EQ(shown(), (Rows{{"Sam J.", "5B", 2, 140}}));

    // Through the store this time: a new class, fewer pages, then the pupil leaves.
    Student moved = *lib.store->student(sam);
    moved.form = "6A";
    lib.store->saveStudent(moved, t0);
    Book thinner = *lib.store->book(owl);
    thinner.pageCount = 80;
    lib.store->saveBook(thinner, t0);
    // The loans were made while Sam was in 5B, yet the row shows 6A: class and page counts come
    // from the current records, not from the time of the loan. The pages are now 80 + 40 = 120.
    EXPECT_EQ(shown(), (Rows{{"Sam J.", "6A", 2, 120}}));
    // Written straight to the database, so the store must notice a change that did not pass
    // through its own save methods.
    lib.db->query("UPDATE students SET left_at = ? WHERE id = ?", {QueryLibrary::now, sam});
    EXPECT_EQ(shown(), Rows{});
}

// A board kept from before counts a return the store makes, with the suggestion engine kept too
// (a change it folds in rather than reading everything again).
TEST(Leaderboard, CountsAReturnThroughTheStoreAtOnce) {
    Boards lib;
    int64_t owl = lib.addTitle("B1", "Owl Hill", 100);
    int64_t sam = lib.pupil("S1", "Sam", "Jones", "5B");
    lib.lend(owl, sam, QueryLibrary::now - 2 * day, QueryLibrary::now + 12 * day);
    // Besides checking that an open loan does not count, this call makes the store read the board
    // before the return, so the check at the end is made on a store that has already answered
    // once.
    EXPECT_TRUE(lib.allTime(LeaderboardMeasure::books).empty());
    // The result is not needed; the call is made so that the suggestion engine exists when the
    // return below is folded in.
    lib.store->suggestions(sam, 6, t0);
    lib.store->checkIn(owl, false, t0);
    EXPECT_EQ(namesAndRanks(lib.allTime(LeaderboardMeasure::books)),
              (std::vector<std::pair<std::string, int64_t>>{{"Sam J.", 1}}));
}

// The boards kept through a lend, a return or a rating of the store are what reading every return
// again gives, for each kind of change.
TEST(Leaderboard, AKeptBoardAfterEachChangeIsTheBoardReadAgain) {
    struct Change {
        const char* what;
        // Comparing boards alone would also pass if the store dropped everything on each change,
        // so this flag checks separately that the kept data survived.
        bool kept;  // the boards stay kept (the change folds in) rather than being read again
        std::function<void(Boards&, const std::map<std::string, int64_t>&)> make;
    };
    // Builds the change for one named copy. The maps are passed as const, so the changes look up
    // ids with at, which throws on a misspelt name rather than adding an entry.
    auto giveBack = [](const char* copy) {
        return [copy](Boards& lib, const std::map<std::string, int64_t>& ids) {
            lib.store->checkIn(ids.at(copy), false, t0);
        };
    };
    // The thicker owl must leave Sam at 2 books and 180 + 50 = 230 pages for all time. The thinner
    // one adds no title to Ann's all-time count but is a new one in her month, as her earlier owl
    // loan ended in October. The lend, the rating and the leaver's return must not alter any
    // board.
    const std::vector<Change> changes{
        {"a lend", true,
         [](Boards& lib, const auto& ids) { lib.store->checkOut(ids.at("fox2"), ids.at("sam"), {}, t0); }},
        {"a new title given back", true, giveBack("moth")},
        {"a thicker copy of a title counted", true, giveBack("owlThick")},
        {"a thinner copy of a title counted", true, giveBack("owlThin")},
        {"a title given back by a new reader", true, giveBack("wren")},
        // Counted on the boards of every subject but the birds'.
        {"a title outside the board's subject given back", true, giveBack("newt")},
        {"a return by a pupil who left", true, giveBack("gone")},
        {"a rating", true,
         [](Boards& lib, const auto& ids) {
             lib.store->rateBook(ids.at("ann"), ids.at("owl"), BookRating::loved, t0);
         }},
        {"a copy deleted", false, [](Boards& lib, const auto& ids) { lib.store->deleteBook(ids.at("spare")); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        Boards lib;
        std::map<std::string, int64_t> ids{
            {"owl", lib.addTitle("B1", "Owl Hill", 100, "Birds")},
            {"owlThick", lib.addTitle("B2", "Owl Hill", 180, "Birds")},
            {"owlThin", lib.addTitle("B3", "Owl Hill", 20, "Birds")},
            {"fox", lib.addTitle("B4", "Fox Wood", 50)},
            {"fox2", lib.addTitle("B5", "Fox Wood", 50)},
            {"moth", lib.addTitle("B6", "Moth Lane", 300, "Moths and birds")},
            {"wren", lib.addTitle("B7", "Wren", 30, "Birds")},
            {"gone", lib.addTitle("B8", "Gull", 70)},
            {"spare", lib.addTitle("B9", "Spare", 10)},
            {"newt", lib.addTitle("B10", "Newt Pond", 40, "Newts")},
            {"sam", lib.pupil("S1", "Sam", "Jones", "5B")},
            {"ann", lib.pupil("S2", "Ann", "Lee", "5C")},
            {"cy", lib.pupil("S3", "Cy", "Moss", "5B")},
            {"zed", lib.pupil("S4", "Zed", "Left", "6A", QueryLibrary::now - day)},
        };
        lib.read(ids["owl"], ids["sam"], QueryLibrary::now - 20 * day);
        lib.read(ids["fox"], ids["sam"], QueryLibrary::now - 2 * day);
        lib.read(ids["owl"], ids["ann"], QueryLibrary::now - 40 * day);
        lib.read(ids["fox"], ids["ann"], QueryLibrary::now - day);
        // These loans are left open so that a change can give back one of them. Cy has no finished
        // loan, which makes the wren his first row on a board.
        lib.lend(ids["owlThick"], ids["sam"], QueryLibrary::now - day, QueryLibrary::now + day);
        lib.lend(ids["owlThin"], ids["ann"], QueryLibrary::now - day, QueryLibrary::now + day);
        lib.lend(ids["moth"], ids["sam"], QueryLibrary::now - day, QueryLibrary::now + day);
        lib.lend(ids["wren"], ids["cy"], QueryLibrary::now - day, QueryLibrary::now + day);
        lib.lend(ids["newt"], ids["ann"], QueryLibrary::now - day, QueryLibrary::now + day);
        lib.lend(ids["gone"], ids["zed"], QueryLibrary::now - 3 * day, QueryLibrary::now + day);

        // Reads 24 boards: three periods, two measures, with and without a subject, for the whole
        // school and for one class. Folding in a return can go right for one of these and wrong
        // for another.
        auto boards = [](LibraryStore& store) {
            std::vector<std::vector<LeaderboardEntry>> all;
            for (auto period : {LeaderboardPeriod::allTime, LeaderboardPeriod::week, LeaderboardPeriod::month})
                for (auto measure : {LeaderboardMeasure::books, LeaderboardMeasure::pages})
                    for (const auto& subject : {std::optional<std::string>(), std::optional<std::string>("BIRD")}) {
                        all.push_back(store.leaderboard(period, measure, std::nullopt, subject, 10, t0));
                        all.push_back(store.leaderboard(period, measure, "5b", subject, 10, t0));
                    }
            return all;
        };
        // Fills the kept data before the change; the rows are thrown away. Without this call there
        // would be nothing to fold the change into.
        boards(*lib.store);
        change.make(lib, ids);
        // This must come before the boards are read again, because reading them would fill the
        // kept data and hide that the change had emptied it.
        EXPECT_EQ(!LibraryStore::Internals(*lib.store).readingState().boardReaders.empty(), change.kept);
        // A second store on the same database file has nothing kept, so its boards come from
        // reading all the returns and serve as the expected result.
        LibraryStore fresh(lib.path, QueryLibrary::fileKey);
        EXPECT_EQ(boards(*lib.store), boards(fresh));
    }
}
