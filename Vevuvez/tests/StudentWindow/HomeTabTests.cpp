// The Home tab, the book cards and the book sheet with the pupil's actions.

#include <gtest/gtest.h>

#include "Vevuvez/StudentWindow/HomeTab.hpp"
#include "Vevuvez/StudentWindow/KioskPalette.hpp"
#include "Vevuvez/tests/StudentWindow/StudentViewsSupport.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using namespace vvkiosk;
using ui::testing::TestWindow;
using ui::testing::ViewNode;

namespace {

// Checks what a pupil sees and can do on the Home tab, on a book card and on the sheet for one
// book. The larger tests fill the fixture's store with pupils, books and loans, hand the listing
// or feed to the shared kiosk model, draw a view in a test window and read the drawn tree back.
// Clicks and keys go in through the window, and their effect is read from the model. The date
// region is global to the app, so a test that sets it holds a RegionKept, whose destructor puts
// the old region back even when an ASSERT ends the test early.
struct RegionKept {
    RegionStyle saved = AppFormat::region();
    ~RegionKept() { AppFormat::setRegion(saved); }
};

// 2026-03-05 15:00 UTC.
const Date fifthOfMarch{1772722800.0};

// The same loan appears under both regions, so those two rows differ in nothing but the order of
// day and month: "5 Mar" for uk, "Mar 5" for us. The label for a held copy names nobody, although
// the state carries an id.
TEST(AvailabilityLabel, EachStateHasItsTextAndColour) {
    RegionKept kept;
    struct Case {
        Availability availability;
        RegionStyle region;
        std::string text;
        ui::Color colour;
    } cases[] = {
        {Availability::available(), RegionStyle::uk, "On the shelf", kioskGreen()},
        {Availability::onLoan(1, fifthOfMarch), RegionStyle::uk, "Out until 5 Mar", kioskOrange()},
        {Availability::onLoan(1, fifthOfMarch), RegionStyle::us, "Out until Mar 5", kioskOrange()},
        {Availability::heldFor(1), RegionStyle::uk, "Kept for someone", kioskBlue()},
    };
    for (const Case& c : cases) {
        // The region has to be set before the label is built, because the date is already part of
        // the label's text.
        AppFormat::setRegion(c.region);
        const AvailabilityLabel label = availabilityLabel(c.availability);
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.colour.light(), c.colour.light()) << c.text;
    }
}

// A card counts copies by title. Atlas has A1 and A2 in and A3 lent, which gives "2 of 3 in" and
// no date. Moon has all three copies lent, so the count drops to 0 and the status with the due
// date is added.
TEST_F(StudentViews, CardsCountCopiesAndShowTheStatusWhenNoneIsIn) {
    RegionKept kept;
    AppFormat::setRegion(RegionStyle::uk);
    const int64_t ada = vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    for (const char* barcode : {"A1", "A2"}) vvtest::addBook(store(), barcode, "Atlas", "9780000000011");
    // Only the first id is kept. The loans below reach M2 and M3 as firstMoon + 1 and + 2, so the
    // three Moon copies must be added one after another with no other book in between.
    const int64_t firstMoon = vvtest::addBook(store(), "M1", "Moon", "9780000000033");
    vvtest::addBook(store(), "M2", "Moon", "9780000000033");
    vvtest::addBook(store(), "M3", "Moon", "9780000000033");
    // Lent eleven days before the fixed clock, so due on the 5th of March.
    const Date lent{vvdesktop::fixedNow.secondsSince1970 - 11 * day};
    lend(firstMoon, ada, lent);
    lend(firstMoon + 1, ada, lent);
    lend(firstMoon + 2, ada, lent);
    lend(vvtest::addBook(store(), "A3", "Atlas", "9780000000011"), ada, lent);

    EXPECT_EQ(cardAvailabilityText(listing("Atlas")), "2 of 3 in");
    const BookListing moon = listing("Moon");
    EXPECT_EQ(cardAvailabilityText(moon), "0 of 3 in \u00B7 Out until 5 Mar");

    // The card is given 170 and its cover comes out 146 wide, which is 24 less. A change to the
    // card's padding shows up here.
    TestWindow w([&] { return ui::AnyView(BookCard(kiosk, moon, 170)); }, {220, 340});
    w.update();
    EXPECT_EQ(fillOf(w, "cardStatus"), kioskOrange().light());
    auto cover = w.tree().first([](const ViewNode& n) { return n.type == "vevuvez::desktop::CoverView"; });
    ASSERT_TRUE(cover);
    EXPECT_DOUBLE_EQ(cover->frame.width, 146);
    EXPECT_DOUBLE_EQ(cover->frame.height, 190);
    // No authors: the title and the status only.
    using Spoken = std::vector<std::pair<std::string, std::string>>;
    // The whole card is one button. Its spoken name joins the title and the status and leaves out
    // the "0 of 3 in" that is drawn on the card.
    EXPECT_EQ(spokenButtons(w), (Spoken{{"Moon, Out until 5 Mar", "Opens this record."}}));

    w.click("Moon");
    ASSERT_TRUE(kiosk.selected.peek());
    EXPECT_EQ(kiosk.selected.peek()->book.title, "Moon");
}

