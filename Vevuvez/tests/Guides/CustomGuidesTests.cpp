/*
 * Checks guides that a school writes itself as JSON files, from the file on disk to the card on
 * the main window. A file is loaded from the Guides folder or copied there by an import, parsed
 * into a spec, and turned into steps in the guide language; entering a step then brings up the
 * screen, Settings page or desk mode it names. The plain tests drive those stages directly through
 * a model over a temporary folder. The window tests add a hand-driven clock and the shared runner,
 * which has to be stopped after each test.
 */
#include "Vevuvez/Guides/CustomGuides.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Vevuvez/Guides/GuideElements.hpp"
#include "Vevuvez/Guides/GuideRunner.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
namespace fs = std::filesystem;

namespace {

// The spacing and the final newline matter: an import must keep the file byte for byte, and a copy
// written out again from parsed data would look different.
const std::string lendGuide = R"({
  "title" : "Lend a book",
  "steps" : [ { "text" : "Scan the card." } ]
}
)";

struct CustomGuidesTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};

    // The language is fixed to English because guide titles and texts are picked by it. Left at
    // "System" they would follow the locale of the machine running the tests.
    void SetUp() override {
        model.store = library.store;
        model.settings.modify([](LibrarySettings& s) { s.language = "en"; });
    }
    // Gives the path without creating the folder, so a test can check how the model copes when it
    // is absent.
    fs::path guides() { return folder.path / "Guides"; }
    void put(const std::string& name, const std::string& content) {
        fs::create_directories(guides());
        folder.write("Guides/" + name, content);
    }
    // Joins id and title so one comparison covers both as well as the order, as in "custom.bee
    // Bee".
    std::vector<std::string> titles(const std::vector<toolkit::Guide>& list) {
        std::vector<std::string> out;
        for (const auto& guide : list) out.push_back(guide.id + " " + guide.title);
        return out;
    }
    // The administrator exists before logins are switched on, and the librarian then becomes the
    // current user. Tests use this to reach the case where Settings may not be opened.
    void signInLibrarian() {
        vvtest::addAdministrator(*library.store);
        model.loginsEnabled = true;
        model.currentStaff =
            library.store->addStaff("helper", "Library Helper", "a long password", StaffRole::librarian);
    }
};

// Has no id, so the guide gets one from its title: "Bee" becomes "custom.bee". The title is pasted
// in unescaped and must not hold quotes or backslashes.
std::string guideTitled(const std::string& title) {
    return R"({"title":")" + title + R"(","steps":[{"text":"Hello"}]})";
}

TEST_F(CustomGuidesTest, TheFolderLoadsInFileNameOrderAndSkipsWhatIsNoGuide) {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(model.loadCustomGuides().empty()) << "no folder yet";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    // The names differ in case to pin the order: "B.json" comes before "a.json" because capitals
    // sort ahead of small letters.
    put("a.json", guideTitled("Ay"));
    put("B.json", guideTitled("Bee"));
    // The step is a string instead of an object, so this file must be reported and left out
    // without stopping the ones after it.
    put("Tour.JSON", R"({"id":"Our Tour","title":"Tour","steps":["not an object"]})");
    // Carries the same id as the broken file, which matters further down once that one is
    // repaired.
    put("tour2.JSON", R"({"id":"Our Tour","title":"Tour again","steps":[{"text":"x"}]})");
    put("tour.txt", guideTitled("Text file"));
    put("notes", guideTitled("No extension"));
    ::testing::internal::CaptureStdout();
    // The output is captured around the load alone, so the check below sees just what loading
    // printed.
    std::vector<toolkit::Guide> loaded = model.loadCustomGuides();
    std::string out = ::testing::internal::GetCapturedStdout();
    // A hand-broken guide is left out with one line; the others, upper case first, still load,
    // named after what they say rather than the file they are in.
    EXPECT_EQ(titles(loaded),
              (std::vector<std::string>{"custom.bee Bee", "custom.ay Ay", "custom.our-tour Tour again"}));
    // One line in total: the .txt file and the one without an extension are passed over without a
    // word, while .JSON counts as a guide file.
    EXPECT_EQ(out, "Skipped guide Tour.JSON: Step 1 should be an object with some text.\n");

    // Now two files share the id "Our Tour". Both load and neither replaces the other; replacing
    // is what an import does.
    put("Tour.JSON", R"({"id":"Our Tour","title":"Tour","steps":[{"text":"Fixed"}]})");
    // Nobody writes to the pipe: reading it would wait for ever.
    ASSERT_EQ(::mkfifo((guides() / "pipe.json").c_str(), 0600), 0);
    ::testing::internal::CaptureStdout();
    // Must return with the pipe reported as an error, which shows the loader does not open it and
    // wait for data.
    loaded = model.loadCustomGuides();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Skipped guide pipe.json: “" + (guides() / "pipe.json").string() + "”: Invalid argument\n");
    // In name order the files are B.json, Tour.JSON, a.json and tour2.JSON, so the two guides with
    // the same id are not neighbours.
    EXPECT_EQ(titles(loaded), (std::vector<std::string>{"custom.bee Bee", "custom.our-tour Tour", "custom.ay Ay",
                                                        "custom.our-tour Tour again"}));
}

