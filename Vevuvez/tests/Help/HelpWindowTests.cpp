// The help window's topics and how it follows the model's topic, opened from the Help menu.

#include <gtest/gtest.h>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Help/HelpWindow.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/SceneSupport.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// ModelFixture is a base, so it is ready before app is built from its environment(). m refers to
// the model inside app and has to stay declared after it.
struct HelpWindowTest : ::testing::Test, vvdesktop::ModelFixture {
    VevuvezApp app{environment()};
    AppModel& m = app.model();

    // An empty id gives the main window and "help" the help window. Both come from the one app, so
    // they share its model.
    ui::SceneSpec scene(const std::string& id) { return vvdesktop::appScene(app, id); }
    // Gives "" when the title or its text is missing, so a window without a title fails the
    // comparison instead of reading an empty optional.
    static std::string shownTitle(const TestWindow& w) {
        auto title = w.inspect("help.title");
        return title && title->firstOfKind("text") ? title->firstOfKind("text")->text : "";
    }
};

TEST_F(HelpWindowTest, TwentyOneTopicsInOrderWithTheirParagraphs) {
    const std::vector<std::pair<std::string, size_t>> table{
        {"start", 3},          {"desk", 4},    {"books", 3},   {"editing", 3},  {"students", 4},
        {"reservations", 2},   {"fines", 2},   {"reports", 3}, {"labels", 2},   {"reminders", 2},
        {"studentwindow", 2},  {"yearend", 3}, {"import", 2},  {"reading", 3},  {"backups", 2},
        {"dataProtection", 2}, {"staff", 2},   {"guides", 2},  {"language", 1}, {"shortcuts", 0},
        {"accessibility", 2},
    };
    std::vector<toolkit::HelpTopic> topics = helpTopics();
    // An assertion rather than an expectation: the loop and the fixed indices below, up to 20,
    // would read past the end of a shorter list.
    ASSERT_EQ(topics.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(topics[i].id, table[i].first);
        EXPECT_EQ(topics[i].paragraphs.size(), table[i].second) << table[i].first;
    }
    EXPECT_EQ(topics[0].title, "Getting started");
    EXPECT_EQ(topics[19].title, "Keyboard shortcuts");
    // Written for this desktop: its key for Settings, its screen reader, the formats the import reads.
    EXPECT_EQ(topics[0].paragraphs[2],
              "Choose the school's name and logo in Settings › General. Everything in Settings is also in the "
              "Settings window, opened with Ctrl+,.");
    EXPECT_EQ(topics[20].title, "Screen reader and accessibility");
    // The search is case-sensitive and finds parts of words. "Settings window" therefore passes,
    // while "Windows" anywhere in a paragraph fails, with the topic's id in the message.
    for (const auto& topic : topics)
        for (const std::string& p : topic.paragraphs)
            for (const char* foreign : {"Windows", "Mac", "⌘", "Narrator", "Numbers"})
                EXPECT_EQ(p.find(foreign), std::string::npos) << topic.id << ": " << p;
}

TEST_F(HelpWindowTest, TopicsFollowTheInterfaceLanguage) {
    // Only this table: the program's own would translate the texts expected in English.
    ostrin::Translator::reset();
    vvtest::TempFolder tables;
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    tables.write("Resources/Localization/fr.json",
                 R"({"strings": {"Getting started": "Premiers pas", "Late fines": "Amendes de retard"}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    ostrin::Translator::setLanguage(ostrin::AppLanguage::french);
    std::vector<toolkit::HelpTopic> topics = helpTopics();
    // The language is shared by the whole program, so English returns before anything is checked.
    // The topics already hold their translated texts, which is why the French titles can still be
    // compared afterwards.
    ostrin::Translator::setLanguage(ostrin::AppLanguage::english);
    EXPECT_EQ(topics[0].title, "Premiers pas");
    EXPECT_EQ(topics[6].title, "Amendes de retard");
    EXPECT_EQ(topics[1].title, "Lending and returning books") << "English where the table has nothing";
}

TEST_F(HelpWindowTest, TheMenuOpensTheWindowAtItsTopicAndTheWindowKeepsIt) {
    TestWindow main(scene(""));
    {
        // The inner block closes this window before the menu asks for another topic, so the next
        // one shows what a newly opened window takes from the model.
        TestWindow help(scene("help"));
        EXPECT_EQ(shownTitle(help), "Getting started") << "the first opening";
        EXPECT_TRUE(help.findText(
            "Vevuvez keeps track of the books in your library, the students who borrow them, and who has what."));
    }
    // Here the menu item sets the model's topic and leaves a window request. The test reads the
    // request with peek() and then builds the help scene itself.
    ASSERT_TRUE(main.chooseMenuBarItem({"Help", "Keyboard Shortcuts"}));
    ASSERT_TRUE(m.windowRequest.peek());
    EXPECT_EQ(m.windowRequest.peek()->id, "help");
    {
        TestWindow help(scene("help"));
        EXPECT_EQ(shownTitle(help), "Keyboard shortcuts");
        EXPECT_TRUE(help.findText("Settings…")) << "the shortcut groups instead of paragraphs";
    }
    // The general help item names no topic of its own, so the window built next still shows the
    // shortcuts chosen before.
    ASSERT_TRUE(main.chooseMenuBarItem({"Help", "Vevuvez Help"}));
    TestWindow help(scene("help"));
    EXPECT_EQ(shownTitle(help), "Keyboard shortcuts") << "until another topic is chosen";
    ASSERT_TRUE(help.click("topic.fines"));
    // The click is checked at both ends: the topic's id in the model, then the title the window
    // draws from it.
    EXPECT_EQ(m.helpTopic.peek(), "fines");
    EXPECT_EQ(shownTitle(help), "Late fines");
    help.writePNG("help-window-topic");

    // Typed text goes to the focused control, so the search field needs the focus first.
    help.focus("help.search");
    help.type("zebra crossing");
    EXPECT_TRUE(help.findText("No topics match."));
    help.writePNG("help-window-no-match");
}

TEST_F(HelpWindowTest, PicturesInTheDarkAppearance) {
    // The topic is set before the window is built, without the menu. The view is made directly
    // over the model so that the size and the dark scheme can be given.
    m.helpTopic = std::string("desk");
    TestWindow help([this] { return ui::AnyView(HelpWindow(m)); }, {820, 600}, ui::ColorScheme::dark);
    EXPECT_EQ(shownTitle(help), "Lending and returning books");
    help.writePNG("help-window-topic-dark");
    help.focus("help.search");
    help.type("zebra crossing");
    EXPECT_TRUE(help.findText("No topics match."));
    help.writePNG("help-window-no-match-dark");
}

}  // namespace
