#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include "OstrinLocalisation/Translator.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/SQLiteError.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/HomeFeedPrinter.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::StatementTrace;
using vevuvez::testing::TempFolder;

namespace {

constexpr int64_t day = QueryLibrary::day;
const Date t0 = Date::fromDatabase(QueryLibrary::now);

struct Feed : QueryLibrary {
    int64_t pupil = addStudent("S1", "Ann", "Young");

    int64_t title(const std::string& barcode, const std::string& name, int64_t pages = 200,
                  const std::string& subjects = "", int64_t addedDaysAgo = 365) {
        return addBook(Book{.barcode = barcode,
                            .title = name,
                            .pageCount = pages,
                            .subjects = subjects,
                            .addedAt = Date::fromDatabase(QueryLibrary::now - addedDaysAgo * day)});
    }
    std::string key(int64_t book) { return store->book(book)->titleKey(); }
    void borrowed(int64_t book, int64_t daysAgo) {
        lend(book, pupil, QueryLibrary::now - daysAgo * day, QueryLibrary::now, QueryLibrary::now);
    }
    void setting(const std::string& autoLists) {
        store->updateSettings([&](LibrarySettings& s) { s.autoReadingLists = autoLists; });
    }
    std::vector<std::string> shelfIDs(std::optional<int64_t> student) {
        std::vector<std::string> ids;
        for (const auto& shelf : store->homeFeed(student, t0).shelves) ids.push_back(shelf.id);
        return ids;
    }
    const HomeShelf* shelf(const HomeFeed& feed, const std::string& id) {
        for (const auto& s : feed.shelves)
            if (s.id == id) return &s;
        return nullptr;
    }
};

std::vector<std::string> titlesOf(const std::vector<BookListing>& listings) {
    std::vector<std::string> out;
    for (const auto& l : listings) out.push_back(l.book.title);
    return out;
}

}  // namespace

TEST(ListingsForTitles, OnePerKeyInTheKeysOrderShownThroughTheBestCopy) {
    Feed lib;
    int64_t free = lib.title("B1", "Three Copies");
    int64_t lent = lib.title("B2", "Three Copies");
    int64_t held = lib.title("B3", "Three Copies");
    lib.lend(lent, lib.pupil, QueryLibrary::now, QueryLibrary::now + 5 * day);
    lib.reserve(held, lib.pupil, "ready");
    int64_t onlyHeld = lib.title("B4", "Kept");
    lib.reserve(onlyHeld, lib.pupil, "ready");
    int64_t dueLater = lib.title("B5", "Both Out");
    int64_t dueSooner = lib.title("B6", "Both Out");
    int64_t kim = lib.addStudent("S2", "Kim", "Lee");
    lib.lend(dueLater, lib.pupil, QueryLibrary::now, QueryLibrary::now + 9 * day);
    lib.lend(dueSooner, kim, QueryLibrary::now, QueryLibrary::now + 4 * day);
    int64_t sameDueA = lib.title("B7", "Same Due");
    int64_t sameDueB = lib.title("B8", "Same Due");
    lib.lend(sameDueB, lib.pupil, QueryLibrary::now, QueryLibrary::now + 4 * day);
    lib.lend(sameDueA, kim, QueryLibrary::now, QueryLibrary::now + 4 * day);

    auto listings = lib.store->listingsForTitles(
        {lib.key(onlyHeld), "isbn:nothing", lib.key(free), lib.key(dueLater), lib.key(sameDueB), lib.key(onlyHeld)});
    ASSERT_EQ(titlesOf(listings), (std::vector<std::string>{"Kept", "Three Copies", "Both Out", "Same Due", "Kept"}));
    EXPECT_EQ(listings[0].availability, Availability::heldFor(0));
    EXPECT_EQ(listings[0].copiesAvailable, 0);
    EXPECT_EQ(listings[0].reservationCount, 1);

    EXPECT_EQ(listings[1].book.id, free);
    EXPECT_EQ(listings[1].availability, Availability::available());
    EXPECT_EQ(listings[1].copies, 3);
    EXPECT_EQ(listings[1].copiesAvailable, 1);
    EXPECT_EQ(listings[1].reservationCount, 1);

    EXPECT_EQ(listings[2].book.id, dueLater);  // the first copy stands for the title
    EXPECT_EQ(listings[2].availability, Availability::onLoan(kim, Date::fromDatabase(QueryLibrary::now + 4 * day)));
    EXPECT_EQ(listings[3].availability, Availability::onLoan(kim, Date::fromDatabase(QueryLibrary::now + 4 * day)));
    EXPECT_FALSE(listings[1].book.cover);  // the cover flag only, never its bytes
}