TEST_F(CustomGuidesTest, AnImportIsStoredAsReadAndReplacesTheGuideOfTheSameName) {
    fs::path source = folder.write("Lending.json", lendGuide);
    // The stored name comes from the guide, not from the source file: "Lending.json" ends up as
    // "lend-a-book.json", after its title.
    model.importGuide(source);
    EXPECT_EQ(model.alertMessage.peek(), "The guide “Lend a book” has been added to Help › Guides.");
    EXPECT_EQ(vevuvez::testing::readFile(guides() / "lend-a-book.json"), lendGuide);
    ASSERT_EQ(model.customGuides.peek().size(), 1u);

    // The id gives the same stored name as the first guide's title did, so this one takes its
    // place although its title differs. The title in two languages shows that the message uses the
    // English one.
    const std::string newer =
        R"({"id":"Lend a book","title":{"fr":"Prêter un livre","en":"Lend a book, again"},"steps":[{"text":"New"}]})";
    model.importGuide(folder.write("Other name.json", newer));
    EXPECT_EQ(model.alertMessage.peek(), "The guide “Lend a book, again” has been added to Help › Guides.");
    EXPECT_EQ(vevuvez::testing::readFile(guides() / "lend-a-book.json"), newer);
    EXPECT_EQ(titles(model.customGuides.peek()), std::vector<std::string>{"custom.lend-a-book Lend a book, again"});
    std::vector<fs::path> stored;
    // Lists the whole folder, so a second copy or a leftover under another name would show up.
    for (const auto& entry : fs::directory_iterator(guides())) stored.push_back(entry.path().filename());
    EXPECT_EQ(stored, std::vector<fs::path>{"lend-a-book.json"}) << "no temporary file is left behind";
}

