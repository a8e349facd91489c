// The Stocktake screen through the test window on a real encrypted library with a fixed clock: a
// scanner is a code typed into the scan field and Return; the beeps are recorded.

#include <gtest/gtest.h>

#include <algorithm>

#include "Vevuvez/Screens/Stocktake/StocktakeView.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::shows;

namespace {

// Puts the Stocktake view in a test window over a store in the same process, with no server
// between, so results can be read straight after an update. The fixture's library has a fiction
// book on the shelf, a fiction book lent to Pat and a science book, which give the different
// answers a scan can get. start goes through the form and scan through the field, and a scan needs
// an open stocktake. The tests then compare the window's text, the model's state, the recorded
// beeps and the store's own rows.
struct StocktakeScreenTest : ::testing::Test, vvdesktop::ModelFixture {
    // A library file whose key the test keeps, so a second store can open it.
    LibraryKey key = LibraryKey::random();
    std::string path = (folder.path / "Stock.sqlite").string();
    // Members are built in the order they are declared, so key and path must stay above store.
    // `folder` comes from the base, which is built before them.
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(path, key.bytes);
    AppModel model{environment()};
    std::vector<ui::Beep> beeps;
    int64_t pupil = 0;

    StocktakeScreenTest() {
        store->setOnboardingDone();
        // The store is put into the model by hand here, so its settings have to be copied over as
        // well.
        model.store = store;
        model.settings = store->settings();
        pupil = vvtest::addStudent(*store, "P1", "Pat", "Reader");
        // Dewey "F" falls inside the "Fiction" section used by the tests and "520" outside it,
        // which is what separates B123 from S1 in the scan table.
        store->saveBook({.barcode = "B123", .title = "Fiction Shelf", .dewey = "F"});
        // saveBook returns the saved row, whose id the loan needs. The loan is dated 86,400
        // seconds, one day, before the fixed clock.
        store->checkOut(store->saveBook({.barcode = "L1", .title = "Fiction Lent", .dewey = "F"}).id, pupil, {},
                        clock.adding(-86'400));
        store->saveBook({.barcode = "S1", .title = "Science Away", .dewey = "520"});
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
    }
    // The observer holds a pointer to this fixture; left in place it would push beeps into a
    // destroyed vector when a later test makes a sound.
    ~StocktakeScreenTest() override { ui::setBeepObserver(nullptr); }

    // Changes the model's copy of the settings only; nothing is written to the store here.
    void sounds(bool on) {
        model.settings.modify([&](LibrarySettings& s) { s.soundsEnabled = on; });
    }
    // The view is built from this fixture's model through `this`, so the window must not outlive
    // the fixture. It comes back already updated once and ready to be searched.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        auto w = std::make_unique<TestWindow>([this] { return ui::AnyView(StocktakeView(model, {})); },
                                              ui::Size{900, 1200}, scheme);
        w->update();
        return w;
    }
    // Starts one through the form.
    void start(TestWindow& w, const std::string& name, const std::string& scope) {
        // The name and scope fields belong to the start page, so no stocktake may be open in the
        // window. Both may be empty: the store then makes up a name, and the whole library is
        // counted.
        ASSERT_TRUE(w.replaceText("stocktake.name", name));
        ASSERT_TRUE(w.replaceText("stocktake.scope", scope));
        ASSERT_TRUE(w.click("Start"));
        w.update();
        ASSERT_TRUE(model.stocktakeResult.peek());
    }
    // Fails when the field is absent, as it is after Finish. A late scan is therefore made by
    // setting stocktakeCode and calling countStocktakeCode on the model.
    void scan(TestWindow& w, const std::string& code) {
        ASSERT_TRUE(w.focus("stocktake.scan"));
        w.type(code);
        w.press(ui::Key::enter);
        w.update();
    }
    // The finishing test relies on the newest entry coming first: log[0] is the finish and log[1]
    // the start.
    std::vector<ActivityEntry> activity() { return store->recentActivity(-1); }
};

// Goes through the same scans twice, with sounds on and off. The wording, the count and the field
// must come out the same both times, and only the beeps differ.
TEST_F(StocktakeScreenTest, EachScanIsWordedWithItsCueAndTheFieldIsReadyForTheNext) {
    struct Case {
        std::string code, message;
        bool isError;
        std::optional<ui::Beep> cue;
        int64_t scanned;
    };
    // `scanned` is a running total, so the order of the rows matters. B123 makes 1 and stays 1
    // when repeated, L1 makes 2, S1 makes 3 although it is outside the section, and the unknown
    // code leaves 3. The spaces around " B123" and "NOPE " must be trimmed for these messages to
    // match.
    const Case cases[] = {
        {"   ", "", false, std::nullopt, 0},
        {" B123", "Counted: Fiction Shelf", false, ui::Beep::information, 1},
        {"B123", "Already counted: Fiction Shelf", false, ui::Beep::information, 1},
        {"L1", "Fiction Lent is on the shelf, but recorded as out to Pat Reader.", true, ui::Beep::error, 2},
        {"S1", "Science Away is not in this section.", true, ui::Beep::error, 3},
        {"NOPE ", "No book has the barcode “NOPE”.", true, ui::Beep::error, 3},
    };
    for (bool soundsOn : {true, false}) {
        sounds(soundsOn);
        auto w = window();
        // The second pass would otherwise find the "Loud" stocktake still open and have no start
        // form to fill in.
        model.stocktakeResult = std::nullopt;
        w->update();
        start(*w, soundsOn ? "Loud" : "Quiet", "Fiction");
        for (const Case& c : cases) {
            SCOPED_TRACE("“" + c.code + "”" + (soundsOn ? "" : " without sounds"));
            beeps.clear();
            scan(*w, c.code);
            EXPECT_EQ(model.stocktakeMessage.peek(), c.message);
            // A blank scan says nothing, so there is no message whose error flag could be
            // compared.
            if (!c.message.empty()) {
                EXPECT_EQ(model.stocktakeMessageIsError.peek(), c.isError);
            }
            if (soundsOn && c.cue)
                EXPECT_EQ(beeps, std::vector<ui::Beep>{*c.cue});
            else
                EXPECT_TRUE(beeps.empty());
            EXPECT_EQ(model.stocktakeResult.peek()->stocktake.scanned, c.scanned) << "read again after the scan";
            EXPECT_EQ(w->focusedFieldId(), std::optional<std::string>("stocktake.scan"));
            if (!c.message.empty()) {
                EXPECT_EQ(w->fieldText("stocktake.scan"), std::optional<std::string>(""));
                EXPECT_EQ(shows(*w, c.message), true);
            } else {
                EXPECT_EQ(w->fieldText("stocktake.scan"), std::optional<std::string>(c.code)) << "blanks stay";
            }
        }
    }
    // A scanner's trailing line break is trimmed like the spaces.
    model.stocktakeCode = "NOPE\n";
    // Called on the model directly, with the last stocktake of the loop still open to receive it.
    model.countStocktakeCode();
    EXPECT_EQ(model.stocktakeMessage.peek(), "No book has the barcode “NOPE”.");
}

TEST_F(StocktakeScreenTest, ABookFoundOnTheShelfWhileOutIsCountedAndBookedIn) {
    model.currentStaff = vvtest::addAdministrator(*store);
    auto w = window();
    start(*w, "Spring", "");
    scan(*w, "L1");
    EXPECT_TRUE(shows(*w, "1 found"));
    EXPECT_TRUE(shows(*w, "On the shelf but recorded as out (1)"));
    // Loads the one loan into the model's list first; without this, the list being empty after the
    // booking in would prove nothing.
    model.reloadCirculation();
    ASSERT_EQ(model.activeLoans.peek().size(), 1u);

    ASSERT_TRUE(w->click("Book Them In"));
    w->update();
    EXPECT_EQ(model.stocktakeMessage.peek(), "1 book booked in.");
    EXPECT_FALSE(model.stocktakeMessageIsError.peek());
    EXPECT_TRUE(model.activeLoans.peek().empty()) << "the circulation lists were read again";
    EXPECT_FALSE(shows(*w, "On the shelf but recorded as out (1)"));
    EXPECT_TRUE(shows(*w, "1 found"));
    const std::vector<ActivityEntry> log = activity();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const ActivityEntry& e) {
        return e.action == "Booked in books found on the shelf" && e.detail == "1";
    }));

    // Nothing is left to book in, which gives the wording for 0. With the 1 above and the 2 below,
    // both the singular and the plural are covered.
    model.bookInShelvedBooks();
    EXPECT_EQ(model.stocktakeMessage.peek(), "0 books booked in.");
    for (const char* code : {"C1", "C2"})
        store->checkOut(store->saveBook({.barcode = code, .title = code}).id, pupil, {}, clock);
    // C1 and C2 were saved after this stocktake began, and a scan still counts them and lets them
    // be booked in.
    scan(*w, "C1");
    scan(*w, "C2");
    model.bookInShelvedBooks();
    EXPECT_EQ(model.stocktakeMessage.peek(), "2 books booked in.");
}

