// The shipped guided tours: their list and steps, and how they play with the real runner over the
// program's own main and Settings windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Guides/BuiltInGuides.hpp"
#include "Vevuvez/Guides/GuideElements.hpp"
#include "Vevuvez/Guides/GuideRunner.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using toolkit::Guide;
using toolkit::GuideStep;
using ui::testing::TestWindow;

namespace {

// Plays guides against a real library file and model, but on a clock the test moves by hand, so
// waits take no real time. The runner is the shared one, not a member of its own, which means a
// guide left running here would still be there for the next test.
struct BuiltInGuidesTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};
    // Time stands at 0 until a test advances it, so timed steps change at moments the test picks.
    std::shared_ptr<ui::ManualClock> uiClock = std::make_shared<ui::ManualClock>(0);
    GuideRunner& runner = GuideRunner::shared();

    // The hand-driven clock goes in before the runner is installed and before a guide starts. The
    // model gets its store and settings from the same library file, so what a test adds to the
    // library is what the screens read.
    void SetUp() override {
        ui::Application::shared().setClock(uiClock);
        model.store = library.store;
        model.settings = library.store->settings();
        GuideRunner::install();
    }
    // What is undone here belongs to the whole process: the running guide, the pointer observer,
    // the target maker, the language and the clock. The runner stops first, while the model its
    // guide was built from still exists.
    void TearDown() override {
        runner.stop();
        ui::setPointerObserver({});
        toolkit::GuideCenter::makeTarget = {};
        ostrin::Translator::setLanguage(ostrin::AppLanguage::english);
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }
    void wait(double seconds) {
        for (int i = 0; i < int(seconds * 100 + 0.5); ++i) uiClock->advance(0.01);
    }
    // An unknown id fails here before the empty result is dereferenced. The assertion leaves this
    // helper alone, so the calling test runs on with no guide started.
    void start(const std::string& id) {
        auto guide = guideWithID(model, id);
        ASSERT_TRUE(guide) << id;
        toolkit::GuideCenter::start(*guide);
    }
};

// One step as the table gives it: its target ("" for none), whether a click on it moves on, and
// whether it waits for a condition of its own.
struct StepShape {
    std::string target;
    bool click = false;
    bool test = false;
    // Compares target, click and test together; comparing two vectors of shapes rests on it.
    bool operator==(const StepShape&) const = default;
};
// Makes a failed comparison readable: a step on "books.add" that moves on by click prints as
// {books.add, click}, and a plain step without a target as {}.
std::ostream& operator<<(std::ostream& o, const StepShape& s) {
    return o << "{" << s.target << (s.click ? ", click" : "") << (s.test ? ", test" : "") << "}";
}