TEST_F(CustomGuidesTest, ARefusedImportWritesNothingAndSaysWhy) {
    // A guide already in the list, which has to survive the refusals below.
    const std::vector<toolkit::Guide> before{{.id = "custom.kept", .title = "Kept", .steps = {}}};
    struct Case {
        std::string name;
        std::optional<std::string> content;  // none: no such file
        std::string reason;                  // the start of what follows the prefix
    };
    // The oversized content is one byte over the limit and consists of spaces. It is no valid JSON
    // either, yet the reason given is the size, so the size is checked before the text is parsed.
    for (const Case& c : std::vector<Case>{
             {"refused by the reader", R"({"title":"T","steps":[{"target":"desk.book"}]})", "Step 1 needs some text."},
             {"unknown screen", R"({"title":"T","steps":[{"text":"a","screen":"Stocktake"}]})",
              "Step 1 names a screen “Stocktake” that doesn't exist. Use one of: books, desk, fines, labels, loans, "
              "reminders, reports, reservations, students."},
             {"too big", std::string(GuideSpecs::maxFileSize + 1, ' '), "The file is too big for a guide."},
             {"missing", std::nullopt, "“"},
         }) {
        SCOPED_TRACE(c.name);
        model.customGuides = before;
        fs::path file = folder.path / "incoming.json";
        // Clears the file of the previous round; without this the "missing" case would import the
        // oversized one again.
        fs::remove(file);
        if (c.content) folder.write("incoming.json", *c.content);
        model.importGuide(file);
        ASSERT_TRUE(model.alertMessage.peek());
        // Compares the beginning alone, because for the missing file the row gives just the
        // opening quote and leaves out the path and system message after it.
        EXPECT_TRUE(model.alertMessage.peek()->starts_with("That guide couldn't be added: " + c.reason))
            << *model.alertMessage.peek();
        // A refused file must not even cause the folder to be created.
        EXPECT_FALSE(fs::exists(guides()));
        EXPECT_EQ(titles(model.customGuides.peek()), titles(before));
    }
}

TEST_F(CustomGuidesTest, OpenGuidesFolderHandsTheFolderToTheFileManagerAsOneArgument) {
    vevuvez::testing::TempFolder bin;
    fs::path log = bin.path / "arguments";
    // Stands in for the file manager and writes each argument on a line of its own, so a path
    // split into pieces would show as several lines.
    vevuvez::testing::writeFile(bin.path / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                                           log.string() + "'; done\n");
    // The script has to be executable to be found and run as a command.
    fs::permissions(bin.path / "xdg-open", fs::perms::owner_all);
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    vevuvez::testing::ScopedEnv first("PATH", (bin.path.string() + ":" + path).c_str());

    AppModel::Environment spaced = environment();
    // The space, the semicolon and the $(x) would each be acted on by a shell if the path were put
    // into a command line unquoted.
    spaced.dataFolder = folder.path / "Data folder; $(x)";
    AppModel other(spaced);
    other.openGuidesFolder();
    // The folder did not exist before; opening it creates it.
    EXPECT_TRUE(fs::is_directory(spaced.dataFolder / "Guides"));
    std::string seen;
    // The command runs as a process of its own, so the log is polled: at most 500 rounds of 10 ms,
    // about 5 s, ending as soon as something has been written.
    for (int i = 0; i < 500 && seen.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fs::exists(log)) seen = vevuvez::testing::readFile(log);
    }
    EXPECT_EQ(seen, (spaced.dataFolder / "Guides").string() + "\n");

    // Without a file manager nothing happens, and nothing is said.
    vevuvez::testing::ScopedEnv none("PATH", bin.path.c_str());
    // The search path now holds just this folder, so with the script gone there is no xdg-open
    // left to find.
    fs::remove(bin.path / "xdg-open");
    other.openGuidesFolder();
    EXPECT_FALSE(other.alertMessage.peek());
}

TEST_F(CustomGuidesTest, TheGuideLanguageIsTheLibrarysOrTheSystemsFirst) {
    struct Case {
        std::string setting;
        const char *language, *all, *messages, *lang;
        std::string expected;
    };
    // A language set in the library wins over the environment. With "System" the order is
    // LANGUAGE, LC_ALL, LC_MESSAGES, LANG. From a list the first entry counts, so "fr_CA:de" gives
    // "fr-CA"; encoding and modifier are dropped, so "nl_NL@euro" gives "nl-NL". "C" and no value
    // at all fall back to "en".
    for (const Case& c : std::vector<Case>{
             {"de", "fr", nullptr, nullptr, nullptr, "de"},
             {"System", nullptr, nullptr, nullptr, "en_GB.UTF-8", "en-GB"},
             {"System", "fr_CA:de", nullptr, nullptr, "en_GB.UTF-8", "fr-CA"},
             {"System", nullptr, "pt_BR.UTF-8", "de_DE", "en_GB", "pt-BR"},
             {"System", nullptr, nullptr, "nl_NL@euro", "en_GB", "nl-NL"},
             {"System", nullptr, nullptr, nullptr, "C", "en"},
             {"System", nullptr, nullptr, nullptr, nullptr, "en"},
         }) {
        SCOPED_TRACE(c.expected);
        // The four variables are set together for each row, so a value from the machine or the row
        // before cannot decide the result.
        vevuvez::testing::ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.all),
            messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        model.settings.modify([&](LibrarySettings& s) { s.language = c.setting; });
        EXPECT_EQ(model.guideLanguage(), c.expected);
    }
}