TEST_F(StudentViews, ThePillCountsWaitingReservations) {
    // With 2 waiting the count is shown, with 0 that text is absent, and the pill stays green in
    // both rounds because the colour follows the availability.
    for (int64_t waiting : {2, 0}) {
        TestWindow w([&] { return ui::AnyView(StatusPill(Availability::available(), waiting)); }, {300, 60});
        w.update();
        EXPECT_EQ(shows(w, "2 waiting"), waiting == 2);
        EXPECT_EQ(fillOf(w, "statusPill"), kioskGreen().light());
    }
}

// The welcome with the mascot stands in for an empty feed. One news item is enough to replace it,
// even when the rest of the feed has nothing.
TEST_F(StudentViews, TheHomeTabWelcomesWhenTheFeedIsEmptyAndShowsOnlyNewsWhenThatIsAll) {
    kiosk.feed = HomeFeed::empty();
    {
        TestWindow w([&] { return ui::AnyView(HomeTab(kiosk)); }, {800, 600});
        w.update();
        EXPECT_TRUE(w.find("welcome"));
        EXPECT_TRUE(w.tree().first([](const ViewNode& n) { return n.type == "vevuvez::desktop::Wibbet"; }));
        EXPECT_FALSE(w.find("homeIDCard"));
        w.writePNG("student-home-empty");
    }
    HomeFeed news;
    news.news.push_back(NewsItem{7, "Book fair on Friday", "Bring a bag.", vvdesktop::fixedNow, std::nullopt});
    kiosk.feed = news;
    TestWindow w([&] { return ui::AnyView(HomeTab(kiosk)); }, {800, 600});
    w.update();
    EXPECT_TRUE(w.find("newsCard"));
    EXPECT_TRUE(shows(w, "Book fair on Friday"));
    EXPECT_FALSE(w.find("welcome"));
}

// While no pupil is known the feed reports that its recommendations need a card, and the tab puts
// the ID form above everything else. A wrong ID leaves the form up with a problem text, and a
// right one stores the pupil and removes the form.
TEST_F(StudentViews, WithoutAKnownPupilTheIDCardSitsAboveTheFeedAndEnterActsAsShowMe) {
    vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    vvtest::addBook(store(), "B1", "Holes");
    kiosk.reload();
    kiosk.loadFeed();
    // Guards the set-up: without this flag the checks on the ID card below would have nothing to
    // stand on. The feed must have been loaded by then, as it is dereferenced here.
    ASSERT_TRUE(kiosk.feed->recommendationsNeedCard);
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w([&] { return ui::AnyView(HomeTab(kiosk)); }, {900, 700}, scheme);
        w.update();
        w.writePNG(scheme == ui::ColorScheme::light ? "student-home-feed-light" : "student-home-feed-dark");
    }
    TestWindow w([&] { return ui::AnyView(HomeTab(kiosk)); }, {900, 700});
    w.update();
    ASSERT_TRUE(w.find("homeIDCard"));
    // A top edge less than 60 from the top of a window 700 high means that no feed card fits above
    // the form.
    EXPECT_LT(w.frame("homeIDCard").y, 60);

    ASSERT_TRUE(w.focus("homeCode"));
    w.type("NOPE");
    w.press(ui::Key::enter);
    w.update();
    EXPECT_FALSE(kiosk.homeProblem->empty());
    // The problem text itself serves as the key for finding the node, so the text must be known to
    // be drawn before its colour is read through the result of inspect.
    ASSERT_TRUE(w.findText(*kiosk.homeProblem));
    EXPECT_EQ(w.inspect(*kiosk.homeProblem)->color, kioskRed().light());

    ASSERT_TRUE(w.focus("homeCode"));
    // The pupil is found by "S1" alone, so this step also depends on the refused "NOPE" no longer
    // standing in front of it in the field.
    w.type("S1");
    w.press(ui::Key::enter);
    w.update();
    EXPECT_TRUE(kiosk.homeStudentID.peek());
    EXPECT_FALSE(w.find("homeIDCard"));
}

