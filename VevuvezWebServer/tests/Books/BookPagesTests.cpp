// The book form, the book page and saving a book, over a real library file through the server's
// own router.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/tests/Support/Pictures.hpp"
#include "VevuvezWebServer/Books/HistoryCard.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Two kinds of markup: a script element for places that show text, and a `">` that would close an
// attribute and its tag if an input's value were drawn unescaped.
const std::string hostileTitle = "<script>alert(1)</script>";
const std::string hostileAuthors = "\"><img src=x onerror=alert(1)>";

// Joins the fields as a form post does: {"id", "0"} and {"title", "First"} become
// `id=0&title=First`. Values are percent-encoded and names are not, so names must be free of `&`,
// `=` and spaces.
std::string encoded(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + percentEncoded(value);
    return body;
}

// The value of the form input with that name, as drawn ("" when there is none).
std::string inputValue(const std::string& page, const std::string& name) {
    // Matches when `value` directly follows `name` in the tag. The result is still HTML-escaped,
    // so hostile text has to be compared with its escaped form.
    std::smatch m;
    if (std::regex_search(page, m, std::regex("name=\"" + name + "\" value=\"([^\"]*)\""))) return m[1];
    return "";
}

// Sends requests to the router inside the test process, with no server program or browser. Tests
// that need different settings, logins or the same barcodes again make a new object, so that one
// case can't affect the next.
struct BookSite : PageSite {
    RawResponse postFields(const std::string& path, const Fields& fields) {
        Fields all = fields;
        // Puts the session's form token in front, so a test lists just the fields it is about.
        all.insert(all.begin(), {"_csrf", csrf});
        return send("POST", path, encoded(all));
    }
    // Takes the message out of the session, leaving none behind, so the next call sees what a
    // later request set. It serves for redirects; a page that draws its own message is checked
    // through its body.
    std::optional<Flash> flash() {
        std::optional<Flash> taken;
        app.sessions.update(token, [&](Session& s) { taken = std::exchange(s.flash, std::nullopt); });
        return taken;
    }
    // Returns the book as saved, with the id the tests need for its addresses.
    Book book(const std::string& barcode, const std::string& title, const std::string& authors = "",
              const std::string& isbn = "") {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.authors = authors;
        b.isbn = isbn;
        return store().saveBook(b);
    }
    // Puts the staff member straight into the session without going through the login page. Adding
    // an administrator first turns a library with logins off into one where the role matters.
    void signIn(StaffRole role) {
        addAdministrator(store());
        auto member = role == StaffRole::admin ? store().addStaff("boss", "Boss", "correct horse", StaffRole::admin)
                                               : store().addStaff("desk", "Desk", "correct horse", role);
        app.sessions.setStaff(token, member);
    }
    // The empty search matches each book, so this is the number of books in the library.
    size_t bookCount() { return store().searchBooks("").size(); }
};

// Stored and compared as plain bytes. One test adds a byte to it to get a second, different
// picture.
const Bytes png = vevuvez::testing::pictureHeader("png");

}  // namespace

