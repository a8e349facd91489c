// What a screen reader meets in a window: read back through the platform's accessibility
// interfaces, as the accessibility bus hands them on. Labels are laid over their views as the
// desktop's accessibility hooks lay theirs.

#include <gtest/gtest.h>

#include <map>

#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::ScreenReaderNode;
using ui::testing::TestWindow;

namespace {

// The label sits on a clear rectangle laid over the view and not on the view itself, so nothing in
// the view tree ties it to a control. The tests that use this check that the bridge finds what
// lies under the label and gives it the name and hint.
AnyView labelled(const AnyView& view, const std::string& label, std::optional<std::string> hint = std::nullopt) {
    return view.overlay(Rectangle().fill(Color::clear()).accessibility({.label = label, .hint = std::move(hint)}));
}

// Gives the first node, in the order of the list, whose role and name both match exactly, or null.
// The pointer goes into the caller's vector, so that vector must outlive it. A list passed as a
// temporary is fine as long as the result is used within the same expression.
const ScreenReaderNode* find(const std::vector<ScreenReaderNode>& nodes, const std::string& role,
                             const std::string& name) {
    for (const auto& n : nodes)
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}

// Two spaces per level of depth show the tree's shape in a failure's trace: a node at depth 2 is
// indented by four.
std::string listed(const std::vector<ScreenReaderNode>& nodes) {
    std::string out;
    for (const auto& n : nodes) out += std::string(size_t(n.depth) * 2, ' ') + n.role + " '" + n.name + "'\n";
    return out;
}

// Both rows hold two controls under one label. The name must go to the first of them, while the
// second keeps its own title and stays in the tree.
TEST(ScreenReader, ALabelNamesTheFirstControlOfItsRowAndTheRowsOtherControlsStay) {
    Observed<std::string> code{""};
    Observed<bool> fast{false};
    TestWindow w([&] {
        return AnyView(VStack({
            labelled(HStack({TextField("Student ID or name", code.binding()).frame(160, std::nullopt),
                             Button("Find", [] {})}),
                     "Student", "Type or scan a student's ID."),
            labelled(HStack({Toggle("", fast.binding()), Button("Help", [] {})}), "Fast scan"),
        }));
    });
    // The nodes are a snapshot taken at this moment. A later change of the model shows up in a new
    // call, which is why the test reads them again after it turns the toggle on.
    const auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    const ScreenReaderNode* field = find(nodes, "field", "Student");
    ASSERT_TRUE(field) << "the field takes its row's label, not its placeholder";
    EXPECT_EQ(field->description, "Type or scan a student's ID.");
    EXPECT_TRUE(find(nodes, "button", "Find"));
    const ScreenReaderNode* toggle = find(nodes, "check box", "Fast scan");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->focusable);
    EXPECT_FALSE(toggle->checked);
    EXPECT_TRUE(find(nodes, "button", "Help"));
    // Were the overlay exposed as well as used for the name, a reader would meet the same words
    // twice, once as a text and once as the control.
    EXPECT_FALSE(find(nodes, "text", "Fast scan")) << "the label is the control's name, not a text of its own";
    EXPECT_FALSE(find(nodes, "text", "Student"));

    fast = true;
    w.update();
    const auto after = w.screenReaderNodes();
    ASSERT_TRUE(find(after, "check box", "Fast scan"));
    EXPECT_TRUE(find(after, "check box", "Fast scan")->checked);
}

// With no control under it, the label has nothing to name, so it takes the place of the view's own
// text.
TEST(ScreenReader, ALabelOverAViewWithoutControlsStandsForIt) {
    TestWindow w([] { return labelled(Text("3 ⭑"), "Three stars"); });
    const auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    // Exactly one node proves that the label replaces "3 ⭑" and isn't added beside it.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].role, "text");
    EXPECT_EQ(nodes[0].name, "Three stars");
}