TEST_F(StocktakeScreenTest, TheMissingListShowsAtMost300) {
    // 300 is the most the list shows and 301 is one over. Both show 300 rows and the true number
    // in the heading, but only 301 brings the note about the rest.
    for (int count : {300, 301}) {
        SCOPED_TRACE(count);
        // A fresh library for each count, so the fixture's own three books do not add to the
        // number in the heading.
        vvtest::LibraryFile many;
        for (int i = 0; i < count; ++i) many.store->saveBook({.barcode = "M" + std::to_string(i), .title = "Gone"});
        model.store = many.store;
        model.stocktakeResult = std::nullopt;
        auto w = window();
        start(*w, "Count", "");
        const std::string heading = "Not seen yet (" + std::to_string(count) + ")";
        EXPECT_TRUE(shows(*w, heading));
        const auto texts = w->texts();
        // All the books share one title, so counting that text counts the rows.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Gone"), 300);
        EXPECT_EQ(shows(*w, "Showing the first 300; print or save as CSV for all of them"), count == 301);
    }
}

TEST_F(StocktakeScreenTest, WholeLibraryStoreNamesAndFinishing) {
    model.currentStaff = vvtest::addAdministrator(*store);
    auto w = window();
    // With both fields empty, the name checked below is the one the store gave and the details say
    // "Whole library".
    start(*w, "", "");
    const Stocktake started = model.stocktakeResult.peek()->stocktake;
    EXPECT_EQ(started.name, store->stocktakes().front().name);
    EXPECT_TRUE(started.name.starts_with("Stocktake ")) << started.name;
    ASSERT_TRUE(w->find("stocktake.details"));
    EXPECT_TRUE(w->find("stocktake.details")->text.starts_with("Whole library · "));
    EXPECT_EQ(model.stocktakeName.peek(), "");

    ASSERT_TRUE(w->click("Finish"));
    w->update();
    EXPECT_FALSE(w->find("stocktake.scan")) << "no scanning once finished";
    // Nothing was scanned, yet three books give 2 missing: L1 is out to Pat and so is not expected
    // on the shelf.
    EXPECT_TRUE(shows(*w, "Missing (2)"));
    const std::vector<ActivityEntry> log = activity();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].action, "Finished a stocktake");
    EXPECT_EQ(log[0].detail, started.name);
    EXPECT_EQ(log[1].action, "Started a stocktake");

    // A late scan is the store's refusal, shown in the alert.
    model.stocktakeCode = "B123";
    // The scan field has gone from the window, so the code is handed to the model. The refusal
    // goes to the alert and not to the stocktake's message line.
    model.countStocktakeCode();
    EXPECT_EQ(model.alertMessage.peek(), std::optional<std::string>(LibraryError::stocktakeFinished().description()));

    ASSERT_TRUE(w->click("All Stocktakes"));
    w->update();
    EXPECT_TRUE(shows(*w, "Earlier stocktakes"));
    const auto line = w->find("stocktake.earlier." + std::to_string(started.id));
    ASSERT_TRUE(line);
    // A finished stocktake must not carry the mark of an open one.
    EXPECT_EQ(line->text.find("Open ·"), std::string::npos);
    EXPECT_NE(line->text.find(started.name + " " + AppFormat::dateText(started.startedAt) + " · 0 scanned"),
              std::string::npos)
        << "no section before the date: " << line->text;
}

