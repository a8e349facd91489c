/*
 * Checks what the model's reload methods read from a store and which observable lists they fill:
 * the page of books and its catalogue tables, students, circulation, and the undo list. Rows are
 * written straight into a library file's store, a reload is called, and the lists are peeked.
 * Where the number or order of queries matters, a second LibraryStore is laid over the first
 * through a backend that fails at a chosen call or records the calls. The last test scans at the
 * desk and uses a whole reload as the yardstick for the narrower updates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Observation.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

struct ReloadTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};

    // Assigned, not adopted: adopting already loads a page of books, and these tests want the
    // lists untouched until they call a reload themselves.
    void SetUp() override { model.store = library.store; }

    // Goes past the model, so its lists don't know of the loan until the next reload. The returned
    // loan carries the due date that the store worked out.
    Loan lend(int64_t bookID, int64_t studentID, Date at) { return library.store->checkOut(bookID, studentID, {}, at); }
};

TEST(AgeFilter, CountsOnlyWholeSignedNumbers) {
    struct Case {
        const char* typed;
        std::optional<int64_t> age;
    };
    // Space around the number is dropped, but space inside it is not, and one sign is allowed. The
    // whole text must parse, so "9+" gives nothing rather than 9. The twenty-digit number is
    // beyond int64_t, whose largest value has nineteen digits, and gives nothing rather than a
    // clamped age.
    const Case cases[] = {
        {" 9 ", 9},
        {"\t12\t", 12},
        {"+7", 7},
        {"-3", -3},
        {"9+", std::nullopt},
        {"nine", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"--3", std::nullopt},
        {"9 9", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ageFilterValue(c.typed), c.age) << "“" << c.typed << "”";
}

TEST_F(ReloadTest, TheBooksListShowsAPageOfTitlesInOrder) {
    // Counting from 1000 keeps the numbers at four digits, so text order is number order and a
    // page of 40 ends at 1000 + 39 = 1039.
    for (int i = 0; i < 100; ++i)
        vvtest::addBook(*library.store, "B" + std::to_string(1000 + i), "Title " + std::to_string(1000 + i));
    model.reloadBooks();
    ASSERT_EQ(model.books.peek().size(), 40u);
    EXPECT_EQ(model.books.peek().front().title, "Title 1000");
    EXPECT_EQ(model.books.peek().back().title, "Title 1039");
    // The copy counts cover the whole catalogue, not just the 40 titles on the page.
    EXPECT_EQ(model.copyCounts.peek().size(), 100u);
}

TEST_F(ReloadTest, TheLevelFilterShowsOnlyItsBooksAtMostAPage) {
    // Fifty matches are more than a page holds, so the filter and the limit of 40 are tested
    // together. The titles run from "Blue 100" to "Blue 149" and sort as text.
    for (int i = 0; i < 50; ++i) {
        Book b{.barcode = "BL" + std::to_string(i), .title = "Blue " + std::to_string(100 + i)};
        b.readingLevel = "Blue";
        library.store->saveBook(b);
    }
    vvtest::addBook(*library.store, "R1", "A red book");
    model.bookLevelFilter = std::string("Blue");
    model.reloadBooks();
    ASSERT_EQ(model.books.peek().size(), 40u);
    for (const Book& b : model.books.peek()) EXPECT_EQ(b.readingLevel, "Blue");
    EXPECT_EQ(model.books.peek().front().title, "Blue 100");
    EXPECT_EQ(model.readingLevels.peek(), std::vector<std::string>{"Blue"});

    // The lists are full at this point, so the reload has to clear them, not just return early.
    model.store = nullptr;
    model.reloadBooks();
    EXPECT_TRUE(model.books.peek().empty()) << "no library: an empty list";
}

TEST_F(ReloadTest, StudentsWhoLeftShowOnlyWhenAskedFor) {
    vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t left = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
    library.store->markLeft(left, false, vvdesktop::fixedNow);
    model.reloadStudents();
    // The pupil who left is still in the store. The flag changes what the next reload asks for,
    // which is why each count comes after a reload.
    EXPECT_EQ(model.students.peek().size(), 1u);
    model.showLeftStudents = true;
    model.reloadStudents();
    EXPECT_EQ(model.students.peek().size(), 2u);
}

TEST_F(ReloadTest, OverdueMeansDueBeforeNow) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t late = vvtest::addBook(*library.store, "B1", "Late");
    int64_t soon = vvtest::addBook(*library.store, "B2", "Soon");
    Loan first = lend(late, ada, vvdesktop::fixedNow);
    // Lent a day later, so that its due date falls after the first one's.
    Loan second = lend(soon, ada, vvdesktop::fixedNow.adding(86400));
    // One second past the first due date. The assertion below makes sure that the second loan
    // isn't due yet, so exactly one of the two is late.
    clock = first.dueAt.adding(1);
    ASSERT_GT(second.dueAt, clock);
    model.reloadCirculation();
    ASSERT_EQ(model.activeLoans.peek().size(), 2u);
    EXPECT_EQ(model.overdueCount(), 1);
    EXPECT_EQ(model.shownLoans().size(), 2u);
    // The filter works on loans already loaded, so no reload is needed. The overdue count ignores
    // it and stays at 1.
    model.overdueOnly = true;
    ASSERT_EQ(model.shownLoans().size(), 1u);
    EXPECT_EQ(model.shownLoans()[0].bookTitle, "Late");
    EXPECT_EQ(model.overdueCount(), 1);
}

TEST_F(ReloadTest, ACirculationReloadFillsTheBorrowersAndTheOpenBooksLists) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
    int64_t book = vvtest::addBook(*library.store, "B1", "Holes");
    lend(book, ada, vvdesktop::fixedNow);
    library.store->reserve(book, ben, vvdesktop::fixedNow);
    // The pupil at the desk and the selected book decide what the narrower lists hold. Ada has the
    // loan and Ben the reservation, so the book's reservations have one entry and Ada's have none.
    model.deskStudent = library.store->student(ada);
    model.selectedBookID = book;
    model.reloadCirculation();
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 1u);
    EXPECT_EQ(model.reservations.peek().size(), 1u);
    EXPECT_EQ(model.bookReservations.peek().size(), 1u);
    EXPECT_TRUE(model.deskStudentReservations.peek().empty());
}

TEST_F(ReloadTest, AFailingStoreStopsTheCirculationReloadWithOneAlert) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
    int64_t out = vvtest::addBook(*library.store, "B1", "Holes");
    int64_t back = vvtest::addBook(*library.store, "B2", "Wonder");
    lend(out, ada, vvdesktop::fixedNow);
    lend(back, ada, vvdesktop::fixedNow);
    // One loan out, one return and one reservation give the first three lists a row each, so an
    // empty list means that its step was not reached.
    library.store->checkIn(back, false, vvdesktop::fixedNow.adding(60));
    library.store->reserve(out, ben, vvdesktop::fixedNow);

    for (int failAt = 1; failAt <= 4; ++failAt) {
        // A new backend and model for each round, so the lists start empty and the call count
        // starts afresh.
        auto backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
        AppModel remote(environment());
        remote.store = std::make_shared<LibraryStore>(backend);
        backend->failAt = failAt;
        // Switched on last, so calls made while setting up can't shift the numbering.
        backend->counting = true;
        int alerts = 0;
        ui::ObservationTracker tracker([&] { ++alerts; });
        // Reading with get() inside track is what subscribes the tracker to the message; the
        // peek() calls elsewhere only look.
        tracker.track([&] { (void)remote.alertMessage.get(); });
        remote.reloadCirculation();
        EXPECT_EQ(alerts, 1) << "failing at call " << failAt;
        ASSERT_TRUE(remote.alertMessage.peek());
        EXPECT_EQ(*remote.alertMessage.peek(), "The library couldn't be read.");
        const size_t sizes[] = {remote.activeLoans.peek().size(), remote.recentReturns.peek().size(),
                                remote.reservations.peek().size(), remote.fines.peek().size()};
        const size_t full[] = {1, 1, 1, 0};
        // Steps before the failing call keep their rows and the rest stay empty. Failing at call
        // 3, loans and returns hold 1 each and reservations 0. Fines are empty in every round, so
        // for the fourth step the alert and the call count are the evidence.
        for (int step = 0; step < 4; ++step)
            EXPECT_EQ(sizes[step], step + 1 < failAt ? full[step] : 0u)
                << "step " << step + 1 << ", failing at " << failAt;
        EXPECT_EQ(backend->counted, failAt) << "nothing is asked after the failure";
    }
}

TEST_F(ReloadTest, AFailingCopyCountKeepsTheSideTables) {
    auto backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
    Book blue{.barcode = "B1", .title = "Holes"};
    blue.readingLevel = "Blue";
    library.store->saveBook(blue);
    model.store = std::make_shared<LibraryStore>(backend);
    // A level that no book has. The library's real level is "Blue", so a reload that carried on
    // after the failure would replace it.
    model.readingLevels = std::vector<std::string>{"old"};
    backend->failAt = 2;  // searchBooks answers, copyCounts fails
    backend->counting = true;
    model.reloadBooks();
    // The page came from the first call and is kept although the second one failed.
    EXPECT_EQ(model.books.peek().size(), 1u);
    EXPECT_TRUE(model.alertMessage.peek());
    EXPECT_EQ(model.readingLevels.peek(), std::vector<std::string>{"old"});
}

TEST_F(ReloadTest, AKeystrokeReadsTheCatalogueTablesAgainOnlyAfterTheLibraryChanged) {
    const int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    vvtest::addBook(*library.store, "B2", "Wonder");
    // The copy counts are looked up by this key, not by the book's id.
    const std::string key = library.store->book(holes)->titleKey();

    // On this computer's file: nothing new is set until the file changes.
    model.reloadBooks();
    int notices = 0;
    ui::ObservationTracker tracker([&] { ++notices; });
    // Subscribed after the first full reload, so only a later write to the copy counts makes a
    // notice.
    tracker.track([&] { (void)model.copyCounts.get(); });
    model.bookSearch = std::string("Hol");
    model.reloadBookPage();
    ASSERT_EQ(model.books.peek().size(), 1u);
    EXPECT_EQ(notices, 0) << "the same catalogue";
    library.store->addCopies(holes, 1, vvdesktop::fixedNow);
    model.reloadBookPage();
    EXPECT_EQ(notices, 1);
    // Holes started with one copy and the library added one.
    EXPECT_EQ(model.copyCounts.peek().at(key), 2);

    // Over a server: a keystroke asks for the page alone until the change watch sees a new revision.
    auto backend = std::make_shared<vvdesktop::RecordingBackend>(library.store);
    model.store = std::make_shared<LibraryStore>(backend);
    model.reloadBooks();
    // Returns the names called since the last time and empties the record. Called with its result
    // unused, it just discards what the set-up asked.
    auto asked = [&] {
        std::vector<std::string> names;
        for (const auto& [name, body] : backend->calls) names.push_back(name);
        backend->calls.clear();
        return names;
    };
    asked();
    model.bookSearch = std::string("Ho");
    model.reloadBookPage();
    EXPECT_EQ(asked(), std::vector<std::string>{"books"});
    model.store->addCopies(holes, 1, vvdesktop::fixedNow);  // as another computer would
    // This is where the model's store learns of the new revision. Without it the next keystroke
    // would still ask for "books" alone.
    model.store->refreshRemoteCache();
    // Drops the calls made by adding the copy and by the refresh, so the next list holds the
    // keystroke's own.
    asked();
    model.reloadBookPage();
    // The page is asked first, then the three tables in this order. Holes now has 2 + 1 = 3
    // copies.
    EXPECT_EQ(asked(), (std::vector<std::string>{"books", "copyCounts", "ratingTallies", "readingLevels"}));
    EXPECT_EQ(model.copyCounts.peek().at(key), 3);
}

TEST_F(ReloadTest, AStartLeavesTheCatalogueTablesForTheFirstBooksScreenOrKeystroke) {
    const int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    Book blue{.barcode = "B2", .title = "Wonder"};
    blue.readingLevel = "Blue";
    library.store->saveBook(blue);
    // With the copy it was added with, Holes has 3, the count expected once the tables are read.
    library.store->addCopies(holes, 2, vvdesktop::fixedNow);
    const std::string key = library.store->book(holes)->titleKey();
    const std::vector<std::string> tables{"copyCounts", "ratingTallies", "readingLevels"};

    // Two separate ways to need the tables first. Each runs on a new model and backend, so neither
    // profits from what the other has read.
    const std::pair<const char*, std::function<void(AppModel&)>> firstNeeds[] = {
        {"opening Books", [](AppModel& m) { m.open(Section::books); }},
        {"a Books keystroke",
         [](AppModel& m) {
             m.bookSearch = std::string("Hol");
             m.reloadBookPage();
         }},
    };
    for (const auto& [need, meet] : firstNeeds) {
        auto backend = std::make_shared<vvdesktop::RecordingBackend>(library.store);
        AppModel started(environment());
        started.adopt(std::make_shared<LibraryStore>(backend));
        auto askedFor = [&](const std::string& name) {
            // Counts by the first half of each recorded pair, the call's name. The record is never
            // cleared here, so the counts run from the adoption on.
            return std::ranges::count(backend->calls, name, &std::pair<std::string, std::string>::first);
        };
        EXPECT_FALSE(started.books.peek().empty()) << need;
        // Adopting asks for the page of books once and leaves the three tables alone.
        EXPECT_EQ(askedFor("books"), 1) << need;
        for (const std::string& table : tables) EXPECT_EQ(askedFor(table), 0) << table << " before " << need;

        meet(started);
        for (const std::string& table : tables) EXPECT_EQ(askedFor(table), 1) << table << " after " << need;
        EXPECT_EQ(started.copyCounts.peek().at(key), 3) << need;
        EXPECT_EQ(started.readingLevels.peek(), std::vector<std::string>{"Blue"}) << need;
        // Nothing has changed since, so another page must leave the count at 1.
        started.reloadBookPage();
        EXPECT_EQ(askedFor("copyCounts"), 1) << "read once, after " << need;
    }
}

TEST_F(ReloadTest, TheUndoListIsStampedForWhoeverIsSignedIn) {
    clock = Date::now();  // the journal keeps only recent changes
    StaffMember head = vvtest::addAdministrator(*library.store);
    // Makes the next change the administrator's in the journal, while the model itself has nobody
    // signed in.
    library.store->setUndoActor(head.id);
    vvtest::addBook(*library.store, "B1", "Holes");
    model.reloadUndoItems();
    // The reload stamps the store with the model's own member, 0 for nobody, over the id set
    // above. That is why the list comes back empty.
    EXPECT_EQ(library.store->undoActor(), 0);
    EXPECT_TRUE(model.undoItems.peek().empty()) << "another member's change is not nobody's to undo";
    // Only who is signed in changes here. The same journal entry turns up after the reload.
    model.currentStaff = head;
    model.reloadUndoItems();
    EXPECT_EQ(library.store->undoActor(), head.id);
    EXPECT_EQ(model.undoItems.peek().size(), 1u);
}

}  // namespace

// A lend or return at the desk reads only what it can have changed, and leaves every list as a
// whole reload would: the other pupils' loans kept in order, a late fine charged, a reservation
// readied and taken up. Over a server the full listing of loans and the fines are not asked.
TEST_F(ReloadTest, ADeskLendOrReturnLeavesTheListsAsAWholeReloadWould) {
    LibraryStore& store = *library.store;
    // Fines without grace days, so that the late return below is charged.
    store.updateSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 10;
        s.fineGraceDays = 0;
        s.soundsEnabled = false;
        s.bookRatings = false;
    });
    const int64_t ada = vvtest::addStudent(store, "S1", "Ada", "Lovelace");
    const int64_t ben = vvtest::addStudent(store, "S2", "Ben", "Ng");
    const int64_t cy = vvtest::addStudent(store, "S3", "Cy", "Oh");
    const int64_t first = vvtest::addBook(store, "B1", "Wonder");
    vvtest::addBook(store, "B2", "Matilda");
    const int64_t holes = vvtest::addBook(store, "H1", "Holes");
    const int64_t late = vvtest::addBook(store, "B4", "Skellig");
    vvtest::addBook(store, "B5", "Kensuke");
    // Due before and after the desk's lends: Ben's Wonder is late, Cy's Holes is reserved by Ada.
    lend(first, ben, clock.adding(-20 * 86400));
    lend(holes, cy, clock.adding(-86400));
    lend(late, cy, clock.adding(-3 * 86400));
    store.reserve(holes, ada, clock);
    // The model never adopted this store, so it has to be given the settings by hand.
    model.settings = store.settings();
    model.reloadCirculation();

    struct Step {
        const char* what;
        DeskMode mode;
        const char* pupil;  // at the desk
        const char* copy;
    };
    // The steps build on each other. Ben borrows Matilda, then returns Wonder late and is fined.
    // Cy's Holes is returned while Ben is at the desk, which readies Ada's reservation, and Ada
    // then borrows that copy.
    const Step steps[] = {
        {"a plain lend", DeskMode::checkOut, "S2", "B2"},
        {"a late return", DeskMode::checkIn, "S2", "B1"},
        {"another pupil's return, reserved", DeskMode::checkIn, "S2", "H1"},
        {"the reserved copy lent", DeskMode::checkOut, "S1", "H1"},
    };
    // The tuple holds copies, so a snapshot stays as it was when a later reload replaces the
    // lists.
    auto lists = [](const AppModel& m) {
        return std::tuple(m.activeLoans.peek(), m.deskStudentLoans.peek(), m.recentReturns.peek(),
                          m.reservations.peek(), m.deskStudentReservations.peek(), m.bookReservations.peek(),
                          m.fines.peek(), m.deskStudentFines.peek(), m.settledFines.peek());
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        model.deskMode = step.mode;
        vvdesktop::scanStudent(model, step.pupil);
        vvdesktop::scanBook(model, step.copy);
        EXPECT_FALSE(model.deskMessageIsError.peek()) << model.deskMessage.peek();
        // Taken before the whole reload, so it shows what the scan alone left behind. The order of
        // rows counts in the comparison too.
        const auto after = lists(model);
        model.reloadCirculation();
        EXPECT_TRUE(after == lists(model));
    }
    EXPECT_EQ(model.reservations.peek().size(), 0u) << "Ada's reservation is taken up";
    EXPECT_EQ(model.fines.peek().size(), 1u);

    // The same lend and return over a server: the pupil's loans, never the whole listing or fines.
    auto backend = std::make_shared<vvdesktop::RecordingBackend>(library.store);
    AppModel remote(environment());
    remote.store = std::make_shared<LibraryStore>(backend);
    remote.settings = remote.store->settings();
    // Fills the loans once. From here the desk has to keep that list right from what it asks for
    // one pupil.
    remote.reloadCirculation();
    for (const Step& step :
         {Step{"lend", DeskMode::checkOut, "S2", "B5"}, Step{"return", DeskMode::checkIn, "S2", "B5"}}) {
        SCOPED_TRACE(step.what);
        remote.deskMode = step.mode;
        vvdesktop::scanStudent(remote, step.pupil);
        // Cleared after the pupil's scan, so only the calls caused by the book's scan are judged.
        backend->calls.clear();
        vvdesktop::scanBook(remote, step.copy);
        EXPECT_FALSE(remote.deskMessageIsError.peek()) << remote.deskMessage.peek();
        // The model's own store reads the file directly, so this compares the kept list with the
        // full listing that the server was never asked for.
        EXPECT_EQ(remote.activeLoans.peek(), model.store->currentLoans());
        for (const auto& [name, body] : backend->calls) {
            EXPECT_NE(name, "outstandingFines");
            EXPECT_NE(name, "settledFines");
            // A request for loans has to name a pupil. A null in the body would mean a filter left
            // open.
            if (name == "activeLoans") {
                EXPECT_NE(body.find("studentID"), std::string::npos) << body;
                EXPECT_EQ(body.find("null"), std::string::npos) << body;
            }
        }
        // The loop above passes on an empty record, so this makes sure that a loans request was
        // really made.
        EXPECT_TRUE(std::ranges::any_of(backend->calls, [](const auto& c) { return c.first == "activeLoans"; }));
    }
}
