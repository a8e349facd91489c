/*
 * Checks the shared building blocks of the desktop screens: list rows, loan history rows, custom
 * field editors, the section header and the page frame. Each test puts a component in a test
 * window and then reads its view tree, clicks or types in it, or samples its drawn pixels.
 * Components that need no model get plain tests, while the header and the page use a fixture that
 * supplies a model and a test library. State lives in local variables or observed values outside
 * the window, so a test can see what a component wrote back.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Shell/Components.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/TestPixels.hpp"
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using toolkit::Theme;
using ui::testing::TestWindow;

namespace {

// In seconds, the unit of secondsSince1970, so the tests can count back from a date in whole days.
constexpr double day = 86400;

// For the components that take an AppModel. The library comes before the model, and both are built
// anew for each test.
struct ComponentsTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};

    void SetUp() override {
        model.store = library.store;
        model.settings = library.store->settings();
        // Each tour target shows as a view named after its id, so a test can find it.
        toolkit::GuideCenter::makeTarget = [](const std::string& target) -> std::optional<ui::AnyView> {
            // The fill is clear, so the marker can be found by its id without showing in the drawn
            // pictures.
            return ui::AnyView(ui::Rectangle().fill(ui::Color::clear()).id("guide:" + target));
        };
    }
    // makeTarget is static, so the hook would otherwise stay in place for tests that do not use
    // this fixture.
    void TearDown() override { toolkit::GuideCenter::makeTarget = {}; }
};

// The result points into the vector passed in, so that vector must outlive it. It is null when no
// view has the label, and with equal labels the first one wins.
const ui::testing::AccessibleView* spoken(const std::vector<ui::testing::AccessibleView>& views,
                                          const std::string& label) {
    for (const auto& v : views)
        if (v.info.label == label) return &v;
    return nullptr;
}

TEST(ListRowText, IsTheNonEmptyTextsJoinedWithoutStrayCommas) {
    struct Case {
        const char* title;
        const char* subtitle;
        const char* trailing;
        const char* spoken;
    };
    // An empty text takes its comma with it wherever it stands: a missing subtitle gives "Matilda,
    // Out", not "Matilda, , Out".
    const Case cases[] = {
        {"Matilda", "Roald Dahl", "Out", "Matilda, Roald Dahl, Out"},
        {"Matilda", "", "", "Matilda"},
        {"Matilda", "", "Out", "Matilda, Out"},
        {"", "Roald Dahl", "", "Roald Dahl"},
    };
    for (const Case& c : cases) EXPECT_EQ(listRowAccessibleText(c.title, c.subtitle, c.trailing), c.spoken) << c.spoken;
}

TEST(ListRowView, IsOneSpokenRowWithItsHintAndTakesClicksOnItsEmptyArea) {
    int clicks = 0;
    // The builder reads this with get(), so setting it later and updating the window redraws the
    // row as selected.
    ui::Observed<bool> selected{false};
    TestWindow window(
        [&] {
            return ui::AnyView(ui::VStack(
                ui::HorizontalAlignment::leading, 0,
                {ListRow("Matilda", "Roald Dahl", "", selected.get(), std::nullopt, [&] { ++clicks; }).id("row"),
                 ui::Spacer()}));
        },
        {420, 120});
    // The label is the title and subtitle as one text. The state is empty here and adds nothing to
    // it.
    auto views = window.accessibleViews();
    const auto* row = spoken(views, "Matilda, Roald Dahl");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->info.hint, "Opens this record.");
    EXPECT_EQ(row->info.role, ui::Accessibility::Role::listItem);

    // Far right of the row, where only the flexible space is.
    ui::Rect frame = window.frame("row");
    window.clickAt({frame.maxX() - 8, frame.y + frame.height / 2});
    EXPECT_EQ(clicks, 1);
    // A click on the subtitle counts as a click on the row, so the texts do not swallow it.
    window.click("Roald Dahl");
    EXPECT_EQ(clicks, 2);

    // Reads the row's first shape, which is the one that carries the selection tint. A shape
    // without a fill gives a default RGBA.
    auto fill = [&] {
        auto shape = window.inspect("row")->first([](const auto& v) { return v.kind == "shape"; });
        return shape->fill.value_or(ui::RGBA{});
    };
    // Before selection the shape must be all but transparent. The exact tint is expected only
    // after the update.
    EXPECT_LT(fill().a, 0.01);
    selected = true;
    window.update();
    EXPECT_EQ(fill(), Theme::accentTint().resolved(ui::Appearance::light));
}

// Red needs both things: no return date and a due date in the past. The loan returned late was due
// on 24 February and came back on the 28th, yet it is not red.
TEST(HistoryRowView, IsRedOnlyWhileOutPastItsDueDate) {
    const Date now = vvdesktop::fixedNow;
    struct Case {
        const char* name;
        // Days are counted backwards from now, so a negative number lies ahead: -9 is due nine
        // days from now.
        double loanedDaysAgo, dueDaysAgo;
        std::optional<double> returnedDaysAgo;
        bool red;
        const char* line;
    };
    const Case cases[] = {
        {"returned on time", 20, 6, 10, false, "10 Feb 2026 → 20 Feb 2026"},
        {"out, not yet due", 5, -9, std::nullopt, false, "25 Feb 2026 → still out"},
        {"out past its due date", 20, 6, std::nullopt, true, "10 Feb 2026 → still out"},
        {"returned late", 20, 6, 2, false, "10 Feb 2026 → 28 Feb 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoanDetail loan;
        loan.loan.loanedAt = Date(now.secondsSince1970 - c.loanedDaysAgo * day);
        loan.loan.dueAt = Date(now.secondsSince1970 - c.dueDaysAgo * day);
        if (c.returnedDaysAgo) loan.loan.returnedAt = Date(now.secondsSince1970 - *c.returnedDaysAgo * day);
        TestWindow window([&] { return ui::AnyView(HistoryRow(loan, "Matilda", now)); }, {420, 60});
        // Looking the line up by its full text also checks how the dates are written. With now on
        // 2 March 2026, 20 days ago is 10 February.
        auto line = window.inspect(c.line);
        ASSERT_TRUE(line);
        ui::RGBA expected = (c.red ? Theme::red() : Theme::secondaryText()).resolved(ui::Appearance::light);
        EXPECT_EQ(line->color, expected);
    }
}

TEST(CustomFieldRowView, EditorsFollowTheFieldKind) {
    struct Case {
        CustomFieldKind kind;
        const char* placeholder;
        // No value here means the width is left unchecked, not that it must be zero.
        std::optional<double> width;
    };
    const Case cases[] = {
        {CustomFieldKind::text, "", std::nullopt},
        {CustomFieldKind::number, "Number", 120},
        {CustomFieldKind::date, "dd/mm/yyyy", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placeholder);
        // Ends in a stray letter, so it is neither a number nor a date, and every kind of field
        // has to cope with it as a starting value.
        std::string value = "12/03/2026x";
        CustomField field{.id = 1, .name = "Field", .kind = c.kind};
        TestWindow window(
            [&] {
                return ui::AnyView(
                    CustomFieldRow(field, ui::Binding<std::string>([&] { return value; },
                                                                   [&](std::string v) { value = std::move(v); }))
                        .id("editor"));
            },
            {400, 60});
        // Found by its kind, because the placeholder and the frame belong to the text field inside
        // the row.
        auto node = window.tree().first([](const auto& v) { return v.kind == "textField"; });
        ASSERT_TRUE(node);
        EXPECT_EQ(node->placeholder, c.placeholder);
        if (c.width) {
            EXPECT_EQ(node->frame.width, *c.width);
        }
        // What is typed is kept as typed, unchecked.
        ASSERT_TRUE(window.replaceText("editor", "not a number"));
        EXPECT_EQ(value, "not a number");
    }
}

TEST(CustomFieldRowView, AChoiceShowsItsStoredValueAndTheDashClearsIt) {
    ui::Observed<std::string> value{std::string("Purple")};  // no longer one of the choices
    CustomField field{.id = 1, .name = "Colour", .kind = CustomFieldKind::choice, .choices = {"Red", "Blue"}};
    TestWindow window([&] { return ui::AnyView(CustomFieldRow(field, value.binding()).id("choice")); }, {400, 200});
    ASSERT_TRUE(window.find("choice"));
    // A stored value that is no longer on offer is still shown, so opening the record does not
    // hide or change it.
    EXPECT_EQ(window.find("choice")->text, "Purple");
    EXPECT_EQ(window.frame("choice").width, 200);
    ASSERT_TRUE(window.click("choice"));
    std::vector<std::string> items;
    for (const auto& item : window.openMenu()) items.push_back(item.title);
    // The old value is not added to the menu. Once another entry is picked, "Purple" cannot be
    // chosen again.
    EXPECT_EQ(items, (std::vector<std::string>{"—", "Red", "Blue"}));
    ASSERT_TRUE(window.chooseMenuItem({"Blue"}));
    EXPECT_EQ(value.peek(), "Blue");
    EXPECT_EQ(window.find("choice")->text, "Blue");
    ASSERT_TRUE(window.click("choice"));
    ASSERT_TRUE(window.chooseMenuItem({"—"}));
    // The dash is only what the user sees. An empty string is stored for it.
    EXPECT_EQ(value.peek(), "");
    EXPECT_EQ(window.find("choice")->text, "—");
}

TEST(CustomFieldRowView, ACheckboxIsOnOnlyForExactlyYes) {
    // A click flips what the box shows, so what it writes tells what it showed.
    struct Case {
        const char* stored;
        const char* afterClick;
    };
    // "Yes" with a capital and "1" both count as off, so the first click writes "yes". Only a
    // stored "yes" turns to "no".
    const Case cases[] = {{"Yes", "yes"}, {"1", "yes"}, {"", "yes"}, {"no", "yes"}, {"yes", "no"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ui::Observed<std::string> value{std::string(c.stored)};
        CustomField field{.id = 1, .name = "Allergy", .kind = CustomFieldKind::checkbox};
        TestWindow window([&] { return ui::AnyView(CustomFieldRow(field, value.binding()).id("box")); }, {200, 60});
        ASSERT_TRUE(window.click("box"));
        EXPECT_EQ(value.peek(), c.afterClick);
        ASSERT_TRUE(window.click("box"));
        // After the first click the value is in the box's own form, so the second one must turn it
        // round. A stored "Yes" goes to "yes" and then to "no".
        EXPECT_EQ(value.peek(), std::string(c.afterClick) == "yes" ? "no" : "yes");
    }
}

TEST_F(ComponentsTest, TheBackButtonIsATourTargetDimmedWithoutHistoryAndThenOnlyClearsSuggestions) {
    // One suggestion is enough to see whether a click clears the list.
    model.suggestions = {Suggestion{}};
    TestWindow window([&] { return ui::AnyView(SectionHeader(model, "Books", ui::Text("Tools"), false)); }, {600, 80});
    EXPECT_TRUE(window.find("guide:back"));
    ASSERT_TRUE(window.inspect("header.back"));
    // Without history the button is dimmed but still takes clicks, as the next steps show.
    EXPECT_EQ(found(window.inspect("header.back")->first([](const auto& v) { return v.kind == "opacity"; })).opacity,
              0.4);
    // Sets a known section first, so the click can be seen to leave it alone.
    model.section = Section::books;
    ASSERT_TRUE(window.click("header.back"));
    EXPECT_TRUE(model.suggestions.peek().empty());
    EXPECT_EQ(model.section.peek(), Section::books);

    // A single earlier page, so one click back uses up the whole history.
    model.navigationHistory = std::vector<PageState>{PageState{Section::students, std::nullopt, std::nullopt}};
    window.update();
    EXPECT_EQ(found(window.inspect("header.back")->first([](const auto& v) { return v.kind == "opacity"; })).opacity,
              1);
    // Going back takes the page out of the history as well as showing it. If it stayed there, the
    // next click would lead to the same page again.
    ASSERT_TRUE(window.click("header.back"));
    EXPECT_EQ(model.section.peek(), Section::students);
    EXPECT_TRUE(model.navigationHistory.peek().empty());
}

TEST_F(ComponentsTest, ThePageKeepsRoomForTheWindowButtonsAndScrollsOnlyItsContent) {
    TestWindow window(
        [&] {
            ui::Views blocks;
            // Forty blocks are far taller than the 400-point window, so there is something to
            // scroll.
            for (int i = 0; i < 40; ++i) blocks.push_back(ui::Text("Block " + std::to_string(i)));
            return ui::AnyView(ScreenPage(model, "Fines", 12, ui::Text("Trailing").id("trailing"), blocks));
        },
        {700, 400});
    auto title = window.inspect("Fines");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->font.size, 20);
    EXPECT_EQ(title->font.weight, ui::Font::Weight::bold);
    // The trailing view ends before the page's side padding of 24 and the room for the window
    // buttons, so they cannot cover it.
    EXPECT_EQ(window.frame("trailing").maxX(), 700 - 24 - captionButtonsRoom);
    // The 40-high row, padded 24 at the top and moved up 20 into the title-bar band, is centred
    // at 24; the content starts below its 14 of bottom padding.
    ui::Rect trailing = window.frame("trailing");
    EXPECT_EQ(trailing.y + trailing.height / 2, 24);
    ASSERT_TRUE(window.findText("Block 0"));
    ASSERT_TRUE(window.findText("Block 1"));
    ui::Rect block0 = window.findText("Block 0")->frame, block1 = window.findText("Block 1")->frame;
    double firstBlock = block0.y;
    // The row starts at 24 - 20 = 4 and ends at 44, and its bottom padding brings the first block
    // to 58.
    EXPECT_EQ(firstBlock, 24 - 20 + 40 + 14);
    EXPECT_EQ(block0.x, 24);
    EXPECT_EQ(block1.y - block0.maxY(), 12) << "the page's spacing between blocks";
    // The point lies well below the header, over the blocks, so the scroll goes to the content.
    window.scroll({300, 300}, 200);
    window.update();
    // The header must stay exactly where it was while the first block moves up.
    EXPECT_EQ(window.frame("trailing").y, trailing.y);
    EXPECT_LT(window.findText("Block 0")->frame.y, firstBlock);
}

TEST_F(ComponentsTest, Screenshots) {
    // Lent 20 days ago and due 6 days ago, so it is overdue. The copy below was returned 10 days
    // ago, four days before it was due.
    LoanDetail out;
    out.loan.loanedAt = Date(vvdesktop::fixedNow.secondsSince1970 - 20 * day);
    out.loan.dueAt = Date(vvdesktop::fixedNow.secondsSince1970 - 6 * day);
    LoanDetail back = out;
    back.loan.returnedAt = Date(vvdesktop::fixedNow.secondsSince1970 - 10 * day);
    // Declared outside the loop, so both colour schemes share these values and a change made in
    // the first round is seen in the second.
    std::string colour = "Blue", allergy = "yes", note = "Prefers large print";
    CustomField choice{.id = 1, .name = "Colour", .kind = CustomFieldKind::choice, .choices = {"Red", "Blue"}};
    CustomField box{.id = 2, .name = "Allergy", .kind = CustomFieldKind::checkbox};
    CustomField text{.id = 3, .name = "Note", .kind = CustomFieldKind::text};
    // The binding keeps a reference to the string, not a copy, so each string must outlive the
    // windows that use it.
    auto bind = [](std::string& s) {
        return ui::Binding<std::string>([&s] { return s; }, [&s](std::string v) { s = std::move(v); });
    };
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const bool light = scheme == ui::ColorScheme::light;
        SCOPED_TRACE(light ? "light" : "dark");
        // The window takes a ColorScheme and the theme resolves by Appearance. The two must agree,
        // or the expected colours would come from the other look.
        const ui::Appearance look = light ? ui::Appearance::light : ui::Appearance::dark;
        TestWindow window(
            [&] {
                return ui::AnyView(
                           ScreenPage(
                               model, "Books", 8, ui::Button("New Book", [] {}),
                               {
                                   ListRow("Matilda", "Roald Dahl", "Out", true, std::nullopt, [] {}).id("selected"),
                                   ListRow("The Hobbit", "J. R. R. Tolkien", "", false, std::nullopt, [] {})
                                       .id("plain"),
                                   HistoryRow(out, "Matilda", vvdesktop::fixedNow).id("overdue"),
                                   HistoryRow(back, "The Hobbit", vvdesktop::fixedNow).id("returned"),
                                   CustomFieldRow(text, bind(note)).id("note"),
                                   CustomFieldRow(choice, bind(colour)).id("colour"),
                                   CustomFieldRow(box, bind(allergy)).id("allergy"),
                               }))
                    .background(Theme::windowBackground());
            },
            {720, 480}, scheme);
        window.writePNG(std::string("components-") + (light ? "light" : "dark"));
        // Drawn once, before anything is clicked. The colour checks below read this bitmap, so the
        // views' frames must still match it.
        const ui::Bitmap drawn = window.render();
        const ui::RGBA page = Theme::windowBackground().resolved(look);
        const ui::RGBA panel = Theme::panelBackground().resolved(look);
        for (const char* id : {"selected", "plain", "overdue", "returned", "note", "colour", "allergy"})
            ASSERT_TRUE(window.find(id)) << id;

        // The rows stand one under the other in the order given, below the title.
        ASSERT_TRUE(window.findText("Books"));
        // Holds the lower edge of the view above. Each row has to start at or below it, which
        // catches rows that overlap as well as rows out of order.
        double top = window.findText("Books")->frame.maxY();
        for (const char* id : {"selected", "plain", "overdue", "returned", "note", "colour", "allergy"}) {
            EXPECT_GE(window.frame(id).y, top) << id;
            top = window.frame(id).maxY();
        }
        EXPECT_LE(top, 480) << "all of them in the picture";

        // The selected row lies on the accent's tint, the other on the page; both show their texts
        // in the text colours, the subtitle and the state in the secondary one.
        EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, window.frame("selected")),
                             ui::testing::over(Theme::accentTint().resolved(look), page), 12));
        // The most common colour in a row's frame is its background, since the texts cover only a
        // small part of it.
        EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, window.frame("plain")), page, 12));
        ASSERT_TRUE(window.inspect("selected"));
        EXPECT_TRUE(window.inspect("selected")->firstText("Out"));
        ASSERT_TRUE(window.inspect("plain"));
        EXPECT_FALSE(window.inspect("plain")->firstText("Out")) << "no empty state text";
        ASSERT_TRUE(window.findText("The Hobbit"));
        // Letters are thin and their edges blend into the background, so even the strongest pixel
        // can fall short of the full text colour. That is why 70 is allowed here and only 12 for
        // backgrounds.
        EXPECT_TRUE(ui::near(ui::testing::strongestColour(drawn, window.findText("The Hobbit")->frame, page),
                             Theme::text().resolved(look), 70));
        ASSERT_TRUE(window.findText("J. R. R. Tolkien"));
        EXPECT_TRUE(ui::near(ui::testing::strongestColour(drawn, window.findText("J. R. R. Tolkien")->frame, page),
                             ui::testing::over(Theme::secondaryText().resolved(look), page), 70));

        // History rows on the panel colour: the overdue loan's dates in red, the returned one's
        // in the secondary colour.
        EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, window.frame("overdue")), panel, 12));
        EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, window.frame("returned")), panel, 12));
        // Uses EXPECT because ASSERT returns without a value and cannot stand in a lambda that
        // returns a pixel. When the line is missing, a default pixel is returned and the test goes
        // on.
        auto dates = [&](const char* id, const LoanDetail& loan) {
            auto line = window.inspect(id)->firstText(historyDateLine(loan));
            EXPECT_TRUE(line) << id;
            return line ? ui::testing::strongestColour(drawn, line->frame, panel) : ui::Pixel{};
        };
        EXPECT_TRUE(ui::near(dates("overdue", out), Theme::red().resolved(look), 70));
        EXPECT_TRUE(
            ui::near(dates("returned", back), ui::testing::over(Theme::secondaryText().resolved(look), panel), 70));
        // Ties the red line to its wording: a loan without a return date says "still out".
        EXPECT_NE(historyDateLine(out).find("still out"), std::string::npos);

        // The custom fields show their values: the text, the chosen entry and the box ticked.
        EXPECT_EQ(window.fieldText("note"), "Prefers large print");
        ASSERT_TRUE(window.inspect("colour"));
        EXPECT_TRUE(window.inspect("colour")->firstText("Blue"));
        EXPECT_EQ(allergy, "yes");
        // A click flips what the box shows, so ending at "no" proves that it was drawn ticked. The
        // picture was written before this and keeps the tick.
        ASSERT_TRUE(window.click("allergy"));
        window.update();
        EXPECT_EQ(allergy, "no") << "the box was ticked";
        // Put back for the next round. Otherwise the dark window would start with an empty box,
        // and the check for "yes" would fail.
        allergy = "yes";
    }
}

}  // namespace