TEST_F(BuiltInGuidesTest, ElevenGuidesInMenuOrderWithTheirSteps) {
    // Three target-less patterns the table is built from. A bare `plain` in a row stands for a
    // step that points at nothing and moves on by neither click nor condition.
    const StepShape plain{}, click{"", true}, test{"", false, true};
    // The shape is taken by value, so setting its target leaves the shared pattern unchanged.
    auto at = [](std::string target, StepShape s) {
        s.target = std::move(target);
        return s;
    };
    struct Row {
        std::string id, title;
        std::vector<StepShape> steps;
        std::string firstText;
    };
    // Rows stand in the order the guides must come in, because the loop below pairs them by index.
    // Moving a guide in the list means moving its row too.
    const std::vector<Row> table{
        {"tour",
         "Find your way around",
         {at("section.Desk", plain), at("back", plain), at("studentWindow", plain), at("settings", plain), plain},
         "The sidebar takes you to each part of Vevuvez: the Desk for lending and returning, then Books, Students, "
         "what is on loan, Reservations, Fines (if enabled), Reports, Reminders, and Labels & Cards."},
        {"addBook",
         "Add a book",
         {at("section.Books", test), at("books.add", click), at("books.isbn", plain), at("books.isbn", plain),
          at("books.save", click)},
         "Choose Books in the sidebar."},
        {"addStudent",
         "Add a student",
         {at("section.Students", test), at("students.add", click), at("students.id", plain),
          at("students.save", click)},
         "Choose Students in the sidebar."},
        {"lend",
         "Lend a book",
         {at("section.Desk", test), at("desk.mode", plain), at("desk.student", test), at("desk.book", plain),
          at("desk.message", plain)},
         "Choose Desk in the sidebar."},
        {"return",
         "Return a book",
         {at("section.Desk", test), at("desk.mode", test), at("desk.book", plain), at("desk.message", plain)},
         "Choose Desk in the sidebar."},
        {"setup",
         "Set up your school",
         {at("settings", click), at("settings.schoolName", plain), at("settings.logo", plain),
          at("settings.Loans", test), at("settings.Backups", test), at("settings.backUpNow", click)},
         "Press Settings to open the Settings window."},
        {"yearEnd",
         "End of year rollover",
         {at("settings.Year End", plain), at("yearEnd.returnAll", plain), at("yearEnd.plan", click),
          at("yearEnd.years", plain), plain, at("yearEnd.apply", click), plain},
         "The rollover is in Settings › Year End. First, get this year's books back: ask students to return what "
         "they have, or use Return All Books."},
        {"import",
         "Import books or students",
         {at("settings.Import", plain), at("import.template", plain), at("import.chooseFile", plain), plain, plain},
         "Importing is in Settings › Import. It reads a spreadsheet (CSV, Excel or OpenDocument)."},
        {"labels",
         "Print labels and student cards",
         {at("section.Labels & Cards", test), plain, plain, at("labels.print", plain)},
         "Choose Labels & Cards in the sidebar."},
        {"email",
         "Set up email reminders",
         {at("settings.Email", plain), plain, at("email.test", plain), plain, at("section.Reminders", plain)},
         "Email reminders are set up in Settings › Email."},
        {"leaderboard",
         "Add a leaderboard",
         {at("settings.Reading", plain), at("reading.addLeaderboard", click), plain, at("studentWindow", plain)},
         "Leaderboards are in Settings › Reading. The main one counts books or pages over a period for the whole "
         "school or each class."},
    };
    std::vector<Guide> guides = BuiltInGuides::all(model);
    // Stops here on a different count, since the loop indexes `guides` by the table's length.
    ASSERT_EQ(guides.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].id);
        EXPECT_EQ(guides[i].id, table[i].id);
        EXPECT_EQ(guides[i].title, table[i].title);
        // Steps come from a function in the guide, so they are made once here and both checks
        // below look at the same list.
        std::vector<GuideStep> steps = guides[i].steps();
        std::vector<StepShape> shapes;
        // A missing target becomes "" to match the table, and the condition is only tested for
        // being set, not run.
        for (const GuideStep& s : steps) shapes.push_back({s.target.value_or(""), s.advancesOnClick, bool(s.isDone)});
        EXPECT_EQ(shapes, table[i].steps);
        // An empty list must end the test before its first step is read.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0].text, table[i].firstText);
    }

    // A second call hands out lists of its own.
    std::vector<Guide> again = BuiltInGuides::all(model);
    guides[0].title = "changed";
    EXPECT_EQ(again[0].title, "Find your way around");
}

// Lookup goes through the shipped guides first, so a custom guide that reuses a shipped id stays
// hidden behind it, while one with an id of its own is found.
TEST_F(BuiltInGuidesTest, AGuideIsFoundByIdAmongBuiltInThenCustomGuides) {
    // The second entry takes the shipped id "addBook" on purpose and has no step function; the
    // lookup must not land on it.
    model.customGuides = std::vector<Guide>{
        {"ours", "Our tour", [] { return std::vector<GuideStep>{GuideStep("Ours.")}; }},
        {"addBook", "A school's own add-a-book", {}},
    };
    ASSERT_TRUE(guideWithID(model, "addBook"));
    EXPECT_EQ(guideWithID(model, "addBook")->title, "Add a book") << "the built-in one comes first";
    ASSERT_TRUE(guideWithID(model, "ours"));
    EXPECT_EQ(guideWithID(model, "ours")->steps()[0].text, "Ours.");
    // An unknown id and an empty one both give no guide rather than some default.
    EXPECT_FALSE(guideWithID(model, "nothing"));
    EXPECT_FALSE(guideWithID(model, ""));
}

// Step texts are translated once, when the guide starts. Switching language midway leaves the
// remaining steps as they were, and a fresh start picks up the new language.
TEST_F(BuiltInGuidesTest, StepTextsKeepTheLanguageTheGuideStartedIn) {
    vvtest::TempFolder tables;
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    // The English text itself is the key. In the label, "Step %@ of %@" takes the step number and
    // the count, so the first of five steps reads "Schritt 1 von 5".
    tables.write("Resources/Localization/de.json",
                 R"({"strings": {"Choose Books in the sidebar.": "Wähle Bücher in der Seitenleiste.",
                     "Press Add Book to start a blank form.": "Drücke Buch hinzufügen.",
                     "Add a book": "Ein Buch hinzufügen", "Step %@ of %@": "Schritt %@ von %@"}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    ostrin::Translator::setLanguage(ostrin::AppLanguage::german);
    start("addBook");
    EXPECT_EQ(runner.text.peek(), "Wähle Bücher in der Seitenleiste.");
    EXPECT_EQ(runner.stepLabel.peek(), "Schritt 1 von 5 \u00B7 Ein Buch hinzufügen");

    ostrin::Translator::setLanguage(ostrin::AppLanguage::english);
    // The language is English by now, yet the second step must still come out in German.
    runner.advance();
    EXPECT_EQ(runner.text.peek(), "Drücke Buch hinzufügen.") << "built when the guide started";
    // Ending the guide and starting it again builds the steps anew, this time in English.
    runner.stop();
    start("addBook");
    EXPECT_EQ(runner.text.peek(), "Choose Books in the sidebar.");
}

