// The keyboard through every long list of the main window: Tab reaches each row's controls, and
// Down and Up go from row to row, each row brought into view as it takes the keyboard.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

constexpr double day = 86400;
constexpr double windowHeight = 860;

// A library of its own for each list.
struct ListLibrary : vvdesktop::LibraryModelFixture {
    int64_t ada = 0, ben = 0;
    int books = 0;
    ListLibrary() {
        library.store->updateSettings([](LibrarySettings& s) {
            s.maxLoansPerStudent = 0;
            s.finesEnabled = true;
        });
        model.settings = library.store->settings();
        ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
        ben = vvtest::addStudent(*library.store, "S2", "Ben", "Okri");
    }
    int64_t book() {
        ++books;
        return vvtest::addBook(*library.store, "K" + std::to_string(books), "Long Book " + std::to_string(books));
    }
    Loan lend(int64_t student, double daysAgo) {
        return library.store->checkOut(book(), student, {}, vvdesktop::fixedNow.adding(-(daysAgo * day)));
    }
};

// The row of the list a focused view belongs to, by its id; empty when it is none of the list's.
std::function<std::string(const std::string&)> rowsNamed(std::vector<std::string> prefixes) {
    return [prefixes](const std::string& id) {
        for (const std::string& prefix : prefixes)
            if (id.rfind(prefix, 0) == 0) return id.substr(prefix.size());
        return std::string();
    };
}

struct ListCase {
    std::string name;
    Section section;
    int rows;
    int stopsPerRow;
    std::function<void(ListLibrary&)> fill;
    std::function<std::string(const std::string&)> rowOf;
};

// The stop's middle shows in the window (a row's buttons sit across its middle).
bool inView(TestWindow& w, const std::string& id) {
    const ui::Rect at = w.frame(id);
    return at.y + at.height / 2 >= 0 && at.y + at.height / 2 <= windowHeight;
}

}  // namespace

// The stop Tab first reaches in the list, from the window's first; empty when none.
std::string firstStopOf(TestWindow& w, const ListCase& c) {
    for (int press = 0; press < 60; ++press) {
        w.press(ui::Key::tab);
        w.update();
        const std::string id = w.focusedViewId().value_or("");
        if (!c.rowOf(id).empty()) return id;
    }
    return {};
}

TEST(ListKeyboard, TabAndTheArrowKeysReachEveryRowOfEveryLongList) {
    const std::vector<ListCase> cases{
        {"On Loan", Section::loans, 30, 2,
         [](ListLibrary& t) {
             for (int i = 0; i < 30; ++i) t.lend(t.ben, 1);
         },
         rowsNamed({"loan."})},
        {"Books", Section::books, 40, 1,
         [](ListLibrary& t) {
             for (int i = 0; i < 40; ++i) t.book();
         },
         rowsNamed({"book."})},
        {"Students", Section::students, 40, 1,
         [](ListLibrary& t) {
             for (int i = 3; i <= 40; ++i)
                 vvtest::addStudent(*t.library.store, "S" + std::to_string(i), "Pupil", "Number " + std::to_string(i));
         },
         rowsNamed({"student."})},
        {"Fines", Section::fines, 30, 2,
         [](ListLibrary& t) {
             for (int i = 0; i < 30; ++i) {
                 const Loan loan = t.lend(t.ada, 40);
                 t.library.store->checkIn(loan.bookID, true, vvdesktop::fixedNow);
             }
         },
         rowsNamed({"fines.paid.", "fines.waive."})},
        {"Reservations", Section::reservations, 30, 1,
         [](ListLibrary& t) {
             for (int i = 0; i < 30; ++i) t.library.store->reserve(t.lend(t.ada, 1).bookID, t.ben, vvdesktop::fixedNow);
         },
         rowsNamed({"reservation."})},
        // A report's page of 25 rows.
        {"a report's table", Section::reports, 25, 1,
         [](ListLibrary& t) {
             for (int i = 0; i < 30; ++i) t.lend(t.ben, 1);
         },
         rowsNamed({"reports.row."})},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListLibrary t;
        c.fill(t);
        t.model.reloadEveryList();
        t.model.open(c.section);
        if (c.section == Section::reports) {
            t.model.reportKind = ReportKind::booksOut;
            t.model.runReport();
            ASSERT_TRUE(vvdesktop::settleReports(t.model));
        }
        auto window = [&t] {
            return std::make_unique<TestWindow>(
                [&t] { return ui::AnyView(RootView(t.model, [](const std::string&) {})); },
                ui::Size{1280, windowHeight});
        };
        auto tabbed = window();
        TestWindow& w = *tabbed;

        // Tab: every row's stops, each in view, and on past the list.
        std::map<std::string, int> stops;
        std::vector<std::string> outOfView;
        bool inList = false;
        for (int press = 0; press < (c.stopsPerRow + 1) * c.rows + 40; ++press) {
            w.press(ui::Key::tab);
            w.update();
            const std::string id = w.focusedViewId().value_or("");
            const std::string row = c.rowOf(id);
            if (row.empty()) {
                if (inList) break;
                continue;
            }
            inList = true;
            ++stops[row];
            if (!inView(w, id)) outOfView.push_back(id);
        }
        EXPECT_EQ(int(stops.size()), c.rows) << ::testing::PrintToString(stops);
        for (const auto& [row, count] : stops) EXPECT_EQ(count, c.stopsPerRow) << row;
        EXPECT_TRUE(outOfView.empty()) << ::testing::PrintToString(outOfView);

        // Down from the first row to the last, one row a press, each in view; Up back to the first.
        auto arrowed = window();
        TestWindow& a = *arrowed;
        const std::string firstStop = firstStopOf(a, c);
        ASSERT_FALSE(firstStop.empty());
        std::vector<std::string> down{c.rowOf(firstStop)};
        outOfView.clear();
        for (int press = 1; press < c.rows + 5; ++press) {
            a.press(ui::Key::down);
            a.update();
            const std::string id = a.focusedViewId().value_or("");
            const std::string row = c.rowOf(id);
            ASSERT_FALSE(row.empty()) << "Down left the list for " << id;
            if (row == down.back()) break;  // the last row: Down goes no further
            down.push_back(row);
            if (!inView(a, id)) outOfView.push_back(id);
        }
        EXPECT_EQ(int(down.size()), c.rows) << ::testing::PrintToString(down);
        EXPECT_TRUE(outOfView.empty()) << ::testing::PrintToString(outOfView);
        std::vector<std::string> up{down.back()};
        for (int press = 1; press < c.rows + 5 && up.back() != down.front(); ++press) {
            a.press(ui::Key::up);
            a.update();
            const std::string id = a.focusedViewId().value_or("");
            ASSERT_FALSE(c.rowOf(id).empty()) << "Up left the list for " << id;
            up.push_back(c.rowOf(id));
            EXPECT_TRUE(inView(a, id)) << id;
        }
        EXPECT_EQ(std::vector<std::string>(up.rbegin(), up.rend()), down);
    }
}
