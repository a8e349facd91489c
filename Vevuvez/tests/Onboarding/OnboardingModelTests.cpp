/*
 * Drives the first-run wizard through its model alone, with no view: which libraries get it, how
 * its steps are walked, how an older library is read and brought over, and what finishing leaves
 * behind. The usual order in WizardTest is to point the fixture at a folder, start the wizard,
 * look inside, wait in finishReading for the worker's outcome, then bring over. WizardAtStartUp
 * builds whole models instead, so that opening the library decides about the wizard. The
 * application's event queue and the guide hook are shared by the whole process, so tests run the
 * first to see posted work and clear the second afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Vevuvez/tests/Onboarding/OnboardingTestSupport.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "shared-ui/Guides/Guide.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using vevuvez::testing::ScopedEnv;
using vvdesktop::OlderLibraries;
using Step = OnboardingState::Step;

namespace {

// The model and its library live in the WizardFixture base, so each test gets new ones; only the
// process-wide hook and queue need clearing up.
struct WizardTest : ::testing::Test, vvdesktop::WizardFixture {
    void TearDown() override {
        // The queue is run while the model still exists, as the fixture's members are destroyed
        // only after TearDown. Work left in it would otherwise run during a later test.
        ui::Application::shared().processEvents();
        // The hook outlives the test, and one test sets it to a lambda that refers to its own
        // locals.
        toolkit::GuideCenter::run = nullptr;
    }
    // Walks forward from the first step, noting each step met.
    std::vector<Step> walk() {
        // The wizard must be open here, as the state is read without a check.
        std::vector<Step> met{model.onboarding.peek()->step};
        // Ten moves are more than the longest list, six steps, can need. The walk really ends when
        // a move leaves the step as it was, which is what onboardingNext() does on the last one.
        for (int i = 0; i < 10; ++i) {
            model.onboardingNext();
            if (model.onboarding.peek()->step == met.back()) break;
            met.push_back(model.onboarding.peek()->step);
        }
        return met;
    }
    // Leaves the wizard open on the older library's step. The folder is set before the wizard
    // starts, so that the state it starts with already names that library. A failed ASSERT in here
    // ends only this helper, not the test that called it.
    void showOlderLibrary(const std::filesystem::path& folder) {
        olderLibraryIn(folder);
        model.startOnboardingIfNeeded();
        ASSERT_TRUE(model.onboarding.peek());
        model.onboardingNext();
        ASSERT_EQ(model.onboarding.peek()->step, Step::oldData);
    }
};

TEST_F(WizardTest, WithoutAnOlderLibraryTheFiveStepsAreWalkedOneAtATime) {
    model.startOnboardingIfNeeded();
    ASSERT_TRUE(model.onboarding.peek());
    const OnboardingState& fresh = *model.onboarding.peek();
    EXPECT_EQ(fresh.step, Step::welcome);
    EXPECT_FALSE(fresh.legacy);
    EXPECT_TRUE(fresh.useOldSettings);
    EXPECT_FALSE(fresh.oldDataOnly);
    model.onboardingBack();
    EXPECT_EQ(model.onboarding.peek()->step, Step::welcome) << "nothing before the first step";
    // Four moves lead from welcome to finish and a fifth changes nothing, which ends the walk, so
    // finish is listed once.
    EXPECT_EQ(walk(), (std::vector<Step>{Step::welcome, Step::school, Step::loans, Step::tour, Step::finish}));
    EXPECT_TRUE(model.onboarding.peek()->isLastStep());
    model.onboardingBack();
    EXPECT_EQ(model.onboarding.peek()->step, Step::tour);
}

TEST_F(WizardTest, AnOlderLibraryAddsItsStepAfterTheWelcome) {
    olderLibraryIn(OlderLibraries::shared().full);
    model.startOnboardingIfNeeded();
    ASSERT_TRUE(model.onboarding.peek());
    EXPECT_EQ(model.onboarding.peek()->legacy, LegacyLibrary{OlderLibraries::shared().full});
    EXPECT_EQ(walk(),
              (std::vector<Step>{Step::welcome, Step::oldData, Step::school, Step::loans, Step::tour, Step::finish}));
    // Back from finish, three moves pass tour and loans and reach school. The next one has to land
    // on oldData and not on welcome, so going back uses the longer list too.
    for (int i = 0; i < 3; ++i) model.onboardingBack();
    EXPECT_EQ(model.onboarding.peek()->step, Step::school);
    model.onboardingBack();
    EXPECT_EQ(model.onboarding.peek()->step, Step::oldData);
}

TEST_F(WizardTest, StepsOutsideTheListCountAsTheFirstAndTheReducedWizardHasOneStep) {
    OnboardingState reduced;
    reduced.step = Step::oldData;
    reduced.legacy = LegacyLibrary{OlderLibraries::shared().full};
    reduced.oldDataOnly = true;
    // With oldDataOnly the list holds one step, first and last at once. Moving either way leaves
    // it there and doesn't close the wizard.
    model.onboarding = reduced;
    EXPECT_EQ(reduced.steps(), std::vector<Step>{Step::oldData});
    EXPECT_TRUE(reduced.isLastStep());
    model.onboardingNext();
    model.onboardingBack();
    EXPECT_EQ(model.onboarding.peek()->step, Step::oldData);

    // Without an older library, its step is not in the list: forward goes to the second step.
    OnboardingState stray;
    stray.step = Step::oldData;
    // position() gives 0 for a step it can't find, the same as for welcome. So back has nowhere to
    // go and leaves the stray step alone, and forward picks index 1, which is school.
    EXPECT_EQ(stray.position(), 0u);
    EXPECT_FALSE(stray.isLastStep());
    model.onboarding = stray;
    model.onboardingBack();
    EXPECT_EQ(model.onboarding.peek()->step, Step::oldData);
    model.onboardingNext();
    EXPECT_EQ(model.onboarding.peek()->step, Step::school);

    model.onboarding = std::nullopt;
    model.onboardingNext();
    model.onboardingBack();
    EXPECT_FALSE(model.onboarding.peek()) << "no wizard, nothing to move";
}

TEST_F(WizardTest, ALibraryWithAnythingInItOrOnAServerGetsNoWizard) {
    struct Case {
        const char* name;
        std::function<void(LibraryStore&)> fill;
        bool marked;  // set up from now on
    };
    // Even two spaces stored as the school name count as something in the library.
    const Case cases[] = {
        {"only a school name of spaces", [](LibraryStore& s) { s.setSetting("schoolName", "  "); }, true},
        {"a book", [](LibraryStore& s) { vvtest::addBook(s, "B1", "Holes"); }, true},
        {"a student", [](LibraryStore& s) { vvtest::addStudent(s, "S1", "Ada", "Lovelace"); }, true},
        {"an administrator", [](LibraryStore& s) { vvtest::addAdministrator(s); }, true},
        {"set up before", [](LibraryStore& s) { s.setOnboardingDone(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, so that what one case fills in can't be what keeps the
        // wizard away in the next.
        vvtest::LibraryFile other(false);
        c.fill(*other.store);
        model.store = other.store;
        model.startOnboardingIfNeeded();
        EXPECT_FALSE(model.onboarding.peek());
        // Being passed over leaves the same "1" as finishing the wizard does, and with it stored
        // onboardingState() gives no wizard on a later start.
        EXPECT_EQ(other.store->setting("onboardingDone"), std::optional<std::string>("1"));
        EXPECT_FALSE(other.store->onboardingState()) << "and never again";
    }
    // A library on a server: even an empty one is set up where it is kept.
    model.store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(library.store));
    model.startOnboardingIfNeeded();
    EXPECT_FALSE(model.onboarding.peek());
    // Unlike the cases above, no mark is left: the library behind the backend is still unmarked
    // after the wizard was withheld.
    EXPECT_FALSE(library.store->setting("onboardingDone"));
    model.store = nullptr;
    model.startOnboardingIfNeeded();
    EXPECT_FALSE(model.onboarding.peek());
}

TEST_F(WizardTest, LookingInsideReadsOnceOnAWorkerAndKeepsTheStepsTakenMeanwhile) {
    showOlderLibrary(OlderLibraries::shared().full);
    model.lookInsideLegacyLibrary();
    // The flag is up as soon as the call returns, before any outcome can come back through the
    // queue. A second press while it is up starts no second read, as the count of 1 below shows.
    ASSERT_TRUE(model.onboarding.peek()->legacyWorking);
    EXPECT_EQ(model.onboarding.peek()->legacyStatus, "Looking inside the old library…");
    model.lookInsideLegacyLibrary();  // pressed again while reading
    model.onboardingNext();
    // No events are processed before finishReading, so the new step and this choice come before
    // the outcome however fast the worker is. The outcome has to be merged into the state as it is
    // then; putting back a copy taken when the read began would return to oldData and switch the
    // older settings on again.
    model.onboarding.modify([](std::optional<OnboardingState>& s) { s->useOldSettings = false; });
    finishReading();
    EXPECT_EQ(reads->load(), 1);
    const OnboardingState& read = *model.onboarding.peek();
    EXPECT_EQ(read.step, Step::school) << "the step taken during the read stays";
    EXPECT_FALSE(read.useOldSettings);
    EXPECT_FALSE(read.legacyWorking);
    EXPECT_EQ(read.legacyStatus, "");
    ASSERT_TRUE(read.legacyData);
    EXPECT_EQ(read.legacyData->books.size(), 2u);
    EXPECT_EQ(read.legacyData->students.size(), 1u);
    EXPECT_EQ(read.legacyData->loans.size(), 1u);
    EXPECT_EQ(read.legacyData->settings.schoolName, std::optional<std::string>("Hill School"));
    EXPECT_TRUE(library.store->searchBooks("").empty()) << "looking changes nothing";
}

TEST_F(WizardTest, AWizardClosedDuringTheReadStaysClosed) {
    showOlderLibrary(OlderLibraries::shared().full);
    model.lookInsideLegacyLibrary();
    // The outcome now arrives with no state to write into. finishReading still runs the queue for
    // eleven rounds of 10 ms when there is no wizard, which gives a late outcome its chance to
    // reopen it.
    model.finishOnboarding();
    finishReading();
    EXPECT_EQ(reads->load(), 1);
    EXPECT_FALSE(model.onboarding.peek());
    EXPECT_TRUE(model.showsMainScreen());
}

TEST_F(WizardTest, WhatTheReadFindsOrWhyItFailedIsTheStatus) {
    struct Case {
        const char* name;
        std::filesystem::path folder;
        // Whether legacyData is kept. A read that ends well but finds nothing to bring over still
        // has data; a failed one has none.
        bool read;
        std::string status;
    };
    // loansOnly has an item table without rows and no file of users, so it can be read: one loan
    // comes out, and the status says there is nothing to bring over. In broken the item file holds
    // plain text, the read fails, and the error's own description becomes the status.
    const Case cases[] = {
        {"loans but no books or students", OlderLibraries::shared().loansOnly, true,
         "The old library has no books or students in it."},
        {"a book file that isn't one", OlderLibraries::shared().broken, false,
         LegacyError::unreadable("lorvitems.wdf").description()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showOlderLibrary(c.folder);
        model.lookInsideLegacyLibrary();
        finishReading();
        const OnboardingState& after = *model.onboarding.peek();
        EXPECT_FALSE(after.legacyWorking);
        EXPECT_EQ(after.legacyStatus, c.status);
        EXPECT_EQ(bool(after.legacyData), c.read);
        if (c.read) {
            EXPECT_EQ(after.legacyData->loans.size(), 1u);
        }
        // The wizard is taken away by hand, not finished: finishing would mark the library as set
        // up, and showOlderLibrary couldn't start the wizard for the next case.
        model.onboarding = std::nullopt;
    }
}

TEST_F(WizardTest, BringingOverAddsTheRecordsAndTheOlderSettingsWhenAsked) {
    showOlderLibrary(OlderLibraries::shared().full);
    model.lookInsideLegacyLibrary();
    finishReading();
    model.section = Section::books;
    model.bringOverLegacyLibrary();
    const OnboardingState& after = *model.onboarding.peek();
    ASSERT_TRUE(after.legacyResult);
    EXPECT_EQ(after.legacyResult->booksAdded, 2);
    EXPECT_EQ(after.legacyResult->studentsAdded, 1);
    EXPECT_EQ(after.legacyResult->loansAdded, 1);
    EXPECT_EQ(after.legacyStatus, "");
    EXPECT_EQ(after.step, Step::oldData);
    // The older preferences hold 'Hill School' and a loan period of '21'. They have to reach the
    // store and also the model's own copy of the settings, which is a separate value.
    EXPECT_EQ(model.settings.peek().schoolName, "Hill School");
    EXPECT_EQ(model.settings.peek().loanDays, 21);
    EXPECT_EQ(library.store->settings().schoolName, "Hill School");
    EXPECT_EQ(model.books.peek().size(), 2u) << "the lists are read again";
    EXPECT_EQ(model.activeLoans.peek().size(), 1u);
    EXPECT_NE(library.store->setting("onboardingDone"), "1") << "bringing over doesn't end the set-up";

    // Again, into a library on a server: refused, and the first outcome stays.
    model.store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(library.store));
    // The refusal goes by the store the model holds at the time of the call, so having read the
    // older data earlier makes no difference, and the reason goes into legacyStatus.
    model.bringOverLegacyLibrary();
    EXPECT_EQ(model.onboarding.peek()->legacyResult, after.legacyResult);
    EXPECT_EQ(model.onboarding.peek()->legacyStatus,
              "An older library is brought over into a library on this computer only.");
}

TEST_F(WizardTest, OlderSettingsAreLeftOutWhenNotWantedOrWhenThereAreNone) {
    // Two ways to the same result: false turns the older settings down, true accepts them but
    // empties them first. Either way the two books still come over.
    for (bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "none there" : "not wanted");
        // Each round needs a library of its own, since the books brought over in the first would
        // keep the wizard from starting in the second.
        vvtest::LibraryFile fresh(false);
        model.store = fresh.store;
        model.settings = fresh.store->settings();
        showOlderLibrary(OlderLibraries::shared().full);
        model.lookInsideLegacyLibrary();
        finishReading();
        model.onboarding.modify([wanted](std::optional<OnboardingState>& s) {
            s->useOldSettings = wanted;
            if (wanted) s->legacyData->settings = LegacySettings();
        });
        model.bringOverLegacyLibrary();
        ASSERT_TRUE(model.onboarding.peek()->legacyResult);
        EXPECT_EQ(fresh.store->settings(), LibrarySettings()) << "the library's settings are untouched";
        EXPECT_EQ(fresh.store->searchBooks("").size(), 2u);
        model.onboarding = std::nullopt;
        // The model goes back to the fixture's library before this round's own one is destroyed.
        model.store = library.store;
    }
}

TEST_F(WizardTest, NothingIsBroughtOverBeforeTheOlderLibraryIsRead) {
    showOlderLibrary(OlderLibraries::shared().full);
    // A copy, so that the status from before the call is still there to compare with. Without
    // legacyData the call does nothing and gives no message either.
    const OnboardingState before = *model.onboarding.peek();
    model.bringOverLegacyLibrary();
    EXPECT_FALSE(model.onboarding.peek()->legacyResult);
    EXPECT_EQ(model.onboarding.peek()->legacyStatus, before.legacyStatus);
    EXPECT_TRUE(library.store->searchBooks("").empty());
}

TEST_F(WizardTest, FinishingMarksTheLibrarySetUpAndReloadsWhatTheWizardChanged) {
    model.startOnboardingIfNeeded();
    // Written behind the model's back, as the wizard's bring-over or another program might.
    vvtest::addBook(*library.store, "B1", "Holes");
    library.store->setSetting("schoolName", "Hill School");
    // The model still holds the settings and lists from before these two writes, so finishing has
    // to read both again.
    model.finishOnboarding();
    EXPECT_FALSE(model.onboarding.peek());
    EXPECT_EQ(library.store->setting("onboardingDone"), std::optional<std::string>("1"));
    EXPECT_EQ(model.settings.peek().schoolName, "Hill School");
    EXPECT_EQ(model.books.peek().size(), 1u);
    EXPECT_EQ(model.section.peek(), Section::desk) << "no section asked for";
    model.startOnboardingIfNeeded();
    EXPECT_FALSE(model.onboarding.peek());
}

TEST_F(WizardTest, FinishingWithASectionAndAGuideGoesThereAndStartsTheGuideAfterwards) {
    std::vector<std::string> started;
    toolkit::GuideCenter::run = [&](const toolkit::Guide& g) { started.push_back(g.id); };
    // Two guides share the id, so starting each match would record it twice.
    model.customGuides = std::vector<toolkit::Guide>{{"addBook", "Add a book", {}}, {"addBook", "Second", {}}};
    struct Case {
        const char* name;
        Section from, to;
    };
    // When both sections are the same there is no change of section to bring a reload about, so
    // finishing has to reload the list itself. The book added behind the model's back shows
    // whether it did.
    for (const Case& c : {Case{"from another section", Section::desk, Section::books},
                          Case{"already there: reloaded in place", Section::books, Section::books}}) {
        SCOPED_TRACE(c.name);
        started.clear();
        model.section = c.from;
        model.onboarding = OnboardingState{};
        const int64_t added = vvtest::addBook(*library.store, std::string("B") + c.name, "Holes");
        model.finishOnboarding(c.to, "addBook");
        EXPECT_EQ(model.section.peek(), c.to);
        EXPECT_TRUE(std::any_of(model.books.peek().begin(), model.books.peek().end(),
                                [&](const Book& b) { return b.id == added; }));
        EXPECT_TRUE(started.empty()) << "the guide starts after the action has returned";
        ui::Application::shared().processEvents();
        EXPECT_EQ(started, std::vector<std::string>{"addBook"}) << "the first guide of that id, once";
    }
    started.clear();
    model.onboarding = OnboardingState{};
    // An id that matches no guide starts nothing, even after the queue has run.
    model.finishOnboarding(Section::desk, "no such guide");
    ui::Application::shared().processEvents();
    EXPECT_TRUE(started.empty());
}

// The start-up road: a library opened here gets the wizard only when it needs it, and a library
// that fails to open gets the alert and no wizard.
struct WizardAtStartUp : ::testing::Test, vvdesktop::ModelFixture {
    // The same vault goes to each model a test builds, so a model started later finds what the
    // first one kept there and can open the same library again.
    std::shared_ptr<vvdesktop::MemoryVault> vault = std::make_shared<vvdesktop::MemoryVault>();
    // An empty folder, so that an older library on the computer running the tests can't add a
    // step.
    ScopedEnv older{"VEVUVEZ_LEGACY_DIR", OlderLibraries::shared().none.c_str()};
    // Builds a model that opens its library as at start-up, then runs the queue until the opening
    // has ended, for at most 500 rounds of 10 ms, about five seconds. The model is returned
    // whether or not the library opened; a failure shows as a null store.
    std::unique_ptr<AppModel> started() {
        AppModel::Environment e = environment();
        e.vault = vault;
        e.startsUp = true;
        auto model = std::make_unique<AppModel>(e);
        for (int i = 0; i < 500 && model->isOpeningLibrary.peek(); ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(model->isOpeningLibrary.peek());
        return model;
    }
};

TEST_F(WizardAtStartUp, ANewLibraryShowsTheWizardUntilItIsFinished) {
    {
        auto model = started();
        ASSERT_TRUE(model->store);
        ASSERT_TRUE(model->onboarding.peek());
        EXPECT_EQ(model->onboarding.peek()->step, Step::welcome);
        EXPECT_FALSE(model->showsMainScreen());
    }
    {
        // The first model is gone by now, destroyed at the end of its block without finishing the
        // wizard, so no mark was written and the second start asks again.
        auto model = started();
        ASSERT_TRUE(model->onboarding.peek()) << "not finished: shown again";
        model->finishOnboarding();
    }
    auto model = started();
    EXPECT_TRUE(model->store);
    EXPECT_FALSE(model->onboarding.peek());
    EXPECT_TRUE(model->showsMainScreen());
}

TEST_F(WizardAtStartUp, ALibraryThatFailsToOpenShowsTheAlertAndNoWizard) {
    // A folder where the library file should be: no key is missing, the file just can't be opened.
    std::filesystem::create_directories(folder.path / "Library.sqlite");
    auto model = started();
    // A library that fails to open leaves the store null, and the wizard, which is decided from
    // the store, stays away.
    EXPECT_FALSE(model->store);
    ASSERT_TRUE(model->alertMessage.peek());
    EXPECT_TRUE(model->alertMessage.peek()->starts_with("The library database couldn't be opened.\n"));
    EXPECT_FALSE(model->onboarding.peek());
}

}  // namespace