// The catalogue stops at 200 titles and says how many match, copies of a title counted once,
// whether the whole catalogue, a search or a filter.
TEST(BookList, AListCutAtItsLimitSaysHowManyOfHowMany) {
    BookSite site;
    // One title more than the list shows. The first book also gets two copies, making 203 books
    // under 201 titles, so a message counting copies would say 203.
    for (int i = 0; i < 201; ++i) {
        Book b = site.book("B" + std::to_string(i), "Shelf Book " + std::to_string(i));
        if (i == 0) site.store().addCopies(b.id, 2);
        // Two titles get a reading level, which gives the filter below a result far under the
        // limit.
        if (i < 2) {
            b.readingLevel = "Gold";
            site.store().saveBook(b);
        }
    }
    const std::string hint =
        " Search by title, author, ISBN or barcode, or choose a reading level or age, to find "
        "the others.</p>";
    struct Case {
        std::string target;
        std::string said;  // empty: the whole list is shown
    };
    // The first two targets match all 201 titles. "Shelf Book 1" as a phrase begins 111 titles (1,
    // 10 to 19 and 100 to 199), and two titles have the Gold level, so those lists are complete
    // and carry no notice.
    for (const Case& c : {Case{"/books", "201 titles match; the first 200 are shown."},
                          Case{"/books?q=Shelf", "201 titles match; the first 200 are shown."},
                          Case{"/books?q=Shelf+Book+1", ""}, Case{"/books?level=Gold", ""}}) {
        auto page = site.page(c.target);
        if (c.said.empty()) {
            // Looks for the class name rather than the wording, so a notice with any other text
            // would be caught as well.
            EXPECT_EQ(page.find("list-limit"), std::string::npos) << c.target;
        } else {
            EXPECT_NE(page.find("<p class=\"muted list-limit\" role=\"status\">" + c.said + hint), std::string::npos)
                << c.target;
        }
    }
}

TEST(BookForm, TheNewBookFormFromItsQuery) {
    struct Case {
        std::string query;
        std::string isbn, barcode, title, authors;
    };
    // `code` may be an ISBN or a shelf barcode. One that passes as an ISBN goes to the ISBN box
    // without its hyphens, and another goes to the barcode box, so `SHELF%2F7` arrives as
    // "SHELF/7". `isbn` has no such second choice: "12345" isn't valid and is dropped.
    const Case cases[] = {
        {"", "", "", "", ""},
        {"code=SHELF%2F7", "", "SHELF/7", "", ""},
        {"code=978-0-14-032872-1", "9780140328721", "", "", ""},
        {"isbn=0-14-032872-6", "0140328726", "", "", ""},
        {"isbn=12345", "", "", "", ""},
        {"title=Matilda&authors=Roald+Dahl", "", "", "Matilda", "Roald Dahl"},
    };
    for (const auto& c : cases) {
        BookSite site;
        // Keeps the ISBN case from asking a service on the internet, and is also why the Look Up
        // button must be missing below.
        site.store().updateSettings([](LibrarySettings& s) { s.onlineBookLookup = false; });
        std::string page = site.page("/books/new?" + c.query);
        EXPECT_TRUE(has(page, "<title>New Book")) << c.query;
        // Id 0 marks a book that isn't stored yet, and saving with it adds one.
        EXPECT_EQ(inputValue(page, "id"), "0") << c.query;
        EXPECT_EQ(inputValue(page, "cover"), "") << c.query;
        EXPECT_EQ(inputValue(page, "isbn"), c.isbn) << c.query;
        EXPECT_EQ(inputValue(page, "barcode"), c.barcode) << c.query;
        EXPECT_EQ(inputValue(page, "title"), c.title) << c.query;
        EXPECT_EQ(inputValue(page, "authors"), c.authors) << c.query;
        // A new book has the form alone.
        EXPECT_FALSE(has(page, "/cover\"")) << c.query;
        // The closing quote ties the search to the end of an address, so it finds a form's action
        // and not the word in some other text.
        EXPECT_FALSE(has(page, "/delete\"")) << c.query;
        EXPECT_FALSE(has(page, "Change History")) << c.query;
        EXPECT_FALSE(has(page, "Look Up")) << c.query;
    }
    // A new site, where lookups haven't been switched off. `formaction` sends the same form to the
    // lookup instead of the save, and `formnovalidate` lets it go before the required boxes are
    // filled.
    BookSite site;
    EXPECT_TRUE(has(site.page("/books/new"),
                    "formnovalidate formaction=\"/books/lookup\" style=\"flex:none\">Look Up</button>"));
}