// The real main window over a library with one student.
struct GuidesOnTheMainWindowTest : BuiltInGuidesTest {
    int64_t ada = 0;
    // Both windows are held by pointer so TearDown can destroy them at a set moment. `settings`
    // stays null until the program asks for that window, which lets tests use it as the sign that
    // Settings was opened.
    std::unique_ptr<TestWindow> main;
    std::unique_ptr<TestWindow> settings;

    // The base runs first because the window needs the model's store and the manual clock. The
    // closing update lays the window out once, before a guide looks for its targets.
    void SetUp() override {
        BuiltInGuidesTest::SetUp();
        ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
        main = std::make_unique<TestWindow>([this] { return ui::AnyView(RootView(model, opener())); },
                                            ui::Size{1100, 720});
        main->update();
    }
    // The windows go before the base cleanup, while the model they show and the list their opener
    // writes to are still alive.
    void TearDown() override {
        settings.reset();
        main.reset();
        BuiltInGuidesTest::TearDown();
    }
    std::vector<std::string> requested;
    // Notes the id instead of opening a window on the spot; openRequested acts on it later,
    // outside the view code that asked.
    OpenWindow opener() {
        return [this](const std::string& id) { requested.push_back(id); };
    }
    // Opens the Settings window once the main window has asked for it, as the application does.
    void openRequested() {
        // The list of requests is not cleared, so the null check is what keeps a later pass from
        // replacing a Settings window that is already open.
        if (!settings && std::find(requested.begin(), requested.end(), "settings") != requested.end())
            settings =
                std::make_unique<TestWindow>([this] { return ui::AnyView(SettingsWindow(model)); }, ui::Size{880, 700});
    }
    // Whole tick periods, so the runner's 0.4 s bound falls exactly on a tick.
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            // Time moves first, then the main window updates and may ask for Settings, which is
            // created and updated in the same round.
            uiClock->advance(0.2);
            main->update();
            openRequested();
            if (settings) settings->update();
        }
    }
    void waitShowing(double seconds) {
        // Adding 0.5 rounds to the nearest step: 0.29 * 100 comes out just under 29 in floating
        // point and would be cut to 28 steps without it.
        for (int i = 0; i < int(seconds * 100 + 0.5); ++i) {
            uiClock->advance(0.01);
            main->update();
            openRequested();
            if (settings) settings->update();
        }
    }
};

TEST_F(GuidesOnTheMainWindowTest, LendingSwitchesTheDeskToCheckOutAndWaitsForAStudent) {
    // Starting in check-in makes the later change to check-out visible as the guide's own doing.
    model.deskMode = DeskMode::checkIn;
    main->update();
    start("lend");
    EXPECT_EQ(runner.stepIndex(), 0);
    EXPECT_TRUE(runner.showSkip.peek());
    // Two ticks reach exactly 0.4 s and must not move on; the third, at 0.6 s, does.
    ticks(2);
    EXPECT_EQ(runner.stepIndex(), 0) << "the test is first asked after 0.4 s";
    ticks(1);
    ASSERT_EQ(runner.stepIndex(), 1) << "the Desk was already shown";
    EXPECT_EQ(model.deskMode.peek(), DeskMode::checkOut);
    EXPECT_TRUE(runner.showNext.peek());
    EXPECT_FALSE(runner.showSkip.peek());
    EXPECT_TRUE(runner.cutout.peek()) << "the mode tabs are on screen";
    // The mode step has no condition, so however long the wait, here 2 s, the guide stays put
    // until the button is pressed.
    waitShowing(2);
    EXPECT_EQ(runner.stepIndex(), 1) << "waits for Next";

    ASSERT_TRUE(main->click("Next"));
    // 0.6 s is past the 0.4 s bound, so staying on this step shows that its condition was asked
    // and failed, not that it was too early to ask.
    waitShowing(0.6);
    EXPECT_EQ(runner.stepIndex(), 2) << "no student yet";
    EXPECT_EQ(main->focusedFieldId(), "desk.student") << "the keyboard is put in the student field";
    // The keys go to whichever field has the focus, so this works because the step put it in the
    // student field. "S1" is the student added in SetUp.
    main->type("S1");
    main->press(ui::Key::enter);
    ASSERT_TRUE(model.deskStudent.peek());
    waitShowing(0.6);
    EXPECT_EQ(runner.stepIndex(), 3);
    EXPECT_EQ(runner.text.peek(),
              "Now scan the book's barcode, or type its ISBN or title, and press Return. The book is lent for the "
              "loan period set in Settings › Loans.");
}

