// The reading summaries' panel and list on the Reports screen through the test window, on a real
// encrypted library with a fixed clock.

#include <gtest/gtest.h>

#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/Reports/ReportsView.hpp"
#include "Vevuvez/Screens/ReadingSummaries/ReadingSummaryPanel.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::isDisabled;
using vvdesktop::shows;

namespace {

// Fixture for the panel tests. The library, model, clock and folder used below come from
// LibraryModelFixture; this struct adds a scripted file dialog and helpers that add pupils and
// read cards. Windows hold a pointer back to the fixture, so they must not outlive the test body
// that made them.
struct SummaryPanelTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    std::vector<ui::FileDialogOptions> dialogs;
    // The path the scripted dialog hands back, with nullopt standing for a cancelled dialog. It is
    // read when the dialog is asked for, so a test can change it after its window exists.
    std::optional<std::filesystem::path> answer;
    // One counter serves both admission numbers and book numbers, so neither repeats within a
    // test. A first pupil with three loans takes S1, B2, B3 and B4, and the next pupil is S5.
    int numbers = 0;

    // The region is fixed because the custom date test types day-first dates and expects the hint
    // to be written as 25/12/2026.
    void SetUp() override {
        model.settings.modify([](LibrarySettings& s) { s.region = RegionStyle::uk; });
        model.applyLanguageSetting();
    }
    // The panel above the list, as the Reports screen lays them out.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        // Calls done before returning, so the panel already has its answer when the click that
        // opened the dialog comes back. The options are stored first, for tests that check the
        // title and suggested name.
        ChooseFile choose = [this](ui::FileDialogOptions options,
                                   std::function<void(std::optional<std::filesystem::path>)> done) {
            dialogs.push_back(options);
            done(answer);
        };
        // The builder runs again after this function has returned, so it keeps its own copy of
        // choose; a reference would dangle.
        auto w = std::make_unique<TestWindow>(
            [this, choose] {
                return ui::AnyView(ui::VStack(ui::HorizontalAlignment::leading, 14,
                                              {ReadingSummaryPanel(model, choose), ReadingSummaryList(model)})
                                       .padding(14));
            },
            ui::Size{1000, 720}, scheme);
        w->update();
        return w;
    }
    // Saves a pupil straight into the store and gives them finished + out loans, of which the
    // first `finished` are returned. The model isn't told, so a new pupil appears in the list only
    // after a reload, which several tests use to detect one.
    int64_t pupil(const std::string& first, const std::string& form, const std::string& parentEmail, int finished = 0,
                  int out = 0) {
        Student s;
        s.admissionNumber = "S" + std::to_string(++numbers);
        s.firstName = first;
        s.lastName = "Reader";
        s.form = form;
        s.parentEmail = parentEmail;
        const int64_t id = library.store->saveStudent(s).id;
        for (int i = 0; i < finished + out; ++i) {
            const std::string number = std::to_string(++numbers);
            const int64_t book = vvtest::addBook(*library.store, "B" + number, "Book " + number);
            // Times are in seconds, 86'400 to a day: books go out nine days ago and come back two
            // days ago. With finished 1 and out 2, book 0 is returned and books 1 and 2 stay out.
            library.store->checkOut(book, id, {}, clock.adding(-9 * 86'400));
            if (i < finished) library.store->checkIn(book, false, clock.adding(-2 * 86'400));
        }
        return id;
    }
    // Picks a menu item, lets the summaries it may have started loading settle, then redraws, in
    // that order so the window shows the new list. Returns false if the menu can't be clicked or
    // the item can't be chosen.
    bool choose(TestWindow& w, const std::string& menu, const std::string& item) {
        if (!w.click(menu)) return false;
        const bool chosen = w.chooseMenuItem({item});
        vvdesktop::settleSummaries(model);
        w.update();
        return chosen;
    }
    std::string cardLine(TestWindow& w, int64_t id) {
        auto node = w.inspect("summaries.card." + std::to_string(id));
        if (!node) return "(no card)";
        auto texts = node->all([](const ui::testing::ViewNode& n) { return n.kind == "text"; });
        return texts.size() >= 2 ? texts[1].text : "(no line)";
    }
    ui::RGBA statusColour(TestWindow& w, int64_t id) {
        return found(found(w.inspect("summaries.status." + std::to_string(id))).firstOfKind("text")).color;
    }
};

TEST_F(SummaryPanelTest, WithNobodyListedTheActionsAreDisabled) {
    auto w = window();
    EXPECT_TRUE(shows(*w, "No students to show."));
    EXPECT_TRUE(isDisabled(*w, "summaries.print"));
    EXPECT_TRUE(isDisabled(*w, "summaries.save"));
    EXPECT_TRUE(isDisabled(*w, "summaries.email"));
    // The button keeps its usual label while disabled; nothing in its place explains the empty
    // list.
    EXPECT_TRUE(shows(*w, "Email Parents…"));
}

// List sizes serve as the reload detector: each step adds a pupil behind the model's back, then
// checks whether the count has moved.
TEST_F(SummaryPanelTest, CustomDatesShowTheirFieldsAndEveryChoiceReloads) {
    pupil("Ann", "7A", "");
    auto w = window();
    EXPECT_FALSE(w->find("summaries.from"));
    ASSERT_TRUE(choose(*w, "summaries.period", "Custom dates…"));
    EXPECT_EQ(model.summaryPeriod.peek(), ReportPeriod::custom);
    ASSERT_TRUE(w->find("summaries.from"));
    ASSERT_TRUE(w->find("summaries.to"));
    EXPECT_EQ(model.summaries.peek().size(), 1u);

    // A half-typed date keeps the list; once it reads, the list is loaded again.
    pupil("Ben", "7B", "");
    // 31 February has the right shape but is no real day, so it doesn't read as a date. The
    // library now holds two pupils, and the list staying at 1 shows that no reload took place.
    ASSERT_TRUE(w->replaceText("summaries.from", "31/02/2026"));
    vvdesktop::settleSummaries(model);
    w->update();
    EXPECT_TRUE(shows(*w, "Type dates like 25/12/2026."));
    EXPECT_EQ(model.summaries.peek().size(), 1u);
    ASSERT_TRUE(w->replaceText("summaries.from", "01/02/2026"));
    vvdesktop::settleSummaries(model);
    w->update();
    EXPECT_FALSE(shows(*w, "Type dates like 25/12/2026."));
    EXPECT_EQ(model.summaries.peek().size(), 2u);

    // Cat makes three pupils. The count reaching 3 shows that choosing a preset period reloads,
    // just as choosing custom dates did.
    pupil("Cat", "7B", "");
    ASSERT_TRUE(choose(*w, "summaries.period", "Last 30 days"));
    EXPECT_FALSE(w->find("summaries.from"));
    EXPECT_FALSE(w->find("summaries.to"));
    EXPECT_EQ(model.summaries.peek().size(), 3u);

    // The class reloads at each keystroke; the note only keeps its text.
    ASSERT_TRUE(w->replaceText("summaries.group", "7b"));
    vvdesktop::settleSummaries(model);
    w->update();
    // The lower-case "7b" matches Ben and Cat in 7B and drops Ann in 7A, so three become two.
    EXPECT_EQ(model.summaries.peek().size(), 2u);
    // Dan is in the class being shown, so a reload would raise the count to 3. It stays at 2 after
    // the note is typed.
    pupil("Dan", "7B", "");
    ASSERT_TRUE(w->replaceText("summaries.note", "Happy reading!"));
    vvdesktop::settleSummaries(model);
    w->update();
    EXPECT_EQ(model.summaryNote.peek(), "Happy reading!");
    EXPECT_EQ(model.summaries.peek().size(), 2u);
}

TEST_F(SummaryPanelTest, CardsShowTheCountsAndTheFamilysEmailStatus) {
    const int64_t none = pupil("Ann", "7A", "ann@home.example");
    // Two edge cases in one pupil: an empty form, which must leave no leading separator on the
    // card, and a parent email that isn't an address, which must be treated as having none.
    const int64_t busy = pupil("Ben", "", "not an address", 1, 2);
    const int64_t stopped = pupil("Cat", "7A", "cat@home.example", 3);
    // Cat has a usable address, so "Unsubscribed" below can only come from the opt-out.
    library.store->setSummaryOptOut(stopped, true, clock);
    model.summaryPeriod = ReportPeriod::month;
    // The period was set on the model directly rather than through the menu, so the load is asked
    // for here.
    vvdesktop::loadSummaries(model);
    auto w = window();

    // A count of zero finished is still written out, while the "out now" part is left off when
    // nothing is out. One book takes the singular.
    EXPECT_EQ(cardLine(*w, none), "7A · 0 books finished");
    EXPECT_EQ(cardLine(*w, busy), "1 book finished · 2 out now");
    EXPECT_EQ(cardLine(*w, stopped), "7A · 3 books finished");
    // The light variant matches the default scheme of window(); a dark window would need the dark
    // one.
    const ui::RGBA warning = toolkit::Theme::orange().light();
    EXPECT_TRUE(w->inspect("summaries.status." + std::to_string(none))->firstText("ann@home.example"));
    EXPECT_NE(statusColour(*w, none), warning);
    EXPECT_TRUE(w->inspect("summaries.status." + std::to_string(busy))->firstText("No parent email"));
    EXPECT_EQ(statusColour(*w, busy), warning);
    EXPECT_TRUE(w->inspect("summaries.status." + std::to_string(stopped))->firstText("Unsubscribed"));
    EXPECT_EQ(statusColour(*w, stopped), warning);
    EXPECT_FALSE(isDisabled(*w, "summaries.print"));
    // One family that can be emailed is enough to keep the button enabled, although the other two
    // can't be.
    EXPECT_FALSE(isDisabled(*w, "summaries.email"));
}

TEST_F(SummaryPanelTest, TheQuestionCountsTheEmailableAndTogglesWithCancel) {
    std::vector<int64_t> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(pupil("Kid", "7A", "kid" + std::to_string(i) + "@home.example"));
    // A fourth pupil with a good address but opted out: the question must say 3, not 4.
    library.store->setSummaryOptOut(pupil("Opted", "7A", "opted@home.example"), true, clock);
    vvdesktop::loadSummaries(model);
    auto w = window();

    ASSERT_TRUE(w->click("summaries.email"));
    w->update();
    EXPECT_TRUE(shows(*w, "Send 3 emails to parents?"));
    ASSERT_TRUE(w->inspect("summaries.email"));
    EXPECT_TRUE(w->inspect("summaries.email")->firstText("Cancel"));
    // While the question is open the same button reads "Cancel", so a second click closes the
    // question instead of sending.
    ASSERT_TRUE(w->click("summaries.email"));
    w->update();
    EXPECT_FALSE(w->find("summaries.question"));
    EXPECT_TRUE(shows(*w, "Email Parents…"));

    // Opting out two of the three leaves one family, which brings out the singular "1 email". The
    // store was changed directly, so the summaries must be loaded again before the question can
    // count correctly.
    library.store->setSummaryOptOut(kids[0], true, clock);
    library.store->setSummaryOptOut(kids[1], true, clock);
    vvdesktop::loadSummaries(model);
    w->update();
    ASSERT_TRUE(w->click("summaries.email"));
    w->update();
    EXPECT_TRUE(shows(*w, "Send 1 email to parents?"));
    ASSERT_TRUE(w->click("summaries.cancel"));
    w->update();
    // The flag on the model and the drawn question are checked separately, since the question
    // could vanish from view with the flag still set.
    EXPECT_FALSE(model.summaryConfirmEmail.peek());
    EXPECT_FALSE(w->find("summaries.question"));
}

// Only the email button depends on who is signed in here; printing stays available. Signing in an
// administrator brings the button back in a newly built window.
TEST_F(SummaryPanelTest, WhileLoginsAreOnAndNobodySignedInThereIsNoEmailButton) {
    pupil("Ann", "7A", "ann@home.example");
    vvdesktop::loadSummaries(model);
    model.loginsEnabled = true;
    auto w = window();
    EXPECT_FALSE(w->find("summaries.email"));
    EXPECT_FALSE(shows(*w, "Email Parents…"));
    EXPECT_TRUE(w->find("summaries.print"));
    model.currentStaff = vvtest::addAdministrator(*library.store);
    EXPECT_TRUE(window()->find("summaries.email"));
}

TEST_F(SummaryPanelTest, SaveAsPDFAsksForTheFileAndCancellingLeavesTheLine) {
    // Saving makes a real PDF through the browser, so the test stops here with a hint if none is
    // installed.
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    pupil("Ann", "7A", "", 2);
    model.summaryPeriod = ReportPeriod::month;
    vvdesktop::loadSummaries(model);
    auto w = window();

    // A line from an earlier action is planted so that the cancelled dialog can be seen to leave
    // it alone, neither clearing it nor replacing it.
    model.summaryMessage = std::string("Earlier line");
    answer = std::nullopt;
    ASSERT_TRUE(w->click("summaries.save"));
    w->update();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Save the summaries");
    EXPECT_EQ(dialogs[0].suggestedName, "Reading summaries.pdf");
    EXPECT_EQ(dialogs[0].defaultButton, "Save");
    EXPECT_EQ(model.summaryMessage.peek(), "Earlier line");

    answer = folder.path / "Reading summaries.pdf";
    ASSERT_TRUE(w->click("summaries.save"));
    // The PDF isn't ready when the click returns, so the window is updated repeatedly until the
    // message reports the save or the limit runs out. On a timeout the current message is printed,
    // which may carry the reason.
    ASSERT_TRUE(vvprinting::runUntil(
        [&] {
            w->update();
            return model.summaryMessage.peek().starts_with("Saved");
        },
        90))
        << model.summaryMessage.peek();
    EXPECT_TRUE(shows(*w, "Saved “Reading summaries.pdf”."));
    EXPECT_EQ(vvprinting::pdfInfo(*answer).pages, 1);
}

// The Reports screen's "Reading Summaries" choice loads the summaries into this panel and list.
TEST_F(SummaryPanelTest, TheReportsScreenShowsThePanelAndList) {
    pupil("Ann", "7A", "ann@home.example");
    // Builds its own window because the whole Reports screen is under test here, not the panel and
    // list that window() puts together.
    auto w = std::make_unique<TestWindow>([this] { return ui::AnyView(ReportsView(model)); }, ui::Size{1000, 900});
    w->update();
    ASSERT_TRUE(choose(*w, "reports.menu", "Reading Summaries"));
    EXPECT_EQ(model.summaries.peek().size(), 1u);
    EXPECT_TRUE(shows(*w, "Print Summaries"));
    EXPECT_TRUE(shows(*w, "Ann Reader"));
    EXPECT_TRUE(w->find("summaries.period"));
}

// Pictures to look at: custom dates with the e-mail question open, light and dark.
TEST_F(SummaryPanelTest, Screenshots) {
    // The four pupils cover the different statuses: Ann and Dan can be emailed, Ben has no address
    // and Cat has opted out, hence "Send 2 emails" below.
    pupil("Ann", "7A", "ann.carer@home.example", 3, 1);
    pupil("Ben", "7A", "", 1);
    const int64_t cat = pupil("Cat", "7B", "cat@home.example");
    library.store->setSummaryOptOut(cat, true, clock);
    pupil("Dan", "", "dan@home.example", 0, 2);
    model.summaryPeriod = ReportPeriod::custom;
    model.summaryFromText = std::string("01/01/2026");
    model.summaryNote = std::string("Thank you for reading with us this term!");
    vvdesktop::loadSummaries(model);
    // Opens the question through the model, so both windows built in the loop show it from the
    // start without a click.
    model.summaryConfirmEmail = true;
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        auto w = window(scheme);
        EXPECT_TRUE(shows(*w, "Send 2 emails to parents?"));
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("reading-summaries-" + vvdesktop::appearanceName(scheme))));
    }
}

}  // namespace
