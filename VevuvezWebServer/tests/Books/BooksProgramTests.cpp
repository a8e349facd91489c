// The book list and saving a book against the real VevuvezWeb on a loopback port over an encrypted
// library file, fetched and posted by curl as a browser would.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

// Fills an encrypted library through the store, runs the web program on the same file and compares
// the pages curl fetches with the store's own answers. Library keeps the file, its key and an open
// store together, and run() passes the path and key to the program through its environment, so
// both sides work on one database. The first test works out the expected rows before the program
// starts, then checks them for a series of queries. The second sends the save form for a new book,
// a further copy and a doubtful duplicate, and counts the result in the store.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The ids of the list's rows, in their order.
std::vector<int64_t> rowIDs(const std::string& page) {
    std::vector<int64_t> ids;
    // The bold title directly after the link marks a row, so a link to a book elsewhere on the
    // page is not counted, nor is /books/new, which has no digits.
    std::regex row("<td><a href=\"/books/(\\d+)\"><b>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        ids.push_back(std::stoll((*it)[1]));
    return ids;
}

// The members are built in this order and destroyed in reverse: the path needs the folder, the
// store needs the path and the key, and the store goes before the folder that holds its file.
struct Library {
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    LibraryStore store{file.string(), key.bytes};

    ProgramRun run() const {
        return ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                          {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                          {"XDG_DATA_HOME", (folder.path / "home").string()}},
                          .folder = folder.path};
    }
    int64_t add(const std::string& barcode, const std::string& title, const std::string& level = "",
                const std::string& isbn = "") {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.readingLevel = level;
        b.isbn = isbn;
        return store.saveBook(b).id;
    }
};

std::vector<int64_t> ids(const std::vector<BookListing>& listings) {
    std::vector<int64_t> out;
    for (const auto& l : listings) out.push_back(l.book.id);
    return out;
}

}  // namespace

TEST(BooksProgram, TheListAndItsFiltersThroughCurl) {
    Library library;
    library.store.setOnboardingDone();
    char name[32];
    // 250 Gold books overfill the 200 rows the page is expected to show, with or without the level
    // filter. The zero padding makes text order agree with number order: "Gold 009" sorts before
    // "Gold 010".
    for (int i = 0; i < 250; ++i) {
        std::snprintf(name, sizeof name, "Gold %03d", i);
        library.add("G" + std::to_string(i), name, "Gold");
    }
    for (int i = 0; i < 10; ++i) library.add("B" + std::to_string(i), "Blue " + std::to_string(i), "Blue");
    // One ISBN on all three makes them copies of one book, so the Triplet query expects a single
    // row marked "3 copies".
    for (int i = 0; i < 3; ++i) library.add("T" + std::to_string(i), "A Triplet", "", "9780140328721");
    int64_t single = library.add("S1", "A Single");
    library.add("AB", "a&b c");
    int64_t pupil = addStudent(library.store, "P1", "Pat", "Reader");
    library.store.rateBook(pupil, single, BookRating::loved);
    auto listed = ids(library.store.listings("", false, true));
    std::vector<int64_t> gold;
    for (const auto& book : library.store.booksFiltered("Gold", std::nullopt, "")) gold.push_back(book.id);
    // booksFiltered tells which books qualify and listings gives the order, so the expected rows
    // are the listing with the others left out. This has to run before listed is cut to 200: Gold
    // books further down would otherwise be lost, and fewer than 200 could remain.
    std::vector<int64_t> goldListed;
    for (int64_t id : listed)
        if (std::find(gold.begin(), gold.end(), id) != gold.end() && goldListed.size() < 200) goldListed.push_back(id);
    std::vector<int64_t> agedGold;
    auto aged = ids(library.store.listings("Gold 1", false, true));
    auto fitting = library.store.booksFiltered("Gold", 7, "Gold 1");
    for (int64_t id : aged) {
        if (std::any_of(fitting.begin(), fitting.end(), [&](const Book& b) { return b.id == id; }))
            agedGold.push_back(id);
    }
    listed.resize(200);

    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    struct Case {
        std::string query;
        std::vector<int64_t> rows;  // empty: not compared
        size_t count;
        std::vector<std::string> shown, notShown;
    };
    // An age that is no number counts as no age: "abc" expects the unfiltered rows and an empty
    // field. The query a%26b%20c decodes to "a&b c", and the bulk link has to encode it again, or
    // the & would end its q parameter.
    const Case cases[] = {
        {"", listed, 200, {"<option value=\"\" selected>Any level</option>", ">Change All…</a>"}, {}},
        {"?level=Gold", goldListed, 200, {"<option value=\"Gold\" selected>Gold</option>"}, {}},
        {"?age=abc", listed, 200, {"name=\"age\" value=\"\" min=\"0\""}, {}},
        {"?q=Triplet", {}, 1, {"<span class=\"muted\">· 3 copies</span>"}, {"loved this"}},
        {"?q=A+Single",
         {single},
         1,
         {"<img src=\"/ratings/loved.png\" alt=\"\" width=\"16\" height=\"16\" style=\"vertical-align:middle\"> 1 "
          "child loved this"},
         {"copies</span>"}},
        {"?q=a%26b%20c", {}, 1, {"href=\"/bulk?target=books&amp;q=a%26b%20c&amp;level=&amp;age=\""}, {}},
        {"?q=Gold+1&level=Gold&age=7", agedGold, agedGold.size(), {"name=\"age\" value=\"7\""}, {}},
    };
    for (const auto& c : cases) {
        auto answer = browser.get("/books" + c.query);
        ASSERT_EQ(answer.status, 200) << c.query;
        auto shownIDs = rowIDs(answer.body);
        // Checked even where rows is empty, so a query without a listed order still has to give
        // the right number of rows.
        EXPECT_EQ(shownIDs.size(), c.count) << c.query;
        if (!c.rows.empty()) {
            EXPECT_EQ(shownIDs, c.rows) << c.query;
        }
        for (const auto& piece : c.shown) EXPECT_TRUE(has(answer.body, piece)) << c.query << ": " << piece;
        for (const auto& piece : c.notShown) EXPECT_FALSE(has(answer.body, piece)) << c.query << ": " << piece;
    }
    EXPECT_EQ(web.stop(SIGTERM), 0);
}

