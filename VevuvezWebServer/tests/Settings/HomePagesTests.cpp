// The "Student Home" settings page: news, the automatic shelves and the reading lists, through
// the server's real router over a library file.

#include <gtest/gtest.h>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Settings/HomePages.hpp"
#include "VevuvezWebServer/tests/Settings/SchoolSite.hpp"

using namespace vvtest;

namespace {

// Writes straight to the store, past the router, so setup leaves no flash message behind. The id
// in the returned book is the one the store gave it, which the tests need for /books/<id>/list and
// addToReadingList.
int64_t addTitle(LibraryStore& store, const std::string& barcode, const std::string& title, const std::string& authors,
                 const std::string& isbn = "") {
    Book b;
    b.barcode = barcode;
    b.title = title;
    b.authors = authors;
    b.isbn = isbn;
    return store.saveBook(b).id;
}

// The six books are picked so that a search can be ambiguous. "owl" fits three of them, two copies
// of Owl Hill and one Owl Moon, while "Writer" fits only an author. Changing a title or author
// here can change which book a typed word finds in the tests below.
struct HomeSite : PageSite {
    HomeSite() {
        owl = addTitle(store(), "B1", "Owl Hill", "Ann Author");
        addTitle(store(), "B2", "Fox Wood", "Cy Penn");
        addTitle(store(), "B3", "Owl Hill", "Ann Author");  // a second copy of the same title
        addTitle(store(), "B4", "Moon Tide", "Di Quill", "9780141036144");
        addTitle(store(), "B5", "Owl Moon", "Ed Ink");
        addTitle(store(), "B6", "Zebra Night", "Flo Writer");
    }
    int64_t list(const std::string& name, const std::string& audience = "") {
        return store().saveReadingList({.name = name, .audience = audience}).id;
    }
    // Reads the lists afresh on each call, so it shows what the last request really stored. An
    // unknown id gives a default ReadingList, so a list that is gone looks the same as one with no
    // name and no titles.
    ReadingList stored(int64_t id) {
        for (auto& l : store().readingLists())
            if (l.id == id) return l;
        return {};
    }
    // The loop binds to a member of the temporary that stored() returns, which keeps the whole
    // list alive until the loop ends. Going through a function that returns a reference into the
    // temporary would not.
    std::vector<std::string> titles(int64_t id) {
        std::vector<std::string> out;
        for (const auto& entry : stored(id).entries) out.push_back(entry.title);
        return out;
    }
    // The book field carries whatever a user would type, not a book id; the server decides which
    // book it means.
    RawResponse add(int64_t id, const std::string& book) {
        return post("/settings/home/lists/" + std::to_string(id) + "/add", encoded({{"book", book}}));
    }
    // Id of the first copy of Owl Hill, barcode B1.
    int64_t owl = 0;
};

}  // namespace

TEST(HomePages, ABookIsFoundByBarcodeISBNTitleOrAuthorAndATitleIsListedOnce) {
    HomeSite site;
    int64_t id = site.list("Laughs");
    struct Case {
        const char* typed;
        const char* flash;
        bool isError;
        std::vector<std::string> titles;
    };
    // The cases share one list, so their order matters: each expects the titles of the case before
    // it plus its own. B3 is the second copy of Owl Hill, so the message still says it was added
    // but the list stays at four titles.
    const Case cases[] = {
        {"B2", "Added “Fox Wood”.", false, {"Fox Wood"}},
        {"9780141036144", "Added “Moon Tide”.", false, {"Fox Wood", "Moon Tide"}},
        {"owl", "Added “Owl Hill”.", false, {"Fox Wood", "Moon Tide", "Owl Hill"}},  // before Owl Moon
        {"Writer", "Added “Zebra Night”.", false, {"Fox Wood", "Moon Tide", "Owl Hill", "Zebra Night"}},
        {"B3", "Added “Owl Hill”.", false, {"Fox Wood", "Moon Tide", "Owl Hill", "Zebra Night"}},
        {"no such book", "No book matches that barcode.", true, {"Fox Wood", "Moon Tide", "Owl Hill", "Zebra Night"}},
    };
    for (const auto& c : cases) {
        auto answer = site.add(id, c.typed);
        EXPECT_EQ(headerValue(answer, "Location"), "/settings/home") << c.typed;
        EXPECT_EQ(site.flash(), (Flash{c.flash, c.isError})) << c.typed;
        EXPECT_EQ(site.titles(id), c.titles) << c.typed;
    }

    // Saving keeps the titles and their order; removing keeps the others' order.
    site.post("/settings/home/lists/" + std::to_string(id),
              encoded({{"name", " Giggles "}, {"details", "Funny ones"}, {"audience", "5A; 6B,"}}));
    // The posted name is trimmed. The audience "5A; 6B," is split at semicolons and commas, its
    // empty last piece is dropped, and the rest is joined again as "5A, 6B".
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    auto list = site.stored(id);
    EXPECT_EQ(list.name, "Giggles");
    EXPECT_EQ(list.audience, "5A, 6B");
    EXPECT_EQ(site.titles(id), (std::vector<std::string>{"Fox Wood", "Moon Tide", "Owl Hill", "Zebra Night"}));
    // A title is removed by its entry's key, not by its position. entries[1] is Moon Tide, taken
    // from the copy read before this post.
    site.post("/settings/home/lists/" + std::to_string(id) + "/remove", encoded({{"key", list.entries[1].key}}));
    EXPECT_EQ(site.titles(id), (std::vector<std::string>{"Fox Wood", "Owl Hill", "Zebra Night"}));
    // Removing sets no message. The "Saved." of the earlier post was already taken by the flash()
    // call above, so it can't show up here.
    EXPECT_EQ(site.flash(), std::nullopt);
    site.post("/settings/home/lists/" + std::to_string(id), encoded({{"name", "Giggles"}, {"audience", "   "}}));
    EXPECT_EQ(site.stored(id).audience, "");
}