TEST(ScreenReader, ControlsTakeTheirOwnRolesAndStates) {
    // Index 1 of {"Any level", "Gold"} is "Gold". The picker has no label, so the test expects the
    // chosen entry both as its name and as its value.
    Observed<int> level{1};
    TestWindow w([&] {
        MenuItem item = MenuItem::item("Export", [] {});
        return AnyView(HStack({
            MenuButton("Actions", {item}),
            Picker({"Any level", "Gold"}, level.binding()),
            Text("Check Out")
                .onTapGesture([] {})
                .accessibility(
                    {.label = "Check Out", .isButton = true, .role = Accessibility::Role::pageTab, .isSelected = true}),
            Text("Check In")
                .onTapGesture([] {})
                .accessibility(
                    {.label = "Check In", .isButton = true, .role = Accessibility::Role::pageTab, .isSelected = false}),
        }));
    });
    const auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    EXPECT_TRUE(find(nodes, "menu button", "Actions"));
    const ScreenReaderNode* picker = find(nodes, "combo box", "Gold");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->value, "Gold");
    // The two tabs differ in isSelected alone, so the pair shows that the state is carried over in
    // both directions and isn't fixed by the role.
    ASSERT_TRUE(find(nodes, "page tab", "Check Out"));
    EXPECT_TRUE(find(nodes, "page tab", "Check Out")->selected);
    ASSERT_TRUE(find(nodes, "page tab", "Check In"));
    EXPECT_FALSE(find(nodes, "page tab", "Check In")->selected);
}

// A control that shows a symbol is named by its help, which says what it does; a control named by
// its words keeps its help as the description.
TEST(ScreenReader, AControlShowingOnlyASymbolIsNamedByItsHelp) {
    // What the button shows and its help go in; the name and description a reader should meet come
    // out.
    struct Case {
        std::string shown, help, name, description;
    };
    // "B" is a single character too, yet it is a letter and so counts as words: it stays the name,
    // and "Bold" becomes the description. For "‹", "☰" and "…" the help moves into the name, which
    // leaves the description empty.
    const std::vector<Case> cases = {
        {"‹", "Back", "Back", ""},  {"☰", "Menu", "Menu", ""},
        {"…", "More", "More", ""},  {"Save", "Saves the changes.", "Save", "Saves the changes."},
        {"B", "Bold", "B", "Bold"},
    };
    for (const Case& c : cases) {
        TestWindow w([&] { return AnyView(Button(c.shown, [] {}).help(c.help)); });
        const auto nodes = w.screenReaderNodes();
        ASSERT_EQ(nodes.size(), 1u) << c.shown;
        EXPECT_EQ(nodes[0].role, "button") << c.shown;
        EXPECT_EQ(nodes[0].name, c.name) << c.shown;
        EXPECT_EQ(nodes[0].description, c.description) << c.shown;
    }
}

// The row is pressable and has a label of its own, yet its texts must stay readable one by one
// beneath it.
TEST(ScreenReader, AListRowExposesItsCells) {
    int opened = 0;
    TestWindow w([&] {
        return AnyView(HStack({Text("Matilda"), Spacer(), Text("Roald Dahl")})
                           .onTapGesture([&] { ++opened; })
                           .accessibility({.label = "Matilda, Roald Dahl",
                                           .isButton = true,
                                           .role = Accessibility::Role::listItem,
                                           .isSelected = true}));
    });
    const auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    // Three nodes are the row and its two texts; the spacer between them adds none.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].role, "list item");
    EXPECT_TRUE(nodes[0].selected);
    EXPECT_EQ(nodes[1].depth, 1);
    EXPECT_EQ(nodes[1].role, "text");
    EXPECT_EQ(nodes[1].name, "Matilda");
    EXPECT_EQ(nodes[2].depth, 1);
    EXPECT_EQ(nodes[2].name, "Roald Dahl");
    // The argument picks the node to press, and 0 is the row, the first in the list. The tap
    // gesture belongs to the row, so the press must raise the count once.
    ASSERT_TRUE(w.screenReaderPress(0));
    EXPECT_EQ(opened, 1) << "the row itself is pressed";
}

// A tap gesture would otherwise suggest something to press. The explicit text role outweighs it:
// the node can't take the focus, and a press is turned down with false.
TEST(ScreenReader, AClickableTextMarkedAsALabelIsNotAControl) {
    TestWindow w([] {
        return AnyView(Text("Fast scan").onTapGesture([] {}).accessibility({.role = Accessibility::Role::text}));
    });
    const auto nodes = w.screenReaderNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].role, "text");
    EXPECT_EQ(nodes[0].name, "Fast scan");
    EXPECT_FALSE(nodes[0].focusable);
    EXPECT_FALSE(w.screenReaderPress(0));
}