TEST(BooksProgram, AnEmptyLibraryAndTheDuplicateQuestionThroughCurl) {
    Library library;
    library.store.setOnboardingDone();
    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    auto empty = browser.get("/books");
    EXPECT_TRUE(has(empty.body, "<td colspan=\"4\" class=\"muted\">No books found</td>"));
    EXPECT_FALSE(has(empty.body, "Change All"));

    ASSERT_EQ(browser.get("/books/new").status, 200);
    // The steps below change this list by position: the barcode is at index 3 and the ISBN is
    // last. A field added or moved here would make book[3] and pop_back hit the wrong one.
    FormFields book = {
        {"id", "0"}, {"title", "Matilda"}, {"authors", "Roald Dahl"}, {"barcode", "M1"}, {"isbn", "978-0-14-032872-1"}};
    auto first = browser.post("/books/save", book);
    ASSERT_EQ(first.status, 303);
    EXPECT_EQ(shown(browser.get(first.location).body).flash, "Saved.");
    // Another copy by its ISBN, typed with hyphens: no question.
    book[3].second = "M2";
    auto copy = browser.post("/books/save", book);
    EXPECT_EQ(copy.status, 303);

    // The same title and author without the ISBN is not entered as a copy of it.
    book.pop_back();
    book[3].second = "M3";
    auto asked = browser.post("/books/save", book);
    // Status 200 instead of the 303 redirect means the form came back with the question. Its
    // hidden confirmDuplicate field is what the next post adds, as a browser submitting that form
    // would.
    EXPECT_EQ(asked.status, 200);
    EXPECT_TRUE(has(shown(asked.body).flash, "There is already a book called “Matilda” (Roald Dahl · M1)"))
        << shown(asked.body).flash;
    EXPECT_TRUE(has(asked.body, "class=\"card\"><input type=\"hidden\" name=\"confirmDuplicate\" value=\"1\">"));
    book.emplace_back("confirmDuplicate", "1");
    auto added = browser.post("/books/save", book);
    EXPECT_EQ(added.status, 303);
    EXPECT_EQ(shown(browser.get(added.location).body).flash, "Saved.");
    // M1, M2 and the confirmed M3: the post that was answered with the question must not have
    // added a book.
    EXPECT_EQ(library.store.searchBooks("Matilda").size(), 3u);
    EXPECT_EQ(web.stop(SIGTERM), 0);
}
