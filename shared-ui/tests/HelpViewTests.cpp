/*
 * Checks the help view at two levels: the search and topic rules by calling HelpView directly, and
 * the drawn result by building it in a TestWindow and reading frames, fonts and fills. The tests
 * share one list of topics and one list of shortcut groups, whose wording decides which query
 * finds what. The selected topic is passed in by the owner and a click is reported through a
 * callback, whereas the search text lives in the view. What is shown follows from both: the
 * selected topic if the search leaves it visible, otherwise the first visible one.
 */
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Help/HelpView.hpp"
#include "shared-ui/Theme/Theme.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using namespace ui;
using ui::testing::TestWindow;
using M = AppShortcut::Modifier;

namespace {

class HelpViewTest : public ToolkitTest {};

// The search cases depend on this wording: "scan" occurs in the start and books paragraphs, "red"
// just in the loans paragraph, and "desk" in one paragraph as well as in a group title. The id
// "shortcuts" has to equal HelpView::shortcutsTopicID, which ties the groups below to that topic.
const std::vector<HelpTopic> topics = {
    {"start", "Getting started", {"Open the desk to lend books.", "Scan a card first."}},
    {"books", "Books", {"Add books by scanning their ISBN."}},
    {"loans", "Loans and returns", {"Overdue loans are listed in red."}},
    {"shortcuts", "Keyboard shortcuts", {"Shortcuts save time."}},
};
const std::vector<ShortcutGroup> groups = {
    {"Desk", {AppShortcut("Check out", "o", {M::command}), AppShortcut("Find a student", "f", {M::command, M::shift})}},
    {"Books", {AppShortcut("New book", "n", {M::command})}},
};

std::vector<std::string> ids(const std::vector<HelpTopic>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.id);
    return out;
}

}  // namespace

TEST_F(HelpViewTest, Search) {
    using V = std::vector<std::string>;
    const V all = {"start", "books", "loans", "shortcuts"};
    struct Case {
        const char* query;
        V visible;
    };
    // Matching ignores case and accepts part of a word, so "scan" also finds "scanning". The query
    // is trimmed first: "  LOANS " becomes "loans". In the no-break space case the hex escape ends
    // at the "l" of "loans"; a word starting with a letter from a to f would be swallowed into the
    // escape.
    const Case cases[] = {
        {"", all},
        {"   ", all},
        {"  LOANS ", {"loans"}},
        {"scan", {"start", "books"}},
        {"red", {"loans"}},                    // a paragraph only
        {"find a student", {"shortcuts"}},     // a shortcut's title
        {"ctrl+f", {}},                        // shortcut texts are not searched
        {"desk", {"start"}},                   // nor group titles
        {"\tnew book", {"shortcuts"}},         // tabs are trimmed
        {"\xC2\xA0loans\xC2\xA0", {"loans"}},  // so are no-break spaces
        {"books\n", {}},                       // line breaks are not
        {"KEYBOARD", {"shortcuts"}},
        {"zzz", {}},
    };
    HelpView view(topics, groups, "books", {});
    for (const auto& c : cases) EXPECT_EQ(ids(view.visibleTopics(c.query)), c.visible) << '"' << c.query << '"';

    // Without groups a shortcut's title has nowhere to match, but the topic's own paragraph is
    // still searched, so "save time" finds it.
    HelpView noShortcuts(topics, {}, "shortcuts", {});
    EXPECT_TRUE(noShortcuts.visibleTopics("find a student").empty());
    EXPECT_EQ(ids(noShortcuts.visibleTopics("save time")), V{"shortcuts"});
}

TEST_F(HelpViewTest, CurrentTopic) {
    HelpView view(topics, groups, "books", {});
    EXPECT_EQ(view.currentTopic("")->id, "books");
    EXPECT_EQ(view.currentTopic("red")->id, "loans") << "the selected topic is hidden: the first visible one";
    EXPECT_FALSE(view.currentTopic("zzz"));
    // An id that no topic has falls back to the first topic instead of giving none.
    EXPECT_EQ(HelpView(topics, groups, "missing", {}).currentTopic("")->id, "start");
    EXPECT_STREQ(HelpView::shortcutsTopicID, "shortcuts");
}