// The sheet offers an action when the settings allow it and the copies make it possible. If
// nothing can be offered it gives a reason instead, worded by what the copies would have allowed:
// borrowing when they are in, giving back or reserving when they are out.
TEST_F(StudentViews, TheDetailsStepOffersWhatTheSettingsAllow) {
    const int64_t ada = vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    // Three titles cover the three situations: Twins has both copies in, Pair has one in and one
    // lent, and Lent has its single copy out. Pair is the one that can offer "Borrow" and "Give
    // back" together.
    vvtest::addBook(store(), "T1", "Twins", "9780000000044");
    vvtest::addBook(store(), "T2", "Twins", "9780000000044");
    vvtest::addBook(store(), "P1", "Pair", "9780000000055");
    lend(vvtest::addBook(store(), "P2", "Pair", "9780000000055"), ada, vvdesktop::fixedNow);
    lend(vvtest::addBook(store(), "L1", "Lent", "9780000000066"), ada, vvdesktop::fixedNow);
    const std::vector<std::string> closeOnly{"Close"};
    struct Case {
        bool borrow, giveBack, reserve;
        std::string title;
        std::string reason;  // empty: none
        // Compared as a whole list, so the order of the buttons counts as well as their presence.
        std::vector<std::string> buttons;
    } cases[] = {
        {false, false, false, "Twins", "Ask a librarian if you'd like to borrow this book.", closeOnly},
        {false, false, false, "Lent", "Ask a librarian if you'd like to give back or reserve this book.", closeOnly},
        {true, false, false, "Twins", "", {"Borrow", "Close"}},
        {true, true, false, "Pair", "", {"Borrow", "Give back", "Close"}},
    };
    for (const Case& c : cases) {
        // Settings are changed before the book is selected and the sheet drawn, so each round
        // starts from its own row and not from the settings of the round before.
        changeSettings([&](LibrarySettings& s) {
            s.studentsCanBorrow = c.borrow;
            s.studentsCanReturn = c.giveBack;
            s.studentsCanReserve = c.reserve;
        });
        kiosk.select(listing(c.title));
        TestWindow w([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 500});
        w.update();
        EXPECT_EQ(spokenButtonNames(w), c.buttons) << c.title;
        // Both reasons are tried in each round. A reason has to show exactly when it is the one in
        // the row, so an empty reason demands that neither is on the sheet.
        for (const std::string& reason :
             {std::string("Ask a librarian if you'd like to borrow this book."),
              std::string("Ask a librarian if you'd like to give back or reserve this book.")})
            EXPECT_EQ(shows(w, reason), reason == c.reason) << c.title << ": " << reason;
    }
}

TEST_F(StudentViews, ReservingMovesTheSheetToTheIDStepWithAnEmptyField) {
    const int64_t ada = vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    lend(vvtest::addBook(store(), "L1", "Lent"), ada, vvdesktop::fixedNow);
    kiosk.reload();
    kiosk.select(listing("Lent"));
    // Put in before the click so that the empty field further down proves that choosing "Reserve"
    // clears an earlier ID. Without it the field would be empty anyway.
    kiosk.studentCode = std::string("left over");
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 520}, scheme);
        w.update();
        w.writePNG(scheme == ui::ColorScheme::light ? "student-book-details-light" : "student-book-details-dark");
    }
    TestWindow w([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 520});
    w.update();
    // The title's single copy is lent, which is what makes "Reserve" available here.
    ASSERT_TRUE(w.click("Reserve"));
    w.update();
    EXPECT_EQ(kiosk.step.peek(), KioskStep::enterID(KioskAction::reserve));
    EXPECT_EQ(w.fieldText("studentCode"), "");
    // These windows are built after the click from the same kiosk model, so they open straight on
    // the ID step. The pictures above were taken before it and show the details.
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow shot([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 520}, scheme);
        shot.update();
        shot.writePNG(scheme == ui::ColorScheme::light ? "student-book-id-light" : "student-book-id-dark");
    }
}

// The hero card keeps a copy of the book, which can outlive the book in the store. Opening it has
// to look the title up again and leave the selection alone when no copy is found.
TEST_F(StudentViews, SeeThisBookOpensTheTitleAndDoesNothingOnceItsCopiesAreGone) {
    const int64_t id = vvtest::addBook(store(), "W1", "Wonder", "9780000000077");
    const Book book = *store().book(id);
    HeroCard::open(kiosk, book);
    ASSERT_TRUE(kiosk.selected.peek());
    EXPECT_EQ(kiosk.selected.peek()->book.title, "Wonder");
    // The selection must be empty before the second open. Otherwise the last check would see the
    // book selected by the first one.
    kiosk.closeDetails();
    store().deleteBook(id);
    HeroCard::open(kiosk, book);
    EXPECT_FALSE(kiosk.selected.peek());
}

}  // namespace