TEST(BookPage, CoverAndBookOfTheWeekCardsFollowTheBookAndTheSettings) {
    BookSite site;
    auto plain = site.book("P1", "Plain");
    Book covered = site.book("C1", "Covered");
    site.store().setBookCover(png, covered.id);

    std::string page = site.page("/books/" + std::to_string(plain.id));
    EXPECT_TRUE(has(page, ">Choose Cover…</button>"));
    EXPECT_FALSE(has(page, "/cover/remove"));
    // Numbers that were never given appear as empty boxes; a drawn "0" would be read here as "0".
    EXPECT_EQ(inputValue(page, "pageCount"), "");
    EXPECT_EQ(inputValue(page, "ageFrom"), "");
    EXPECT_EQ(inputValue(page, "ageTo"), "");
    EXPECT_FALSE(has(page, "Book of the Week"));
    page = site.page("/books/" + std::to_string(covered.id));
    EXPECT_TRUE(has(page, ">Change Cover…</button>"));
    EXPECT_TRUE(has(page, "action=\"/books/" + std::to_string(covered.id) + "/cover/remove\""));
    EXPECT_TRUE(has(
        page, "<img class=\"cover big\" alt=\"\" loading=\"lazy\" src=\"/cover/" + std::to_string(covered.id) + "\">"));

    // The featured book is remembered by its title key, not by its id, and counts while the mode
    // is `chosen`.
    site.store().updateSettings([&](LibrarySettings& s) {
        s.bookOfTheWeek = BookOfTheWeekMode::chosen;
        s.bookOfTheWeekKey = plain.titleKey();
    });
    page = site.page("/books/" + std::to_string(plain.id));
    EXPECT_TRUE(has(page, "This is the Book of the Week."));
    EXPECT_TRUE(has(page, "name=\"clear\" value=\"1\""));
    EXPECT_TRUE(has(page, ">Stop Featuring</button>"));
    // The other book is offered to be featured, although one is already chosen.
    page = site.page("/books/" + std::to_string(covered.id));
    EXPECT_TRUE(has(page, "⭐️ Make Book of the Week</button>"));
    // The chosen key stays in the settings, but the mode no longer uses it. The same book
    // therefore goes back to the offer and loses its Stop Featuring button.
    site.store().updateSettings([&](LibrarySettings& s) { s.bookOfTheWeek = BookOfTheWeekMode::popular; });
    page = site.page("/books/" + std::to_string(plain.id));
    EXPECT_TRUE(has(page, "⭐️ Make Book of the Week</button>"));
    EXPECT_FALSE(has(page, "Stop Featuring"));
}

TEST(BookPage, TheNewestTwentyLoansWithTheOpenOneOut) {
    BookSite site;
    auto book = site.book("L1", "Lent Often");
    // Far enough back for 25 loans ten days apart: the last starts on day 240 of 400, so none lies
    // in the future. Each return comes one day after its loan, so the copy is free again before
    // the next.
    Date start = Date::now().adding(-400 * 86400.0);
    for (int i = 0; i < 25; ++i) {
        std::string number = "S" + std::to_string(i);
        // One pupil for each loan, so the number in the name tells which loan a row belongs to.
        int64_t student = addStudent(site.store(), number, "Pupil" + std::to_string(i), "Reader");
        Date lent = start.adding(i * 10 * 86400.0);
        site.store().checkOut(book.id, student, {}, lent);
        // The last loan, number 24, is left open.
        if (i < 24) site.store().checkIn(book.id, false, lent.adding(86400.0));
    }
    std::string page = site.page("/books/" + std::to_string(book.id));
    size_t card = page.find("Borrowing history");
    ASSERT_NE(card, std::string::npos);
    // Cuts out the history table alone, so that a name shown elsewhere on the page, as in the "On
    // loan to" line, isn't counted as a row.
    std::string history = page.substr(card, page.find("</table>", card) - card);
    std::regex row("<tr><td>Pupil(\\d+) Reader</td>");
    std::vector<int> shown;
    for (auto it = std::sregex_iterator(history.begin(), history.end(), row); it != std::sregex_iterator(); ++it)
        shown.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(shown.size(), 20u);
    // Newest first: the rows run from pupil 24 down to pupil 5, and the five oldest loans, 0 to 4,
    // are left out.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(shown[i], 24 - i);
    EXPECT_TRUE(has(history, "<td>Pupil24 Reader</td><td class=\"muted\">"));
    // The first and last "Out" are at the same place when there is just one. That would also hold
    // for none, so the next check requires it in the row right before pupil 23.
    EXPECT_EQ(history.find(">Out<"), history.rfind(">Out<")) << "one loan is out";
    EXPECT_TRUE(has(history, "<td class=\"muted\">Out</td></tr><tr><td>Pupil23"));
    EXPECT_TRUE(has(page, "<b>On loan to Pupil24 Reader</b>"));
}

