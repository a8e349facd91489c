#include <gtest/gtest.h>

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/FinesScreen.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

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
    amount.value = 1999;
    w.update();
    EXPECT_EQ(w.fieldText("money"), "19.99");
    ASSERT_TRUE(w.replaceText("money", "4"));
    w.update();
    EXPECT_EQ(amount.value.peek(), 400);
}

}  // namespace