// Three steps that bring up a screen, a Settings page and the desk.
const std::string threeSteps = R"({"title":"Our tour","steps":[
  {"text":{"en":"These are out.","fr":"Voici les prêts."},"target":"Section.Loans","screen":"Loans"},
  {"text":"Pick your school system.","settings":"school system"},
  {"text":"Returns go here.","target":"desk.mode","deskMode":"check in","press":true}]})";

TEST_F(CustomGuidesTest, StepsAreMadeInTheLanguageOfTheMomentWithTheShortFormsResolved) {
    GuideSpec spec = CustomGuides::parse(threeSteps);
    // Parsing corrects the case of the prefix, from "Section." to "section.", but leaves turning
    // "Loans" into the sidebar's real name to the making of the steps.
    EXPECT_EQ(spec.steps[0].target, "section.Loans") << "the file's short form is kept as read";
    // The file has "fr" but no "fr-CA", so the regional setting has to fall back to the plain
    // language.
    model.settings.modify([](LibrarySettings& s) { s.language = "fr-CA"; });
    std::vector<toolkit::GuideStep> steps = CustomGuides::steps(spec, model);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].text, "Voici les prêts.");
    // The short form now becomes the marker's real name: "section.Loans" turns into "section.On
    // Loan", which is what the sidebar row carries.
    EXPECT_EQ(steps[0].target, "section.On Loan");
    EXPECT_FALSE(steps[0].advancesOnClick);
    EXPECT_EQ(steps[1].target, std::nullopt);
    EXPECT_EQ(steps[2].target, "desk.mode");
    // "press" in the file becomes advancing on a click; the steps without it wait for Next.
    EXPECT_TRUE(steps[2].advancesOnClick);
    for (const auto& step : steps) EXPECT_FALSE(step.isDone) << "the runner's Next or the press moves on";
    // The short form is matched whatever its case, so "section.labels" still finds the sidebar
    // row.
    EXPECT_EQ(CustomGuides::steps(
                  CustomGuides::parse(R"({"title":"T","steps":[{"text":"a","target":"section.labels"}]})"), model)[0]
                  .target,
              "section.Labels & Cards");
}