// Here the mode step carries a condition, unlike the one in the lending guide. With check-in
// already chosen it holds from the start, and the step passes after the same 0.4 s bound.
TEST_F(GuidesOnTheMainWindowTest, ReturningInCheckInPassesTheModeStepByItself) {
    model.deskMode = DeskMode::checkIn;
    main->update();
    start("return");
    ticks(3);
    ASSERT_EQ(runner.stepIndex(), 1);
    ticks(2);
    EXPECT_EQ(runner.stepIndex(), 1);
    ticks(1);
    EXPECT_EQ(runner.stepIndex(), 2);
    EXPECT_EQ(model.deskMode.peek(), DeskMode::checkIn);
}

TEST_F(GuidesOnTheMainWindowTest, ClickingSettingsOpensTheWindowAtGeneral) {
    // Begins on another page, so that arriving at General can be told from having been there
    // already.
    model.settingsTab = SettingsTab::loans;
    start("setup");
    main->update();
    ASSERT_TRUE(runner.cutout.peek()) << "the Settings button is on screen";
    // Copied before the click, because the runner's hole changes once the guide moves to the next
    // step.
    const GuideRect hole = *runner.cutout.peek();
    main->window().activate();
    // Aims at the centre of the hole: one at x 10 with width 100 is clicked at x 60.
    main->clickAt({hole.x + hole.width / 2, hole.y + hole.height / 2});
    main->update();
    openRequested();
    ASSERT_TRUE(settings) << "the button opened the Settings window";
    // The click does not move the guide on at once. After 0.29 s it is still on the first step,
    // and 0.02 s more, 0.31 s in total, brings the second.
    waitShowing(0.29);
    EXPECT_EQ(runner.stepIndex(), 0);
    waitShowing(0.02);
    ASSERT_EQ(runner.stepIndex(), 1);
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::general);
    waitShowing(0.2);
    EXPECT_EQ(runner.hostKey.peek(), "settings") << "the school name field is in the Settings window";
    EXPECT_TRUE(settings->find("guide.card"));
}

TEST_F(GuidesOnTheMainWindowTest, TheYearEndLabelCountsSevenSteps) {
    // Nothing is clicked here: entering the first step is enough to request the Settings window
    // and choose its page.
    start("yearEnd");
    main->update();
    openRequested();
    ASSERT_TRUE(settings) << "the first step opens the Settings window";
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::yearEnd);
    // Two moves from the first step lead to the third. The label counts from 1, the step index
    // from 0.
    runner.advance();
    runner.advance();
    EXPECT_EQ(runner.stepLabel.peek(), "Step 3 of 7 \u00B7 End of year rollover");
}

TEST_F(GuidesOnTheMainWindowTest, ALibrarianGetsTheSettingsStepsWithoutAHole) {
    vvtest::addAdministrator(*library.store);
    // The staff role counts once logins are on, so the switch and the signed-in librarian are set
    // before the guide starts.
    model.loginsEnabled = true;
    model.currentStaff = library.store->addStaff("helper", "Helper", "long enough", StaffRole::librarian);
    // A page other than Email, so an unwanted change of page would show.
    model.settingsTab = SettingsTab::loans;
    start("email");
    ticks(1);
    EXPECT_FALSE(settings) << "a librarian may not open Settings";
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::loans);
    // The step still appears, but without its target it has no hole and its card stays on the main
    // window.
    EXPECT_FALSE(runner.cutout.peek());
    EXPECT_EQ(runner.hostKey.peek(), "main");
    EXPECT_TRUE(main->find("guide.card"));
}

TEST_F(GuidesOnTheMainWindowTest, PicturesOfTheLendingGuideOverTheDesk) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w([this] { return ui::AnyView(RootView(model, opener())); }, {1100, 720}, scheme);
        w.update();
        start("lend");
        // Sixty steps of 0.01 s make 0.6 s, past the 0.4 s bound, so the guide has moved on to the
        // mode step when the picture is taken.
        for (int i = 0; i < 60; ++i) {
            uiClock->advance(0.01);
            w.update();
        }
        ASSERT_EQ(runner.stepIndex(), 1);
        ASSERT_TRUE(w.find("guide.card"));
        EXPECT_TRUE(std::filesystem::exists(
            w.writePNG(std::string("builtin-guide-lend-") + (scheme == ui::ColorScheme::light ? "light" : "dark"))));
        // Stopped before this window is destroyed, and so that the dark round starts again at the
        // first step.
        runner.stop();
    }
}

}  // namespace
