// Reading summaries: the period of a run, its pupils and their order, one pupil's summary from the
// loans, and its sentences.

#include <gtest/gtest.h>

#include <algorithm>

#include "../Reading/ZoneScope.hpp"
#include "../Store/MailFixture.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

// ─── Periods ─────────────────────────────────────────────────────────────────────────────────

TEST(SummaryPeriods, FixedPeriodsCountBackFromTheRunAndCustomOnesAreWholeLocalDays) {
    ZoneScope zone("Europe/London");
    // The labels contain written dates, so the region is fixed to get "2 Apr 2025" in this order.
    AppFormat::setRegion(RegionStyle::uk);
    const Calendar london("Europe/London");
    // Gives the local midnight that starts a day of 2025. In July that is an hour before midnight
    // in UTC, so a period worked out from UTC days would not match.
    auto day = [&](int64_t m, int64_t d) { return london.startOfDay(*Calendar::dayNumber(2025, m, d)); };
    const Date now = day(7, 20).adding(10 * 3600);  // a Sunday morning in summer time
    struct Case {
        ReportOptions options;
        std::optional<Date> from;
        Date to;
        const char* label;
    };
    // The fixed periods are plain seconds back from now: 7 days are 604,800, 30 days 2,592,000, 90
    // days 7,776,000 and 365 days 31,536,000. They ignore any given dates, as the year case shows.
    // Custom dates widen to the day: a start at 50,000 seconds and an end at 7 seconds after the
    // same midnight is accepted and covers that day. The end is 86,399 seconds after its midnight,
    // also on 30 March, when the clocks go forward. Without a "to" the period ends now.
    const Case cases[] = {
        {{.period = ReportPeriod::week}, now.adding(-604'800), now, "Last 7 days"},
        {{.period = ReportPeriod::month}, now.adding(-2'592'000), now, "Last 30 days"},
        {{.period = ReportPeriod::term}, now.adding(-7'776'000), now, "Last 90 days"},
        {{.period = ReportPeriod::year, .from = day(1, 1), .to = day(1, 2)},
         now.adding(-31'536'000),
         now,
         "Last 12 months"},
        {{.period = ReportPeriod::all}, std::nullopt, now, "All time"},
        {{.period = ReportPeriod::custom}, std::nullopt, now, "All time"},
        {{.period = ReportPeriod::custom, .from = now}, day(7, 20), now, "From 20 Jul 2025"},
        {{.period = ReportPeriod::custom, .to = day(7, 1).adding(3600)},
         std::nullopt,
         day(7, 1).adding(86'399),
         "Up to 1 Jul 2025"},
        {{.period = ReportPeriod::custom, .from = day(4, 2).adding(50'000), .to = day(4, 2).adding(7)},
         day(4, 2),
         day(4, 2).adding(86'399),
         "2 Apr 2025 to 2 Apr 2025"},
        {{.period = ReportPeriod::custom, .from = day(3, 29), .to = day(3, 30).adding(3600)},
         day(3, 29),
         day(3, 30).adding(86'399),
         "29 Mar 2025 to 30 Mar 2025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto period = SummaryPeriod::resolve(c.options, now);
        EXPECT_EQ(period.from, c.from);
        EXPECT_EQ(period.to, c.to);
        EXPECT_EQ(period.label, c.label);
    }
    // A custom period that ends before it starts.
    for (const auto& options : {ReportOptions{.period = ReportPeriod::custom, .from = day(7, 21)},
                                ReportOptions{.period = ReportPeriod::custom, .from = day(7, 10), .to = day(7, 9)}}) {
        // In the first case no end is given, so it is now, 20 July, which lies before the start on
        // 21 July. In the second both dates are given the wrong way round. Both must be refused
        // instead of giving an empty period.
        auto refused = refusal([&] { SummaryPeriod::resolve(options, now); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->caseName(), "missingField");
        EXPECT_EQ(refused->description(), "a “To” date on or after the “From” date is required.");
    }
}

// ─── Pupils ──────────────────────────────────────────────────────────────────────────────────

TEST(SummaryPupils, AClassIsAFormOrAYearGroupInAnyCaseAndLeaversAreLeftOut) {
    MailLibrary lib;
    int64_t a = lib.addPupil({.first = "Ann", .last = "A", .form = "7B", .yearGroup = "Year 7"});
    int64_t b = lib.addPupil({.first = "Bob", .last = "B", .form = "7b", .yearGroup = "Year 7"});
    // Cat's form is 8C and only her year group reads "7B", so she is found by the second of the
    // two fields.
    int64_t c = lib.addPupil({.first = "Cat", .last = "C", .form = "8C", .yearGroup = "7B"});
    int64_t d = lib.addPupil({.first = "Dan", .last = "D", .form = "10A", .yearGroup = "Year 10"});
    // Eve has the right form but has left, so she must be missing from the class and from the
    // whole school alike.
    lib.addPupil({.first = "Eve", .last = "E", .form = "7B", .leftAt = MailLibrary::now});
    auto ids = [&](const std::string& group) {
        std::vector<int64_t> out;
        for (const auto& s : lib.store->summaryStudents(group)) out.push_back(s.id);
        return out;
    };
    // Blanks around the group and its case don't matter, so this finds 7B, 7b and the year group
    // 7B.
    EXPECT_EQ(ids(" \t7b "), (std::vector<int64_t>{a, b, c}));
    EXPECT_EQ(ids("year 10"), std::vector<int64_t>{d});
    // A group of nothing but blanks means no filter, and everyone who hasn't left is returned.
    EXPECT_EQ(ids("  "), (std::vector<int64_t>{a, b, c, d}));
    // The whole name has to match: "7" finds neither "7B" nor "Year 7".
    EXPECT_EQ(ids("7"), std::vector<int64_t>{});
}

TEST(SummaryPupils, GoByClassAsPeopleOrderThemThenByName) {
    auto pupil = [](const char* first, const char* last, const char* form, const char* year) {
        return Student{.firstName = first, .lastName = last, .yearGroup = year, .form = form};
    };
    // The pupils are listed out of order, with Max having only a year group, which then counts as
    // his class.
    std::vector<Student> pupils{pupil("Zed", "Zulu", "10A", ""), pupil("Zoe", "Young", "7B", ""),
                                pupil("adam", "Brown", "7B", ""), pupil("Max", "Moss", "", "7A"),
                                pupil("Abe", "Zulu", "7b", "")};  // a class written in another case is the same
    std::stable_sort(pupils.begin(), pupils.end(), summaryStudentOrder);
    std::vector<std::string> names;
    for (const auto& p : pupils) names.push_back(p.fullName());
    // Numbers in a class name are compared as numbers, so 7A and 7B come before 10A. Abe in "7b"
    // is sorted in among the pupils of "7B". Inside the class the full name decides, first name
    // first and without regard to case: Abe Zulu stands before adam Brown although Brown comes
    // before Zulu.
    EXPECT_EQ(names, (std::vector<std::string>{"Max Moss", "Abe Zulu", "adam Brown", "Zoe Young", "Zed Zulu"}));
}

// ─── One pupil's summary ─────────────────────────────────────────────────────────────────────

namespace {

constexpr int64_t day = MailLibrary::day;

// Adds books with a chosen title and page count. The pages matter to the tests because they add up
// in the summary, and the barcode has to be different for each copy.
struct SummaryLibrary : MailLibrary {
    int64_t book(const std::string& barcode, const std::string& title, int64_t pages, const std::string& authors = "") {
        return addBook(Book{.barcode = barcode,
                            .title = title,
                            .authors = authors,
                            .pageCount = pages,
                            .addedAt = Date::fromDatabase(now)});
    }
    std::vector<std::string> titles(const std::vector<SummaryBook>& books) {
        std::vector<std::string> out;
        for (const auto& b : books) out.push_back(b.title);
        return out;
    }
};

}  // namespace

TEST(SummaryBuilder, CountsTheReturnsWithinThePeriodOncePerTitleAndTheBooksStillOut) {
    SummaryLibrary lib;
    // The address has white space around it and the form is empty, so the summary must tidy the
    // first and use the year group in place of the second.
    int64_t ann = lib.addPupil(
        {.first = "Ann", .last = "Young", .parentEmail = " \tmum@home.example ", .form = "", .yearGroup = "Year 7"});
    // The period ends a day before the fixture's now, so loans can also begin or end after it. Its
    // length matters too, as the period before is just as long: it runs from 58 to 29 days before
    // the end.
    const int64_t from = MailLibrary::now - 30 * day, to = MailLibrary::now - day;  // 29 days
    int64_t fox = lib.book("F1", "The Fox Den", 120, "Kim Lee");
    int64_t rocket = lib.book("R1", "Rocket Moon", 80);
    lib.lend(fox, ann, from - 10 * day, from, from);                                // back exactly at the start
    lib.lend(rocket, ann, from + day, from + 3 * day, from + 3 * day);              // twice in the period:
    lib.lend(rocket, ann, from + 5 * day, from + 9 * day, to);                      // listed once, at the second loan
    lib.lend(lib.book("D1", "Dragon Quest", 50), ann, from + 2 * day, to, to + 1);  // back a second too late
    lib.lend(lib.book("L1", "Long Read", 900), ann, from - 40 * day, from);         // out since before the start
    lib.lend(lib.book("S1", "Late Start", 10), ann, to + 1, to + 9 * day);          // begun after the end
    int64_t old = lib.book("O1", "Old One", 10), older = lib.book("O2", "Old Two", 10);
    // Returned one second before the start, this book belongs to the period before.
    lib.lend(old, ann, from - 5 * day, from - day, from - 1);
    lib.lend(older, ann, from - 29 * day, from - 20 * day, from - 28 * day);  // the period before, twice
    lib.lend(older, ann, from - 3 * day, from - day, from - 2 * day);
    // One second earlier than the period before begins, so it counts in neither of the two.
    lib.lend(lib.book("V1", "Very Old", 10), ann, from - 40 * day, from, from - 29 * day - 1);
    lib.store->rateBook(ann, rocket, BookRating::loved, lib.at);
    lib.store->rateBook(ann, fox, BookRating::okay, lib.at);

    auto pupil = *lib.store->student(ann);
    // The summary is made for a period that ended earlier than the moment it is asked for, so the
    // end of the period and the last argument are different times.
    auto s = lib.store->buildSummary(pupil, Date::fromDatabase(from), Date::fromDatabase(to), "Spring term", lib.at);
    EXPECT_EQ(lib.titles(s.finished), (std::vector<std::string>{"The Fox Den", "Rocket Moon"}));
    // The size has to be certain before the elements are used; going on with a shorter list would
    // read past its end.
    ASSERT_EQ(s.finished.size(), 2u);
    // The whole record is compared, so a field filled in by mistake fails as well. The rating is
    // the pupil's own for this book, and the return exactly at the start is kept as the finishing
    // time.
    EXPECT_EQ(s.finished[0], (SummaryBook{.title = "The Fox Den",
                                          .authors = "Kim Lee",
                                          .borrowedAt = Date::fromDatabase(from - 10 * day),
                                          .finishedAt = Date::fromDatabase(from),
                                          .rating = BookRating::okay,
                                          .pages = 120}));
    // The book was returned twice in the period, and the listed dates both come from the later
    // loan rather than mixing the two.
    EXPECT_EQ(s.finished[1].borrowedAt, Date::fromDatabase(from + 5 * day));
    EXPECT_EQ(s.finished[1].finishedAt, Date::fromDatabase(to));
    EXPECT_EQ(lib.titles(s.readingNow), std::vector<std::string>{"Long Read"});
    EXPECT_EQ(s.readingNow[0].finishedAt, std::nullopt);
    // 120 pages of The Fox Den and 80 of Rocket Moon. The second reading adds no pages, otherwise
    // it would be 280.
    EXPECT_EQ(s.pagesRead, 200);
    EXPECT_EQ(s.genres, (std::vector<std::string>{"Space", "Animals"}));  // the rocket counts twice
    EXPECT_EQ(s.lovedTitles, std::vector<std::string>{"Rocket Moon"});
    // Old One and Old Two. Old Two was returned twice in that time and counts once, as titles do
    // in the period itself.
    EXPECT_EQ(s.previousFinished, 2);
    EXPECT_EQ(s.group, "Year 7");
    EXPECT_EQ(s.parentEmail, "mum@home.example");
    EXPECT_EQ(s.firstName, "Ann");
    EXPECT_EQ(s.periodLabel, "Spring term");
    // Streak and level are compared with the reading journey rather than with fixed values, so the
    // summary can't drift away from what the pupil is shown there.
    const auto journey = lib.store->readingJourney(ann, lib.at);
    EXPECT_EQ(s.streakWeeks, journey.streakWeeks);
    EXPECT_EQ(s.levelTitle, journey.level.title);
    // A streak is mentioned from three weeks on. This check explains why the message below says
    // nothing about one.
    EXPECT_LT(s.streakWeeks, 3);
    // Two books now and two in the period before give no comparison, because only an increase is
    // mentioned. The 200 pages are enough to be named.
    EXPECT_EQ(s.message,
              "Ann finished 2 books from the library in this period. That is about 200 pages. They especially enjoyed "
              "reading about space. “Rocket Moon” was a favourite.");
    EXPECT_TRUE(s.canEmail());

    // Without a start every return up to the end counts, nothing is compared and every book out is read now.
    auto all = lib.store->buildSummary(pupil, std::nullopt, lib.at, "All time", lib.at);
    EXPECT_EQ(all.previousFinished, std::nullopt);
    // Returned at any time up to now: The Fox Den, Rocket Moon, Dragon Quest, Old One, Old Two and
    // Very Old, each title once however often it was lent.
    EXPECT_EQ(all.finished.size(), 6u);
    // Late Start was begun after the end of the first period but before now, so it joins the books
    // being read here.
    EXPECT_EQ(lib.titles(all.readingNow), (std::vector<std::string>{"Long Read", "Late Start"}));
}

TEST(SummaryBuilder, APupilWhoBorrowedNothingGetsTheTwoSentencesAndAStoppedFamilyCantBeMailed) {
    SummaryLibrary lib;
    // The first name is empty, so the sentences have to use the last name. The address also lacks
    // a dot after the at sign, so it would not count as usable even without the opt-out.
    int64_t id = lib.addPupil({.first = "", .last = "Quinn", .parentEmail = "parent@home", .form = "8C"});
    lib.store->setSummaryOptOut(id, true, lib.at);
    // This goes from the id and the options, where the test above gave the pupil and the period
    // itself. The period is resolved on the way.
    auto s = lib.store->readingSummary(id, {.period = ReportPeriod::all}, lib.at);
    EXPECT_TRUE(s.finished.empty());
    EXPECT_TRUE(s.readingNow.empty());
    EXPECT_TRUE(s.genres.empty());
    EXPECT_EQ(s.pagesRead, 0);
    EXPECT_FALSE(s.hasReading());
    // Opting out stops the mailing only: the summary is still made and carries the mark.
    EXPECT_TRUE(s.optedOut);
    EXPECT_FALSE(s.canEmail());
    EXPECT_EQ(s.firstName, "Quinn");
    EXPECT_EQ(s.message,
              "Quinn didn't borrow any books from the library in this period. A few minutes browsing the shelves, or "
              "a chat about what they enjoy, can help them find a book to get lost in.");
    // An unknown id is refused and doesn't come back as an empty summary, which would look like a
    // pupil who borrowed nothing.
    EXPECT_EQ(refusedCase([&] { lib.store->readingSummary(999, {.period = ReportPeriod::all}, lib.at); }),
              "studentNotFound");
}

TEST(SummaryBuilder, AClassRunIsInClassOrderForOnePeriodAndRefusesABackwardsPeriod) {
    SummaryLibrary lib;
    // The pupils are added in another order than the expected one, so the order of insertion can't
    // pass for the order by class.
    lib.addPupil({.first = "Zed", .last = "Z", .form = "10A"});
    lib.addPupil({.first = "Ann", .last = "A", .form = "7B"});
    lib.addPupil({.first = "Bob", .last = "B", .form = "", .yearGroup = "7A"});
    auto all = lib.store->readingSummaries({.period = ReportPeriod::week, .group = ""}, lib.at);
    std::vector<std::string> names;
    for (const auto& s : all) {
        names.push_back(s.studentName);
        // Every summary of a run has the same start and label, because the period is worked out
        // once from the same moment and not for each pupil.
        EXPECT_EQ(s.from, lib.at.adding(-604'800));
        EXPECT_EQ(s.periodLabel, "Last 7 days");
    }
    // Bob's form is empty and his year group 7A takes its place, which puts him before 7B. 10A
    // comes last, as its number is the highest.
    EXPECT_EQ(names, (std::vector<std::string>{"Bob B", "Ann A", "Zed Z"}));
    EXPECT_EQ(lib.store->readingSummaries({.period = ReportPeriod::week, .group = "7b"}, lib.at).size(), 1u);
    // The refusal of the period reaches the caller of the whole run with the same case as from
    // SummaryPeriod::resolve, and no partial list is returned.
    EXPECT_EQ(refusedCase([&] {
                  lib.store->readingSummaries(
                      {.period = ReportPeriod::custom, .from = lib.at, .to = lib.at.adding(-3 * day)}, lib.at);
              }),
              "missingField");
}

TEST(ReadingSummaryRecord, TravelsAsJsonWithItsOptionalFieldsLeftOutWhenAbsent) {
    ReadingSummary s{.studentID = 7,
                     .studentName = "Ann Young",
                     .firstName = "Ann",
                     .periodLabel = "All time",
                     .to = Date::fromSince2001(100),
                     .finished = {{.title = "Owl",
                                   .borrowedAt = Date::fromSince2001(1),
                                   .finishedAt = Date::fromSince2001(2),
                                   .rating = BookRating::loved,
                                   .pages = 3}},
                     .readingNow = {{.title = "Fox", .borrowedAt = Date::fromSince2001(5)}},
                     .genres = {"Animals"}};
    // Absent fields have no key at all, which differs from a null. The finished book has a rating
    // and the one being read has none, so both forms are in one record.
    Json j = s.toJson();
    EXPECT_FALSE(j.contains("from"));
    EXPECT_FALSE(j.contains("previousFinished"));
    EXPECT_FALSE(j["readingNow"][0].contains("finishedAt"));
    EXPECT_FALSE(j["readingNow"][0].contains("rating"));
    // A rating travels as its number and a date as seconds since the start of 2001. Stored or
    // exchanged records depend on both.
    EXPECT_EQ(j["finished"][0]["rating"], 3);
    EXPECT_EQ(j["to"], 100);
    EXPECT_EQ(ReadingSummary::fromJson(j), s);
    s.from = Date::fromSince2001(50);
    // Zero books in the period before is a value of its own and has to survive the round trip. It
    // means that there was such a period, while an absent field means that nothing is compared.
    s.previousFinished = 0;
    EXPECT_EQ(ReadingSummary::fromJson(s.toJson()), s);
    Json missing = j;
    // The list of suggestions is empty here and still has a key in the JSON. Only the optional
    // fields may be missing, so a record without this key is refused.
    missing.erase("tryNext");
    EXPECT_THROW(ReadingSummary::fromJson(missing), DecodingError);
}

// ─── Sentences ───────────────────────────────────────────────────────────────────────────────

TEST(SummaryMessage, SaysWhatApplies) {
    auto books = [](size_t n) { return std::vector<SummaryBook>(n, SummaryBook{.title = "x"}); };
    struct Case {
        ReadingSummary summary;
        const char* message;
    };
    // Each case stands at a limit. 99 pages and 2 weeks are not mentioned, while 100 pages and 3
    // weeks are. Three books against two give "1 more", but against none or an equal three there
    // is no comparison. Of several genres and favourites only the first of each is named, the
    // genre in lower case. A pupil who has finished nothing but has a book out gets a sentence of
    // its own.
    const Case cases[] = {
        {{.firstName = "Ann", .readingNow = books(1)}, "Ann is part way through a book from the library."},
        {{.firstName = "Ann", .finished = books(1), .pagesRead = 99, .streakWeeks = 2},
         "Ann finished 1 book from the library in this period."},
        {{.firstName = "Ann", .finished = books(3), .pagesRead = 100, .previousFinished = 2},
         "Ann finished 3 books from the library in this period. That is 1 more than in the period before. That is "
         "about 100 pages."},
        {{.firstName = "Ann", .finished = books(3), .previousFinished = 0},
         "Ann finished 3 books from the library in this period."},
        {{.firstName = "Ann", .finished = books(3), .previousFinished = 3},
         "Ann finished 3 books from the library in this period."},
        {{.firstName = "Ann",
          .finished = books(2),
          .pagesRead = 12345,
          .genres = {"Art and music", "Space"},
          .lovedTitles = {"Owl Hill", "Fox Wood"},
          .streakWeeks = 3},
         "Ann finished 2 books from the library in this period. That is about 12345 pages. They especially enjoyed "
         "reading about art and music. They have read in 3 weeks in a row, which is a great habit. “Owl Hill” was a "
         "favourite."},
    };
    for (const auto& c : cases) EXPECT_EQ(summaryMessage(c.summary), c.message);
}

TEST(SummaryMessage, GenresGoByCountThenByRawValue) {
    using G = ReadingGenre;
    struct Case {
        std::map<G, int64_t> tally;
        std::vector<G> ranked;
    };
    // A higher count goes first, as with space 3 before animals 2. Equal counts go by the raw
    // value, which puts adventure before animals before arts. A genre counted zero times is left
    // out, and an empty tally gives an empty list.
    const Case cases[] = {
        {{{G::space, 1}, {G::animals, 1}}, {G::animals, G::space}},
        {{{G::animals, 2}, {G::space, 3}}, {G::space, G::animals}},
        {{{G::arts, 1}, {G::animals, 1}, {G::adventure, 1}, {G::friendship, 0}}, {G::adventure, G::animals, G::arts}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(rankedGenres(c.tally), c.ranked);
}

TEST(SummaryBuilder, AWholeSchoolRunGivesEachPupilWhatTheirOwnSummaryGives) {
    // Past a hundred pupils a run reads every source once; a class is read pupil by pupil.
    SummaryLibrary lib;
    std::vector<int64_t> books;
    const std::vector<std::pair<std::string, std::string>> shelves{
        {"Rocket Moon", "Space"}, {"The Fox Den", "Animals"}, {"Dragon Quest", "Fantasy"}, {"Long Read", ""}};
    // Twelve books go over four titles in turn. From the fifth on, a number keeps the titles
    // apart: book 5 is "The Fox Den 1" and book 9 "The Fox Den 2". One of the four shelves has no
    // subjects.
    for (size_t i = 0; i < 12; ++i) {
        const auto& [title, subjects] = shelves[i % shelves.size()];
        books.push_back(lib.addBook(Book{.barcode = "B" + std::to_string(i),
                                         .title = title + (i < 4 ? "" : " " + std::to_string(i / 4)),
                                         .pageCount = int64_t(40 + 10 * i),
                                         .subjects = subjects,
                                         .addedAt = Date::fromDatabase(MailLibrary::now)}));
    }
    // It has the title of the first book but 300 pages instead of 40. The two ways of reading
    // therefore have to settle on the same copy for the same title, or the pages differ.
    books.push_back(lib.addBook(Book{.barcode = "B0b", .title = "Rocket Moon", .pageCount = 300}));  // a second copy
    std::vector<int64_t> pupils;
    // 120 pupils are enough for the run that reads every source once. Each form has 60 of them,
    // which is few enough for the other way. Every third pupil has no address and every seventh
    // has opted out, so these marks are mixed over both forms.
    for (int i = 0; i < 120; ++i) {
        pupils.push_back(lib.addPupil({.first = "P" + std::to_string(i),
                                       .last = "L" + std::to_string(119 - i),
                                       .parentEmail = i % 3 ? "home" + std::to_string(i) + "@example.org" : "",
                                       .form = i % 2 ? "7A" : "8B"}));
        if (i % 7 == 0) lib.store->setSummaryOptOut(pupils.back(), true, lib.at);
    }
    int copy = 0;
    for (size_t p = 0; p < pupils.size(); ++p) {
        const int64_t pupil = pupils[p];
        // Pupils get from none to eight loans, so those without any reading are part of the
        // comparison as well.
        for (size_t n = 0; n < p % 9; ++n) {
            const int64_t book = books[size_t(copy++) % books.size()];
            // Half the pupils' loans written latest first; the same moment twice for each, so the loan
            // order has to go on to the id.
            const size_t k = p % 2 ? n : p % 9 - 1 - n;
            // The loans begin 17 days apart, from 200 days ago with k at 0 to 81 days ago with k
            // at 7, up to four days later depending on the pupil. For k at 2 the loan is moved
            // back by 17 days and so begins at the same moment as the one for k at 1: both 183
            // days ago.
            const int64_t at = MailLibrary::now - int64_t(200 - 17 * k - p % 5) * day;
            lib.lend(book, pupil, k == 2 ? at - 17 * day : at, at + 14 * day, at + int64_t(3 + k) * day);
            // About a third of the loans are rated, and the rating depends on the pupil, so each
            // of the three ratings occurs, including the highest, which makes a favourite.
            if (n % 3 == 1) lib.store->rateBook(pupil, book, BookRating(1 + int64_t(p % 3)), lib.at);
        }
        // A copy can be out only once, so pupils 0, 4, 8 and so on up to 48 each hold a different
        // one of the 13 copies.
        if (p % 4 == 0 && p / 4 < books.size())  // one open loan a copy
            lib.lend(books[p / 4], pupil, MailLibrary::now - 5 * day, MailLibrary::now + day);
    }

    // The year takes in all the returns, the term only the later ones, and all time has no start
    // and so nothing to compare with.
    for (const ReportOptions& options :
         {ReportOptions{.period = ReportPeriod::year}, ReportOptions{.period = ReportPeriod::term},
          ReportOptions{.period = ReportPeriod::all}}) {
        const auto whole = lib.store->readingSummaries(options, lib.at);
        ASSERT_EQ(whole.size(), pupils.size());
        std::vector<ReadingSummary> form;
        for (const auto& s : whole) {
            // The summary read for one pupil alone is the measure for the one from the whole run,
            // and all fields are compared.
            EXPECT_EQ(s, lib.store->readingSummary(s.studentID, options, lib.at)) << s.studentName;
            // The pupils of one form are taken out in the order of the run, so the comparison
            // below checks the order of the class as well as its content.
            if (s.group == "7A") form.push_back(s);
        }
        ReportOptions oneForm = options;
        // The group is written in another case than the form and still has to give the same
        // pupils.
        oneForm.group = "7a";
        EXPECT_EQ(lib.store->readingSummaries(oneForm, lib.at), form);
        // These two checks are about the test data: if nobody had opted out or had both a
        // favourite and an open book, the equal results above would say little about those parts.
        EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](const ReadingSummary& s) { return s.optedOut; }));
        EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](const ReadingSummary& s) {
            return !s.lovedTitles.empty() && !s.readingNow.empty();
        }));
    }
}

// ─── The list's counts ───────────────────────────────────────────────────────────────────────

namespace {

// What the list shows of each summary.
std::vector<SummaryCounts> countsOf(const std::vector<ReadingSummary>& summaries) {
    // Derives the list's figures from complete summaries. The tests compare the store's own
    // counting with this, so the two ways of getting a number have to agree.
    std::vector<SummaryCounts> out;
    for (const auto& s : summaries)
        out.push_back({.studentID = s.studentID,
                       .studentName = s.studentName,
                       .group = s.group,
                       .parentEmail = s.parentEmail,
                       .optedOut = s.optedOut,
                       .finished = int64_t(s.finished.size()),
                       .readingNow = int64_t(s.readingNow.size())});
    return out;
}

}  // namespace

TEST(SummaryCounts, AreWhatTheSummariesGiveAtEveryEdgeOfThePeriod) {
    SummaryLibrary lib;
    // The same span as ReportPeriod::week, written out so that loans can be placed exactly on its
    // edges and one second beyond them.
    const int64_t from = MailLibrary::now - 604'800, to = MailLibrary::now;  // the last 7 days
    struct Loan {
        const char* title;  // the same title is one title key, whichever copy
        int64_t loanedAt;
        std::optional<int64_t> returnedAt;
    };
    // One pupil with their loans. The fields after the loans have defaults, so a case names only
    // what sets it apart.
    struct Case {
        const char* pupil;
        std::vector<Loan> loans;
        bool copyGone = false;  // the first loan's copy deleted behind the store's back
        const char* form = "7A";
        const char* yearGroup = "Year 7";
        std::optional<int64_t> leftAt = std::nullopt;
        const char* last = "Reader";
    };
    // Both edges belong to the period: a return at the start or at the end counts, and one a
    // second outside doesn't. For a book still out, the moment of borrowing is compared with the
    // end, and there is no lower limit. Several pupils differ only in the case of their name or
    // class, so the order of the list is tested together with its counts.
    const std::vector<Case> cases{
        {"BackAtTheStart", {{"Fox", from - day, from}}},
        {"BackASecondBefore", {{"Fox", from - day, from - 1}}},
        {"BackAtTheEnd", {{"Fox", from, to}}},
        {"BackASecondAfter", {{"Fox", from, to + 1}}},
        {"OneTitleTwice", {{"Fox", from, from + day}, {"Fox", from + 2 * day, from + 3 * day}}},
        {"TwoTitles", {{"Fox", from, from + day}, {"Owl", from, from + day}}},
        {"OutSinceLongAgo", {{"Fox", from - 90 * day, std::nullopt}}},
        {"OutFromTheEnd", {{"Fox", to, std::nullopt}}},
        {"OutFromASecondAfter", {{"Fox", to + 1, std::nullopt}}},
        {"CopyGone", {{"Fox", from, from + day}, {"Owl", from, std::nullopt}}, true},
        {"Nothing", {}},
        {"Left", {{"Fox", from, from + day}, {"Owl", from, std::nullopt}}, false, "7A", "Year 7", from},
        {"YearGroupOnly", {{"Owl", from, from + day}, {"Fox", from, std::nullopt}}, false, "", "Year 8"},
        {"OtherForm", {{"Fox", from, from + day}}, false, "8B", "Year 8"},
        {"otherform", {{"Owl", from, to}}, false, "8B", "Year 8"},                  // the same name by collation
        {"Abe", {{"Owl", from, to}}, false, "8b", "Year 8", std::nullopt, "Zulu"},  // the same class by collation
    };
    int copies = 0;
    int64_t gone = 0;
    for (const auto& c : cases) {
        const int64_t pupil = lib.addPupil({.first = c.pupil,
                                            .last = c.last,
                                            .parentEmail = " home@example.org\t",
                                            .form = c.form,
                                            .yearGroup = c.yearGroup,
                                            .leftAt = c.leftAt});
        for (const auto& loan : c.loans) {
            // Each loan gets a new copy with its own barcode, even for the same title. Counting
            // copies instead of titles would therefore give OneTitleTwice two books.
            const int64_t book = lib.book("C" + std::to_string(++copies), loan.title, 10);
            // Only the first copy of the marked pupil is remembered; the second loan stays
            // complete.
            if (c.copyGone && !gone) gone = book;
            lib.lend(book, pupil, loan.loanedAt, loan.loanedAt + day, loan.returnedAt);
        }
        if (std::string(c.pupil) == "OneTitleTwice") lib.store->setSummaryOptOut(pupil, true, lib.at);
    }
    // With foreign keys on, the database would refuse the deletion or act on the loan as well.
    // Switching them off leaves a loan whose book no longer exists, which both ways of counting
    // have to treat alike.
    lib.db->execute("PRAGMA foreign_keys = OFF");
    lib.db->query("DELETE FROM books WHERE id = ?", {gone});
    lib.db->execute("PRAGMA foreign_keys = ON");

    // Called after every change to the library. It takes periods with and without a start, one
    // with only an end, and two groups written with other case or blanks than the stored ones.
    auto compare = [&] {
        for (const ReportOptions& options :
             {ReportOptions{.period = ReportPeriod::week}, ReportOptions{.period = ReportPeriod::all},
              ReportOptions{.period = ReportPeriod::custom, .to = lib.at},
              ReportOptions{.period = ReportPeriod::week, .group = " year 8 "},
              ReportOptions{.period = ReportPeriod::all, .group = "8b"}}) {
            SCOPED_TRACE(std::string(rawValue(options.period)) + " " + options.group);
            const auto counts = lib.store->readingSummaryCounts(options, lib.at);
            EXPECT_EQ(counts, countsOf(lib.store->readingSummaries(options, lib.at)));
            // Two empty lists would be equal too, so each choice has to find somebody.
            EXPECT_FALSE(counts.empty());
            EXPECT_TRUE(std::none_of(counts.begin(), counts.end(),
                                     [](const SummaryCounts& s) { return s.studentName == "Left Reader"; }));
            // The pupil with two finished titles is in form 7A and so appears only when no group
            // is chosen. The check makes sure that counts above one really occur.
            if (options.group.empty()) {
                EXPECT_TRUE(
                    std::any_of(counts.begin(), counts.end(), [](const SummaryCounts& s) { return s.finished == 2; }));
            }
        }
    };
    const int64_t copy = lib.book("C" + std::to_string(++copies), "Owl", 10);
    compare();
    // A lend and a return through the store between two reads of the list.
    const int64_t nothing = lib.db->query("SELECT id FROM students WHERE first_name = 'Nothing'")[0].int_("id");
    // The loan starts two days ago, within the week, so the pupil without any loans now has a book
    // being read. Counts kept from the first read would miss it.
    lib.store->checkOut(copy, nothing, {}, lib.at.adding(-2 * day));
    compare();
    // Returned a day ago, the same book moves from being read to finished.
    lib.store->checkIn(copy, false, lib.at.adding(-day));
    compare();
    // Copies whose ids an import put far apart.
    lib.db->execute("PRAGMA foreign_keys = OFF");
    // Copies and loans are multiplied alike, so they still belong together. The ids 1 and 2 become
    // 5,000,000,000 and 10,000,000,000: too large for 32 bits and with wide gaps, so counting
    // can't rely on small or closely packed ids.
    lib.db->execute("UPDATE books SET id = id * 5000000000; UPDATE loans SET book_id = book_id * 5000000000");
    lib.db->execute("PRAGMA foreign_keys = ON");
    compare();
}

TEST(SummaryCounts, OfAWholeSchoolAndOfAClassAreTheSummariesCounts) {
    SummaryLibrary lib;
    std::vector<int64_t> books;
    // Ten copies share six titles: copies 0 and 6 are both "Title 0". Counting by title and
    // counting by copy therefore give different results where a pupil had both.
    for (int i = 0; i < 10; ++i)
        books.push_back(lib.book("B" + std::to_string(i), "Title " + std::to_string(i % 6), 10));
    std::vector<int64_t> pupils;
    // With 130 pupils the whole school is past the hundred from which a run reads its sources at
    // once, while each form has 65.
    for (int p = 0; p < 130; ++p) {
        const int64_t pupil =
            pupils.emplace_back(lib.addPupil({.first = "P" + std::to_string(p),
                                              .last = "L" + std::to_string(129 - p),
                                              .parentEmail = p % 3 ? "home" + std::to_string(p) + "@example.org" : "",
                                              .form = p % 2 ? "7A" : "8B"}));
        if (p % 11 == 0) lib.store->setSummaryOptOut(pupil, true, lib.at);
        for (int n = 0; n < p % 7; ++n) {
            // Each further loan lies 37 days earlier and lasts a day longer. The latest returns
            // are 19 days old, so the week has none of them. The third loan begins at least 94
            // days ago and is returned after 3, at 91 days, just outside the 90 days of the term.
            // The year takes in all of them.
            const int64_t at = MailLibrary::now - int64_t(20 + 37 * n + p % 13) * day;
            lib.lend(books[size_t(p + n) % books.size()], pupil, at, at + 14 * day, at + int64_t(1 + n) * day);
        }
    }
    // Pupils 0, 3, 6 and 9 each still have a book that they borrowed yesterday. Without these
    // loans the week would have nothing to count.
    for (int i = 0; i < 4; ++i)
        lib.lend(books[size_t(i)], pupils[size_t(3 * i)], MailLibrary::now - day, MailLibrary::now + day);
    // Each period is read for the whole school, for one form in another case, and for a group that
    // no pupil belongs to, where both sides have to be empty.
    for (ReportPeriod period : {ReportPeriod::week, ReportPeriod::term, ReportPeriod::year, ReportPeriod::all})
        for (const char* group : {"", "7a", "Nobody"}) {
            SCOPED_TRACE(std::string(rawValue(period)) + " " + group);
            const ReportOptions options{.period = period, .group = group};
            // The lists are compared as they come, so the order of the pupils has to agree as well
            // as the numbers.
            EXPECT_EQ(lib.store->readingSummaryCounts(options, lib.at),
                      countsOf(lib.store->readingSummaries(options, lib.at)));
        }
}