TEST(BookPage, TheChangeHistoryShowsBlanksAndTheDeleteFormOnlyToThoseWhoMayDelete) {
    BookSite site;
    auto book = site.book("H1", "Changed");
    // Drawn directly, without a page request, for a record that has no changes.
    EXPECT_TRUE(has(historyCard(HistoryKind::student, 999, site.store()),
                    "<p class=\"muted\">Nothing has been changed on this record since changes were first kept.</p>"));
    // The publisher was empty before, so this one save gives a change whose old side has to be
    // shown as "(blank)".
    book.publisher = "Puffin";
    site.store().saveBook(book);
    std::string page = site.page("/books/" + std::to_string(book.id));
    EXPECT_TRUE(has(page, "The last 200 changes are kept for each record, newest first."));
    EXPECT_TRUE(has(page, "<span class=\"muted\">Publisher: (blank) → Puffin</span>"));

    // Escaped as the page does it, because the question sits inside an attribute and contains an
    // apostrophe.
    std::string question =
        htmlEscape("Deletes this record for good. Books or students that have loans or fines can't be deleted.");
    std::string form =
        "<form method=\"post\" action=\"/books/" + std::to_string(book.id) + "/delete\" data-q=\"" + question + "\">";
    // With logins off nobody has a role, and the form is offered. The two sites below sign someone
    // in, which is why each needs a library of its own.
    EXPECT_TRUE(has(page, form)) << "logins off";
    BookSite admin;
    admin.signIn(StaffRole::admin);
    auto other = admin.book("H2", "Other");
    EXPECT_TRUE(has(admin.page("/books/" + std::to_string(other.id)), "/delete\" data-q=")) << "an administrator";
    BookSite librarian;
    librarian.signIn(StaffRole::librarian);
    other = librarian.book("H3", "Other");
    // The page leaves the form out for a librarian.
    EXPECT_FALSE(has(librarian.page("/books/" + std::to_string(other.id)), "/delete\"")) << "a librarian";
}

TEST(BookPage, AnIdThatNamesNoBookGoesBackToTheList) {
    BookSite site;
    // "1x" begins with a digit and must still not be read as book 1: the whole text has to be a
    // number.
    for (const char* path : {"/books/999", "/books/abc", "/books/1x"}) {
        auto res = site.send("GET", path);
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.header("Location"), "/books") << path;
    }
}

TEST(BookSave, TheDuplicateQuestionComesFirstAndSaveAgainAddsTheBook) {
    BookSite site;
    // Not a copy: the stored one has an ISBN, this one none, so their title keys differ.
    site.book("D1", "The Hobbit", "J. R. R. Tolkien", "9780140328721");
    // The title differs in capitals and the author is a surname alone, yet the stored book has to
    // be recognised as a likely duplicate.
    Fields typed = {{"id", "0"}, {"title", "the hobbit"}, {"authors", "Tolkien"}, {"barcode", "D2"}};
    auto asked = site.postFields("/books/save", typed);
    EXPECT_EQ(asked.status, 200);
    // The question travels inside the form: the hidden field is drawn with it, so pressing Save
    // again posts the consent too, and the server needn't remember having asked.
    EXPECT_TRUE(has(asked.body,
                    "<form method=\"post\" action=\"/books/save\" class=\"card\"><input type=\"hidden\" "
                    "name=\"confirmDuplicate\" value=\"1\">"));
    EXPECT_TRUE(has(asked.body,
                    "<div class=\"flash error\" role=\"status\">There is already a book called “The "
                    "Hobbit” (J. R. R. Tolkien · D1) that isn&#39;t entered as a copy of this one. Add "
                    "it anyway? Press Save again to add it anyway.</div>"));
    EXPECT_EQ(inputValue(asked.body, "barcode"), "D2");
    // Asking must not store anything yet.
    EXPECT_EQ(site.bookCount(), 1u);

    // The same fields with the consent added, as the redrawn form would post them.
    typed.emplace_back("confirmDuplicate", "1");
    auto added = site.postFields("/books/save", typed);
    EXPECT_EQ(added.status, 303);
    auto saved = site.store().bookByBarcode("D2");
    ASSERT_TRUE(saved);
    EXPECT_EQ(added.header("Location"), "/books/" + std::to_string(saved->id));
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
}