TEST(ListingsForTitles, NoKeysReadNothing) {
    TempFolder folder;
    StatementTrace trace;
    LibraryStore store(folder.file("Library.sqlite"), std::nullopt);
    trace.clear();
    EXPECT_EQ(store.listingsForTitles({}), std::vector<BookListing>{});
    EXPECT_EQ(trace.statements(), std::vector<std::string>{});
}

TEST(HomeFeed, ShelvesInTheirOrderWithTheirFallbacks) {
    Feed lib;
    int64_t fresh = lib.title("N1", "Fresh Pages", 80, "", 3);
    int64_t older = lib.title("N2", "Month Old", 300, "", 31);
    int64_t cats = lib.title("G1", "Cat Tales", 90, "Animals");
    lib.borrowed(older, 200);
    lib.borrowed(older, 150);
    lib.borrowed(older, 120);
    lib.borrowed(cats, 10);
    lib.borrowed(fresh, 1);
    lib.borrowed(fresh, 2);
    lib.db->query(
        "INSERT INTO reading_lists(name, details, created_at, audience) VALUES('Everyone', 'For all', 0, '')");
    int64_t everyone = lib.db->lastInsertRowID();
    lib.db->query("INSERT INTO reading_lists(name, details, created_at, audience) VALUES('Class list', '', 0, '3B')");
    int64_t classList = lib.db->lastInsertRowID();
    lib.db->query("INSERT INTO reading_lists(name, details, created_at, audience) VALUES('Empty', '', 0, '')");
    int64_t emptied = lib.db->lastInsertRowID();
    for (int64_t list : {everyone, classList})
        lib.db->query("INSERT INTO reading_list_books(list_id, title_key, position) VALUES(?, ?, 1)",
                      {list, lib.key(cats)});
    lib.db->query("INSERT INTO reading_list_books(list_id, title_key, position) VALUES(?, 'isbn:gone', 1)", {emptied});
    lib.setting("short,,genre-animals, loved,genre-dragons,short");

    // An id that matches no pupil: no recommendations and no list that has an audience.
    HomeFeed stranger = lib.store->homeFeed(9999, t0);
    EXPECT_TRUE(stranger.recommendationsNeedCard);
    std::vector<std::string> ids;
    for (const auto& shelf : stranger.shelves) ids.push_back(shelf.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "popular", "list-" + std::to_string(everyone), "auto-short",
                                             "auto-short"}));
    EXPECT_EQ(titlesOf(lib.shelf(stranger, "new")->listings), std::vector<std::string>{"Fresh Pages"});
    EXPECT_EQ(lib.shelf(stranger, "new")->subtitle, "Added in the last month");
    EXPECT_EQ(lib.shelf(stranger, "list-" + std::to_string(everyone))->subtitle, "For all");
    // Two titles borrowed in 90 days: all-time counts instead.
    const HomeShelf* popular = lib.shelf(stranger, "popular");
    EXPECT_EQ(popular->subtitle, "Borrowed most of all");
    EXPECT_EQ(titlesOf(popular->listings), (std::vector<std::string>{"Month Old", "Fresh Pages", "Cat Tales"}));
    // Quick reads hold two titles; the animal shelf only one, so it is left out.
    EXPECT_EQ(titlesOf(lib.shelf(stranger, "auto-short")->listings),
              (std::vector<std::string>{"Fresh Pages", "Cat Tales"}));
    EXPECT_EQ(lib.shelf(stranger, "auto-short")->title, "Quick reads");

    // A pupil of 3B sees the class list; without suggestions there is no recommended shelf.
    lib.db->query("UPDATE students SET form = '3b' WHERE id = ?", {lib.pupil});
    HomeFeed own = lib.store->homeFeed(lib.pupil, t0);
    EXPECT_FALSE(own.recommendationsNeedCard);
    EXPECT_EQ(lib.shelf(own, "recommended"), nullptr);
    ASSERT_NE(lib.shelf(own, "list-" + std::to_string(classList)), nullptr);
    EXPECT_EQ(lib.shelf(own, "list-" + std::to_string(emptied)), nullptr);

    // A third title borrowed in the last 90 days makes the popular shelf a recent one.
    lib.borrowed(lib.title("P1", "Third", 500), 20);
    HomeFeed later = lib.store->homeFeed(std::nullopt, t0);
    popular = lib.shelf(later, "popular");
    EXPECT_EQ(popular->subtitle, "Borrowed most in the last 3 months");
    EXPECT_EQ(titlesOf(popular->listings), (std::vector<std::string>{"Fresh Pages", "Cat Tales", "Third"}));
}

