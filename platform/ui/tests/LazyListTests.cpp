/*
 * Checks a lazily built list in a test window: which rows get built, where they stand after
 * scrolling or a change of data, and how selection, scroll requests and the Tab key reach them.
 * The views bump counters in their bodies, which lets a test tell a rebuilt view from one that was
 * kept. A test that changes an Observed value while the window is open calls update() before it
 * looks at the result. The model and counters are passed by raw pointer and declared before the
 * window, so they outlive it.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::TestWindow;

namespace {

// A fixed height turns scroll offsets into plain arithmetic: the row at index i starts i * 24
// points down the content, and 20,000 rows are 480,000 points tall.
constexpr double rowHeight = 24;

struct Item {
    int id;
    std::string title;
};

// The upper bound is left out: items(1000, 21000) gives 20,000 rows with ids 1000 to 20999.
std::vector<Item> items(int from, int to) {
    std::vector<Item> out;
    for (int i = from; i < to; ++i) out.push_back({i, "Row " + std::to_string(i)});
    return out;
}

// Counts body calls, not distinct rows, so a row built twice adds two to total().
struct Counts {
    std::map<int, int> rows;  // body calls by item id
    int lists = 0;
    int total() const {
        int n = 0;
        for (const auto& [id, c] : rows) n += c;
        return n;
    }
};

struct CountedRow {
    Item item;
    Counts* counts;
    AnyView body() const {
        ++counts->rows[item.id];
        return Text(item.title).frame(std::nullopt, rowHeight).id("row-" + std::to_string(item.id));
    }
};

// Selection and target hold row ids as strings, "1505" for the item whose id is the int 1505.
struct ListModel {
    Observed<std::vector<Item>> items{std::vector<Item>{}};
    Observed<std::optional<std::string>> selection{std::nullopt};
    Observed<std::optional<std::string>> target{std::nullopt};
    Observed<std::string> search{""};
};

struct List {
    ListModel* model;
    Counts* counts;
    AnyView body() const {
        ++counts->lists;
        // The row builder captures this pointer by value and not the List itself, so it does not
        // depend on how long that List object lives.
        Counts* c = counts;
        return LazyList(
                   *model->items, [](const Item& i) { return i.id; },
                   [c](const Item& i) {
                       return CountedRow{i, c};
                   },
                   model->selection.binding())
            .scrollTo(model->target.binding())
            .id("list");
    }
};

struct SearchBar {
    ListModel* model;
    AnyView body() const { return TextField("Search", model->search.binding()).id("search"); }
};

// Reads no observed value itself. The reads happen in the bodies of SearchBar and List, which
// keeps a change in one from rebuilding the other.
AnyView page(ListModel& m, Counts& c) { return VStack(HorizontalAlignment::leading, 0, {SearchBar{&m}, List{&m, &c}}); }

int rowsInTree(const TestWindow& w) {
    // rfind with position 0 can match only at the start of the id, so this is a prefix test.
    return int(w.tree().all([](const ui::testing::ViewNode& v) { return v.id.rfind("row-", 0) == 0; }).size());
}

}  // namespace

TEST(LazyList, BuildsOnlyTheRowsInViewOfTwentyThousand) {
    ListModel m;
    Counts c;
    m.items = items(0, 20000);
    TestWindow w([&] { return page(m, c); }, {300, 300});
    Rect list = w.frame("list");
    // The whole rows that fit, plus one for a row cut off at the edge. It is worked out from the
    // real frame because the search field takes part of the window's height.
    int perView = int(list.height / rowHeight) + 1;
    EXPECT_GT(rowsInTree(w), perView - 1);
    EXPECT_LT(rowsInTree(w), perView * 3) << "the rows in view and a margin, not twenty thousand";
    EXPECT_LT(c.total(), perView * 3);
    EXPECT_TRUE(w.findText("Row 0"));
    EXPECT_FALSE(w.findText("Row 19999"));

    // The content is as tall as all the rows, so the scroll bar spans the whole list.
    w.scroll(list.center(), list.height);
    EXPECT_FALSE(w.findText("Row 0")) << "a page down";
    EXPECT_TRUE(w.findText("Row " + std::to_string(perView + 1)));
    // Far more than the 480,000 points of content, so the list has to stop at its end; the last
    // row's bottom edge is compared with the list's below.
    w.scroll(list.center(), 1e7);
    EXPECT_TRUE(w.findText("Row 19999")) << "the end is reached by scrolling";
    EXPECT_FALSE(w.findText("Row 0"));
    EXPECT_LT(rowsInTree(w), perView * 3);
    auto last = w.find("row-19999");
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->frame.maxY(), list.maxY(), 0.5);
}

TEST(LazyList, RowsInViewAreKeptAcrossAScrollAndBuiltOnlyOnce) {
    ListModel m;
    Counts c;
    m.items = items(0, 1000);
    TestWindow w([&] { return page(m, c); }, {300, 300});
    Rect list = w.frame("list");
    // 72 points: row 5 moves from 120 to 48 points below the list's top and is in view throughout.
    // Reading its count with [] gives 0 for a row never built, so the check for 1 catches that
    // too.
    w.scroll(list.center(), rowHeight * 3);
    EXPECT_EQ(c.rows[5], 1) << "a row that stays in view is not built again";
    EXPECT_EQ(c.lists, 1);
}

TEST(LazyList, SelectionAndScrollPositionStayWithTheRowWhenRowsAreInsertedAbove) {
    ListModel m;
    Counts c;
    m.items = items(1000, 21000);
    TestWindow w([&] { return page(m, c); }, {300, 300});
    Rect list = w.frame("list");
    // Index 500 comes to the top, which is id 1500 as the ids start at 1000. Row 1505 is then the
    // sixth row in view.
    w.scroll(list.center(), rowHeight * 500);
    ASSERT_TRUE(w.click("Row 1505"));
    EXPECT_EQ(m.selection.peek(), std::optional<std::string>("1505"));
    double y = w.frame("row-1505").y;

    // Row 1505 goes from index 505 to 1505, so its place in the content moves down by 24,000
    // points. Its y in the window can stay the same only if the scroll offset grows by as much.
    auto more = items(0, 1000);  // a thousand rows arrive above
    more.insert(more.end(), m.items.peek().begin(), m.items.peek().end());
    m.items = more;
    w.update();
    EXPECT_EQ(m.selection.peek(), std::optional<std::string>("1505"));
    ASSERT_TRUE(w.find("row-1505")) << "the row stays in view";
    EXPECT_NEAR(w.frame("row-1505").y, y, 0.5);
    auto tint = w.inspect("row-1505");
    ASSERT_TRUE(tint);
    // The tint is not part of the row's own view: it is looked for as a shape under the second
    // child of a decoration that contains the row.
    auto selectedRow = w.tree().first([](const ui::testing::ViewNode& v) {
        return v.kind == "decoration" && v.first([](const ui::testing::ViewNode& x) { return x.id == "row-1505"; });
    });
    ASSERT_TRUE(selectedRow);
    auto fill = selectedRow->children.at(1).firstOfKind("shape");
    ASSERT_TRUE(fill);
    EXPECT_GT(fill->color.a, 0.2) << "the selected row is tinted";
}

TEST(LazyList, ScrollsToARowById) {
    ListModel m;
    Counts c;
    m.items = items(0, 20000);
    TestWindow w([&] { return page(m, c); }, {300, 300});
    m.target = std::string("15000");
    w.update();
    auto row = w.find("row-15000");
    ASSERT_TRUE(row);
    Rect list = w.frame("list");
    EXPECT_TRUE(list.contains(row->frame.center()));
    EXPECT_FALSE(m.target.peek()) << "the request is cleared once carried out";
    // A second request, now upwards, shows that the list still answers after it cleared the first.
    m.target = std::string("3");
    w.update();
    ASSERT_TRUE(w.find("row-3"));
    EXPECT_TRUE(list.contains(w.frame("row-3").center()));
}

TEST(RedrawScope, AKeystrokeInAFieldRebuildsNeitherTheListNorItsRows) {
    ListModel m;
    Counts c;
    m.items = items(0, 2000);
    TestWindow w([&] { return page(m, c); }, {300, 300});
    // Taken after the first build, so that only rebuilds caused by typing would change them.
    int rows = c.total(), lists = c.lists;
    ASSERT_TRUE(w.focus("search"));
    w.type("abc");
    EXPECT_EQ(m.search.peek(), "abc");
    EXPECT_EQ(c.lists, lists);
    EXPECT_EQ(c.total(), rows);
}

TEST(RedrawScope, AChangeInsideOneRowRebuildsThatRowAlone) {
    struct Cell {
        Observed<int> value{0};
    };
    // CellView keeps a raw pointer to its Cell; with unique_ptr the cells stay where they are
    // while the vector grows.
    std::vector<std::unique_ptr<Cell>> cells;
    for (int i = 0; i < 5; ++i) cells.push_back(std::make_unique<Cell>());
    std::map<int, int> builds;
    struct CellView {
        int index;
        Cell* cell;
        std::map<int, int>* builds;
        AnyView body() const {
            ++(*builds)[index];
            // Reading the value inside body ties this row alone to the cell. A read in the
            // window's closure would make the outer view depend on it.
            return Text(std::to_string(index) + ": " + std::to_string(cell->value.get()))
                .id("cell-" + std::to_string(index));
        }
    };
    int outer = 0;
    TestWindow w([&] {
        ++outer;
        Views rows;
        for (int i = 0; i < 5; ++i) rows.push_back(CellView{i, cells[size_t(i)].get(), &builds});
        return AnyView(VStack(rows));
    });
    cells[2]->value = 7;
    w.update();
    ASSERT_TRUE(w.find("cell-2"));
    EXPECT_EQ(w.find("cell-2")->text, "2: 7");
    // Once for the first build and once for the change; the neighbours stay at one.
    EXPECT_EQ(builds[2], 2);
    EXPECT_EQ(builds[1], 1);
    EXPECT_EQ(builds[3], 1);
    EXPECT_EQ(outer, 1) << "the view around the rows is not rebuilt";
}

// Tab goes on from the last row in view to the rows below it, each brought into view (a stop is
// only ever a view shown), and Shift+Tab back up; past the last row it goes round to the first
// stop of the window.
TEST(LazyList, TabReachesTheRowsBelowTheView) {
    ListModel m;
    Counts c;
    m.items = items(0, 40);
    TestWindow w([&] { return page(m, c); }, {300, 300});
    // The row with the keyboard, as Space chooses it; -1 for none.
    auto focusedRow = [&] {
        // Cleared first, so that an earlier choice can't pass for the row Space picks now. A
        // focused text field returns -1 before Space is typed into it, and -2 means that Space
        // chose no row.
        m.selection = std::nullopt;
        if (w.focusedFieldId()) return -1;
        w.type(" ");
        w.update();
        const auto& chosen = m.selection.peek();
        return chosen ? std::stoi(*chosen) : -2;
    };
    std::vector<int> order;
    // One stop for the search field, 40 for the rows and one more to come round. Row n is
    // therefore at order[n + 1], as in order[30] being 29.
    for (int i = 0; i < 42; ++i) {
        w.press(Key::tab);
        w.update();
        order.push_back(focusedRow());
    }
    SCOPED_TRACE(::testing::PrintToString(order));
    EXPECT_EQ(order[0], -1) << "the search field first";
    EXPECT_EQ(order[30], 29);
    EXPECT_EQ(order[40], 39);
    EXPECT_EQ(order[41], -1) << "round to the search field after the last row";
    w.press(Key::tab, {.shift = true});
    w.update();
    EXPECT_EQ(focusedRow(), 39) << "Shift+Tab from the first stop to the last row";
    for (int i = 0; i < 20; ++i) w.press(Key::tab, {.shift = true});
    w.update();
    EXPECT_EQ(focusedRow(), 19) << "and back up past the top of the view";
}