TEST(BookSave, AQuestionIsOnlyForANewBook) {
    BookSite site;
    auto stored = site.book("D1", "The Hobbit", "J. R. R. Tolkien", "9780140328721");
    // Has the author but no ISBN, so once renamed it would bring up the question if it were posted
    // as new.
    auto other = site.book("D2", "Other", "Tolkien");
    // An edit that makes the other book look like the stored one: no question.
    auto edited = site.postFields(
        "/books/save",
        {{"id", std::to_string(other.id)}, {"title", "The Hobbit"}, {"authors", "Tolkien"}, {"barcode", "D2"}});
    EXPECT_EQ(edited.status, 303);
    // Both books now carry the title, so the edit was stored and the other record left as it was.
    EXPECT_EQ(site.store().book(other.id)->title, "The Hobbit");
    EXPECT_EQ(site.store().book(stored.id)->title, "The Hobbit");
}

TEST(BookSave, AsATableOfPosts) {
    struct Case {
        const char* what;
        Fields posted;  // "{first}" stands for the id of the stored "First" book
        int status;     // 303 goes to the saved book's page
        std::optional<Flash> flash;
        std::vector<std::string> shownValues;  // name=value pairs the form holds again
    };
    // A missing barcode is fine for a new book, as the first row shows, but emptying the barcode
    // of a stored one is refused. A title of spaces counts as empty, and "s1" collides with the
    // stored "S1", so case doesn't make a barcode different. A refused save answers 200 with the
    // form still filled in.
    const Case cases[] = {
        {"a copy by the same ISBN: no question",
         {{"id", "0"}, {"title", "First"}, {"isbn", "978-0-14-032872-1"}},
         303,
         Flash{"Saved.", false},
         {}},
        {"an edit whose title another book has: no question",
         {{"id", "{first}"}, {"title", "Second"}, {"barcode", "F1"}},
         303,
         Flash{"Saved.", false},
         {}},
        {"an empty title",
         {{"id", "0"}, {"title", "  "}, {"barcode", "T9"}, {"publisher", "Typed"}},
         200,
         Flash{"Title is required.", true},
         {"barcode=T9", "publisher=Typed"}},
        {"an emptied barcode",
         {{"id", "{first}"}, {"title", "First"}, {"barcode", ""}, {"dewey", "823"}},
         200,
         Flash{"Barcode is required.", true},
         {"dewey=823", "id={first}"}},
        {"a barcode in use",
         {{"id", "0"}, {"title", "Third"}, {"barcode", "s1"}},
         200,
         Flash{"Another book already uses the barcode s1.", true},
         {"barcode=s1", "title=Third"}},
        {"an id that names no book",
         {{"id", "999"}, {"title", "Ghost"}, {"barcode", "G1"}},
         200,
         Flash{"No book matches that barcode.", true},
         {"id=999", "title=Ghost"}},
    };
    for (const auto& c : cases) {
        // A new library for each row, so a book saved by one can't be a duplicate in the next.
        BookSite site;
        auto first = site.book("F1", "First", "", "9780140328721");
        site.book("S1", "Second");
        auto filled = [&](std::string text) {
            // The 7 is the length of "{first}". The id is known once the book is saved, which is
            // why the table can't hold it itself.
            if (auto at = text.find("{first}"); at != std::string::npos) text.replace(at, 7, std::to_string(first.id));
            return text;
        };
        Fields posted;
        for (const auto& [name, value] : c.posted) posted.emplace_back(name, filled(value));
        auto res = site.postFields("/books/save", posted);
        EXPECT_EQ(res.status, c.status) << c.what;
        // A redrawn form carries its message in the page, where it must be escaped, while a
        // redirect leaves it in the session for the next page.
        if (c.status == 200) {
            // The page drew the flash itself.
            std::string shown = "<div class=\"flash" + std::string(c.flash->isError ? " error" : "") +
                                "\" role=\"status\">" + htmlEscape(c.flash->text) + "</div>";
            EXPECT_TRUE(has(res.body, shown)) << c.what;
        } else {
            EXPECT_EQ(site.flash(), c.flash) << c.what;
        }
        if (c.status == 303) {
            // Just the start of the address is compared, because the table doesn't know the id a
            // new book gets.
            EXPECT_TRUE(res.header("Location").starts_with("/books/")) << c.what;
        }
        for (const auto& pair : c.shownValues) {
            // Splits at the first `=`, so "id={first}" checks that the input `id` holds the first
            // book's id.
            auto eq = pair.find('=');
            EXPECT_EQ(inputValue(res.body, pair.substr(0, eq)), filled(pair.substr(eq + 1))) << c.what;
        }
    }
}

