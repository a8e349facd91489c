// A language chosen while the windows are open: every window's title, the menus, an open student
// window's shelves and the desk's message line follow at once, without waiting for the next action.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Shell/LoginView.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/SceneSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

bool holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

struct LanguageSwitch : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    std::unique_ptr<VevuvezApp> app;

    void SetUp() override {
        library.store->setOnboardingDone();
        vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "5B", "Year 5");
        vvtest::addBook(*library.store, "B1", "Holes");
        // The program's tables as it registers them, whatever an earlier test of the process did.
        ostrin::Translator::reset();
        ostrin::Translator::addSource(VevuvezLocalisation::source());
        ostrin::Translator::addSource({resourceFolder(), VevuvezLocalisation::subdirectory});
        app = std::make_unique<VevuvezApp>(environment());
        app->model().adopt(library.store);
    }
    void TearDown() override {
        choose("en");
        ostrin::Translator::reset();
        AppFormat::setRegion(RegionStyle::uk);
    }
    void choose(const std::string& code) { app->model().setLanguage(*ostrin::AppLanguages::fromRawValue(code)); }
};

TEST_F(LanguageSwitch, OpenWindowsAndTheDeskMessageFollowAtOnce) {
    AppModel& m = app->model();
    TestWindow main(vvdesktop::appScene(*app, ""));
    TestWindow settings(vvdesktop::appScene(*app, "settings"));
    m.kiosk->opening();
    TestWindow student(vvdesktop::appScene(*app, "student"));
    ui::Application::shared().processEvents();
    m.deskStudentCode = std::string("S1");
    m.deskFindStudent();
    ASSERT_EQ(m.deskMessage.peek(), "Ada Lovelace selected. Scan a book.");
    ASSERT_TRUE(holds(student.texts(), "New books"));

    for (const std::string code : {"de", "ja", "ru"}) {
        SCOPED_TRACE(code);
        choose(code);
        ASSERT_EQ(ostrin::AppLanguages::rawValue(ostrin::Translator::language()), code);
        ASSERT_NE(tr("Settings"), "Settings") << "no " << code << " table";
        for (TestWindow* w : {&main, &settings, &student}) w->update();
        ui::Application::shared().processEvents();
        for (TestWindow* w : {&main, &settings, &student}) w->update();

        EXPECT_EQ(settings.window().title(), tr("Settings"));
        EXPECT_TRUE(holds(settings.texts(), tr("Settings"))) << "the settings sidebar's title";
        EXPECT_EQ(student.window().title(), tr("Student Library"));
        EXPECT_TRUE(holds(student.texts(), tr("New books"))) << "the student window's shelf";
        EXPECT_FALSE(holds(student.texts(), "New books"));
        std::vector<std::string> menus;
        for (const auto& menu : main.menuBar()) menus.push_back(menu.title);
        EXPECT_TRUE(holds(menus, tr("menu|Edit")));
        EXPECT_EQ(m.deskMessage.peek(), tr("%@ selected. Scan a book.", {"Ada Lovelace"}));
    }
    // Russian names the menu apart from the verb.
    EXPECT_EQ(tr("menu|Edit"), "Правка");

    // A message something else replaced is not brought back by the next switch.
    m.deskMessage = std::string();
    choose("de");
    EXPECT_EQ(m.deskMessage.peek(), "");
}

// The lines made before a switch follow it: the book form's "Saved.", its copies' places, the fast
// scan's log, the sign-in page's signed-out line, the student window's dates in the day-and-month
// form of the language.
TEST_F(LanguageSwitch, LinesMadeBeforeTheSwitchAndDatesFollowIt) {
    AppModel& m = app->model();
    const int64_t ada = library.store->studentScanned("S1")->id;
    const int64_t copy = vvtest::addBook(*library.store, "B2", "Holes");
    library.store->checkOut(copy, ada, {}, Date::now());
    library.store->checkOut(library.store->bookByBarcode("B1")->id, ada, {}, Date::now());
    m.openBook(*library.store->bookByBarcode("B1"));
    vvdesktop::settleDesk(m);
    m.saveBook();
    vvdesktop::settleDesk(m);
    ASSERT_EQ(m.bookStatus.peek(), "Saved.");
    ASSERT_EQ(m.bookShelfLines.peek().size(), 2u);
    const auto englishLines = m.bookShelfLines.peek();
    m.kiosk->opening();
    TestWindow student(vvdesktop::appScene(*app, "student"));
    ui::Application::shared().processEvents();
    m.fastScan = true;
    m.fastCode = std::string("S1");
    m.submitFastScan();
    vvdesktop::settleDesk(m);
    ASSERT_FALSE(m.fastLog.peek().empty());
    const std::string englishLog = m.fastLog.peek().front().text;
    // The server forgot the sign-in: the sign-in page says so.
    m.currentStaff = library.store->addStaff("admin", "Admin Lovelace", "long enough 1", StaffRole::admin);
    m.showError(RemoteFailure::signedOutOfServer());
    const std::string signedOut = "You've been signed out of the server. Sign in again.";
    ASSERT_EQ(m.loginMessage.peek(), signedOut);
    TestWindow login([&m] { return ui::AnyView(LoginView(m)); }, {700, 500});

    // The due date's day and month as English writes them ("14 Jan"), which no other language
    // shows (German abbreviates some months alike, after "14.").
    const std::time_t due = std::time_t(library.store->activeLoan(copy)->loan.dueAt.secondsSince1970);
    char month[16] = {};
    std::strftime(month, sizeof month, "%e %b", std::localtime(&due));
    const std::string english = month[0] == ' ' ? std::string(month + 1) : std::string(month);
    const std::map<std::string, std::string> marks = {
        {"de", "Ausgeliehen bis "}, {"ja", "まで貸出中"}, {"ru", "На руках до "}};
    for (const std::string code : {"de", "ja", "ru"}) {
        SCOPED_TRACE(code);
        choose(code);
        student.update();
        ui::Application::shared().processEvents();
        student.update();
        EXPECT_EQ(m.bookStatus.peek(), tr("Saved."));
        EXPECT_NE(m.bookStatus.peek(), "Saved.");
        for (const auto& [id, line] : m.bookShelfLines.peek()) EXPECT_NE(line, englishLines.at(id)) << line;
        EXPECT_NE(m.fastLog.peek().front().text, englishLog);
        login.update();
        EXPECT_NE(tr(signedOut), signedOut);
        EXPECT_TRUE(holds(login.texts(), tr(signedOut))) << "the sign-in page's line";
        bool dated = false;
        for (const std::string& text : student.texts()) {
            if (text.find(marks.at(code)) == std::string::npos) continue;
            dated = true;
            EXPECT_EQ(text.find(english), std::string::npos) << text;
            if (code == "ja") {
                EXPECT_NE(text.find("日"), std::string::npos) << text;
            }
        }
        EXPECT_TRUE(dated) << "no loan's date in the student window";
    }
}

}  // namespace