TEST_F(StocktakeScreenTest, AStocktakeDeletedElsewhereIsAnAlertThenTheStartPage) {
    auto w = window();
    start(*w, "Shared", "Fiction");
    {
        // A second store on the same file with the same key plays the other computer. The braces
        // close it again before the scan.
        LibraryStore other(path, key.bytes);
        other.deleteStocktake(model.stocktakeResult.peek()->stocktake.id);
    }
    scan(*w, "B123");
    EXPECT_EQ(model.alertMessage.peek(), std::optional<std::string>(LibraryError::stocktakeNotFound().description()));
    EXPECT_EQ(w->fieldText("stocktake.scan"), std::optional<std::string>("B123")) << "the field keeps its text";
    // Loading the section again must notice that the stocktake is gone and drop it, which brings
    // back the start page.
    model.loadSection(Section::stocktake);
    w->update();
    EXPECT_FALSE(model.stocktakeResult.peek());
    EXPECT_TRUE(shows(*w, "Start a stocktake"));
}

TEST_F(StocktakeScreenTest, DeletingFromTheStartPage) {
    auto w = window();
    start(*w, "Old", "");
    ASSERT_TRUE(w->click("All Stocktakes"));
    w->update();
    const int64_t id = store->stocktakes().front().id;
    // The click is limited to this stocktake's row. The store is read straight afterwards, so the
    // deletion happens with no question asked in between.
    ASSERT_TRUE(vvdesktop::clickInside(*w, "stocktake.earlier." + std::to_string(id), "Delete"));
    EXPECT_TRUE(store->stocktakes().empty());
    EXPECT_FALSE(shows(*w, "Earlier stocktakes"));
}

// Pictures to look at: the start page with earlier stocktakes, an open one after a good and a bad
// scan, and a finished one.
TEST_F(StocktakeScreenTest, Screenshots) {
    // Started 90 and finished 89 days before the fixed clock. With the one below left open, the
    // start page has one of each kind to draw.
    store->finishStocktake(store->startStocktake("Summer count", "Fiction", clock.adding(-90 * 86'400)).id,
                           clock.adding(-89 * 86'400));
    store->startStocktake("Spring count", "", clock.adding(-10 * 86'400));
    // Both rows were written straight to the store, so the model has to read its list again before
    // the window is built.
    model.loadStocktakes();
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string look = vvdesktop::appearanceName(scheme);
        // The light round leaves its finished stocktake in the model, and the dark round needs the
        // start page again.
        model.stocktakeResult = std::nullopt;
        auto w = window(scheme);
        // Only the writing of the picture is checked; how it looks is left to whoever opens it.
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("stocktake-start-" + look)));
        start(*w, "Autumn count", "Fiction");
        scan(*w, "B123");
        scan(*w, "S1");
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("stocktake-open-" + look)));
        ASSERT_TRUE(w->click("Finish"));
        w->update();
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("stocktake-finished-" + look)));
    }
}

}  // namespace