TEST(BookSave, NumbersAgesAndTheCoverAsTheFormGivesThem) {
    BookSite site;
    auto stored = site.book("C1", "Covered");
    site.store().setBookCover(png, stored.id);
    auto id = std::to_string(stored.id);
    // Each call posts the three fields that identify the book plus the ones under test, then reads
    // the book back from the store. The calls follow one another on the same book, so a cover kept
    // by one is the starting point of the next.
    auto save = [&](Fields fields) {
        fields.insert(fields.begin(), {{"id", id}, {"title", "Covered"}, {"barcode", "C1"}});
        auto res = site.postFields("/books/save", fields);
        EXPECT_EQ(res.status, 303) << res.body;
        return *site.store().book(stored.id);
    };
    auto book = save({{"ageFrom", "-3"}, {"ageTo", "x"}, {"pageCount", "-3"}});
    // A negative age and one that isn't a number both become 0, the value for no age, whereas a
    // negative page count is stored as given.
    EXPECT_EQ(book.ageFrom, 0);
    EXPECT_EQ(book.ageTo, 0);
    EXPECT_EQ(book.pageCount, -3);
    EXPECT_EQ(book.cover, png) << "no key keeps the stored cover";
    book = save({{"cover", "0123456789abcdef01234567"}, {"pageCount", "12.5"}});
    // The key has the right shape but no picture waits under it. Treating it as "no cover" would
    // delete the stored one.
    EXPECT_EQ(book.cover, png) << "an unknown key changes nothing";
    // "12.5" isn't a whole number and gives 0, not 12.
    EXPECT_EQ(book.pageCount, 0);
    // One byte longer than the stored cover, so the comparison below shows which of the two was
    // kept.
    Bytes other = png;
    other.push_back(1);
    std::string key = site.app.addPendingCover(other);
    book = save({{"cover", key}});
    EXPECT_EQ(book.cover, other) << "a pending picture replaces it";

    // A new book takes the pending picture too.
    auto res = site.postFields("/books/save", {{"id", "0"}, {"title", "Fresh"}, {"cover", key}});
    // Needed before the id is read: without a redirect there is no address to cut, and `substr` or
    // `stoll` would throw.
    ASSERT_EQ(res.status, 303);
    // "/books/" has 7 characters, so "/books/12" leaves "12".
    auto fresh = site.store().book(std::stoll(res.header("Location").substr(7)));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->hasCover);
    // The same key was already used by the save above and still gives its picture, so saving
    // doesn't use a key up.
    EXPECT_EQ(fresh->cover, other);
}