TEST_F(CustomGuidesTest, EnteringAStepBringsUpItsScreenPageAndDeskMode) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    int64_t wonder = vvtest::addBook(*library.store, "B2", "Wonder");
    library.store->checkOut(holes, ada, {}, vvdesktop::fixedNow);
    GuideSpec spec = CustomGuides::parse(threeSteps);

    // Leaves an open suggestion list behind, as after typing at the desk, so the test can see that
    // changing the screen clears it and sets the choice to -1, meaning none.
    model.suggestions = std::vector<Suggestion>{Suggestion{}};
    model.suggestionIndex = 0;
    CustomGuides::enterStep(spec.steps[0], model);
    EXPECT_EQ(model.section.peek(), Section::loans);
    EXPECT_TRUE(model.suggestions.peek().empty());
    EXPECT_EQ(model.suggestionIndex.peek(), -1);
    // One book is on loan in the store and the list was not loaded by hand, so entering the screen
    // must have read it.
    EXPECT_EQ(model.activeLoans.peek().size(), 1u);
    EXPECT_EQ(model.navigationHistory.peek().size(), 1u);
    // Shown already: read again in place, with nothing added to Back.
    library.store->checkOut(wonder, ada, {}, vvdesktop::fixedNow);
    // Same step, same screen: the second loan appears because the list is read again, while the
    // history keeps its single entry.
    CustomGuides::enterStep(spec.steps[0], model);
    EXPECT_EQ(model.activeLoans.peek().size(), 2u);
    EXPECT_EQ(model.navigationHistory.peek().size(), 1u);

    CustomGuides::enterStep(spec.steps[1], model);
    ASSERT_TRUE(model.windowRequest.peek());
    EXPECT_EQ(model.windowRequest.peek()->id, "settings");
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::schoolSystem);

    // The step names no screen, only a desk mode, and that alone is enough to bring up the Desk.
    CustomGuides::enterStep(spec.steps[2], model);
    EXPECT_EQ(model.section.peek(), Section::desk);
    EXPECT_EQ(model.deskMode.peek(), DeskMode::checkIn);

    // A librarian gets no Settings window.
    signInLibrarian();
    // Set to something other than the page the step names, so a change would be noticed.
    model.settingsTab = SettingsTab::general;
    // The request made before signing in is still there with the id "settings", so the id proves
    // nothing. An unchanged serial shows that no new request was made.
    auto serial = model.windowRequest.peek()->serial;
    CustomGuides::enterStep(spec.steps[1], model);
    EXPECT_EQ(model.windowRequest.peek()->serial, serial);
    EXPECT_EQ(model.settingsTab.peek(), SettingsTab::general);
}

TEST_F(CustomGuidesTest, KnownTargetsNameEveryMarkedControlRowTabAndShortForm) {
    std::set<std::string> targets = CustomGuides::knownTargets();
    // The full count is pinned, so adding or removing a marked control, a sidebar row, a Settings
    // tab or a short form means changing this number as well.
    EXPECT_EQ(targets.size(), 54u);
    for (const char* name : {"section.On Loan", "section.Labels & Cards", "settings.School System",
                             "settings.Data Protection", "section.Loans", "section.Labels", "labels.print", "back"})
        EXPECT_TRUE(targets.contains(name)) << name;
}

// The guide from the folder played by the program's own runner over the main window.
struct CustomGuideWindowTest : CustomGuidesTest {
    std::shared_ptr<ui::ManualClock> uiClock = std::make_shared<ui::ManualClock>(0);
    GuideRunner& runner = GuideRunner::shared();

    void SetUp() override {
        CustomGuidesTest::SetUp();
        ui::Application::shared().setClock(uiClock);
    }
    // The guide stops while the model still exists, and the observer and the clock, shared by the
    // whole process, are put back for the tests that follow.
    void TearDown() override {
        runner.stop();
        ui::setPointerObserver({});
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }
    // The sidebar's menu button opens the window's menus, or with `helpOnly` the Help menu's items,
    // so that a picture can show the Guides submenu open beside them.
    TestWindow window(ui::ColorScheme scheme = ui::ColorScheme::light, bool helpOnly = false) {
        // `helpOnly` is captured by value because the window calls this after window() has
        // returned.
        auto menus = [this, helpOnly] {
            // Built anew on each call, so the menus reflect the guides the model holds at that
            // time.
            std::vector<ui::MenuItem> bar = mainMenuBar(model);
            if (!helpOnly) return bar;
            auto help = std::find_if(bar.begin(), bar.end(), [](const ui::MenuItem& m) { return m.title == "Help"; });
            return help->children;
        };
        return TestWindow(
            [this, menus] {
                return ui::AnyView(RootView(
                    model, [](const std::string&) {}, menus));
            },
            {1100, 720}, scheme);
    }
};