// A sheet is drawn in a layer above the content: its controls reach the tree as a dialog, the
// content's last child, with their names and roles.
TEST(ScreenReader, ASheetsControlsAreInTheTreeAsADialog) {
    // The sheet starts closed, so the same window serves for both checks: no dialog at first, then
    // one after the binding turns true and the window updates.
    Observed<bool> shown{false};
    Observed<std::string> code{""};
    TestWindow w(
        [&] {
            return AnyView(Button("Open", [] {}).sheet(shown.binding(), [&] {
                return AnyView(VStack({Text("All done!"), TextField("Your student ID", code.binding()),
                                       Button("Borrow", [] {}), Button("Back", [] {})}));
            }));
        },
        {480, 320});
    EXPECT_FALSE(find(w.screenReaderNodes(), "dialog", "")) << "no sheet, no dialog";
    shown = true;
    w.update();
    const auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    // If there were several dialogs, this would keep the last one in the list.
    const ScreenReaderNode* dialog = nullptr;
    for (const auto& n : nodes)
        if (n.role == "dialog") dialog = &n;
    ASSERT_TRUE(dialog);
    // Each of the sheet's views must be found by its role and name and lie deeper than the dialog
    // node.
    for (const auto& [role, name] : std::vector<std::pair<std::string, std::string>>{
             {"text", "All done!"}, {"field", "Your student ID"}, {"button", "Borrow"}, {"button", "Back"}}) {
        const ScreenReaderNode* n = find(nodes, role, name);
        ASSERT_TRUE(n) << name;
        EXPECT_GT(n->depth, dialog->depth) << name << " is inside the dialog";
    }
    EXPECT_TRUE(find(nodes, "button", "Borrow")->focusable);
}

// A plain label given to the view that holds a field or a list names it; the field stays the
// platform's editable field and the list keeps its rows.
TEST(ScreenReader, APlainLabelOnAFieldOrAListNamesIt) {
    // Here the accessibility modifier is set on the field's frame and on the list, with no overlay
    // as in labelled(). The field must then drop its placeholder "Everyone" as a name, and the
    // list must take a name without hiding its rows.
    Observed<std::string> group{""};
    const std::vector<std::string> rows{"Holes", "Matilda"};
    TestWindow w([&] {
        return AnyView(VStack({
            TextField("Everyone", group.binding())
                .frame(200, std::nullopt)
                .accessibility({.label = "Year or form", .hint = "Leave empty for everyone."}),
            LazyVStack(
                rows, [](const std::string& r) { return r; },
                [](const std::string& r) {
                    // Each row's button shows the same word "Renew", so its label adds the row's
                    // title to tell the buttons apart.
                    return AnyView(HStack({Text(r), Button("Renew", [] {})
                                                        .accessibility({.label = "Renew “" + r + "”",
                                                                        .isButton = true,
                                                                        .role = Accessibility::Role::button})}));
                })
                .accessibility({.label = "On Loan"}),
        }));
    });
    const auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    const ScreenReaderNode* field = find(nodes, "field", "Year or form");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->description, "Leave empty for everyone.");
    EXPECT_FALSE(find(nodes, "text", "Year or form")) << "no label of its own beside the field";
    const ScreenReaderNode* list = find(nodes, "list", "On Loan");
    ASSERT_TRUE(list);
    const ScreenReaderNode* renew = find(nodes, "button", "Renew “Matilda”");
    ASSERT_TRUE(renew);
    EXPECT_GT(renew->depth, list->depth);
    EXPECT_TRUE(renew->focusable);
    // The label replaces the shown title, so no button may be left under the bare word.
    EXPECT_FALSE(find(nodes, "button", "Renew"));
}

TEST(ScreenReader, ATableHoldsRowsOfCellsUnderColumnHeaders) {
    using Role = Accessibility::Role;
    // Builds header and body rows alike; the role passed in goes to each cell, while the row
    // itself is given no label.
    auto row = [](std::vector<std::string> cells, Role role) {
        Views views;
        for (const auto& c : cells) views.push_back(Text(c).accessibility({.role = role}));
        return HStack(views).accessibility({.role = Role::tableRow});
    };
    TestWindow w([&] {
        return AnyView(VStack({row({"Title", "Due"}, Role::columnHeader), row({"Holes", "3 May"}, Role::tableCell)})
                           .accessibility({.label = "Books out", .role = Role::table}));
    });
    const auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    std::vector<std::string> shape;
    // Depth, role and name in one string let a single comparison check order, nesting and naming
    // together. An unnamed row leaves a space at the end, as in "1 table row ".
    for (const auto& n : nodes) shape.push_back(std::to_string(n.depth) + " " + n.role + " " + n.name);
    EXPECT_EQ(shape, (std::vector<std::string>{"0 table Books out", "1 table row ", "2 column header Title",
                                               "2 column header Due", "1 table row ", "2 table cell Holes",
                                               "2 table cell 3 May"}));
}