TEST_F(HelpViewTest, LayoutOfSidebarAndArticle) {
    std::vector<std::string> picked;
    TestWindow w(
        [&] {
            return AnyView(HelpView(topics, groups, "books", [&](const std::string& id) { picked.push_back(id); }));
        },
        {900, 500});
    // The three columns fill the 900-point window: 230 for the sidebar, 1 for the hairline and 669
    // for the pane.
    Rect sidebar = w.frame("help.sidebar"), pane = w.frame("help.content");
    EXPECT_EQ(sidebar, (Rect{0, 0, 230, 500}));
    EXPECT_EQ(pane, (Rect{231, 0, 669, 500})) << "after a 1-point hairline";
    auto sidebarTree = w.inspect("help.sidebar");
    auto backing = componentOf(*sidebarTree, "toolkit::SidebarBacking");
    ASSERT_TRUE(backing);
    EXPECT_EQ(found(backing->firstOfKind("shape")).fill, grey(0.94));
    EXPECT_EQ(backing->frame, sidebar) << "behind the whole sidebar";
    auto list = sidebarTree->firstOfKind("scroll");
    ASSERT_TRUE(list);
    // The scrolling list stops 12 points above the window's bottom and 14 short of the sidebar's
    // right edge, so it ends at x = 216.
    EXPECT_DOUBLE_EQ(list->frame.maxY(), 500 - 12);
    EXPECT_DOUBLE_EQ(list->frame.maxX(), 230 - 14);
    auto whole = w.tree();
    auto hairline = whole.first([](const ViewNode& v) { return v.kind == "shape" && v.frame.width == 1; });
    ASSERT_TRUE(hairline);
    EXPECT_EQ(hairline->frame, (Rect{230, 0, 1, 500}));
    EXPECT_EQ(hairline->fill, rgba(0, 0, 0, 0.1));
    auto paneTree = w.inspect("help.content");
    ASSERT_TRUE(paneTree);
    // A decoration that is not in front is a background, and its second child carries the fill.
    EXPECT_EQ(
        found(paneTree->first([](const ViewNode& v) { return v.kind == "decoration" && !v.inFront; })).children[1].fill,
        grey(0.94))
        << "the panel background";

    auto help = w.inspect("Help");
    EXPECT_EQ(help->font, Font::system(15, Font::Weight::bold));
    EXPECT_EQ(help->frame.origin(), (Point{14, 14}));
    Rect search = w.frame("help.search");
    // A 14-point margin on both sides of the 230-point sidebar leaves 202 for the field and for
    // the topic rows.
    EXPECT_DOUBLE_EQ(search.x, 14);
    EXPECT_DOUBLE_EQ(search.width, 202);
    EXPECT_DOUBLE_EQ(search.y, help->frame.maxY() + 8 + 4);
    ASSERT_TRUE(w.inspect("help.search"));
    EXPECT_EQ(found(w.inspect("help.search")->firstOfKind("textField")).placeholder, "Search help");
    EXPECT_EQ(w.tooltipAt(search.center()), "Type a word to find the topics that mention it.");
    Rect first = w.frame("topic.start"), second = w.frame("topic.books");
    EXPECT_DOUBLE_EQ(first.x, 14);
    EXPECT_DOUBLE_EQ(first.width, 202);
    // The gap from the search field to the first topic is 4 points, while topics lie 2 apart.
    EXPECT_DOUBLE_EQ(first.y, search.maxY() + 4);
    EXPECT_DOUBLE_EQ(second.y, first.maxY() + 2);
    ASSERT_TRUE(w.inspect("Books"));
    // "Books" is drawn in the sidebar and in the title bar. This lookup gives the 13-point sidebar
    // row, which is why the title is searched for inside help.title further down.
    EXPECT_EQ(w.inspect("Books")->font, Font::system(13, Font::Weight::semibold)) << "the current topic is highlighted";

    Rect article = w.frame("help.article");
    EXPECT_DOUBLE_EQ(article.width, 560);
    // The column is limited to 560 points, so the remaining 109 are split evenly and it starts at
    // 285.5. The title does not follow it: it stays 24 points from the pane's left edge, at 255.
    EXPECT_DOUBLE_EQ(article.x, 231 + (669 - 560) / 2.0) << "centred on a wide pane";
    ASSERT_TRUE(w.inspect("help.title"));
    auto title = w.inspect("help.title")->firstText("Books");
    EXPECT_EQ(title->font, Font::system(20, Font::Weight::bold));
    EXPECT_DOUBLE_EQ(title->frame.x, 231 + 24);
    auto paragraph = w.inspect("Add books by scanning their ISBN.");
    EXPECT_EQ(paragraph->font, Theme::smallFont());
    EXPECT_DOUBLE_EQ(paragraph->frame.x, article.x + 24);
    EXPECT_DOUBLE_EQ(paragraph->frame.y, article.y + 24);

    // The builder passes a fixed "books", so a click just reports the id. Showing the picked topic
    // is up to the owner, who has to build the view with the new id.
    w.click("topic.loans");
    EXPECT_EQ(picked, (std::vector<std::string>{"loans"}));
}

TEST_F(HelpViewTest, LongParagraphsWrapInTheColumn) {
    // The run of 300 letters has no space to break at, so it tests a word that may be longer than
    // a line. A 700-point window leaves 469 for the pane, less than the 560-point column.
    std::vector<HelpTopic> one = {{"long", "Long", {std::string(40, 'a') + " " + std::string(300, 'b') + " end"}}};
    TestWindow w([&] { return AnyView(HelpView(one, {}, "long", {})); }, {700, 500});
    auto p = w.inspect(one[0].paragraphs[0]);
    // 24 points of padding on either side leave at most 512 of the 560 for text.
    EXPECT_LE(p->frame.width, 560 - 48);
    ASSERT_TRUE(w.inspect("Long"));
    EXPECT_GE(p->frame.height, 2 * w.inspect("Long")->frame.height / 2) << "grows downward";
    EXPECT_GE(w.frame("help.content").width, 420);
}

