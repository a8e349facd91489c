/*
 * Pins down the text a shortcut shows for a given key and set of modifiers. One test runs a table
 * of cases through the display text; the other fixes the modifier names and the orders behind
 * those results.
 */
#include "shared-ui/Shortcuts/AppShortcut.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using M = AppShortcut::Modifier;

TEST(AppShortcut, DisplayTexts) {
    struct Case {
        std::vector<M> modifiers;
        const char* key;
        const char* text;
    };
    // The order comes from the display order, not from the list, so {shift, command} still reads
    // Ctrl+Shift. A repeated modifier shows once, and control, which is absent from that order,
    // adds nothing: {control} with "x" gives just X.
    const Case cases[] = {
        {{M::command, M::shift}, "n", "Ctrl+Shift+N"},
        {{M::shift, M::command}, "n", "Ctrl+Shift+N"},
        {{M::command}, "[", "Ctrl+["},
        {{}, "n", "N"},
        {{M::option, M::command}, "k", "Ctrl+Alt+K"},
        {{M::shift, M::option, M::command, M::control}, "a", "Ctrl+Alt+Shift+A"},
        {{M::control}, "x", "X"},
        {{M::command, M::command}, "f", "Ctrl+F"},
        {{M::command}, "N", "Ctrl+N"},
        {{M::command}, "1", "Ctrl+1"},
        {{}, "ß", "SS"},
        {{M::command}, "é", "Ctrl+É"},
        {{M::command}, "", "Ctrl+"},
        {{}, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AppShortcut("Find", c.key, c.modifiers).displayText(), c.text) << c.text;
}

TEST(AppShortcut, ModifierNamesAndOrders) {
    EXPECT_EQ(AppShortcut::displayName(M::command), "Ctrl");
    EXPECT_EQ(AppShortcut::displayName(M::option), "Alt");
    EXPECT_EQ(AppShortcut::displayName(M::shift), "Shift");
    EXPECT_EQ(AppShortcut::displayName(M::control), "Alt+Ctrl");
    EXPECT_EQ(AppShortcut::allModifiers(), (std::array<M, 4>{M::control, M::option, M::shift, M::command}));
    EXPECT_EQ(AppShortcut::displayOrder(), (std::array<M, 3>{M::command, M::option, M::shift}));
}