TEST(BookSave, CustomValuesGoThroughTheStoresChecks) {
    BookSite site;
    auto weight = site.store().saveCustomField(
        {.entity = CustomFieldEntity::book, .name = "Weight", .kind = CustomFieldKind::number});
    auto key = "cf" + std::to_string(weight.id);
    // The thousands comma is removed before storing, so "1,200" is kept as "1200".
    auto res = site.postFields("/books/save", {{"id", "0"}, {"title", "Heavy"}, {key, "1,200"}});
    ASSERT_EQ(res.status, 303);
    auto book = site.store().book(std::stoll(res.header("Location").substr(7)));
    EXPECT_EQ(book->custom, (CustomValues{{weight.id, "1200"}}));
    // Text in a number field is refused by the store. The save then answers with the form and the
    // typed text in it, so that it can be corrected.
    res = site.postFields("/books/save", {{"id", "0"}, {"title", "Heavier"}, {key, "heavy"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(has(res.body, htmlEscape("“heavy” isn't a valid value for Weight.")));
    EXPECT_EQ(inputValue(res.body, key), "heavy");
}

TEST(BookPages, HostileTitlesAndAuthorsShowAsText) {
    BookSite site;
    auto book = site.book("X1", hostileTitle, hostileAuthors, "9780140328721");
    // The second save puts both the old and the new title into the change history, one more place
    // where they must be escaped.
    book.title = hostileTitle + "!";
    site.store().saveBook(book);
    std::string list = site.page("/books");
    std::string page = site.page("/books/" + std::to_string(book.id));
    // The duplicate question names the stored title in its flash.
    auto asked =
        site.postFields("/books/save", {{"id", "0"}, {"title", hostileTitle + "!"}, {"authors", hostileAuthors}});
    EXPECT_EQ(asked.status, 200);
    EXPECT_TRUE(has(asked.body, "There is already a book called “" + htmlEscape(hostileTitle + "!") + "”"));
    // Checks the list, the book's page and the duplicate question alike for either piece of markup
    // in raw form.
    for (const auto* shown : {&list, &page, &asked.body}) {
        EXPECT_FALSE(has(*shown, "<script>alert(1)")) << *shown;
        EXPECT_FALSE(has(*shown, "<img src=x")) << *shown;
    }
    EXPECT_TRUE(has(list, htmlEscape(hostileTitle)));
    EXPECT_TRUE(has(list, htmlEscape(hostileAuthors)));
    // The value is compared in its escaped form. Drawn raw, it would end at its own first quote
    // and be read as "".
    EXPECT_EQ(inputValue(page, "authors"), htmlEscape(hostileAuthors));
    EXPECT_TRUE(has(page, "Title: " + htmlEscape(hostileTitle) + " → " + htmlEscape(hostileTitle + "!")));
}

TEST(BookDelete, WithLoginsOffABookIsDeletedAndAnIdNamingNoneChangesNothing) {
    BookSite site;
    auto book = site.book("G1", "Gone");
    auto res = site.postFields("/books/" + std::to_string(book.id) + "/delete", {});
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/books");
    // Taking the message here also clears it, so the loop below starts with none.
    EXPECT_EQ(site.flash(), (Flash{"Deleted a book", false}));
    EXPECT_FALSE(site.store().book(book.id));
    // Nobody is signed in, so the store keeps no activity row (the program test signs in).
    EXPECT_TRUE(site.store().recentActivity(10).empty());

    // A number that names no book and an id that isn't a number both lead back to the list, with
    // no message claiming a deletion.
    for (const char* path : {"/books/999/delete", "/books/x/delete"}) {
        res = site.postFields(path, {});
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(res.header("Location"), "/books") << path;
        EXPECT_EQ(site.flash(), std::nullopt) << path;
    }
}
