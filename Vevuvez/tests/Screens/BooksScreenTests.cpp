/*
 * Drives the books screen through a test window and checks what it shows against the model behind
 * it and the records in the store. Two plain tests cover the text helpers, and the rest share a
 * fixture that ties a library store, an AppModel and a hand-moved UI clock together. A typical
 * test saves records straight into the store, makes the model read them, builds a window, then
 * clicks or types and calls update() before looking at the result. A derived fixture adds a fake
 * lookup service on loopback, and one test prints through a private CUPS server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/BookServices.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// Seconds in a day, the unit in which the tests shift fixedNow; -30 * day is thirty days earlier.
constexpr double day = 86400;

// Reads the menu that is open at the moment, so a test clicks the menu's button first. Titles keep
// their menu order, and callers compare the whole vector, so an extra, missing or moved item fails
// the test.
std::vector<std::string> menuTitles(const TestWindow& w) {
    std::vector<std::string> titles;
    for (const auto& item : w.openMenu()) titles.push_back(item.title);
    return titles;
}

TEST(DraftCoverName, FnvOneAOfTheBytesInLowerCaseHex) {
    struct Case {
        std::string bytes, name;
    };
    // Reference values of 64-bit FNV-1a; the empty input is the offset basis itself.
    const Case cases[] = {
        {"", "draft-cbf29ce484222325.jpg"},
        {"a", "draft-af63dc4c8601ec8c.jpg"},
        {"foobar", "draft-85944171f73967e8.jpg"},
    };
    // The name depends on the picture's bytes alone, so equal pictures share one draft file name.
    // The cover test further down relies on this to find the file and to expect that it is reused.
    for (const Case& c : cases) EXPECT_EQ(draftCoverName(Bytes(c.bytes.begin(), c.bytes.end())), c.name) << c.bytes;
}

// Anything that isn't a digit is dropped before the two digits are counted: " 1 0 " gives "10",
// and "-5" loses its sign and becomes "5". Text without digits gives an empty string, which stands
// for no age filter.
TEST(AgeFilterText, KeepsTheFirstTwoDigits) {
    const std::pair<std::string, std::string> cases[] = {{"12a3", "12"},  {"abc", ""}, {"7", "7"},
                                                         {" 1 0 ", "10"}, {"-5", "5"}, {"", ""}};
    for (const auto& [typed, kept] : cases) EXPECT_EQ(ageFilterText(typed), kept) << typed;
}

// Base classes are built before members, so environment() is ready when the model's initializer
// calls it. The window, the model and the store all work on the same library, so a test can act
// through one and check through another.
struct BooksScreenTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};
    // Shared with the application in SetUp. Time stands still for the UI until a test calls
    // wait(), so pauses are exact and cost no real time.
    std::shared_ptr<ui::ManualClock> uiClock = std::make_shared<ui::ManualClock>();

    // The section is loaded last, once the model has its store and settings. The settings are
    // taken from the store here, so a test that changes them in the store later must also put them
    // in the model.
    void SetUp() override {
        ui::Application::shared().setClock(uiClock);
        model.store = library.store;
        model.settings = library.store->settings();
        model.loadSection(Section::books);
    }
    // The application object outlives each test, so the manual clock must be taken out again or
    // the next user of the application would find its time standing still. Events left over from
    // closing windows are handled before the clock is changed.
    void TearDown() override {
        vvprinting::closeAllPrintWindows();  // a failed print test leaves none for the next test
        ui::Application::shared().processEvents();
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }
    // Advancing the clock doesn't run anything that has come due; handling events afterwards does.
    // The whole span passes in one step, so two short waits differ from one long wait when there
    // is typing between them.
    void wait(double seconds) {
        uiClock->advance(seconds);
        ui::Application::shared().processEvents();
    }
    // The view is built from this fixture's model, so the window must not outlive the fixture. The
    // tall size gives the long book form room.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(BooksView(model)); }, ui::Size{1000, 1500},
                                            scheme);
    }
    // Returns the record as the store saved it. Tests need that result for its id, which the local
    // Book never had set.
    Book saveBook(const std::string& barcode, const std::string& title, const std::string& authors = "",
                  const std::string& level = "") {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.authors = authors;
        b.readingLevel = level;
        return library.store->saveBook(b);
    }
    // Reads the book from the store again instead of using the caller's copy, which may be older
    // than later changes such as loans or added copies. The id must exist in the store, since the
    // result is dereferenced unchecked.
    void open(const Book& book) {
        model.reloadBooks();
        model.openBook(*library.store->book(book.id));
    }
    // Counts the history entries that list changed fields and skips those without any. It looks at
    // no more than 100 entries, and it is meant to be compared before and after an action rather
    // than read as a total.
    int64_t savesOf(int64_t bookID) {
        int64_t n = 0;
        for (const HistoryEntry& e : library.store->recordHistory(HistoryKind::book, bookID, 100))
            if (!e.changes.empty()) ++n;
        return n;
    }
};

TEST_F(BooksScreenTest, AnEmptyLibraryOffersOnlyBatchAdd) {
    auto w = window();
    ASSERT_TRUE(w->find("books.count"));
    EXPECT_EQ(w->find("books.count")->text, "0 books");
    EXPECT_FALSE(w->find("books.showMore"));
    ASSERT_TRUE(w->click("books.more"));
    EXPECT_EQ(menuTitles(*w), (std::vector<std::string>{"Batch Add Books…"}));
    ASSERT_TRUE(w->chooseMenuItem({"Batch Add Books…"}));
    w->update();
    EXPECT_TRUE(w->find("books.batchPanel")) << "the panel takes the form's place";
    EXPECT_FALSE(w->find("book.save"));
}

// Exactly one full page is the edge case: with 40 rows under a limit of 40 the screen can't say
// that this is all, so it offers to show more. With the limit at 80 the same 40 rows fall short of
// it, so the text becomes the plain count and the button goes.
TEST_F(BooksScreenTest, APageOfFortyThenShowMore) {
    // The titles run from "Book 100" to "Book 139", so the search for "Book 1" below matches every
    // one of them.
    for (int i = 0; i < 40; ++i)
        vvtest::addBook(*library.store, "B" + std::to_string(100 + i), "Book " + std::to_string(100 + i));
    model.reloadBooks();
    auto w = window();
    ASSERT_TRUE(w->find("books.count"));
    EXPECT_EQ(w->find("books.count")->text, "Showing the first 40. Search to narrow.");
    ASSERT_TRUE(w->click("books.showMore"));
    w->update();
    EXPECT_EQ(model.bookPage.peek(), 80);
    EXPECT_EQ(model.books.peek().size(), 40u);
    EXPECT_EQ(w->find("books.count")->text, "40 books");
    EXPECT_FALSE(w->find("books.showMore"));
    ASSERT_TRUE(w->click("books.more"));
    EXPECT_EQ(menuTitles(*w), (std::vector<std::string>{"Batch Add Books…", "Find Duplicates", "Change All…"}));

    // Any search puts the page back to 40.
    ASSERT_TRUE(w->replaceText("books.search", "Book 1"));
    w->update();
    EXPECT_EQ(model.bookPage.peek(), 40);
    EXPECT_EQ(model.bookSearch.peek(), "Book 1");
}

TEST_F(BooksScreenTest, TheAgeFieldKeepsTwoDigitsAndTheLevelMenuFilters) {
    Book young = saveBook("Y1", "Young", "", "Gold");
    saveBook("O1", "Older", "", "Silver");
    // Starts from a raised page limit so that its return to 40 after typing in the age field can
    // be seen.
    model.bookPage = 80;
    model.reloadBooks();
    auto w = window();
    ASSERT_TRUE(w->focus("books.age"));
    // Sent key by key because the filter acts while typing: "1" and "2" fill the field, "a" is no
    // digit, and "3" would be a third digit, so "12" stays.
    for (const char* key : {"1", "2", "a", "3"}) w->type(key);
    w->update();
    EXPECT_EQ(model.bookAgeFilter.peek(), "12");
    EXPECT_EQ(model.bookPage.peek(), 40);
    ASSERT_TRUE(w->replaceText("books.age", "abc"));
    w->update();
    EXPECT_EQ(model.bookAgeFilter.peek(), "");

    ASSERT_TRUE(w->click("books.level"));
    // Besides "Any level", the menu offers the levels found on the saved books.
    EXPECT_EQ(menuTitles(*w), (std::vector<std::string>{"Any level", "Gold", "Silver"}));
    ASSERT_TRUE(w->chooseMenuItem({"Gold"}));
    w->update();
    ASSERT_EQ(model.books.peek().size(), 1u);
    EXPECT_EQ(model.books.peek()[0].id, young.id);
    ASSERT_TRUE(w->find("books.level"));
    EXPECT_EQ(w->find("books.level")->text, "Gold");
    // Raised again, since picking a level, and also going back to "Any level", must reset the page
    // as a search does.
    model.bookPage = 80;
    ASSERT_TRUE(w->click("books.level"));
    ASSERT_TRUE(w->chooseMenuItem({"Any level"}));
    w->update();
    EXPECT_EQ(model.books.peek().size(), 2u);
    EXPECT_EQ(model.bookPage.peek(), 40);
    EXPECT_EQ(w->find("books.level")->text, "Any level");
}

// Every field of the book form is named by its row, Look Up stays beside the ISBN, the record's
// icons are named by their actions with their hover help as the description, and the list's
// level menu is a combo box named by what it filters, the level chosen its value.
TEST_F(BooksScreenTest, TheFormReachesAScreenReaderFieldByFieldAndItsIconsByTheirActions) {
    LibrarySettings settings = library.store->settings();
    settings.onlineBookLookup = true;
    library.store->saveSettings(settings);
    // The model took its settings in SetUp, before this change, so it is given the new ones as
    // well as the store.
    model.settings = settings;
    Book book = saveBook("B1", "Holes", "Louis Sachar");
    open(book);
    auto w = window();
    // One snapshot kept for the whole test, because find returns pointers into it. It doesn't
    // follow later changes to the window.
    const auto nodes = w->screenReaderNodes();
    // Matches role and name together, so a button isn't mistaken for a field of the same name.
    // Returns null when nothing matches, which the checks below treat as a failure.
    auto find = [&](const std::string& role, const std::string& name) -> const ui::testing::ScreenReaderNode* {
        for (const auto& n : nodes)
            if (n.role == role && n.name == name) return &n;
        return nullptr;
    };
    int fields = 0;
    for (const auto& n : nodes) {
        if (n.role != "field") continue;
        ++fields;
        EXPECT_FALSE(n.name.empty()) << "a field without a name";
    }
    // A lower bound, so adding a field to the form doesn't break the test; the list of names that
    // follows pins the fields that must be there.
    EXPECT_GE(fields, 15);
    for (const char* name :
         {"ISBN", "Title", "Author(s)", "Publisher", "Pages", "Barcode", "Ages", "Synopsis", "Notes"})
        EXPECT_TRUE(find("field", name)) << name;
    const auto* lookUp = find("button", "Look Up");
    ASSERT_TRUE(lookUp);
    EXPECT_EQ(lookUp->description, "Fills in the title, author and cover from the internet, by the ISBN.")
        << "what it does, not its row's label";
    const auto* save = find("button", "Save");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->description, "Saves the changes to this record.");
    EXPECT_TRUE(find("button", "Print"));
    const auto* level = find("combo box", "Reading level");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->value, "Any level");
    EXPECT_TRUE(find("menu button", "More"));
}

TEST_F(BooksScreenTest, RowSubtitles) {
    Book single = saveBook("S1", "Single", "Ann Author", "AR 3.2");
    Book twin = saveBook("T1", "Twins", "Bo Writer");
    Book bare = saveBook("N1", "No Authors");
    // One copy added to the original makes two, which is the number the subtitle shows.
    library.store->addCopies(twin.id, 1, vvdesktop::fixedNow);
    const int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    library.store->rateBook(ada, single.id, BookRating::loved, vvdesktop::fixedNow);
    model.reloadBooks();
    auto w = window();
    struct Case {
        int64_t id;
        std::string subtitle;
    };
    // The subtitle joins the parts a book has: authors, level, ratings, number of copies. A book
    // with none of them falls back to its barcode, as "N1" does here, and a single copy isn't
    // mentioned.
    const Case cases[] = {
        {single.id, "Ann Author · AR 3.2 · 1 child loved this"},
        {twin.id, "Bo Writer · 2 copies"},
        {bare.id, "N1"},
    };
    for (const Case& c : cases) {
        auto row = w->find("book." + std::to_string(c.id));
        ASSERT_TRUE(row) << c.subtitle;
        EXPECT_NE(row->text.find(c.subtitle), std::string::npos) << row->text;
    }
    // A copy is a book record of its own with its own id and row, so the total has to appear on
    // both rows titled "Twins", not just on the one that was saved first.
    for (const Book& b : model.books.peek()) {
        if (b.title != "Twins") continue;
        EXPECT_NE(w->find("book." + std::to_string(b.id))->text.find("· 2 copies"), std::string::npos)
            << "each copy's row";
    }
}

TEST_F(BooksScreenTest, WhileNobodyIsSignedInTheMoreMenuIsGone) {
    // Logins are switched on and an account exists, but nobody signs in. The More menu must go
    // while the add button stays.
    vvtest::addAdministrator(*library.store);
    model.loginsEnabled = true;
    auto w = window();
    EXPECT_FALSE(w->find("books.more"));
    EXPECT_TRUE(w->find("books.add"));
}

TEST_F(BooksScreenTest, NumberFieldsAreClamped) {
    open(saveBook("P1", "Pages"));
    auto w = window();
    struct Case {
        std::string field, typed;
        // A pointer to member lets one table check different number fields of the draft with the
        // same loop.
        int64_t Book::*value;
        int64_t stored;
    };
    // Typed values are pulled to the nearest allowed one instead of being refused: 120 becomes 99
    // and -3 becomes 0. The last row shows that a field that was clamped still takes a valid value
    // afterwards. All rows edit the same unsaved draft.
    const Case cases[] = {
        {"book.pages", "150", &Book::pageCount, 150}, {"book.pages", "-3", &Book::pageCount, 0},
        {"book.ageFrom", "120", &Book::ageFrom, 99},  {"book.ageTo", "-1", &Book::ageTo, 0},
        {"book.ageTo", "11", &Book::ageTo, 11},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w->replaceText(c.field, c.typed)) << c.field;
        w->update();
        EXPECT_EQ(model.bookDraft.peek().*c.value, c.stored) << c.field << " " << c.typed;
    }
    // The number of copies to add is kept from 1 to 200: 0 becomes 1 and 500 becomes 200. The unit
    // beside it follows the clamped number, so typing 0 gives the singular "more copy".
    ASSERT_TRUE(w->replaceText("book.copiesCount", "0"));
    w->update();
    EXPECT_EQ(model.addCopiesCount.peek(), 1);
    ASSERT_TRUE(w->find("book.copiesUnit"));
    EXPECT_EQ(w->find("book.copiesUnit")->text, "more copy");
    ASSERT_TRUE(w->replaceText("book.copiesCount", "500"));
    w->update();
    EXPECT_EQ(model.addCopiesCount.peek(), 200);
    EXPECT_EQ(w->find("book.copiesUnit")->text, "more copies");
}

TEST_F(BooksScreenTest, AddingCopiesShowsTheirBarcodesUntilAnotherBookOpens) {
    Book first = saveBook("C1", "Copied");
    Book other = saveBook("D1", "Other");
    open(first);
    auto w = window();
    // The list of copies holds records of the open title, so an unrelated book has no row in it.
    EXPECT_FALSE(w->find("book.copy." + std::to_string(other.id)));
    ASSERT_TRUE(w->replaceText("book.copiesCount", "3"));
    ASSERT_TRUE(w->click("book.addCopies"));
    w->update();
    // The three new copies plus the one that was open.
    ASSERT_EQ(model.bookCopies.peek().size(), 4u);
    // The new barcodes are gathered in the order of the model's list, and the note must name them
    // in that same order.
    std::vector<std::string> made;
    for (const Book& b : model.bookCopies.peek())
        if (b.id != first.id) made.push_back(b.barcode);
    ASSERT_TRUE(w->find("book.copiesNote"));
    EXPECT_EQ(w->find("book.copiesNote")->text,
              "Added 3 copies: " + made[0] + ", " + made[1] + ", " + made[2] +
                  ". Print their labels from Labels & Cards (books added in the last 30 days).");
    // Only the open copy is marked.
    int marked = 0;
    for (const Book& b : model.bookCopies.peek()) {
        auto row = w->find("book.copy." + std::to_string(b.id));
        ASSERT_TRUE(row);
        if (row->text.find("this copy") != std::string::npos) {
            ++marked;
            EXPECT_EQ(b.id, first.id);
        }
        EXPECT_NE(row->text.find("On the shelf"), std::string::npos);
    }
    EXPECT_EQ(marked, 1);
    // Opening another record must drop the note about the added copies and bring back the general
    // one.
    open(other);
    w->update();
    EXPECT_NE(w->find("book.copiesNote")->text.find("Each copy has its own barcode"), std::string::npos);
}

TEST_F(BooksScreenTest, TheReadingListMenuAddsTheTitleAndSaysSoInTheCopiesNote) {
    Book holes = saveBook("L1", "Holes");
    auto w = window();
    open(holes);
    w->update();
    EXPECT_FALSE(w->find("book.readingList")) << "no lists, no menu";
    ReadingList summer;
    // The angle brackets must come through the menu and the note unchanged.
    summer.name = "Summer <reads>";
    library.store->saveReadingList(summer, vvdesktop::fixedNow);
    // The list was saved directly in the store, so the model has to load the section again before
    // the menu can appear.
    model.loadSection(Section::books);
    w->update();
    ASSERT_TRUE(w->click("book.readingList"));
    EXPECT_EQ(menuTitles(*w), (std::vector<std::string>{"Summer <reads>"}));
    ASSERT_TRUE(w->chooseMenuItem({"Summer <reads>"}));
    w->update();
    ASSERT_TRUE(w->find("book.copiesNote"));
    EXPECT_EQ(w->find("book.copiesNote")->text, "Added to “Summer <reads>”.");
    ASSERT_EQ(library.store->readingLists().size(), 1u);
    ASSERT_EQ(library.store->readingLists()[0].entries.size(), 1u);
    // The entry is matched by the title's key rather than by the id of the copy that was open.
    EXPECT_EQ(library.store->readingLists()[0].entries[0].key, holes.titleKey());
}

TEST_F(BooksScreenTest, LoanLineAndBorrowingHistory) {
    const int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    Book once = saveBook("H1", "Once");
    // A finished loan: out thirty days ago, back ten days later. It counts as history but leaves
    // no loan line.
    library.store->checkOut(once.id, ada, {}, vvdesktop::fixedNow.adding(-30 * day));
    library.store->checkIn(once.id, false, vvdesktop::fixedNow.adding(-20 * day));
    open(once);
    auto w = window();
    ASSERT_TRUE(w->find("book.historyNote"));
    EXPECT_EQ(w->find("book.historyNote")->text, "The only loan so far.");
    EXPECT_FALSE(w->find("book.loanLine")) << "a returned loan shows no loan line";

    Book often = saveBook("H2", "Often");
    // The loans must not overlap, as it is one copy: the first runs from 100 to 99 days ago, the
    // last from 50 to 49 days ago. That leaves the book free for the open loan from 40 days ago.
    // With it there are 27 loans, more than the 25 the history shows.
    for (int i = 0; i < 26; ++i) {
        library.store->checkOut(often.id, ada, {}, vvdesktop::fixedNow.adding(-(100 - 2 * i) * day));
        library.store->checkIn(often.id, false, vvdesktop::fixedNow.adding(-(99 - 2 * i) * day));
    }
    // Out again, and past its due date.
    library.store->checkOut(often.id, ada, {}, vvdesktop::fixedNow.adding(-40 * day));
    open(often);
    w->update();
    EXPECT_EQ(w->find("book.historyNote")->text, "The last 25 loans, newest first.");
    auto line = w->inspect("book.loanLine");
    ASSERT_TRUE(line);
    ASSERT_TRUE(w->find("book.loanLine"));
    EXPECT_NE(w->find("book.loanLine")->text.find("On loan to Ada Lovelace · Overdue · "), std::string::npos);
    // rfind with position 0 can only match at the start, so 0 means the line begins with this
    // text. The check on the window above is looser and accepts it anywhere.
    EXPECT_EQ(bookLoanLine(model, *model.bookLoan.peek()).rfind("On loan to Ada Lovelace · Overdue · ", 0), 0u);
    // A copy, so moving the due date leaves the model's loan alone. Three days after fixedNow the
    // loan is no longer overdue, and the line must say "Due" instead.
    LoanDetail due = *model.bookLoan.peek();
    due.loan.dueAt = vvdesktop::fixedNow.adding(3 * day);
    EXPECT_EQ(bookLoanLine(model, due).rfind("On loan to Ada Lovelace · Due ", 0), 0u);
}

// Gives the first record a rating, a loan and a reservation so that its sections are really on
// screen before the new book replaces it; otherwise their absence would prove nothing.
TEST_F(BooksScreenTest, ANewBookShowsNoneOfTheSectionsOfTheRecordBefore) {
    const int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    Book rated = saveBook("R1", "Rated");
    library.store->rateBook(ada, rated.id, BookRating::notForMe, vvdesktop::fixedNow);
    library.store->checkOut(rated.id, ada, {}, vvdesktop::fixedNow.adding(-2 * day));
    library.store->reserve(rated.id, vvtest::addStudent(*library.store, "S2", "Ben", "Ng"), vvdesktop::fixedNow);
    open(rated);
    auto w = window();
    auto ratings = w->find("book.ratings");
    ASSERT_TRUE(ratings);
    // The three counts come first in the text, with "not for me" last, so the single rating reads
    // "0 0 1".
    EXPECT_EQ(ratings->text.substr(0, 5), "0 0 1") << ratings->text;
    EXPECT_TRUE(w->find("book.loanLine"));
    ASSERT_TRUE(w->find("book.reservations"));
    EXPECT_NE(w->find("book.reservations")->text.find("Ben Ng"), std::string::npos);
    EXPECT_TRUE(w->find("book.delete")) << "logins off: everyone is an administrator";
    ASSERT_TRUE(w->click("books.add"));
    w->update();
    ASSERT_TRUE(w->find("book.heading"));
    EXPECT_EQ(w->find("book.heading")->text, "New Book");
    for (const char* gone : {"book.ratings", "book.loanLine", "book.reservations", "book.copiesNote",
                             "book.historyNote", "book.delete", "book.print", "book.addCopies"})
        EXPECT_FALSE(w->find(gone)) << gone;
    EXPECT_TRUE(w->find("book.barcodeNote"));
    EXPECT_TRUE(w->find("book.save"));
}

TEST_F(BooksScreenTest, AutoSaveSavesAPausedEditOnceAndNeverANewBook) {
    model.autoSaveEdits = true;
    Book holes = saveBook("A1", "Holes");
    open(holes);
    auto w = window();
    // Taken after the book is first saved, so that the creation isn't counted as an automatic
    // save.
    const int64_t before = savesOf(holes.id);
    ASSERT_TRUE(w->focus("book.title"));
    // Position 5 is the end of "Holes", so the two keys append and give "Holes 2".
    w->setCursorPosition("book.title", 5);
    for (const char* key : {" ", "2"}) {
        w->type(key);
        wait(0.6);  // typing through the pause
    }
    // By now 1.2 seconds have passed since the first key but only 0.6 since the second. The title
    // is still unsaved, which shows that each key starts the pause anew.
    EXPECT_EQ(library.store->book(holes.id)->title, "Holes");
    // Brings the quiet time to 1.3 seconds, enough for the save. The pause must therefore lie
    // above 0.6 and within 1.3 seconds for this test to hold.
    wait(0.7);
    w->update();
    EXPECT_EQ(library.store->book(holes.id)->title, "Holes 2");
    EXPECT_EQ(savesOf(holes.id), before + 1);
    ASSERT_TRUE(w->find("book.status"));
    EXPECT_EQ(w->find("book.status")->text, "Saved.");
    wait(3);
    EXPECT_EQ(savesOf(holes.id), before + 1) << "saved once";

    ASSERT_TRUE(w->click("books.add"));
    w->update();
    ASSERT_TRUE(w->replaceText("book.title", "Brand New"));
    // Longer than the pause that saved the edit above, yet a book that was never saved must stay
    // out of the store until Save is pressed.
    wait(2);
    EXPECT_TRUE(library.store->searchBooks("Brand New", 10).empty());

    // Save on a title another book has, under another ISBN (so not a copy of it), asks first.
    ASSERT_TRUE(w->replaceText("book.title", "Holes 2"));
    ASSERT_TRUE(w->replaceText("book.isbn", "9780261103344"));
    ASSERT_TRUE(w->click("book.save"));
    w->update();
    ASSERT_TRUE(model.duplicateWarning.peek());
    EXPECT_NE(model.duplicateWarning.peek()->text.find("Holes 2"), std::string::npos);
    // Still one match: the save that raised the warning has stored nothing yet.
    EXPECT_EQ(library.store->searchBooks("Holes 2", 10).size(), 1u);
}

// Open Library on loopback, found through the environment as the program finds it.
struct BooksLookupTest : BooksScreenTest {
    vvtest::BookServiceFake service{vvtest::BookServiceFake::Kind::openLibrary};
    // The base SetUp comes first because it prepares the model whose lookup is replaced here. The
    // url variable lives only until this method returns, so the BookLookup is made while the
    // address is in the environment.
    void SetUp() override {
        BooksScreenTest::SetUp();
        service.add({.isbn = "9780261103344", .title = "The Hobbit", .authors = {"J. R. R. Tolkien"}});
        vevuvez::testing::ScopedEnv url("VEVUVEZ_LOOKUP_URL", service.address().c_str());
        model.lookup = BookLookup();
    }
    // Waits in real time, because the answer comes over a loopback connection that the manual UI
    // clock doesn't move. It handles events between sleeps so the result can reach the model, and
    // gives up after 400 rounds of 10 milliseconds, at least four seconds.
    void waitForLookup() {
        for (int i = 0; i < 400 && model.isLookingUp.peek(); ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(model.isLookingUp.peek());
    }
};

// The title is typed before the lookup so that its replacement can be seen, while the barcode and
// notes stand for what belongs to this library's own copy and must survive. The request count
// shows that one click asks the service once.
TEST_F(BooksLookupTest, LookUpReplacesTitleAndAuthorsButKeepsBarcodeAndNotes) {
    model.newBook();
    auto w = window();
    ASSERT_TRUE(w->replaceText("book.barcode", "MY-1"));
    ASSERT_TRUE(w->replaceText("book.notes", "Donated"));
    ASSERT_TRUE(w->replaceText("book.title", "typed"));
    ASSERT_TRUE(w->replaceText("book.isbn", "9780261103344"));
    ASSERT_TRUE(w->click("book.lookUp"));
    waitForLookup();
    w->update();
    const Book& draft = model.bookDraft.peek();
    EXPECT_EQ(draft.title, "The Hobbit");
    EXPECT_EQ(draft.authors, "J. R. R. Tolkien");
    EXPECT_EQ(draft.barcode, "MY-1");
    EXPECT_EQ(draft.notes, "Donated");
    ASSERT_TRUE(w->find("book.status"));
    EXPECT_EQ(w->find("book.status")->text, "Found “The Hobbit”. Check the details, then Save.");
    EXPECT_EQ(service.recordRequests(), 1);

    // Off: no button, and Return in the ISBN field doesn't look up either.
    model.settings.modify([](LibrarySettings& s) { s.onlineBookLookup = false; });
    w->update();
    EXPECT_FALSE(w->find("book.lookUp"));
    ASSERT_TRUE(w->focus("book.isbn"));
    w->press(ui::Key::enter);
    w->update();
    EXPECT_FALSE(model.isLookingUp.peek());
    // The count hasn't moved, so Return sent no request at all.
    EXPECT_EQ(service.recordRequests(), 1);
}

TEST_F(BooksScreenTest, AChosenCoverLivesInItsDraftFileUntilTheBookIsSaved) {
    // A real picture: a small window drawn to PNG.
    const std::filesystem::path png =
        TestWindow([] { return ui::AnyView(ui::Text("Cover")); }, ui::Size{60, 90}).writePNG("books-cover-source");
    std::vector<std::string> titles;
    // Stands in for the file dialog: it notes what the dialog would have shown and returns the
    // picture. The lambda holds references to locals of this test, so the responders are cleared
    // at the end before those locals go.
    ui::setDialogResponders(
        [&](const ui::FileDialogOptions& o) -> std::optional<std::filesystem::path> {
            titles.push_back(o.title + "|" + o.defaultButton);
            return png;
        },
        {});
    model.newBook();
    auto w = window();
    ASSERT_TRUE(w->click("book.chooseCover"));
    w->update();
    ASSERT_TRUE(model.bookDraft.peek().cover);
    // The file's name can be worked out from the draft's cover bytes, so the test knows the path
    // without asking the screen for it.
    const std::filesystem::path file = CoverCache::coversFolder() / draftCoverName(*model.bookDraft.peek().cover);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(draftCoverURL(model), file);
    EXPECT_TRUE(w->find("book.unsavedCover"));
    // Choosing the same picture again gives the same bytes and so the same name. An unchanged
    // write time shows that the file was left as it was, which its mere existence couldn't show.
    const auto written = std::filesystem::last_write_time(file);
    ASSERT_TRUE(w->click("book.chooseCover"));  // now "Change Cover…"
    w->update();
    EXPECT_EQ(std::filesystem::last_write_time(file), written) << "the same picture reuses its file";
    EXPECT_EQ(titles, (std::vector<std::string>{"Choose a cover picture|Choose", "Choose a cover picture|Choose"}));
    ui::setDialogResponders({}, {});
}

TEST_F(BooksScreenTest, PrintLabelSendsOneLabelToThePrinter) {
    if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf writes its files only under a root cupsd";
    ASSERT_TRUE(platform::pageBrowser());
    vvprinting::PrivateCUPS cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    vvprinting::ScriptedDialog dialog;
    // Answers the print dialog with the private server's queue, so the job goes there and not to a
    // printer of the machine.
    dialog.answer = [&] { return ui::PrintChoice{.printer = cups.queue}; };
    open(saveBook("PRINT-1", "Printed"));
    auto w = window();
    ASSERT_TRUE(w->click("book.print"));
    // Printing goes on after the click returns, so the test waits twice: first for a print window
    // to open, then for that window to have a message. Reading the message earlier could find it
    // empty.
    ASSERT_TRUE(vvprinting::runUntil([] { return !vevuvez::desktop::PagePrinter::openWindows().empty(); }, 60));
    auto& sent = *vevuvez::desktop::PagePrinter::openWindows().back();
    ASSERT_TRUE(vvprinting::runUntil([&] { return !sent.message.peek().empty(); }, 60));
    EXPECT_EQ(sent.message.peek(), "Sent to the printer.");
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0].pageCount, 1) << "one label: one sheet";
    // The dialog's page count is what the program claimed; the PDF written by the queue shows what
    // was really printed. Its page count and the barcode read back from it are both checked.
    auto files = cups.outputs("Book_labels", 1);
    ASSERT_EQ(files.size(), 1u) << cups.log();
    EXPECT_EQ(vvprinting::pdfInfo(files[0]).pages, 1);
    EXPECT_EQ(vvprinting::printedBarcodes(files[0], cups.folder.path), std::set<std::string>{"PRINT-1"});
}

// Draws the list, an open record and a new book in both color schemes. The checks cover only that
// each PNG exists; what it looks like is left to whoever opens it.
TEST_F(BooksScreenTest, Pictures) {
    const int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    Book holes = saveBook("H1", "Holes", "Louis Sachar", "AR 4.6");
    library.store->addCopies(holes.id, 2, vvdesktop::fixedNow);
    saveBook("M1", "Matilda", "Roald Dahl", "Gold");
    saveBook("W1", "Wonder", "R. J. Palacio");
    library.store->rateBook(ada, holes.id, BookRating::loved, vvdesktop::fixedNow);
    // One finished loan and one still running give the record both a borrowing history and a loan
    // line to draw.
    library.store->checkOut(holes.id, ada, {}, vvdesktop::fixedNow.adding(-30 * day));
    library.store->checkIn(holes.id, false, vvdesktop::fixedNow.adding(-20 * day));
    library.store->checkOut(holes.id, ada, {}, vvdesktop::fixedNow.adding(-2 * day));
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::light ? "light" : "dark";
        // The pass before ended with a new book open, so the draft and the selection are cleared
        // to draw the plain list again in the next scheme.
        model.resetBookDraft();
        model.selectedBookID = std::nullopt;
        model.reloadBooks();
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("books-list-" + suffix)));
        open(holes);
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("books-record-" + suffix)));
        model.newBook();
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("books-new-" + suffix)));
    }
}

}  // namespace