TEST(HomeFeed, TheFiveNewestCurrentNewsAndTheBookOfTheWeek) {
    Feed lib;
    for (int i = 1; i <= 8; ++i)
        lib.db->query("INSERT INTO library_news(title, body, posted_at, expires_at) VALUES(?, '', ?, ?)",
                      {"Item " + std::to_string(i), QueryLibrary::now - 100 + i,
                       i == 8 ? SQLiteValue(QueryLibrary::now) : SQLiteValue()});
    int64_t owl = lib.title("B1", "Owl Hill");
    lib.store->chooseBookOfTheWeek(owl);

    HomeFeed feed = lib.store->homeFeed(std::nullopt, t0);
    std::vector<std::string> news;
    for (const auto& item : feed.news) news.push_back(item.title);
    EXPECT_EQ(news, (std::vector<std::string>{"Item 7", "Item 6", "Item 5", "Item 4", "Item 3"}));
    ASSERT_TRUE(feed.featured);
    EXPECT_EQ(feed.featured->book.id, owl);
    EXPECT_EQ(HomeFeed::fromJson(feed.toJson()), feed);

    Json withoutFeatured = HomeFeed::empty().toJson();
    withoutFeatured.erase("featured");
    EXPECT_EQ(HomeFeed::fromJson(withoutFeatured), HomeFeed::empty());
}

TEST(AutoListOptions, OfferedWhenSwitchedOnOrHoldingThreeTitles) {
    Feed lib;
    int64_t a = lib.title("B1", "Ant", 100);
    int64_t b = lib.title("B2", "Bee", 60);
    lib.title("B3", "Cow", 0);  // no page count: never a quick read
    lib.title("B4", "Dog Days", 400, "Dogs");
    lib.title("B5", "Eel", 130, "Fish; animals");
    lib.title("B6", "Yew", 500, "", 1);
    lib.store->rateBook(lib.pupil, a, BookRating::loved, t0);
    lib.store->rateBook(lib.pupil, b, BookRating::loved, t0);
    lib.setting(" short,loved");

    std::vector<std::tuple<std::string, int64_t, bool>> offered;
    for (const auto& option : lib.store->autoListOptions())
        offered.emplace_back(option.id, option.count, option.enabled);
    // "loved" holds two titles but is switched on; " short" names nothing, so "short" (two titles) is off and hidden.
    EXPECT_EQ(offered, (std::vector<std::tuple<std::string, int64_t, bool>>{{"loved", 2, true}}));

    lib.title("B7", "Gnu", 20);
    lib.title("B8", "Hen", 100, "Birds");
    offered.clear();
    for (const auto& option : lib.store->autoListOptions())
        offered.emplace_back(option.id, option.count, option.enabled);
    EXPECT_EQ(offered, (std::vector<std::tuple<std::string, int64_t, bool>>{
                           {"loved", 2, true}, {"short", 4, false}, {"genre-animals", 3, false}}));
    auto animals = lib.store->autoListOptions().back();
    EXPECT_EQ(animals.title, "\U0001F43E Animals");
    EXPECT_EQ(animals.details, "Books about: animals");
    // Lower case is English's way; German keeps its noun's capital.
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::german, std::nullopt);
    EXPECT_EQ(lib.store->autoListOptions().back().details, "Bücher über: Tiere");
    EXPECT_EQ(summaryMessage({.firstName = "Ann",
                              .finished = {SummaryBook{.title = "x"}},
                              .genres = {vevuvez::title(ReadingGenre::adventure)}}),
              "Ann hat in diesem Zeitraum 1 Buch aus der Bibliothek ausgelesen. Besonders gern wurde über Abenteuer "
              "gelesen.");
    ostrin::Translator::setLanguage(ostrin::AppLanguage::italian, std::nullopt);
    EXPECT_EQ(summaryMessage({.firstName = "Ann",
                              .finished = {SummaryBook{.title = "x"}},
                              .genres = {vevuvez::title(ReadingGenre::adventure)}}),
              "Ann ha finito 1 libro della biblioteca in questo periodo. Sono piaciuti soprattutto i libri "
              "d'avventura.");
    // Korean's particle follows the genre filled in before it.
    ostrin::Translator::setLanguage(ostrin::AppLanguage::korean, std::nullopt);
    EXPECT_EQ(tr("They have been enjoying %@", {vevuvez::title(ReadingGenre::adventure)}),
              "요즘 모험을 즐겨 읽고 있습니다");
    EXPECT_EQ(tr("They have been enjoying %@", {vevuvez::title(ReadingGenre::space)}),
              "요즘 우주를 즐겨 읽고 있습니다");
}

