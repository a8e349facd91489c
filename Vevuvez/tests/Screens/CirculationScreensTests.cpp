/*
 * Covers the reservations and on-loan screens, from their empty states to the actions on a row.
 * Loans and reservations are written to the store at chosen times before the fixed present, then
 * brought into the model by reloadCirculation or by the expiry step, and the windows draw the
 * model's lists. Buttons pressed in a row are checked against both the store and the window. The
 * last tests cover the names given to a screen reader, in two languages, and the moment a loan
 * becomes overdue.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Screens/OnLoanScreen.hpp"
#include "Vevuvez/Screens/ReservationsScreen.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using namespace vvdesktop;

namespace {

// In seconds, to match the unit Date works in.
constexpr double day = 86400;

struct CirculationScreensTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    int64_t ada = 0, ben = 0, cat = 0;

    void SetUp() override {
        // Sounds are turned off so that returns and renewals in these tests stay silent.
        model.settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
        ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
        ben = vvtest::addStudent(*library.store, "S2", "Ben", "Okri");
        cat = vvtest::addStudent(*library.store, "S3", "Cat", "Stevens");
    }
    // Adds a new book and lends it as if daysAgo days before the fixed present. The loan returned
    // is a copy of that moment; later renewals or returns have to be read from the store.
    Loan lend(const std::string& barcode, const std::string& title, int64_t student, double daysAgo) {
        int64_t book = vvtest::addBook(*library.store, barcode, title);
        return library.store->checkOut(book, student, {}, vvdesktop::fixedNow.adding(-(daysAgo * day)));
    }
};

TEST_F(CirculationScreensTest, ReservationsExplainTheHoldAndListEveryQueue) {
    // The number of days goes into the sentence as it is, while 0 stands for a hold without an end
    // and takes its own wording.
    EXPECT_EQ(reservationsExplanation(7),
              "When a reserved book is returned it is kept for the first student "
              "in line for 7 days, then it moves on; "
              "change this in Settings › Loans. Reserve a book that is out by "
              "scanning it at the Desk with a student "
              "chosen, or from the student window.");
    EXPECT_EQ(reservationsExplanation(0),
              "When a reserved book is returned it is kept for the first student "
              "in line for as long as it takes, then "
              "it moves on; change this in Settings › Loans. Reserve a book that "
              "is out by scanning it at the Desk with "
              "a student chosen, or from the student window.");

    model.reloadCirculation();
    {
        TestWindow empty([&] { return ui::AnyView(ReservationsView(model)); }, {760, 400});
        EXPECT_TRUE(shows(empty, "Nothing is reserved."));
        EXPECT_FALSE(empty.find("reservations.notice"));
    }

    // Holes comes back and is kept for Ben, who never collects it; Cat waits
    // behind him for Matilda.
    Loan holes = lend("B1", "Holes", ada, 10);
    library.store->reserve(holes.bookID, ben, vvdesktop::fixedNow.adding(-(9 * day)));
    library.store->checkIn(holes.bookID, false, vvdesktop::fixedNow.adding(-(8 * day)));
    Loan matilda = lend("B2", "Matilda", ada, 3);
    // Matilda is still out, so neither reservation has become a hold that could lapse. Cat
    // reserves first and stands before Ben.
    library.store->reserve(matilda.bookID, cat, vvdesktop::fixedNow);
    library.store->reserve(matilda.bookID, ben, vvdesktop::fixedNow);
    // Drops Ben's lapsed hold and leaves the notice naming him. It has to run before the window is
    // built, as the two rows checked below are what remains.
    model.expireUncollectedReservations();
    ASSERT_FALSE(model.reservationNotice.peek().empty()) << "Ben's hold lapsed after 7 days";

    TestWindow w([&] { return ui::AnyView(ReservationsView(model)); }, {760, 480});
    ASSERT_TRUE(w.find("reservations.notice"));
    EXPECT_EQ(w.find("reservations.notice")->text, "Ben Okri didn't collect “Holes” in time.");
    ASSERT_TRUE(w.inspect("reservations.notice"));
    EXPECT_EQ(found(w.inspect("reservations.notice")->firstOfKind("text")).font.weight, ui::Font::Weight::medium);
    EXPECT_FALSE(shows(w, "Nothing is reserved."));
    EXPECT_TRUE(showsStarting(w, "Cat Stevens · ")) << "the rows name their student";
    EXPECT_TRUE(showsStarting(w, "Ben Okri · "));
    // This refers to the model's own list, which the cancel below changes, so the ids are taken
    // from it before that.
    const auto& list = model.reservations.peek();
    ASSERT_EQ(list.size(), 2u);
    // A smaller y is higher up, so this checks that the rows stand in the order of the list.
    EXPECT_LT(w.frame("reservation." + std::to_string(list[0].reservation.id)).y,
              w.frame("reservation." + std::to_string(list[1].reservation.id)).y);

    // The first row is Cat's. The store is down to one reservation and her row has gone without
    // the test calling for a reload.
    ASSERT_TRUE(clickInside(w, "reservation." + std::to_string(list[0].reservation.id), "Cancel"));
    EXPECT_EQ(library.store->reservations().size(), 1u) << "read back from the library";
    EXPECT_FALSE(showsStarting(w, "Cat Stevens · "));

    for (auto s : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        // Cat was cancelled above, so she is added again to have two rows in the picture.
        library.store->reserve(matilda.bookID, cat, vvdesktop::fixedNow);
        model.reloadCirculation();
        TestWindow shot([&] { return ui::AnyView(ReservationsView(model)); }, {760, 420}, s);
        shot.writePNG("reservations-" + appearanceName(s));
        // Takes the last reservation away, the one just added, so that the next round can reserve
        // for Cat again.
        library.store->cancelReservation(model.reservations.peek().back().reservation.id, vvdesktop::fixedNow);
    }
}

TEST_F(CirculationScreensTest, OnLoanNarrowsToTheOverdueAndRenewsAndReturns) {
    model.reloadCirculation();
    {
        TestWindow w([&] { return ui::AnyView(LoansView(model)); }, {760, 400});
        ASSERT_TRUE(w.find("loans.empty"));
        EXPECT_EQ(w.find("loans.empty")->text, "No books are out.");
        EXPECT_TRUE(shows(w, "Overdue only (0)"));
        // Both filters are empty here, but the message follows the filter: no loans at all, or
        // none that are overdue.
        ASSERT_TRUE(w.click("loans.overdueOnly"));
        w.update();
        EXPECT_EQ(w.find("loans.empty")->text, "Nothing is overdue.");
        // The filter lives in the model and would outlast this window, hiding two of the three
        // loans in the next one.
        model.overdueOnly = false;
    }

    // Lent 40 days, 1 day and 2 days ago, so that the first is overdue while the other two are
    // still within their time.
    Loan late = lend("B1", "Holes", ada, 40);
    Loan due = lend("B2", "Matilda", ben, 1);
    Loan renewable = lend("B3", "Wonder", cat, 2);
    model.reloadCirculation();
    TestWindow w([&] { return ui::AnyView(LoansView(model)); }, {760, 480});
    EXPECT_TRUE(shows(w, "Overdue only (1)"));
    EXPECT_FALSE(w.find("loans.empty"));
    for (const Loan& l : {late, due, renewable}) EXPECT_TRUE(w.find("loan." + std::to_string(l.id)));
    EXPECT_TRUE(showsStarting(w, "Ada Lovelace · Overdue · ")) << "the rows name their student";

    // Fresh windows on the same model take the pictures, and w is left as it is for the clicks
    // that follow.
    for (auto s : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow shot([&] { return ui::AnyView(LoansView(model)); }, {760, 360}, s);
        shot.writePNG("on-loan-" + appearanceName(s));
    }

    ASSERT_TRUE(w.click("loans.overdueOnly"));
    w.update();
    EXPECT_TRUE(model.overdueOnly.peek());
    EXPECT_TRUE(w.find("loan." + std::to_string(late.id)));
    EXPECT_FALSE(w.find("loan." + std::to_string(due.id)));
    for (auto s : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow shot([&] { return ui::AnyView(LoansView(model)); }, {760, 300}, s);
        shot.writePNG("on-loan-overdue-" + appearanceName(s));
    }
    // The filter is switched off again because the loan to be renewed is not overdue and its row
    // would not be there to click.
    ASSERT_TRUE(w.click("loans.overdueOnly"));
    w.update();

    ASSERT_TRUE(clickInside(w, "loan." + std::to_string(renewable.id), "Renew"));
    auto renewed = library.store->activeLoan(renewable.bookID);
    ASSERT_TRUE(renewed);
    // renewable still holds the due date from before the click, so it serves as the old value.
    EXPECT_GT(renewed->loan.dueAt.secondsSince1970, renewable.dueAt.secondsSince1970) << "read back from the library";

    // Returning the one overdue loan also has to bring the count in the filter's label down to 0.
    ASSERT_TRUE(clickInside(w, "loan." + std::to_string(late.id), "Return"));
    EXPECT_FALSE(library.store->activeLoan(late.bookID));
    EXPECT_FALSE(w.find("loan." + std::to_string(late.id)));
    EXPECT_TRUE(shows(w, "Overdue only (0)"));
}

// A screen reader meets the list by its name and each button with its book, in the interface's
// language with its own quotation marks.
TEST_F(CirculationScreensTest, OnLoanNamesItsListAndEachButtonWithItsBook) {
    lend("B1", "Holes", ada, 2);
    lend("B2", "Matilda", ben, 1);
    model.reloadCirculation();
    // The names of the list's buttons, and of the list.
    auto names = [&](const std::string& role) {
        TestWindow w([&] { return ui::AnyView(LoansView(model)); }, {760, 400});
        std::vector<std::string> out;
        std::optional<int> list;
        for (const auto& n : w.screenReaderNodes()) {
            // The nodes come as a flat sequence with depths. With a list at depth 3, nodes deeper
            // than 3 belong to it, and the next one at 3 or less ends it. The check comes first,
            // so that this node is not taken as part of the list it closes; buttons outside, such
            // as the filter, are thus left out.
            if (list && n.depth <= *list) list.reset();
            if (n.role == "list") list = n.depth;
            if (n.role == role && (role == "list" || list)) out.push_back(n.name);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names("list"), (std::vector<std::string>{"On Loan"}));
    EXPECT_EQ(names("button"),
              (std::vector<std::string>{"Renew “Holes”", "Renew “Matilda”", "Return “Holes”", "Return “Matilda”"}));
    // The translator is set through static calls and not through the fixture, so what is loaded
    // here would reach other tests. It is cleared first and again at the end.
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({resourceFolder(), VevuvezLocalisation::subdirectory});
    model.settings.modify([](LibrarySettings& s) { s.language = "de"; });
    // Changing the setting alone is not relied on; the language is applied before the names are
    // read.
    model.applyLanguageSetting();
    const std::vector<std::string> german = names("button");
    // English is put back before the comparison, and the German names are kept in a vector until
    // then.
    model.settings.modify([](LibrarySettings& s) { s.language = "en"; });
    model.applyLanguageSetting();
    ostrin::Translator::reset();
    EXPECT_EQ(german, (std::vector<std::string>{"„Holes“ verlängern", "„Holes“ zurückgeben", "„Matilda“ verlängern",
                                                "„Matilda“ zurückgeben"}));
}

TEST_F(CirculationScreensTest, ALoanDueLaterTodayIsNotYetOverdue) {
    Loan loan = lend("B1", "Holes", ada, 0);
    model.reloadCirculation();
    // The clock moves but the loans are not loaded again, so the count has to compare due times
    // with the present each time it is asked. One minute before the due time gives 0 and one
    // second after gives 1, although the day may be the same.
    clock = Date{loan.dueAt.secondsSince1970 - 60};
    EXPECT_EQ(model.overdueCount(), 0);
    clock = Date{loan.dueAt.secondsSince1970 + 1};
    EXPECT_EQ(model.overdueCount(), 1);
    TestWindow w([&] { return ui::AnyView(LoansView(model)); }, {760, 300});
    EXPECT_TRUE(shows(w, "Overdue only (1)"));
}

}  // namespace
