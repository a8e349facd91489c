/*
 * Drives the sample screen as a person would, by typing, clicking, pressing keys and choosing from
 * menus, and checks both what the window shows and what the model holds. The first test is one
 * long scenario in which steps build on what earlier ones left, so they can't be freely reordered.
 * The second renders the screen in the dark appearance and reads single pixels.
 */
#include <gtest/gtest.h>

#include "platform/ui/TestKit.hpp"
#include "sample/SampleScreen.hpp"

using namespace ui;
using ui::testing::TestWindow;

TEST(SampleScreen, SearchEditToggleMenuAndAlert) {
    sample::SampleModel m;
    TestWindow w([&] { return AnyView(sample::SampleScreen{m}); }, {640, 400});
    EXPECT_EQ(w.frame("heading").x, 221 + 24) << "list column, hairline, form padding";
    EXPECT_TRUE(w.find("book-4"));

    w.focus("search");
    w.type("DAHL");  // matches the author, in any case
    EXPECT_FALSE(w.find("book-1"));
    ASSERT_TRUE(w.find("book-2"));
    w.type("zz");
    EXPECT_TRUE(w.find("empty"));
    // Two backspaces take off the "zz", which leaves "DAHL" as the search and brings book-2 back
    // to be clicked.
    for (int i = 0; i < 2; ++i) w.press(Key::backspace);
    w.click("book-2");
    EXPECT_EQ(w.fieldText("title"), "Matilda");
    ASSERT_TRUE(w.find("heading"));
    EXPECT_EQ(w.find("heading")->text, "Matilda");

    w.focus("title");
    w.press(Key::end);
    w.type(" (new edition)");
    w.click("available");
    w.click("Featured on the home page");
    w.press(Key::escape);
    w.click("save");
    ASSERT_TRUE(w.find("status"));
    EXPECT_EQ(w.find("status")->text, "Saved.");
    const auto& saved = m.books.peek()[1];
    EXPECT_EQ(saved.title, "Matilda (new edition)");
    EXPECT_TRUE(saved.available);
    EXPECT_FALSE(saved.featured);
    EXPECT_EQ(w.find("book-2")->text, "Matilda (new edition) Roald Dahl");

    m.busy = true;
    w.update();
    w.writePNG("sample-screen-light");

    w.click("more");
    // An item that can't be chosen gives false, so the menu is opened anew before the next choice.
    EXPECT_FALSE(w.chooseMenuItem({"Archive (soon)"}));
    w.click("more");
    EXPECT_TRUE(w.chooseMenuItem({"Export", "PDF"}));
    EXPECT_EQ(m.exported, (std::vector<std::string>{"pdf"}));
    w.click("more");
    ASSERT_TRUE(w.chooseMenuItem({"Delete…"}));
    ASSERT_TRUE(w.alert());
    EXPECT_EQ(w.alert()->title, "Delete “Matilda (new edition)”?");
    w.writePNG("sample-screen-alert");
    w.click("Cancel");
    EXPECT_TRUE(w.find("book-2"));
    w.click("more");
    w.chooseMenuItem({"Delete…"});
    w.click("Delete");
    EXPECT_FALSE(w.find("book-2"));
    EXPECT_EQ(w.find("status")->text, "Deleted.");
    EXPECT_EQ(w.find("heading")->text, "No book chosen");
}

TEST(SampleScreen, RendersInTheDarkAppearance) {
    sample::SampleModel m;
    m.select(3);
    TestWindow w([&] { return AnyView(sample::SampleScreen{m}); }, {640, 400}, ColorScheme::dark);
    Bitmap b = w.render();
    // One pixel lies near the bottom right corner, on the form's side, the other at x = 5, inside
    // the list column.
    EXPECT_TRUE(near(b.pixel(630, 390), Color::windowBackground().dark()));
    EXPECT_TRUE(near(b.pixel(5, 390), Color::adaptive(Color::grey(0.97), Color::grey(0.2)).dark()));
    w.writePNG("sample-screen-dark");
}