// The offered counts are the lists' own lengths, counted without ranking the titles: each title
// once, judged by its first copy, loved only by a loved rating, and held to the counted bound.
TEST(AutoListOptions, EachCountIsTheLengthOfTheListItOffers) {
    Feed lib;
    for (int i = 0; i < int(AutoListOption::countedUpTo) + 2; ++i)
        lib.title("D" + std::to_string(i), "Dog " + std::to_string(i), 90, "Dogs");
    lib.title("D0b", "Dog 0", 90, "Dragons");  // a second copy: the first copy's subjects decide
    int64_t dragon = lib.title("F1", "Dragon Egg", 300, "Dragons; wizards");
    lib.title("F1b", "Dragon Egg", 50, "Dragons");
    int64_t owl = lib.title("F2", "Owl Wizard", 300, "Owls; wizards");
    lib.title("F3", "Cat Magic", 300, "Cats; magic");
    int64_t plain = lib.title("P1", "Plain", 0);
    for (int64_t rated : {dragon, owl}) lib.store->rateBook(lib.pupil, rated, BookRating::loved, t0);
    lib.store->rateBook(lib.pupil, plain, BookRating::okay, t0);
    lib.borrowed(owl, 3);

    // Every list switched on is offered, and its shelf of as many titles as are counted is the list.
    std::string every;
    for (const auto& id : AutoListOption::candidates()) every += (every.empty() ? "" : ",") + id;
    lib.setting(every);
    std::map<std::string, int64_t> offered, shelved;
    for (const auto& option : lib.store->autoListOptions())
        if (option.count >= 2) offered[option.id] = option.count;
    for (const auto& shelf : lib.store->homeFeed(std::nullopt, t0, AutoListOption::countedUpTo).shelves)
        if (shelf.id.starts_with("auto-")) shelved[shelf.id.substr(5)] = int64_t(shelf.listings.size());
    EXPECT_EQ(offered, shelved);
    EXPECT_EQ(offered["short"], AutoListOption::countedUpTo);
    EXPECT_EQ(offered["genre-animals"], AutoListOption::countedUpTo);
    EXPECT_EQ(offered["loved"], 2) << "two loved titles, one okay";
}

// One list not on yet is counted alone, as the whole set counts it ("loved" is never offered in a
// library without loved ratings); a save that only turns lists on or off keeps what a reader keeps,
// and its next page shows the list as a store opened afresh does, without judging the genres again.
TEST(AutoListOptions, OneListCountsAsTheSetAndTurningListsOnKeepsWhatIsKept) {
    Feed lib;
    for (int i = 0; i < 4; ++i) lib.title("D" + std::to_string(i), "Dog " + std::to_string(i), 90, "Dogs");
    lib.title("S1", "Space Race", 300, "Planets; space");
    lib.title("S2", "Moon Walk", 300, "Space");
    lib.title("P1", "Plain", 300);
    lib.store->rateBook(lib.pupil, lib.store->bookByBarcode("P1")->id, BookRating::okay, t0);
    std::map<std::string, AutoListOption> all;
    for (const auto& option : lib.store->autoListOptions()) all[option.id] = option;
    for (const auto& id : AutoListOption::candidates()) {
        auto one = lib.store->autoListOption(id);
        auto found = all.find(id);
        EXPECT_EQ(one.has_value(), found != all.end()) << id;
        if (one && found != all.end()) {
            EXPECT_EQ(*one, found->second) << id;
        }
    }
    EXPECT_FALSE(lib.store->autoListOption("loved")) << "an okay rating is no loved title";
    EXPECT_TRUE(lib.store->autoListOption("genre-animals"));

    lib.setting("genre-animals");
    StatementTrace readerStatements;
    const std::shared_ptr<LibraryStore> reader = lib.store->openReader();
    ASSERT_TRUE(reader);
    auto onReader = [&] {
        HomeFeed feed;
        reader->readConsistently([&] { feed = reader->homeFeed(std::nullopt, t0); });
        return feed;
    };
    const HomeFeed before = onReader();
    EXPECT_TRUE(lib.shelf(before, "auto-genre-animals"));
    EXPECT_FALSE(lib.shelf(before, "auto-genre-space"));
    lib.setting("genre-animals,genre-space,short");
    readerStatements.clear();
    const HomeFeed shown = onReader();
    EXPECT_TRUE(lib.shelf(shown, "auto-genre-space"));
    LibraryStore afresh(lib.path, QueryLibrary::fileKey);
    EXPECT_EQ(shown, afresh.homeFeed(std::nullopt, t0));
    for (const std::string& sql : readerStatements.statements())
        EXPECT_EQ(sql.find("FROM books ORDER BY id"), std::string::npos) << "the genres judged again: " << sql;
}

