/*
 * Checks the wizard as it is drawn: the tests put OnboardingView, or the whole RootView, in a test
 * window, click and type by id or by visible words, then compare the window, the model and the
 * store. Many set model.onboarding directly to the step they want instead of walking there. A
 * change in the model shows in a window only after update(), and posted work, such as the start of
 * a guide, happens only when the application's queue is run, so the order of those two calls
 * matters throughout. WizardViewTest puts recorders in place of the guide hook and the logo
 * dialog.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Vevuvez/Guides/BuiltInGuides.hpp"
#include "Vevuvez/Guides/GuideRunner.hpp"
#include "Vevuvez/Onboarding/OnboardingView.hpp"
#include "Vevuvez/Screens/Settings/GeneralSettings.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Onboarding/OnboardingTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/tests/Support/Pictures.hpp"
#include "platform/ui/TestKit.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vevuvez::testing::ScopedEnv;
using vvdesktop::appearanceName;
using vvdesktop::OlderLibraries;
using vvdesktop::shows;
using Step = OnboardingState::Step;

namespace {

// The model, its library and the counted reader come from WizardFixture; this adds a window over
// that model and small probes that turn what it shows into plain values to compare.
struct WizardViewTest : ::testing::Test, vvdesktop::WizardFixture {
    // The mascot held still, so that the pictures show it whole.
    ScopedEnv stillMascot{"VV_UI_ANIMATIONS", "0"};
    // Ids of the guides started, in order, filled by the hook from SetUp unless a test installs
    // the real runner over it.
    std::vector<std::string> guidesStarted;
    // What the logo dialog answers; none: cancelled.
    std::optional<std::filesystem::path> logoAnswer;
    // The options of each logo dialog asked for, cancelled ones too, so a test can tell that the
    // dialog was opened and with what.
    std::vector<ui::FileDialogOptions> logoAsked;

    void SetUp() override {
        toolkit::GuideCenter::run = [this](const toolkit::Guide& g) { guidesStarted.push_back(g.id); };
    }
    void TearDown() override {
        // The queue comes first, while the model and the hooks are still there for the work left
        // in it. The runner is shared, so a guide still running would carry on into the next test.
        // The hooks are cleared last, as they outlive the fixture and some point into it.
        ui::Application::shared().processEvents();
        GuideRunner::shared().stop();
        ui::setPointerObserver({});
        toolkit::GuideCenter::run = nullptr;
        toolkit::GuideCenter::stop = nullptr;
        toolkit::GuideCenter::isRunning = nullptr;
        toolkit::GuideCenter::makeTarget = {};
        toolkit::SystemAccent::provider = nullptr;
        ui::setDialogResponders({}, {});
    }
    // The view works on the fixture's model, so several windows made in one test show the same
    // wizard. The chooser calls back before it returns, and reads logoAnswer at the click, not
    // when the window is made, so a test can change the answer between clicks.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        ChooseFile chooser = [this](ui::FileDialogOptions options,
                                    std::function<void(std::optional<std::filesystem::path>)> done) {
            logoAsked.push_back(options);
            done(logoAnswer);
        };
        return std::make_unique<TestWindow>([this, chooser] { return ui::AnyView(OnboardingView(model, chooser)); },
                                            ui::Size{900, 760}, scheme);
    }
    // Gives the first text that isn't empty inside the node with that id. A node that isn't there
    // gives a marker with its id instead, so a failed comparison tells a missing control from one
    // without words.
    static std::string label(const TestWindow& w, const std::string& id) {
        auto node = w.inspect(id);
        if (!node) return "<" + id + " not shown>";
        auto text = node->first([](const ui::testing::ViewNode& n) { return n.kind == "text" && !n.text.empty(); });
        return text ? text->text : "";
    }
    // The search goes down into the node, as the tooltip may sit on a view inside the one with the
    // id. A missing node and a missing tooltip both give an empty text.
    static std::string tooltip(const TestWindow& w, const std::string& id) {
        auto node = w.inspect(id);
        auto helped =
            node ? node->first([](const ui::testing::ViewNode& n) { return !n.tooltip.empty(); }) : std::nullopt;
        return helped ? helped->tooltip : "";
    }
    // How many progress bars there are, and how many are drawn in the first one's colour.
    static std::pair<int, int> bars(const TestWindow& w) {
        // No value if the bar, its shape or the shape's fill is missing; the count below takes
        // that as the end of the row.
        auto fillOf = [&](int i) -> std::optional<ui::RGBA> {
            auto node = w.inspect("onboarding.bar." + std::to_string(i));
            if (!node) return std::nullopt;
            auto shape = node->first([](const ui::testing::ViewNode& n) { return n.kind == "shape"; });
            return shape ? shape->fill : std::nullopt;
        };
        int count = 0, accented = 0;
        // Bars are numbered from 0 without gaps, so counting stops at the first number without a
        // fill. The first bar belongs to a step that has been reached on any page, so its colour
        // serves as the measure for the others: on the third page of five the answer is {5, 3}.
        // Without any bars it is {0, 0}.
        const std::optional<ui::RGBA> first = fillOf(0);
        for (; fillOf(count); ++count)
            if (fillOf(count) == first) ++accented;
        return {count, accented};
    }
    // The window is drawn again after the click, so that the next lookup sees the new page. A
    // control that can't be clicked ends only this helper, and the test's later checks still run.
    void clickThrough(TestWindow& w, const std::string& id) {
        ASSERT_TRUE(w.click(id)) << id;
        w.update();
    }
    // Checks that a picture was written, not what it shows. The scheme is part of the name, so the
    // light and dark pictures don't replace each other.
    void png(TestWindow& w, const std::string& name, ui::ColorScheme scheme) {
        EXPECT_TRUE(std::filesystem::exists(w.writePNG("onboarding-" + name + "-" + appearanceName(scheme))));
    }
};

TEST_F(WizardViewTest, TheRootViewShowsTheWizardInPlaceOfTheSidebar) {
    model.startOnboardingIfNeeded();
    TestWindow w([this] { return ui::AnyView(RootView(model)); }, {1000, 760});
    EXPECT_TRUE(w.find("onboarding.card"));
    EXPECT_FALSE(w.find("root.main"));
    ASSERT_TRUE(w.click("onboarding.skip"));
    // RootView chooses between the wizard and the main screen from the model's state, so the
    // switch shows once it is drawn again.
    w.update();
    EXPECT_TRUE(w.find("root.main"));
    EXPECT_FALSE(w.find("onboarding.card"));
}

TEST_F(WizardViewTest, FiveStepsWithoutAnOlderLibrary) {
    model.startOnboardingIfNeeded();
    auto w = window();
    EXPECT_EQ(bars(*w), std::make_pair(5, 1));
    EXPECT_FALSE(w->find("onboarding.back")) << "nothing before the welcome";
    EXPECT_EQ(label(*w, "onboarding.next"), "Continue");
    EXPECT_TRUE(w->find("onboarding.page.welcome"));
    EXPECT_EQ(tooltip(*w, "onboarding.skip"),
              "Goes straight to the app. Everything here can be changed later in Settings.");
    const std::vector<std::string> pages{"school", "loans", "tour", "finish"};
    for (size_t i = 0; i < pages.size(); ++i) {
        clickThrough(*w, "onboarding.next");
        EXPECT_TRUE(w->find("onboarding.page." + pages[i])) << pages[i];
        // pages leaves out the welcome, so entry i is step i + 2 of the five: on loans, where i is
        // 1, three bars have the first one's colour.
        EXPECT_EQ(bars(*w), std::make_pair(5, int(i) + 2));
        EXPECT_TRUE(w->find("onboarding.back"));
        EXPECT_EQ(bool(w->find("onboarding.skip")), pages[i] != "finish") << "nothing to skip on the last page";
    }
    EXPECT_EQ(label(*w, "onboarding.next"), "Start Using Vevuvez");
    clickThrough(*w, "onboarding.back");
    EXPECT_TRUE(w->find("onboarding.page.tour"));
    // The first of these clicks only returns from tour to finish. The second is on the last page,
    // where the same button ends the wizard.
    clickThrough(*w, "onboarding.next");
    clickThrough(*w, "onboarding.next");
    EXPECT_FALSE(model.onboarding.peek()) << "the last button ends the wizard";
    EXPECT_EQ(library.store->setting("onboardingDone"), std::optional<std::string>("1"));
}

TEST_F(WizardViewTest, SkipSetupOnAnyStepBeforeTheLastEndsLikeTheLastButton) {
    // Zero to three moves reach welcome, school, loans and tour, the pages that have a skip
    // button.
    for (int steps = 0; steps < 4; ++steps) {
        SCOPED_TRACE(steps);
        // The round before left the mark at "1". It is overwritten here, so that the check below
        // proves this round's skip wrote it.
        library.store->setSetting("onboardingDone", "");
        model.onboarding = OnboardingState{};
        for (int i = 0; i < steps; ++i) model.onboardingNext();
        auto w = window();
        clickThrough(*w, "onboarding.skip");
        EXPECT_FALSE(model.onboarding.peek());
        EXPECT_EQ(library.store->setting("onboardingDone"), std::optional<std::string>("1"));
        EXPECT_EQ(model.section.peek(), Section::desk);
        EXPECT_FALSE(w->find("onboarding.card")) << "the view is empty without a wizard";
    }
    // Guides are started from the queue, so it has to run before an empty list means that none was
    // asked for.
    ui::Application::shared().processEvents();
    EXPECT_TRUE(guidesStarted.empty());
}

TEST_F(WizardViewTest, AnOlderLibraryIsLookedInsideAndBroughtOver) {
    olderLibraryIn(OlderLibraries::shared().full);
    model.startOnboardingIfNeeded();
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        SCOPED_TRACE(appearanceName(scheme));
        // Each scheme gets a library and a wizard state of its own. In a shared library the second
        // round would meet the records the first had added, and its counts would differ.
        vvtest::LibraryFile fresh(false);
        model.store = fresh.store;
        model.settings = fresh.store->settings();
        model.onboarding = OnboardingState{.legacy = LegacyLibrary{OlderLibraries::shared().full}};
        auto w = window(scheme);
        EXPECT_EQ(bars(*w).first, 6);
        clickThrough(*w, "onboarding.next");
        ASSERT_TRUE(w->find("onboarding.page.oldData"));
        EXPECT_TRUE(shows(*w, "It's on this computer, in " + OlderLibraries::shared().full.string() +
                                  ". You can bring its books, students and books that are out over to this version. "
                                  "The old files are only read, never changed, so nothing is lost if you'd rather "
                                  "not."));
        EXPECT_EQ(label(*w, "onboarding.next"), "Not Now");
        EXPECT_EQ(label(*w, "onboarding.lookInside"), "Look Inside");
        png(*w, "older-found", scheme);

        // The counter runs on through both schemes and already stands at 1 when the dark one
        // begins, so the check is against the count before the click.
        const int before = reads->load();
        clickThrough(*w, "onboarding.lookInside");
        EXPECT_EQ(label(*w, "onboarding.lookInside"), "Looking…");
        EXPECT_EQ(label(*w, "onboarding.status"), "Looking inside the old library…");
        EXPECT_FALSE(vvdesktop::isDisabled(*w, "onboarding.lookInside"));
        EXPECT_FALSE(vvdesktop::isDisabled(*w, "onboarding.next")) << "nothing is locked while reading";
        // The button is still enabled, so this second press does reach the model, which has to
        // start no other read: the count goes up by one, not two.
        clickThrough(*w, "onboarding.lookInside");
        png(*w, "older-looking", scheme);
        finishReading();
        // finishReading puts the outcome into the model only; the window needs drawing again to
        // show it.
        w->update();
        EXPECT_EQ(reads->load(), before + 1);
        EXPECT_EQ(label(*w, "onboarding.counts"), "2 books · 1 student · 1 book out");
        EXPECT_FALSE(w->find("onboarding.lookInside"));
        EXPECT_FALSE(w->find("onboarding.status"));
        EXPECT_EQ(label(*w, "onboarding.oldSettings"), "School name: Hill School · Loan period: 21 days");
        ASSERT_TRUE(w->find("onboarding.useOldSettings"));
        EXPECT_EQ(tooltip(*w, "onboarding.bringOver"),
                  "Adds the old library's books, students and loans to this library.");
        png(*w, "older-read", scheme);

        // The box starts ticked, as useOldSettings is true in a new state, so one click turns the
        // older settings down.
        ASSERT_TRUE(w->click("Also use its settings"));
        w->update();
        EXPECT_FALSE(model.onboarding.peek()->useOldSettings);
        clickThrough(*w, "onboarding.bringOver");
        EXPECT_EQ(label(*w, "onboarding.result"), "2 books · 1 student · 1 loan brought over.");
        EXPECT_FALSE(w->find("onboarding.skipped"));
        EXPECT_FALSE(w->find("onboarding.bringOver"));
        EXPECT_FALSE(w->find("onboarding.useOldSettings"));
        EXPECT_EQ(label(*w, "onboarding.next"), "Continue");
        EXPECT_EQ(fresh.store->settings().schoolName, "") << "the older settings were not wanted";
        png(*w, "older-brought-over", scheme);
        // The model lets go of this round's library before it is destroyed at the end of the
        // block.
        model.store = library.store;
    }
}

TEST_F(WizardViewTest, TheOlderLibraryPageCountsInTheSingularOnlyForOne) {
    struct Case {
        const char* name;
        LegacyImportResult result;
        std::string headline;
        // The line about records left out, or none when the page must not show it at all.
        std::optional<std::string> skipped;
        size_t problemsShown;
    };
    const std::vector<std::string> five{"p1", "p2", "p3", "p4", "p5"};
    // In "ones" two of the numbers count what was left out, and the page gives their sum, 1 + 1 =
    // 2. Of its five problems only the first three are listed. Zero takes the plural like any
    // number but one, and the line about records left out goes away when there are none.
    const Case cases[] = {
        {"ones",
         {1, 1, 0, 1, 1, five},
         "1 book · 0 students · 1 loan brought over.",
         "2 were already here or couldn't be added.",
         3},
        {"nothing", {}, "0 books · 0 students · 0 loans brought over.", std::nullopt, 0},
        {"many", {12, 0, 1, 0, 0, {"p1"}}, "12 books · 1 student · 0 loans brought over.", std::nullopt, 1},
    };
    // One window serves all the cases. It opens without a wizard, when the view is empty, and is
    // drawn again after each state is put in.
    auto w = window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the data read and the result are set, as they are after a real bring-over; the page
        // then shows the result and not the counts of what was read.
        model.onboarding = OnboardingState{.step = Step::oldData,
                                           .legacy = LegacyLibrary{"/older"},
                                           .legacyData = LegacyData{},
                                           .legacyResult = c.result};
        w->update();
        EXPECT_EQ(label(*w, "onboarding.result"), c.headline);
        EXPECT_EQ(w->find("onboarding.skipped") ? std::optional(label(*w, "onboarding.skipped")) : std::nullopt,
                  c.skipped);
        // The problem lines share one id, so they are counted in the tree, and each is then looked
        // up by its own words.
        auto shown = w->tree().all([](const ui::testing::ViewNode& n) { return n.id == "onboarding.problem"; });
        ASSERT_EQ(shown.size(), c.problemsShown);
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(label(*w, c.result.problems[i]), c.result.problems[i]);
        if (c.problemsShown == 3) {
            EXPECT_FALSE(shows(*w, "p4"));
        }
    }

    // Read, not brought over: loans count as books out; no older settings, no check box.
    LegacyData read;
    // Empty records are enough here, as the page only counts them.
    read.books.resize(1);
    read.loans.resize(2);
    // Four notes, one more than the number of problems the page lists: notes are shown in full and
    // not cut at three.
    read.notes = {"First note.", "Second note.", "Third note.", "Fourth note."};
    model.onboarding = OnboardingState{.step = Step::oldData, .legacy = LegacyLibrary{"/older"}, .legacyData = read};
    w->update();
    EXPECT_EQ(label(*w, "onboarding.counts"), "1 book · 0 students · 2 books out");
    EXPECT_FALSE(w->find("onboarding.useOldSettings"));
    EXPECT_FALSE(w->find("onboarding.oldSettings"));
    for (const auto& line : read.notes) EXPECT_TRUE(shows(*w, line)) << line;
}

TEST_F(WizardViewTest, TheReducedWizardHasOneAccentBarAndOnlyDone) {
    OnboardingState reduced;
    reduced.step = Step::oldData;
    reduced.legacy = LegacyLibrary{OlderLibraries::shared().full};
    reduced.oldDataOnly = true;
    model.onboarding = reduced;
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        auto w = window(scheme);
        // One step gives one bar, and that bar is its own measure of colour, so both numbers are
        // 1.
        EXPECT_EQ(bars(*w), std::make_pair(1, 1));
        EXPECT_FALSE(w->find("onboarding.back"));
        EXPECT_EQ(label(*w, "onboarding.next"), "Done");
        png(*w, "reduced", scheme);
    }
    auto w = window();
    // onboardingNext() leaves a last step where it is, so on this page the button has to end the
    // wizard itself.
    clickThrough(*w, "onboarding.next");
    EXPECT_FALSE(model.onboarding.peek());
}

TEST_F(WizardViewTest, TheSchoolPageWritesThroughTheSetters) {
    model.onboarding = OnboardingState{.step = Step::school};
    model.settings.modify([](LibrarySettings& s) { s.language = "Klingon"; });
    auto w = window();
    EXPECT_EQ(label(*w, "languageMenu"), "System") << "a language that names none is the system's";
    ASSERT_TRUE(w->replaceText("onboarding.schoolName", "Hill School"));
    EXPECT_EQ(library.store->settings().schoolName, "Hill School");
    EXPECT_FALSE(w->find("onboarding.systemAccent")) << "no colour stored";

    struct Case {
        ui::RGBA picked;
        const char* stored;
    };
    // Each part is scaled to 0–255 and rounded: 1 gives FF, and 0.5 gives 127.5, which becomes 128
    // or 80. The second colour's opacity of 0.3 is dropped, as the stored form has no place for
    // it.
    for (const Case& c : {Case{{1, 1, 1, 1}, "#FFFFFF"}, Case{{0.5, 0.5, 0.5, 0.3}, "#808080"}}) {
        SCOPED_TRACE(c.stored);
        // Set again in each round, because the answer refers to that round's case.
        ui::setDialogResponders({}, [&](const ui::ColorDialogOptions&) { return std::optional(c.picked); });
        ASSERT_TRUE(w->click("onboarding.colour"));
        // The queue runs before the store is read, so that an answer handed over after the click
        // has arrived too.
        ui::Application::shared().processEvents();
        w->update();
        EXPECT_EQ(library.store->settings().schoolColour, c.stored);
        EXPECT_TRUE(w->find("onboarding.systemAccent"));
    }
    clickThrough(*w, "onboarding.systemAccent");
    EXPECT_EQ(library.store->settings().schoolColour, "");

    // A stored colour that isn't #RRGGBB: the button to clear it, and the platform's accent shown.
    toolkit::SystemAccent::provider = [] { return std::optional(toolkit::ColourValue(0.1, 0.2, 0.3, 0.9)); };
    // The store reads such a colour as none; a server's copy or an older program's may still hold one.
    model.settings.modify([](LibrarySettings& s) { s.schoolColour = "teal"; });
    w->update();
    EXPECT_TRUE(w->find("onboarding.systemAccent"));
    // A stored colour that can't be read gives the platform's accent, its opacity of 0.9 included.
    // When the platform has none to offer either, the toolkit's fallback is used.
    EXPECT_EQ(schoolColourValue(model), toolkit::ColourValue(0.1, 0.2, 0.3, 0.9));
    toolkit::SystemAccent::provider = nullptr;
    EXPECT_EQ(schoolColourValue(model), toolkit::SystemAccent::fallback());
}

TEST_F(WizardViewTest, TheLogoIsCheckedBeforeItIsKept) {
    model.onboarding = OnboardingState{.step = Step::school};
    auto w = window();
    EXPECT_EQ(label(*w, "onboarding.logoNote"), "A square PNG, JPEG or WebP works best (optional).");
    const std::filesystem::path gif = folder.path / "logo.gif", big = folder.path / "big.png",
                                png = folder.path / "logo.png";
    // Begins with the GIF signature, a picture of a kind that isn't accepted.
    std::ofstream(gif) << "GIF89a" << std::string(20, '\0');
    const Bytes header = vevuvez::testing::pictureHeader("png");
    // Starts as a PNG does, so it passes as the right kind and it is the 8,000,000 bytes after the
    // header that get it refused.
    std::ofstream(big) << std::string(header.begin(), header.end()) << std::string(8'000'000, 'x');
    // A PNG header and five more letters aren't a whole picture, yet this file is accepted below:
    // the check goes by the opening bytes and the size, and doesn't decode the picture.
    std::ofstream(png) << std::string(header.begin(), header.end()) << "small";
    struct Case {
        std::optional<std::filesystem::path> chosen;
        std::optional<std::string> alert;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {gif, "Choose a PNG, JPEG or WebP image."},
        {big, "That image is too big. Choose one under 8 MB."},
    };
    for (const Case& c : cases) {
        logoAnswer = c.chosen;
        // Cleared for each case, so that the alert compared below is that case's own; a cancelled
        // dialog must leave it empty.
        model.alertMessage = std::nullopt;
        clickThrough(*w, "onboarding.chooseLogo");
        ui::Application::shared().processEvents();
        EXPECT_EQ(model.alertMessage.peek(), c.alert);
        // A choice that was cancelled or refused leaves no logo behind in the model.
        EXPECT_FALSE(model.logoData.peek());
    }
    ASSERT_FALSE(logoAsked.empty());
    EXPECT_EQ(logoAsked.back().title, "Choose the school logo");
    EXPECT_EQ(logoAsked.back().defaultButton, "Choose");
    EXPECT_EQ(logoAsked.back().kind, ui::FileDialogOptions::Kind::openFile);
    EXPECT_EQ(logoAsked.back().allowedExtensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}))
        << "pictures first";
    logoAnswer = png;
    clickThrough(*w, "onboarding.chooseLogo");
    ui::Application::shared().processEvents();
    w->update();
    EXPECT_TRUE(model.logoData.peek());
    EXPECT_EQ(label(*w, "onboarding.logoNote"), "Logo chosen.");
}

TEST_F(WizardViewTest, TheLendingPageHoldsItsNumbersToTheirRanges) {
    model.onboarding = OnboardingState{.step = Step::loans};
    auto w = window();
    EXPECT_EQ(w->fieldText("onboarding.loanDays"), std::optional<std::string>("14"));
    EXPECT_EQ(w->fieldText("onboarding.maxLoans"), std::optional<std::string>("5"));
    EXPECT_FALSE(w->find("onboarding.finePerDay"));
    struct Case {
        const char* field;
        const char* typed;
        // What the store must hold for both fields after the typing. The cases run in order on one
        // library, so a value reached in one is the starting point of the next.
        int64_t loanDays, maxLoans;
    };
    // Loan days are held to 1–365: 0 is raised to 1 and 500 lowered to 365. "ten" is no number and
    // leaves the 365 from the case before. In the same way 100 loans become 99, and "x" leaves the
    // 99 alone. Typing in one field never changes the other.
    const Case cases[] = {
        {"onboarding.loanDays", "0", 1, 5},     {"onboarding.loanDays", "500", 365, 5},
        {"onboarding.loanDays", "ten", 365, 5}, {"onboarding.maxLoans", "100", 365, 99},
        {"onboarding.maxLoans", "x", 365, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        ASSERT_TRUE(w->replaceText(c.field, c.typed));
        w->update();
        EXPECT_EQ(library.store->settings().loanDays, c.loanDays);
        EXPECT_EQ(library.store->settings().maxLoansPerStudent, c.maxLoans);
    }
    ASSERT_TRUE(w->click("Charge fines for late books"));
    w->update();
    EXPECT_TRUE(library.store->settings().finesEnabled);
    // The field for the fine is on the page only while fines are charged, so it turns up after the
    // click, with the amount written to two places.
    ASSERT_TRUE(w->find("onboarding.finePerDay"));
    EXPECT_EQ(w->fieldText("onboarding.finePerDay"), std::optional<std::string>("0.10"));
    // Automatic backups are on in a new library, so a single click turns them off.
    ASSERT_TRUE(w->click("Back up the library automatically"));
    EXPECT_FALSE(library.store->settings().backupsEnabled);
}

TEST_F(WizardViewTest, TheFinishPageChoicesEndTheWizard) {
    model.onboarding = OnboardingState{.step = Step::finish};
    // Guides without steps are enough, as the hook from SetUp records only their ids.
    model.customGuides = std::vector<toolkit::Guide>{{"tour", "Find your way around", {}}, {"addBook", "Add", {}}};
    {
        auto w = window();
        EXPECT_EQ(label(*w, "onboarding.next"), "Start Using Vevuvez");
        clickThrough(*w, "onboarding.import");
        ui::Application::shared().processEvents();
        EXPECT_FALSE(model.onboarding.peek());
        // The view opens no window itself: finishing leaves a request in the model for the
        // settings window, and the tab to show is set beside it.
        ASSERT_TRUE(model.windowRequest.peek());
        EXPECT_EQ(model.windowRequest.peek()->id, "settings");
        EXPECT_EQ(model.settingsTab.peek(), SettingsTab::importData);
        EXPECT_EQ(model.section.peek(), Section::desk);
        EXPECT_TRUE(guidesStarted.empty());
    }
    // Starting on Books makes both rounds tell something: adding a book has to stay there, and the
    // tour has to leave it for the desk.
    model.section = Section::books;
    for (const auto& [button, section, guide] :
         {std::tuple{"onboarding.addBook", Section::books, "addBook"}, {"onboarding.tour", Section::desk, "tour"}}) {
        SCOPED_TRACE(button);
        guidesStarted.clear();
        model.onboarding = OnboardingState{.step = Step::finish};
        auto w = window();
        clickThrough(*w, button);
        ui::Application::shared().processEvents();
        EXPECT_FALSE(model.onboarding.peek());
        EXPECT_EQ(model.section.peek(), section);
        EXPECT_EQ(guidesStarted, std::vector<std::string>{guide});
    }
}

TEST_F(WizardViewTest, AddABookOnTheBooksScreenReloadsItAndStartsTheBuiltInGuide) {
    // Puts the real runner behind the guide hooks in place of the recorder, so that a guide really
    // starts; TearDown stops it and clears the hooks.
    GuideRunner::install();
    GuideRunner& runner = GuideRunner::shared();
    model.section = Section::books;
    model.onboarding = OnboardingState{.step = Step::finish};
    auto w = window();
    // Added to the store after the window was made and with Books already the section. Nothing
    // changes the section, so only the reload on finishing can bring this book into the list.
    const int64_t added = vvtest::addBook(*library.store, "B1", "Holes");
    clickThrough(*w, "onboarding.addBook");
    ui::Application::shared().processEvents();
    EXPECT_EQ(model.section.peek(), Section::books);
    ASSERT_EQ(model.books.peek().size(), 1u) << "the Books list is read again in place";
    EXPECT_EQ(model.books.peek().front().id, added);
    EXPECT_TRUE(runner.isActive.peek());
    EXPECT_EQ(runner.stepIndex(), 0);
    // Compared with the guide as built for this model, not with a fixed number, so the test still
    // holds when the guide gains or loses a step.
    EXPECT_EQ(runner.stepCount(), BuiltInGuides::addBook(model).size());
}

TEST_F(WizardViewTest, EveryPageLightAndDark) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        model.onboarding = OnboardingState{};
        // With fines on, the loans page shows the field for the fine as well, and its texts are
        // measured too.
        model.settings.modify([](LibrarySettings& s) { s.finesEnabled = true; });
        auto w = window(scheme);
        for (const char* page : {"welcome", "school", "loans", "tour", "finish"}) {
            ASSERT_TRUE(w->find(std::string("onboarding.page.") + page)) << page;
            // Wrapping notes are laid out whole, inside the card.
            const ui::Rect card = w->frame("onboarding.card");
            // Only the right-hand edge is checked: a text's x plus its width may pass the card's
            // by half a unit at most. Texts without a width take up no room, and the words of the
            // skip button are left out.
            auto texts = w->tree().all([](const ui::testing::ViewNode& n) { return n.kind == "text"; });
            for (const auto& t : texts)
                if (t.frame.width > 0 && t.text != "Skip Setup") {
                    EXPECT_LE(t.frame.x + t.frame.width, card.x + card.width + 0.5) << page << ": " << t.text;
                }
            png(*w, page, scheme);
            // The last page isn't clicked, as its button would end the wizard.
            if (std::string(page) != "finish") clickThrough(*w, "onboarding.next");
        }
    }
}

}  // namespace
