/*
 * Tests the late-fee page from its wording up to its buttons. The first tests pin the rule
 * sentence, the days-late text and the grouping of fines by student, with no store or window. The
 * fixture then lends and returns books in a test library, so the fines on show are ones the store
 * has charged; the screen tests reload the model after that and draw FinesView. The last test
 * types into a money field and also changes its bound amount from outside. Amounts are whole
 * hundredths of the currency, 150 for 1.50.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Screens/FinesScreen.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Circulation/Money.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using namespace vvdesktop;

namespace {

constexpr double day = 86400;

// A grace or a cap of 0 drops its clause, while a cap of 1 is a real limit and reads 0.01. With an
// empty symbol the number stands alone. The last case has a rate, a grace and a cap set, yet the
// sentence for fines switched off mentions none of them.
TEST(FineRule, OneSentenceFromTheSettings) {
    struct Case {
        bool on;
        int64_t perDay, grace, cap;
        std::string symbol, sentence;
    };
    const Case cases[] = {
        {true, 10, 0, 0, "£",
         "£0.10 a day for each day a book is late. A fine is charged when the "
         "late book is returned."},
        {true, 10, 3, 500, "£",
         "£0.10 a day for each day a book is late, after 3 days' grace, up to "
         "£5.00 a book. A fine is charged when the "
         "late book is returned."},
        {true, 125, 0, 1, "",
         "1.25 a day for each day a book is late, up to 0.01 a book. A fine is "
         "charged when the late "
         "book is returned."},
        {false, 10, 3, 500, "£", "Late fees are switched off. Turn them on in Settings › Loans."},
    };
    for (const Case& c : cases) {
        LibrarySettings s;
        s.finesEnabled = c.on;
        s.finePerDay = c.perDay;
        s.fineGraceDays = c.grace;
        s.fineMaxPerLoan = c.cap;
        s.currencySymbol = c.symbol;
        EXPECT_EQ(fineRuleText(s), c.sentence);
    }
    EXPECT_EQ(daysLateText(1), "1 day late");
    EXPECT_EQ(daysLateText(2), "2 days late");
    EXPECT_EQ(daysLateText(0), "0 days late");
}

FineDetail fine(int64_t id, int64_t student, std::string name, int64_t amount) {
    FineDetail f;
    f.fine.id = id;
    f.fine.studentID = student;
    f.fine.amount = amount;
    f.studentName = std::move(name);
    return f;
}

// Fines are gathered by student id, not by name: the two students called Ann Cole stay apart, with
// 150 + 150 = 300 for id 3 and 150 for id 9. Zoe's 300 + 100 = 400 falls behind Bea's single 450.
TEST(FineGroups, LargestDebtFirstThenByNameAndId) {
    const std::vector<FineDetail> fines = {
        fine(1, 7, "Zoe Best", 300), fine(2, 3, "Ann Cole", 150), fine(3, 7, "Zoe Best", 100),
        fine(4, 9, "Ann Cole", 150), fine(5, 5, "Bea Day", 450),  fine(6, 3, "Ann Cole", 150),
    };
    auto groups = fineGroups(fines);
    std::vector<std::pair<int64_t, int64_t>> order;
    for (const FineGroup& g : groups) order.emplace_back(g.studentID, g.total);
    EXPECT_EQ(order, (std::vector<std::pair<int64_t, int64_t>>{{5, 450}, {7, 400}, {3, 300}, {9, 150}}));
    std::vector<int64_t> ids;
    for (const FineDetail& f : groups[1].fines) ids.push_back(f.fine.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 3})) << "a group keeps the list's order";
    // Ties stay where they are whatever order the fines come in.
    std::vector<FineDetail> reversed(fines.rbegin(), fines.rend());
    std::vector<int64_t> again;
    for (const FineGroup& g : fineGroups(reversed)) again.push_back(g.studentID);
    EXPECT_EQ(again, (std::vector<int64_t>{5, 7, 3, 9}));
}

struct FinesScreenTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    int64_t ada = 0, ben = 0;
    int books = 0;

    void SetUp() override {
        LibrarySettings s = library.store->settings();
        s.finesEnabled = true;
        // The same settings go to the store, which charges the fines, and to the model, which the
        // view draws from.
        library.store->saveSettings(s);
        model.store = library.store;
        model.settings = s;
        ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
        ben = vvtest::addStudent(*library.store, "S2", "Ben", "Okri");
    }
    // A book lent `daysAgo` days ago and returned now, late.
    int64_t owe(int64_t student, double daysAgo, const std::string& title) {
        // The counter gives each book its own barcode, F1, F2 and so on, so a test can call this
        // repeatedly.
        int64_t book = vvtest::addBook(*library.store, "F" + std::to_string(++books), title);
        Loan loan = library.store->checkOut(book, student, {}, vvdesktop::fixedNow.adding(-(daysAgo * day)));
        library.store->checkIn(book, true, vvdesktop::fixedNow);
        // The return is what creates the fine, so it is looked up afterwards by the loan's id.
        auto charged = library.store->fineForLoan(loan.id);
        // EXPECT, because ASSERT returns without a value and can't be used in a function that
        // returns one; the 0 below covers a fine that wasn't found.
        EXPECT_TRUE(charged);
        return charged ? charged->fine.amount : 0;
    }
    // Turning logins on is what makes the role count: with them off, the page offers waiving to
    // everyone.
    void signInLibrarian() {
        vvtest::addAdministrator(*library.store);
        model.currentStaff = library.store->addStaff("desk", "Desk Helper", "pass word 1", StaffRole::librarian);
        model.loginsEnabled = true;
    }
};

TEST_F(FinesScreenTest, CardsByDebtWithPayButtonsAndTheSettledList) {
    const int64_t adaOwes = owe(ada, 20, "Holes");
    const int64_t benOwes = owe(ben, 30, "Matilda") + owe(ben, 25, "Wonder");
    // The card order checked below rests on Ben's two fines together outweighing Ada's one.
    ASSERT_GT(benOwes, adaOwes);
    model.reloadCirculation();
    TestWindow w([&] { return ui::AnyView(FinesView(model)); }, {760, 620});

    const std::string symbol = model.settings.peek().currencySymbol;
    ASSERT_TRUE(w.find("fines.owed"));
    EXPECT_EQ(w.find("fines.owed")->text, Money::format(adaOwes + benOwes, symbol) + " owed");
    EXPECT_LT(w.frame("fines.payAll." + std::to_string(ben)).y, w.frame("fines.payAll." + std::to_string(ada)).y)
        << "the larger debt first";
    EXPECT_TRUE(shows(w, Money::format(benOwes, symbol)));
    EXPECT_TRUE(w.find("fines.waiveAll." + std::to_string(ada))) << "logins off: everyone may waive";
    EXPECT_FALSE(shows(w, "Nobody owes anything."));

    // Copied before anything is clicked, since paying changes the model's list. Ada's one fine is
    // looked for at either end of the list, and the assertion below stops the test if it is at
    // neither.
    const FineDetail adaFine =
        model.fines.peek().front().fine.studentID == ada ? model.fines.peek().front() : model.fines.peek().back();
    ASSERT_EQ(adaFine.fine.studentID, ada);
    EXPECT_TRUE(shows(w, std::to_string(adaFine.fine.daysLate) + " days late · returned 2 Mar 2026"));

    ASSERT_TRUE(w.click("fines.payAll." + std::to_string(ben)));
    w.update();
    EXPECT_EQ(library.store->fineBalance(ben), 0) << "read back from the library";
    EXPECT_TRUE(shows(w, "Recently settled"));
    EXPECT_TRUE(shows(w, "Paid " + Money::format(model.settledFines.peek().front().fine.amount, symbol)));
    EXPECT_FALSE(w.find("fines.payAll." + std::to_string(ben)));

    // Ada's only fine is waived by its own id rather than with her card's button, which clears her
    // balance and leaves nobody owing.
    ASSERT_TRUE(w.click("fines.waive." + std::to_string(adaFine.fine.id)));
    w.update();
    EXPECT_EQ(library.store->fineBalance(ada), 0);
    EXPECT_TRUE(shows(w, "Waived " + Money::format(adaOwes, symbol)));
    EXPECT_TRUE(shows(w, "Nobody owes anything."));
    EXPECT_EQ(w.find("fines.owed")->text, "") << "nothing owed: an empty header item";
}

TEST_F(FinesScreenTest, ALibrarianCanTakePaymentButNotWaive) {
    owe(ada, 20, "Holes");
    signInLibrarian();
    model.reloadCirculation();
    TestWindow w([&] { return ui::AnyView(FinesView(model)); }, {760, 480});
    const int64_t id = model.fines.peek().front().fine.id;
    EXPECT_TRUE(w.find("fines.paid." + std::to_string(id)));
    EXPECT_TRUE(w.find("fines.payAll." + std::to_string(ada)));
    EXPECT_FALSE(w.find("fines.waive." + std::to_string(id)));
    EXPECT_FALSE(w.find("fines.waiveAll." + std::to_string(ada)));
    EXPECT_FALSE(shows(w, "Waive"));
    ASSERT_TRUE(w.click("fines.paid." + std::to_string(id)));
    w.update();
    EXPECT_EQ(library.store->fineBalance(ada), 0);
}

TEST_F(FinesScreenTest, FinesOffStillListsWhatIsOwed) {
    owe(ada, 20, "Holes");
    // Only the model's copy is switched off, and only after the book came back, so the fine
    // already stands in the store.
    model.settings.modify([](LibrarySettings& s) { s.finesEnabled = false; });
    model.reloadCirculation();
    TestWindow w([&] { return ui::AnyView(FinesView(model)); }, {760, 480});
    ASSERT_TRUE(w.find("fines.rule"));
    EXPECT_EQ(w.find("fines.rule")->text, "Late fees are switched off. Turn them on in Settings › Loans.");
    EXPECT_TRUE(w.find("fines.payAll." + std::to_string(ada)));
}

TEST_F(FinesScreenTest, Pictures) {
    owe(ada, 20, "Holes");
    owe(ben, 30, "Matilda");
    owe(ben, 25, "Wonder");
    const int64_t settled = owe(ada, 16, "The Iron Man");
    ASSERT_GT(settled, 0);
    model.reloadCirculation();
    // Settles whichever fine the list puts last, so the pictures show open fines and a settled one
    // together.
    model.settleFine(model.fines.peek().back(), FineState::paid);
    for (bool on : {true, false}) {
        model.settings.modify([on](LibrarySettings& s) {
            s.finesEnabled = on;
            s.fineGraceDays = 3;
        });
        for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
            TestWindow w([&] { return ui::AnyView(FinesView(model)); }, {760, 560}, scheme);
            const std::string name = std::string(on ? "fines-" : "fines-off-") + appearanceName(scheme);
            EXPECT_TRUE(std::filesystem::exists(w.writePNG(name)));
        }
    }
}

// A text field bound to an amount, as a settings pane would place it.
struct Amount {
    ui::Observed<int64_t> value{250};
    ui::AnyView body() { return ui::AnyView(MoneyField(value.binding(), 90)).id("money"); }
};

TEST(MoneyFieldTest, ReadsTypedAmountsAndFollowsOutsideChanges) {
    Amount amount;
    TestWindow w([&] { return amount.body(); }, {200, 60});
    EXPECT_EQ(w.fieldText("money"), "2.50") << "shown without the symbol";
    struct Case {
        std::string typed;
        int64_t value;
    };
    // The cases run in order on one field, and a refused text leaves the amount of the case
    // before. "£3,75" gives 375, so the symbol and a comma are accepted; "abc" and "1.234", with
    // its three decimals, keep that 375; "1000000" keeps the 1200 that " 12 " gave.
    const Case cases[] = {
        {"£3,75", 375}, {"abc", 375}, {"1.234", 375}, {"2.5", 250}, {" 12 ", 1200}, {"1000000", 1200}, {"0", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.replaceText("money", c.typed));
        w.update();
        EXPECT_EQ(amount.value.peek(), c.value) << c.typed;
        EXPECT_EQ(w.fieldText("money"), c.typed) << "the typed text stays";
    }
    ASSERT_TRUE(w.replaceText("money", "2.5"));
    w.update();
    amount.value = 250;  // the same amount from outside: the typed text stays
    w.update();
    EXPECT_EQ(w.fieldText("money"), "2.5");
    // A different amount does replace the typed text: 1999 becomes 19.99.
    amount.value = 1999;
    w.update();
    EXPECT_EQ(w.fieldText("money"), "19.99");
    ASSERT_TRUE(w.replaceText("money", "4"));
    w.update();
    EXPECT_EQ(amount.value.peek(), 400);
}

}  // namespace