TEST(HomeFeed, NewBooksGoByTheirTitlesLatestCopyThenByKeyUpToTheLimit) {
    Feed lib;
    lib.title("N1", "Beta Days", 100, "", 5);
    lib.title("N2", "Two Copies", 100, "", 20);
    lib.title("N3", "Alpha Days", 100, "", 5);
    lib.title("N4", "Newest", 100, "", 1);
    lib.title("N5", "Two Copies", 100, "", 2);
    lib.title("N6", "Cut By The Limit", 100, "", 10);
    lib.title("N7", "Too Old", 100, "", 31);
    ASSERT_LT(lib.key(lib.title("K1", "Alpha Days")), lib.key(lib.title("K2", "Beta Days")));
    const HomeFeed feed = lib.store->homeFeed(std::nullopt, t0, 4);
    const HomeShelf* shelf = lib.shelf(feed, "new");
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(titlesOf(shelf->listings), (std::vector<std::string>{"Newest", "Two Copies", "Alpha Days", "Beta Days"}));
}

namespace {

// The all-time ranking is kept between feeds: a loan made by the store itself, or one written by
// another connection, must change the next one.
TEST(HomeFeed, AllTimeShelfFollowsLoansMadeSince) {
    Feed lib;
    int64_t most = lib.title("P1", "Most Read");
    int64_t next = lib.title("P2", "Next Read");
    int64_t least = lib.title("P3", "Least Read");
    for (int i = 0; i < 3; ++i) lib.borrowed(most, 400 + i);
    for (int i = 0; i < 2; ++i) lib.borrowed(next, 400 + i);
    lib.borrowed(least, 400);
    auto popular = [&] { return titlesOf(lib.shelf(lib.store->homeFeed(std::nullopt, t0), "popular")->listings); };
    ASSERT_EQ(popular(), (std::vector<std::string>{"Most Read", "Next Read", "Least Read"}));

    for (int i = 0; i < 3; ++i) {
        lib.store->checkOut(least, lib.pupil, {}, t0);
        lib.store->checkIn(least, false, t0);
    }
    EXPECT_EQ(popular(), (std::vector<std::string>{"Least Read", "Most Read", "Next Read"}));

    for (int i = 0; i < 4; ++i) lib.borrowed(next, 500 + i);
    EXPECT_EQ(popular(), (std::vector<std::string>{"Next Read", "Least Read", "Most Read"}));
}

}  // namespace

namespace {

// A COMMIT the file refuses, as one on a full disk is: the commit hook turns it into a rollback.
struct FailingCommits {
    explicit FailingCommits(LibraryStore& store) : db(LibraryStore::Internals(store).db_.handle()) {
        sqlite3_commit_hook(
            db, [](void*) { return 1; }, nullptr);
    }
    ~FailingCommits() { sqlite3_commit_hook(db, nullptr, nullptr); }
    sqlite3* db;
};

}  // namespace