TEST(HomePages, SavingAListsNameKeepsATitleAddedMeanwhile) {
    HomeSite site;
    int64_t id = site.list("Laughs");
    auto page = site.page("/settings/home");  // the form as it was drawn, with no titles
    EXPECT_TRUE(has(page, "<p class=\"muted\">No books yet.</p>"));
    // Stands in for another person adding a title between drawing the form and sending it. The
    // post below carries only a name, so a save that rebuilt the entries from the form would lose
    // Owl Hill.
    site.store().addToReadingList(id, site.owl);
    site.post("/settings/home/lists/" + std::to_string(id), encoded({{"name", "Chuckles"}}));
    EXPECT_EQ(site.stored(id).name, "Chuckles");
    EXPECT_EQ(site.titles(id), (std::vector<std::string>{"Owl Hill"}));
}

TEST(HomePages, AListThatIsGoneGainsNoTitleAndBadIdsChangeNothing) {
    HomeSite site;
    int64_t id = site.list("Laughs");
    site.store().deleteReadingList(id);
    site.add(id, "B2");
    EXPECT_EQ(site.flash(), std::nullopt);
    EXPECT_TRUE(site.store().readingLists().empty());

    // Made after the other list was deleted, and it must not get that list's id: the "deleted
    // meanwhile" case would then add its book here and the count would be 1, not 0.
    int64_t kept = site.list("Kept");
    struct Case {
        std::string path;
        Fields fields;
        const char* location;
        std::optional<Flash> flash;
        size_t titles;
    };
    std::string book = "/books/" + std::to_string(site.owl) + "/list";
    // The one case that succeeds comes last, because the title counts are those of the same kept
    // list: 0 for every refusal, then 1. It also shows that an id with a leading plus sign is read
    // as that number.
    const Case cases[] = {
        {book, {{"list", "x"}}, "/books/", std::nullopt, 0},
        {book, {{"list", ""}}, "/books/", std::nullopt, 0},
        {book, {{"list", std::to_string(id)}}, "/books/", std::nullopt, 0},  // deleted meanwhile
        {"/books/abc/list", {{"list", std::to_string(kept)}}, "/books", std::nullopt, 0},
        {"/settings/home/lists/abc/add", {{"book", "B2"}}, "/settings/home", std::nullopt, 0},
        {"/settings/home/lists/abc", {{"name", "X"}}, "/settings/home", std::nullopt, 0},
        {"/settings/home/lists/abc/delete", {}, "/settings/home", std::nullopt, 0},
        {book, {{"list", "+" + std::to_string(kept)}}, "/books/", Flash{"Added to the reading list.", false}, 1},
    };
    for (const auto& c : cases) {
        auto answer = site.post(c.path, encoded(c.fields));
        // "/books/" in the table means the page of this book, whose id is known only at run time.
        // "/books" without the last slash is compared as it stands: a book id that isn't a number
        // leads back to the book list.
        std::string location = c.location;
        if (location == "/books/") location += std::to_string(site.owl);
        EXPECT_EQ(headerValue(answer, "Location"), location) << c.path;
        EXPECT_EQ(site.flash(), c.flash) << c.path;
        EXPECT_EQ(site.titles(kept).size(), c.titles) << c.path;
    }
    // Covers the rename sent to lists/abc, which must not reach the one list there is.
    EXPECT_EQ(site.stored(kept).name, "Kept");
}