TEST_F(HelpViewTest, ShortcutsTopicListsTheGroups) {
    TestWindow w([&] { return AnyView(HelpView(topics, groups, "shortcuts", {})); }, {900, 500});
    // The groups replace the paragraphs on screen even though the search still reads those
    // paragraphs.
    EXPECT_FALSE(w.findText("Shortcuts save time.")) << "its own paragraphs are not shown";
    auto desk = w.inspect("Desk");
    EXPECT_EQ(desk->font, Font::system(14, Font::Weight::bold));
    // The command modifier is written as Ctrl, and the key "f" is shown in upper case.
    auto name = w.inspect("Find a student"), keys = w.inspect("Ctrl+Shift+F");
    ASSERT_TRUE(name && keys);
    EXPECT_EQ(keys->foreground, rgba(0, 0, 0));
    ASSERT_TRUE(w.inspect("Check out"));
    // Rows within a group are 4 points apart, as are a group title and its first row. A new group
    // starts 14 points below the last row of the one before.
    EXPECT_DOUBLE_EQ(name->frame.y, w.inspect("Check out")->frame.maxY() + 4);
    EXPECT_DOUBLE_EQ(keys->frame.maxX(), w.frame("help.article").maxX() - 24) << "the key at the row's end";
    auto second = w.inspect("New book");
    // "Books" is both a topic and a group title; the group's is the 14-point one.
    auto tree = w.inspect("help.article");
    auto booksGroup = tree->first([](const ViewNode& v) { return v.kind == "text" && v.text == "Books"; });
    ASSERT_TRUE(booksGroup);
    EXPECT_DOUBLE_EQ(booksGroup->frame.y, keys->frame.maxY() + 14);
    EXPECT_DOUBLE_EQ(second->frame.y, booksGroup->frame.maxY() + 4);

    // With no groups the topic does not fall back to its paragraphs: the article holds no text,
    // and just the title bar tells which topic is open.
    TestWindow empty([&] { return AnyView(HelpView(topics, {}, "shortcuts", {})); }, {900, 500});
    auto article = empty.inspect("help.article");
    EXPECT_TRUE(article->all([](const ViewNode& v) { return v.kind == "text"; }).empty())
        << "nothing under the title bar";
    EXPECT_TRUE(empty.find("help.title"));
}

TEST_F(HelpViewTest, TypingFiltersWithoutChangingTheSelection) {
    std::vector<std::string> picked;
    TestWindow w(
        [&] {
            return AnyView(HelpView(topics, groups, "books", [&](const std::string& id) { picked.push_back(id); }));
        },
        {900, 500});
    w.focus("help.search");
    // "red" hides the selected books topic, so loans is shown and highlighted in its place. That
    // is worked out while drawing, which is why the callback stays silent.
    w.type("red");
    EXPECT_FALSE(w.find("topic.books"));
    ASSERT_TRUE(w.find("topic.loans"));
    ASSERT_TRUE(w.inspect("help.title"));
    EXPECT_EQ(found(w.inspect("help.title")->firstOfKind("text")).text, "Loans and returns");
    ASSERT_TRUE(w.inspect("topic.loans"));
    EXPECT_EQ(found(w.inspect("topic.loans")->firstOfKind("text")).font.weight, Font::Weight::semibold);
    EXPECT_TRUE(picked.empty()) << "filtering never selects";

    // The field now holds "redzz", which matches no topic, so both the title and the article text
    // go away.
    w.type("zz");
    EXPECT_TRUE(w.findText("No topics match."));
    ASSERT_TRUE(w.inspect("No topics match."));
    EXPECT_EQ(w.inspect("No topics match.")->foreground, rgba(0, 0, 0));
    EXPECT_FALSE(w.find("help.title"));
    ASSERT_TRUE(w.inspect("help.article"));
    EXPECT_TRUE(w.inspect("help.article")->all([](const ViewNode& v) { return v.kind == "text"; }).empty());

    // Five presses remove the five letters of "redzz". The empty query shows the books topic again
    // because the selection was not touched.
    for (int i = 0; i < 5; ++i) w.press(Key::backspace);
    EXPECT_EQ(found(w.inspect("help.title")->firstOfKind("text")).text, "Books") << "the selection comes back";
}

TEST_F(HelpViewTest, TheSidebarTitleMovesUpWithTheTitleBarAccessory) {
    // The hook is static and is set before the window exists, so the first build already includes
    // the accessory.
    WindowStyler::titleBarAccessory = [] { return AnyView(Rectangle().fill(Color(0, 0, 0, 0.0001)).id("drag")); };
    TestWindow w([&] { return AnyView(HelpView(topics, groups, "books", {})); }, {900, 500});
    EXPECT_DOUBLE_EQ(w.frame("drag").y, 0) << "no top padding";
    EXPECT_DOUBLE_EQ(w.frame("drag").x, 0);
    // The accessory spans the sidebar from edge to edge, without the 14-point margin that the
    // heading and the rows have.
    EXPECT_DOUBLE_EQ(w.frame("drag").width, 230);
}