// The home page and a pupil's journey just after a change of the writing connection are those a
// store opened afresh makes, there and on a reader of the same file: a lend, a return, a renewal
// and a reservation are folded into what is kept, on the reader too, whose loans are not read
// again; a change that isn't folded (a leaver, a book deleted or edited) is read again, and a lend
// whose commit failed leaves nothing of itself.
TEST(HomeFeed, AfterAChangeThePageIsThePageMadeAfresh) {
    struct Case {
        const char* change;
        std::function<void(Feed&, int64_t out, int64_t loan)> run;
        bool folded;
        std::function<void(Feed&)> before = {};  // made with the library, before the pages are read
    };
    const std::vector<Case> cases = {
        {"a lend",
         [](Feed& lib, int64_t, int64_t) {
             lib.store->checkOut(lib.store->bookByBarcode("E1")->id, lib.pupil, {}, t0);
         },
         true},
        {"a return", [](Feed& lib, int64_t out, int64_t) { lib.store->checkIn(out, false, t0); }, true},
        {"a lend and a return in one change",
         [](Feed& lib, int64_t out, int64_t) {
             lib.store->changeAsOne([&] {
                 lib.store->checkOut(lib.store->bookByBarcode("E1")->id, lib.pupil, {}, t0);
                 lib.store->checkIn(out, false, t0);
             });
         },
         true},
        {"a lend just after another connection's",
         [](Feed& lib, int64_t, int64_t) {
             lib.lend(lib.store->bookByBarcode("C1")->id, lib.pupil, QueryLibrary::now - day, QueryLibrary::now);
             lib.store->checkOut(lib.store->bookByBarcode("E1")->id, lib.pupil, {}, t0);
         },
         false},
        // A commit that writes no page still moves the connection's data version, as another's does.
        {"a lend after a change that changed nothing",
         [](Feed& lib, int64_t, int64_t) {
             lib.store->updateSettings([](LibrarySettings&) {});
             lib.store->checkOut(lib.store->bookByBarcode("E1")->id, lib.pupil, {}, t0);
         },
         true},
        {"a lend after another connection's and a change that changed nothing",
         [](Feed& lib, int64_t, int64_t) {
             lib.lend(lib.store->bookByBarcode("C1")->id, lib.pupil, QueryLibrary::now - day, QueryLibrary::now);
             lib.store->updateSettings([](LibrarySettings&) {});
             lib.store->checkOut(lib.store->bookByBarcode("E1")->id, lib.pupil, {}, t0);
         },
         false},
        // A desk's lend sent late, dated days back: before the week's start, so the week's first loan is
        // one on, of a title the week counts, which a window still at the old first would take off.
        {"a lend dated before the week",
         [](Feed& lib, int64_t, int64_t) {
             lib.store->checkOut(lib.store->bookByBarcode("A1")->id, lib.pupil, {}, t0.adding(-10.0 * day));
         },
         true},
        {"a renewal", [](Feed& lib, int64_t, int64_t loan) { lib.store->renew(loan, t0); }, true},
        // A desk signing in, and a wrong password, write the account's count of failures.
        {"a staff sign-in and a wrong password",
         [](Feed& lib, int64_t, int64_t) {
             lib.store->signIn("desk", "desk-password-1", t0);
             EXPECT_THROW(lib.store->signIn("desk", "not-the-password", t0), LibraryError);
         },
         true, [](Feed& lib) { lib.store->addStaff("desk", "Desk", "desk-password-1", StaffRole::librarian, t0); }},
        {"a leaver", [](Feed& lib, int64_t, int64_t) { lib.store->markLeft(lib.pupil, true, t0); }, false},
        {"a book deleted",
         [](Feed& lib, int64_t, int64_t) { lib.store->deleteBook(lib.store->bookByBarcode("B1")->id, t0); }, false},
        {"a book's details edited",
         [](Feed& lib, int64_t, int64_t) {
             Book book = *lib.store->bookByBarcode("B1");
             book.pageCount = 96;
             book.synopsis = "A shorter edition.";
             lib.store->saveBook(book, t0);
         },
         false},
        {"a copy reserved", [](Feed& lib, int64_t out, int64_t) { lib.store->reserve(out, lib.pupil, t0); }, true},
        {"a waiting reservation cancelled",
         [](Feed& lib, int64_t out, int64_t) {
             lib.store->cancelReservation(lib.store->reserve(out, lib.pupil, t0).id, t0);
         },
         true},
        {"a renewal and a reservation after a lend",
         [](Feed& lib, int64_t out, int64_t loan) {
             lib.store->checkOut(lib.store->bookByBarcode("E1")->id, lib.pupil, {}, t0);
             lib.store->renew(loan, t0);
             lib.store->reserve(out, lib.pupil, t0);
         },
         true},
        {"a lend whose commit fails",
         [](Feed& lib, int64_t, int64_t) {
             FailingCommits failing(*lib.store);
             EXPECT_THROW(lib.store->changeAsOne(
                              [&] { lib.store->checkOut(lib.store->bookByBarcode("B1")->id, lib.pupil, {}, t0); }),
                          SQLiteError);
         },
         true},
    };
    for (const Case& c : cases) {
        Feed lib;
        std::vector<int64_t> books;
        for (const char* code : {"A1", "B1", "C1", "D1", "E1"})
            books.push_back(lib.title(code, std::string("Title ") + code));
        // Two others read what Ann read and more, lately: her picks and the shelves come from them.
        const int64_t bea = lib.addStudent("S2", "Bea", "Old"), cal = lib.addStudent("S3", "Cal", "Old");
        lib.borrowed(books[0], 30);
        for (int64_t other : {bea, cal})
            for (size_t i = 0; i < 3; ++i)
                lib.lend(books[i], other, QueryLibrary::now - int64_t(i + 2) * day, QueryLibrary::now,
                         QueryLibrary::now - int64_t(i + 1) * day);
        const int64_t loan = lib.lend(books[3], bea, QueryLibrary::now - 3 * day, QueryLibrary::now + 9 * day);
        if (c.before) c.before(lib);
        // After the fixture's own connection, as a server's store writes alone: the commit after
        // another connection's is never taken in.
        lib.store->updateSettings([](LibrarySettings& s) { s.bookOfTheWeek = BookOfTheWeekMode::popular; });
        // Readers as the server has them: each page one read transaction, Ann's picks from the one
        // engine they share.
        StatementTrace readerStatements;
        const std::shared_ptr<LibraryStore> reader = lib.store->openReader(), other = lib.store->openReader();
        ASSERT_TRUE(reader && other);
        auto on = [&](LibraryStore& r, std::optional<int64_t> pupil) {
            HomeFeed feed;
            r.readConsistently([&] { feed = r.homeFeed(pupil, t0); });
            return feed;
        };
        auto onReader = [&](std::optional<int64_t> pupil) { return on(*reader, pupil); };
        // A pupil's journey, kept copies and all: Ann's and Bea's, whose loan is renewed and who
        // read the copy whose details are edited.
        auto journeyOn = [&](LibraryStore& r, int64_t pupil) {
            ReadingJourney journey;
            r.readConsistently([&] { journey = r.readingJourney(pupil, t0); });
            return journey;
        };
        for (std::optional<int64_t> pupil : {std::optional<int64_t>(), std::optional<int64_t>(lib.pupil)}) {
            lib.store->homeFeed(pupil, t0);
            onReader(pupil);
            on(*other, pupil);
        }
        for (int64_t pupil : {lib.pupil, bea})
            for (LibraryStore* r : {lib.store.get(), reader.get(), other.get()}) journeyOn(*r, pupil);

        c.run(lib, books[3], loan);
        readerStatements.clear();
        LibraryStore afresh(lib.path, QueryLibrary::fileKey);
        for (std::optional<int64_t> pupil : {std::optional<int64_t>(), std::optional<int64_t>(lib.pupil)}) {
            const HomeFeed expected = afresh.homeFeed(pupil, t0);
            EXPECT_EQ(lib.store->homeFeed(pupil, t0), expected)
                << c.change << (pupil ? ", Ann's" : "") << ", the writer";
            EXPECT_EQ(onReader(pupil), expected) << c.change << (pupil ? ", Ann's" : "") << ", a reader";
        }
        // The other reader comes to the engine the first one brought up to date, or read again.
        EXPECT_EQ(on(*other, lib.pupil), afresh.homeFeed(lib.pupil, t0)) << c.change << ", Ann's, the other reader";
        for (int64_t pupil : {lib.pupil, bea}) {
            const ReadingJourney expected = afresh.readingJourney(pupil, t0);
            EXPECT_EQ(journeyOn(*lib.store, pupil), expected) << c.change << ", a journey on the writer";
            EXPECT_EQ(journeyOn(*reader, pupil), expected) << c.change << ", a journey on a reader";
        }
        bool loansRead = false;
        for (const std::string& sql : readerStatements.statements())
            loansRead =
                loansRead || sql.find("FROM loans WHERE loaned_at >= ? ORDER BY loaned_at") != std::string::npos;
        EXPECT_EQ(loansRead, !c.folded) << c.change << ": the reader read the recent loans again";
    }
}