// A description that says the name again is dropped, for drawn controls and platform fields.
TEST(ScreenReader, ADescriptionThatRepeatsTheNameIsDropped) {
    // The button gets its name and hint directly, the field through an overlay, so both ways in
    // are covered. The field has no placeholder, which leaves "Age" as the one source of its name.
    Observed<std::string> age{""};
    TestWindow w([&] {
        return AnyView(VStack({
            Button("Print", [] {})
                .accessibility(
                    {.label = "Print", .hint = "Print", .isButton = true, .role = Accessibility::Role::button}),
            labelled(TextField("", age.binding()).frame(80, std::nullopt), "Age", "Age"),
        }));
    });
    const auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    for (const auto& [role, name] :
         std::vector<std::pair<std::string, std::string>>{{"button", "Print"}, {"field", "Age"}}) {
        const ScreenReaderNode* n = find(nodes, role, name);
        ASSERT_TRUE(n) << name;
        EXPECT_EQ(n->description, "") << name;
    }
}

}  // namespace

// A day of searches shows thousands of rows; the bridge keeps objects only for those on screen.
TEST(ScreenReader, TheObjectsOfRowsNoLongerShownAreLetGo) {
    // The number of the first row shown. Raising it stands for a new search, which replaces every
    // row by one with another key and title.
    Observed<int> first{0};
    TestWindow w(
        [&] {
            // Read once per build, which makes the window follow it, and copied into both
            // closures, so the keys and titles of one list agree on the same start.
            const int from = *first;
            return AnyView(LazyList(
                size_t(500), [from](size_t i) { return "book-" + std::to_string(from + int(i)); },
                [from](size_t i) {
                    const std::string title = "Book " + std::to_string(from + int(i));
                    return AnyView(Text(title).onTapGesture([] {}).accessibility(
                        {.label = title, .isButton = true, .role = Accessibility::Role::listItem}));
                }));
        },
        {300, 300});
    // Maps the title of each list item to the handle of its object, so that objects can be
    // compared between one reading and another.
    auto rowHandles = [&] {
        std::map<std::string, unsigned long long> out;
        for (const auto& n : w.screenReaderNodes())
            if (n.role == "list item") out[n.name] = n.handle;
        return out;
    };
    const auto firstRows = rowHandles();
    ASSERT_TRUE(firstRows.count("Book 0"));
    // The start moves by 1000 while a list holds 500 rows, so no two searches share a key: the
    // first covers 1000 to 1499, the next 2000 to 2499. The rows are read in every round, as a
    // reader following along would do.
    for (int search = 1; search <= 20; ++search) {
        first = search * 1000;
        w.update();
        rowHandles();
    }
    w.update();
    // Twenty searches later none of the first rows is on screen, so none of their objects may be
    // held any more.
    for (const auto& [name, handle] : firstRows) EXPECT_FALSE(ui::testing::screenReaderObjectHeld(handle)) << name;

    const auto shown = rowHandles();
    ASSERT_TRUE(shown.count("Book 20000"));
    // An update that changes nothing must not let go of objects still in use.
    w.update();
    for (const auto& [name, handle] : shown)
        EXPECT_TRUE(ui::testing::screenReaderObjectHeld(handle)) << name << " is still on screen";
    // The maps compare names and handles, so a row that came back under a new object would fail
    // here as well.
    EXPECT_EQ(rowHandles(), shown) << "a row still shown keeps its object";
}

// A closed window's controls, drawn and native, no longer say they are showing.
TEST(ScreenReader, AClosedWindowsControlsAreNotShowing) {
    Observed<std::string> code{""};
    Observed<bool> fast{false};
    TestWindow w([&] {
        return AnyView(VStack({TextField("Student ID", code.binding()).frame(160, std::nullopt),
                               Toggle("Fast scan", fast.binding()), Button("Find", [] {})}));
    });
    auto nodes = w.screenReaderNodes();
    SCOPED_TRACE(listed(nodes));
    // One control of each role is expected. The count guards the check of showing: with no node of
    // that role, the loop would pass without having tested anything.
    for (const char* role : {"button", "check box", "field"}) {
        size_t seen = 0;
        for (const auto& n : nodes)
            if (n.role == role) {
                ++seen;
                EXPECT_TRUE(n.showing) << role;
            }
        EXPECT_EQ(seen, 1u) << role;
    }
    w.window().close();
    // Lets the events that closing leaves behind run before the tree is read again. The TestWindow
    // itself still lives, so its nodes can be asked for.
    Application::shared().processEvents();
    nodes = w.screenReaderNodes();
    ASSERT_FALSE(nodes.empty()) << "the closed window's objects are still there to be asked";
    for (const auto& n : nodes) EXPECT_FALSE(n.showing) << n.role << " '" << n.name << "'";
}