TEST_F(CustomGuideWindowTest, AGuideFromTheFolderRunsOnTheMainWindow) {
    // Written before the window is made: the test does not load the folder itself and relies on
    // the window having done so by its first update.
    put("our-tour.json", threeSteps);
    signInLibrarian();
    TestWindow w = window();
    w.update();
    ASSERT_EQ(titles(model.customGuides.peek()), std::vector<std::string>{"custom.our-tour Our tour"});

    ASSERT_TRUE(w.click("☰"));
    w.update();
    ASSERT_TRUE(w.chooseMenuItem({"Help", "Guides", "Our tour"}));
    w.update();
    // The runner needs time to pass before it has found the target and placed the card, and the
    // update after it draws the result.
    uiClock->advance(0.2);
    w.update();
    EXPECT_TRUE(runner.isActive.peek());
    EXPECT_EQ(model.section.peek(), Section::loans);
    EXPECT_TRUE(w.findText("Step 1 of 3 \u00B7 Our tour"));
    EXPECT_TRUE(w.findText("These are out."));
    // The short form in the file points at the sidebar's On Loan row.
    ASSERT_TRUE(runner.cutout.peek());
    auto row = w.findText("On Loan");
    ASSERT_TRUE(row);
    const GuideRect hole = *runner.cutout.peek();
    // Checks that the hole lies over the right row without fixing its size: for a label at y 200
    // with height 20, the hole must begin above 210 and end below it.
    double middle = row->frame.y + row->frame.height / 2;
    EXPECT_LT(hole.y, middle);
    EXPECT_GT(hole.y + hole.height, middle);

    // The button is pressed by its id, so the test does not depend on the label's wording.
    ASSERT_TRUE(w.click("guide.next"));
    w.update();
    uiClock->advance(0.2);
    w.update();
    // A librarian gets no Settings window, and the step is shown all the same.
    EXPECT_FALSE(model.windowRequest.peek());
    EXPECT_TRUE(w.findText("Pick your school system."));

    ASSERT_TRUE(w.click("guide.next"));
    w.update();
    uiClock->advance(0.2);
    w.update();
    // The last step names no screen, so the Desk in check-in mode comes from its desk mode.
    EXPECT_EQ(model.section.peek(), Section::desk);
    EXPECT_EQ(model.deskMode.peek(), DeskMode::checkIn);
    EXPECT_TRUE(w.findText("Returns go here."));
    EXPECT_TRUE(runner.cutout.peek());
}

TEST_F(CustomGuideWindowTest, PicturesOfTheGuidesSubmenuAndOfARefusedImport) {
    put("B.json", guideTitled("Bookshelf tour"));
    put("lend.json", lendGuide);
    model.settings.modify([](LibrarySettings& s) { s.schoolName = "Hillside Primary"; });
    for (auto [scheme, suffix] : {std::pair{ui::ColorScheme::light, ""}, std::pair{ui::ColorScheme::dark, "-dark"}}) {
        // The refused import at the end of the light round leaves its message in the model.
        // Without clearing it, the dark round's first window would open with that alert over the
        // menu.
        model.alertMessage = std::nullopt;
        // Asks for the Help items alone, so "Guides" is at the top level and can be opened
        // directly.
        TestWindow w = window(scheme, true);
        w.update();
        ASSERT_TRUE(w.click("☰"));
        w.update();
        ASSERT_TRUE(w.openSubmenu("Guides"));
        w.update();
        w.writePNG(std::string("guides-submenu") + suffix);

        TestWindow refused = window(scheme);
        // Imported after the window exists, so the alert reaches it through the model on the next
        // update. The guide is refused because no screen is called "Shelves".
        model.importGuide(
            folder.write("mistake.json", R"({"title":"Shelving","steps":[{"text":"a","screen":"Shelves"}]})"));
        refused.update();
        ASSERT_TRUE(refused.alert());
        // Stops before the list of valid screens that ends the message, so this test need not
        // change when a screen is added.
        EXPECT_TRUE(
            refused.alert()->title.starts_with("That guide couldn't be added: Step 1 names a screen “Shelves”"));
        refused.writePNG(std::string("guide-import-refused") + suffix);
    }
}

}  // namespace