// The automatic lists are kept between pages, on the writer and on a reader, and follow each
// change that moves them: a lend (their ranking), a loved rating, a book saved with new subjects
// or fewer pages. After each, the page is the page of a store opened afresh.
TEST(HomeFeed, AutomaticListsAreKeptAndFollowWhatChangesThem) {
    struct Case {
        const char* change;
        std::function<void(Feed&)> run;
    };
    const std::vector<Case> cases = {
        {"lends that move a title up",
         [](Feed& lib) {
             const int64_t owl = lib.store->bookByBarcode("A3")->id;
             lib.store->checkOut(owl, lib.pupil, {}, t0);
             lib.store->checkIn(owl, false, t0);
             lib.store->checkOut(owl, lib.pupil, {}, t0);
         }},
        {"a loved rating",
         [](Feed& lib) { lib.store->rateBook(lib.pupil, lib.store->bookByBarcode("P1")->id, BookRating::loved, t0); }},
        {"a book saved into the genre",
         [](Feed& lib) {
             Book book = *lib.store->bookByBarcode("P1");
             book.subjects = "Horses";
             lib.store->saveBook(book, t0);
         }},
        {"a book saved shorter",
         [](Feed& lib) {
             Book book = *lib.store->bookByBarcode("P1");
             book.pageCount = 40;
             lib.store->saveBook(book, t0);
         }},
    };
    for (const Case& c : cases) {
        Feed lib;
        const int64_t dog = lib.title("A1", "Dog Days", 300, "Dogs");
        const int64_t cat = lib.title("A2", "Cat Nap", 90, "Cats");
        lib.title("A3", "Owl Wood", 300, "Owls");
        const int64_t plain = lib.title("P1", "Plain Sailing", 300);
        lib.title("S1", "Short One", 60);
        for (int64_t daysAgo : {9, 8}) lib.borrowed(dog, daysAgo);
        lib.borrowed(cat, 7);
        lib.borrowed(plain, 6);
        const int64_t bea = lib.addStudent("S2", "Bea", "Old");
        lib.lend(dog, bea, QueryLibrary::now - 5 * day, QueryLibrary::now, QueryLibrary::now - 4 * day);
        lib.store->rateBook(bea, dog, BookRating::loved, t0);
        lib.store->rateBook(bea, cat, BookRating::loved, t0);
        lib.setting("genre-animals,short,loved");

        StatementTrace readerStatements;
        const std::shared_ptr<LibraryStore> reader = lib.store->openReader();
        ASSERT_TRUE(reader);
        auto onReader = [&] {
            HomeFeed feed;
            reader->readConsistently([&] { feed = reader->homeFeed(lib.pupil, t0); });
            return feed;
        };
        const HomeFeed first = onReader();
        for (const char* id : {"auto-genre-animals", "auto-short", "auto-loved"})
            EXPECT_TRUE(lib.shelf(first, id)) << id;
        lib.store->homeFeed(lib.pupil, t0);

        // Asked again with nothing changed, no list is worked out anew.
        readerStatements.clear();
        EXPECT_EQ(onReader(), first);
        for (const std::string& sql : readerStatements.statements()) {
            EXPECT_EQ(sql.find("FROM books ORDER BY id"), std::string::npos) << "the genres judged again: " << sql;
            EXPECT_EQ(sql.find("page_count BETWEEN"), std::string::npos) << "the quick reads read again: " << sql;
            EXPECT_EQ(sql.find("book_ratings"), std::string::npos) << "the loved titles read again: " << sql;
        }

        c.run(lib);
        LibraryStore afresh(lib.path, QueryLibrary::fileKey);
        const HomeFeed expected = afresh.homeFeed(lib.pupil, t0);
        EXPECT_EQ(lib.store->homeFeed(lib.pupil, t0), expected) << c.change << ", the writer";
        EXPECT_EQ(onReader(), expected) << c.change << ", a reader";
        EXPECT_NE(expected, first) << c.change << ": the lists were to change";
    }
}