TEST(HomePages, ListsComeInNameOrderAndAnEmptyNameIsRefused) {
    HomeSite site;
    for (const char* name : {"zebra", "Apple", "mango"})
        site.post("/settings/home/lists", encoded({{"name", name}, {"audience", "Year 5;7R"}}));
    auto page = site.page("/settings/home");
    // Gives the place of a name's input on the page, so comparing two places compares their order.
    auto at = [&](const std::string& name) { return page.find("value=\"" + name + "\""); };
    EXPECT_LT(at("Apple"), at("mango"));
    EXPECT_LT(at("mango"), at("zebra"));
    // Splitting is by separator only: "Year 5;7R" becomes "Year 5, 7R", and the space inside "Year
    // 5" stays.
    EXPECT_EQ(site.store().readingLists().at(0).audience, "Year 5, 7R");
    // Takes any message left by the three posts, so that the next one read belongs to the refused
    // name.
    site.flash();
    site.post("/settings/home/lists", encoded({{"name", "  "}}));
    EXPECT_EQ(site.flash(), (Flash{"Name is required.", true}));
    EXPECT_EQ(site.store().readingLists().size(), 3u);
    EXPECT_TRUE(has(page, "data-q=\"Delete this list?\">"));
}

TEST(HomePages, OnlyAOneTicksAShelfAndKeysNoLongerOfferedAreDropped) {
    HomeSite site;
    // "retired" stands for a key that is stored but not offered. The stored order, short before
    // loved, is the reverse of the page's, so the order check below can't pass by echoing the
    // setting.
    site.store().updateSettings([](LibrarySettings& s) { s.autoReadingLists = "short,retired,loved"; });
    auto page = site.page("/settings/home");
    EXPECT_TRUE(has(page, "name=\"auto-loved\" value=\"1\" checked>")) << page;
    EXPECT_FALSE(has(page, "auto-retired"));
    EXPECT_LT(page.find("auto-loved"), page.find("auto-short"));

    struct Case {
        Fields fields;
        std::string stored;
    };
    // The setting is written in the page's order, whatever the order of the posted fields. A
    // browser sends nothing for an unticked box, so an empty form means that all shelves are off.
    const Case cases[] = {
        {{{"auto-short", "1"}, {"auto-loved", "1"}}, "loved,short"},
        {{{"auto-short", "1"}, {"auto-loved", "on"}}, "short"},
        {{{"auto-retired", "1"}, {"auto-short", "1"}}, "short"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // Both shelves are switched on again before each case, since a shelf too small to offer
        // stays on the page only while it is on. Without this, one case's result would limit what
        // the next can tick.
        site.store().updateSettings([](LibrarySettings& s) { s.autoReadingLists = "short,loved"; });
        site.post("/settings/home/auto", encoded(c.fields));
        EXPECT_EQ(site.store().settings().autoReadingLists, c.stored);
        EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    }
    // A shelf switched off and too small to offer is gone from the card.
    EXPECT_TRUE(has(site.page("/settings/home"), "Not enough books yet to make automatic lists."));
}

// Saving the shelves that are on already writes the setting alone: the page the browser is sent
// back to counts the lists, once.
TEST(HomePages, SavingTheShelvesCountsNoList) {
    // Declared before the site, so that it is already in place when the store opens and outlives
    // it.
    vevuvez::testing::StatementTrace trace;
    HomeSite site;
    site.store().updateSettings([](LibrarySettings& s) { s.autoReadingLists = "short,loved"; });
    // Drops the statements of the setup, leaving only those of the post to be checked.
    trace.clear();
    site.post("/settings/home/auto", encoded({{"auto-loved", "1"}, {"auto-short", "1"}}));
    EXPECT_EQ(site.store().settings().autoReadingLists, "loved,short");
    for (const auto& sql : trace.statements()) {
        EXPECT_EQ(sql.find("page_count BETWEEN"), std::string::npos) << sql;
        EXPECT_EQ(sql.find("FROM book_ratings"), std::string::npos) << sql;
    }
    // With no statements recorded, the loop above would pass without checking anything.
    EXPECT_FALSE(trace.statements().empty()) << "the store's connection is the one traced";
}

// Ticking a list not on yet counts its titles once, for the save, and the page the browser is sent
// back to counts none again: every title's genres are judged once while the books stay as they are.
TEST(HomePages, TickingAListNotOnYetCountsItsTitlesOnce) {
    vevuvez::testing::StatementTrace trace;
    HomeSite site;
    for (const char* barcode : {"A1", "A2", "A3"})
        site.store().saveBook(Book{.barcode = barcode, .title = std::string("Dogs ") + barcode, .subjects = "Dogs"});
    site.store().updateSettings([](LibrarySettings& s) { s.autoReadingLists = "short"; });
    // Compared as a piece of the SQL text, so it has to match the wording of the store's own query
    // for the count below to mean anything.
    const std::string judged = "SELECT title_key, title, subjects, dewey FROM books";
    auto judgings = [&] {
        // Copied into a local so that begin() and end() come from the same vector.
        auto statements = trace.statements();
        return std::count_if(statements.begin(), statements.end(),
                             [&](const std::string& sql) { return sql.find(judged) != std::string::npos; });
    };
    // Drawing the page judges the genres, before the trace is cleared. The save and the second
    // drawing can then use that result, which is why the count expected below is 0.
    auto page = site.page("/settings/home");
    ASSERT_TRUE(has(page, "name=\"auto-genre-animals\" value=\"1\">")) << page;
    trace.clear();
    site.post("/settings/home/auto", encoded({{"auto-short", "1"}, {"auto-genre-animals", "1"}}));
    EXPECT_EQ(site.store().settings().autoReadingLists, "short,genre-animals");
    page = site.page("/settings/home");
    EXPECT_TRUE(has(page, "name=\"auto-genre-animals\" value=\"1\" checked>")) << page;
    EXPECT_EQ(judgings(), 0) << ::testing::PrintToString(trace.statements());
    EXPECT_FALSE(trace.statements().empty()) << "the store's connection is the one traced";
}

TEST(HomePages, ALibrarianPostsNewsAndEditsListsButNotTheShelves) {
    HomeSite site;
    addAdministrator(site.store());
    // Puts the librarian in the session the site already uses, so every request from here on is
    // made with that role.
    site.app.sessions.setStaff(site.token,
                               site.store().addStaff("lib", "Librarian", "correct horse", StaffRole::librarian));
    site.store().updateSettings([](LibrarySettings& s) { s.autoReadingLists = "loved"; });
    EXPECT_TRUE(has(site.page("/settings/home"), "Library news"));
    site.post("/settings/home/news", encoded({{"title", "Author visit"}}));
    EXPECT_EQ(site.store().news(true).size(), 1u);
    site.post("/settings/home/lists", encoded({{"name", "Laughs"}}));
    ASSERT_EQ(site.store().readingLists().size(), 1u);
    site.add(site.store().readingLists()[0].id, "B2");
    EXPECT_EQ(site.titles(site.store().readingLists()[0].id), (std::vector<std::string>{"Fox Wood"}));
    // Takes the messages of the posts above; otherwise one of them could be read as the answer to
    // the refused post.
    site.flash();

    // An empty form would switch every shelf off if it were accepted, so "loved" still being
    // stored proves the refusal. The refusal itself is a plain redirect with no message.
    auto refused = site.post("/settings/home/auto", "");
    EXPECT_EQ(headerValue(refused, "Location"), "/settings/home");
    EXPECT_EQ(site.store().settings().autoReadingLists, "loved");
    EXPECT_EQ(site.flash(), std::nullopt);
}

TEST(HomePages, NewsIsListedNewestFirstAndDeletedWithoutAWord) {
    HomeSite site;
    // Dated one day back, so that the item posted next is newer however fast the test runs.
    site.store().saveNews({.title = "Old", .postedAt = Date::now().adding(-86'400)});
    // An expiry that can't be read as a date doesn't stop the save: "abc" is stored as no expiry.
    site.post("/settings/home/news", encoded({{"title", "  Author visit  "}, {"body", "Friday"}, {"expires", "abc"}}));
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    auto items = site.store().news(true);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Author visit");
    EXPECT_EQ(items[0].expiresAt, std::nullopt);
    auto page = site.page("/settings/home");
    EXPECT_LT(page.find("Author visit"), page.find("Old"));
    EXPECT_TRUE(has(page, "<div>Friday</div>"));

    // A blank title is answered with the form itself, status 200 instead of a redirect, so the
    // text typed in the body isn't lost.
    auto blank = site.post("/settings/home/news", encoded({{"title", " "}, {"body", "Bring a pen"}}));
    EXPECT_EQ(blank.status, 200);
    EXPECT_TRUE(has(blank.body, "<div class=\"flash error\"")) << blank.body;
    EXPECT_TRUE(has(blank.body, "Title is required.")) << blank.body;
    EXPECT_TRUE(has(blank.body, ">Bring a pen</textarea>")) << blank.body;
    EXPECT_EQ(headerValue(site.post("/settings/home/news/abc/delete", ""), "Location"), "/settings/home");
    EXPECT_EQ(site.store().news(true).size(), 2u);
    site.post("/settings/home/news/" + std::to_string(items[0].id) + "/delete", "");
    EXPECT_EQ(site.flash(), std::nullopt);
    EXPECT_EQ(site.store().news(true).size(), 1u);
}

// A year no library has (a slip of the keyboard) is refused in the form's words, and the form
// comes back as typed to be put right; the last day of the span is taken.
TEST(HomePages, ANewsExpiryOutsideTheYearsALibraryCanHaveComesBackAsTyped) {
    HomeSite site;
    // Each of these is a real calendar date outside 1900 to 2200. That is what sets them apart
    // from text such as "abc", which is saved with no expiry instead of being refused.
    for (const char* expires : {"5828963-12-20", "1899-12-30", "2201-01-01"}) {
        SCOPED_TRACE(expires);
        auto refused = site.post("/settings/home/news",
                                 encoded({{"title", "Author visit"}, {"body", "Friday"}, {"expires", expires}}));
        EXPECT_EQ(refused.status, 200);
        EXPECT_TRUE(has(refused.body, "<div class=\"flash error\"")) << refused.body;
        EXPECT_TRUE(has(refused.body, "Until must be a date from 1900 to 2200.")) << refused.body;
        EXPECT_TRUE(has(refused.body, "name=\"title\" value=\"Author visit\"")) << refused.body;
        EXPECT_TRUE(has(refused.body, ">Friday</textarea>")) << refused.body;
        EXPECT_TRUE(has(refused.body, "name=\"expires\" value=\"" + std::string(expires) + "\"")) << refused.body;
    }
    EXPECT_TRUE(site.store().news(true).empty());
    // The expiry is the end of the chosen day, so 2200-12-30 is stored as the start of 2200-12-31,
    // still within 2200.
    site.post("/settings/home/news", encoded({{"title", "Author visit"}, {"expires", "2200-12-30"}}));
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    EXPECT_EQ(site.store().news(true).size(), 1u);
}

TEST(HomePages, EveryShownValueIsText) {
    HomeSite site;
    const std::string script = "<script>alert(1)</script>";
    // Starts with a quote and a bracket so that it would close an attribute as well as a tag: list
    // names and audiences are drawn inside value="...".
    const std::string image = "\"><img src=x onerror=alert(2)>";
    int64_t book = addTitle(site.store(), "B9", script, image);
    int64_t id = site.list(script, image);
    site.store().addToReadingList(id, book);
    site.store().saveNews({.title = script, .body = image, .postedAt = Date::now()});
    auto page = site.page("/settings/home");
    EXPECT_FALSE(has(page, "<script>alert"));
    EXPECT_FALSE(has(page, "<img src=x"));
    // Finding the escaped text proves that the row was drawn, so the two checks above don't pass
    // merely because the values are absent.
    EXPECT_TRUE(has(page, "<strong>" + htmlEscape(script) + "</strong> <span class=\"muted\">" + htmlEscape(image)));
}

TEST(HomePages, TheNewsExpiryIsTheEndOfTheChosenDay) {
    struct Case {
        const char* typed;
        bool some;
    };
    // Only a full year, month and day that exist give a date. A missing or extra part gives none,
    // and February 30 isn't rolled over into March.
    for (const auto& c : {Case{"2026-03-29", true}, Case{"", false}, Case{"2025-13", false}, Case{"abc", false},
                          Case{"2025-13-01", false}, Case{"2025-02-30", false}, Case{"2025-1-2-3", false}}) {
        EXPECT_EQ(newsExpiry(c.typed).has_value(), c.some) << c.typed;
    }
    auto calendar = Calendar::current();
    auto day = *Calendar::dayNumber(2026, 3, 29);
    // The end is a fixed 86,400 seconds after the day starts, not the next midnight. On 2026-03-29
    // clocks in London go forward and the day has 23 hours, so there the expiry falls at 01:00 on
    // March 30.
    EXPECT_EQ(newsExpiry("2026-03-29"), calendar.startOfDay(day).adding(86'400));
}