// The week's and the three months' counts kept at one moment are moved on for a later one: the
// loans that fell out of them count no more, as for a store opened afresh, and a lend is counted.
TEST(HomeFeed, ALaterMomentCountsAsAStoreOpenedAfresh) {
    Feed lib;
    std::vector<int64_t> books;
    for (const char* code : {"A1", "B1", "C1"}) books.push_back(lib.title(code, std::string("Title ") + code));
    const int64_t bea = lib.addStudent("S2", "Bea", "Old");
    for (int64_t daysAgo : {6, 5}) lib.borrowed(books[0], daysAgo);
    lib.lend(books[1], bea, QueryLibrary::now - 2 * day, QueryLibrary::now, QueryLibrary::now);
    lib.lend(books[2], bea, QueryLibrary::now - 80 * day, QueryLibrary::now, QueryLibrary::now);
    lib.store->updateSettings([](LibrarySettings& s) { s.bookOfTheWeek = BookOfTheWeekMode::popular; });
    lib.store->homeFeed(std::nullopt, t0);
    for (int64_t later : {1, 2, 4, 7, 30, 95}) {
        const Date at = Date::fromDatabase(QueryLibrary::now + later * day);
        if (later == 4) lib.store->checkOut(books[2], lib.pupil, {}, at);
        LibraryStore afresh(lib.path, QueryLibrary::fileKey);
        EXPECT_EQ(lib.store->homeFeed(std::nullopt, at), afresh.homeFeed(std::nullopt, at)) << later << " days on";
    }
}
