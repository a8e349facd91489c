// The Receipts and Sounds panes on a real library file: the message at a receipt's foot, the test
// print through a recording `xdg-open`, the volume slider and the four sound buttons.

#include <gtest/gtest.h>

#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "Vevuvez/Screens/Settings/ReceiptSoundSettings.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Printing/Receipt.hpp"
#include "VevuvezKit/Printing/ReceiptRenderer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::appearanceName;
using vvdesktop::shows;

namespace {

// Receipts normally leave through an opener shared by the whole program. The fixture swaps in one
// that collects the HTML in `printed`, so a click on the print button can be checked without
// opening anything.
struct ReceiptPaneTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    std::vector<std::string> printed;
    void SetUp() override {
        ReceiptPrinter::setOpener([this](const std::string& html) { printed.push_back(html); });
    }
    // The opener captures this fixture and would outlive it, so it must be removed before the next
    // test runs.
    void TearDown() override { ReceiptPrinter::setOpener(nullptr); }
    std::unique_ptr<TestWindow> pane(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(ReceiptSettings(model)); }, ui::Size{620, 420},
                                            scheme);
    }
};

TEST_F(ReceiptPaneTest, AnEmptyOrBlankMessagePrintsTheStandardFooter) {
    auto w = pane();
    const std::string standard = LibrarySettings::defaultReceiptFooter();
    struct Case {
        const char* typed;
        std::string printed;
    };
    // Three spaces count as blank when printing, although the setting keeps them. Each blank case
    // must fall back to the standard footer, which is taken from the settings type so that a
    // change of wording there doesn't break the test.
    const Case cases[] = {{"Bring them back, please!", "Bring them back, please!"}, {"", standard}, {"   ", standard}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(w->replaceText("receiptFooter", c.typed));
        w->update();
        EXPECT_EQ(library.store->settings().receiptFooter, c.typed) << "kept as typed";
        // Emptied on each round so that the size check below counts only the receipt from this
        // click.
        printed.clear();
        ASSERT_TRUE(w->click("Print Test Receipt"));
        w->update();
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_NE(printed[0].find(c.printed), std::string::npos);
        EXPECT_TRUE(shows(*w, "Test receipt sent."));
    }
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark})
        pane(scheme)->writePNG("receipts-pane-" + appearanceName(scheme));
}

TEST_F(ReceiptPaneTest, APageSizedTestReceiptGoesToTheBrowserAsOneFile) {
    // Drops the recorder installed by SetUp, so the receipt takes the real path through
    // `xdg-open`, which RecordingOpener stands in for.
    ReceiptPrinter::setOpener(nullptr);
    vvprinting::RecordingOpener opener;
    const std::filesystem::path runtime = opener.folder.path / "run";
    std::filesystem::create_directories(runtime);
    // Points the runtime folder into the opener's temporary one, and must stay in scope until the
    // receipt has been printed.
    vvprinting::ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.string()};

    auto w = pane();
    EXPECT_TRUE(shows(*w, "Receipt printer"));
    ASSERT_TRUE(w->click("receiptPaper"));
    ASSERT_TRUE(w->chooseMenuItem({"A4 / Letter"}));
    w->update();
    EXPECT_EQ(library.store->settings().receiptSize, ReceiptSize::page);
    ASSERT_TRUE(w->click("Print Test Receipt"));
    w->update();
    auto arguments = opener.arguments();
    ASSERT_TRUE(arguments) << "xdg-open never ran";
    // Exactly one argument is expected: the path of the file holding the finished page.
    ASSERT_EQ(arguments->size(), 1u);
    const std::string page = vvprinting::readFile(arguments->front());
    // Rebuilt from the same settings and fixed clock as the printed one, so the two pages can be
    // compared in full, character for character.
    Receipt sample = Receipt::sample(library.store->settings(), clock);
    EXPECT_EQ(page, ReceiptRenderer::html(sample, ReceiptSize::page, std::nullopt, true));
    // Guards the check above: if both sizes gave the same HTML, matching the page layout would
    // prove nothing about the paper choice.
    EXPECT_NE(page, ReceiptRenderer::html(sample, ReceiptSize::slip, std::nullopt, true));
}

// Same arrangement as the receipt fixture, with an observer that records beeps in the order they
// are played.
struct SoundPaneTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    std::vector<ui::Beep> beeps;
    void SetUp() override {
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
    }
    // The observer is program-wide and captures this fixture, so it has to be cleared when the
    // test ends.
    void TearDown() override { ui::setBeepObserver(nullptr); }
    std::unique_ptr<TestWindow> pane(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(SoundSettings(model)); }, ui::Size{620, 260},
                                            scheme);
    }
    // Click results are ignored on purpose of reuse: the helper also serves the test where the
    // buttons are disabled. The order of titles fixes the order of beeps the callers expect.
    void pressAll(TestWindow& w) {
        for (const char* title : {"Book Out", "Book In", "Reserved", "Problem"}) {
            w.click(title);
            w.update();
        }
    }
};

TEST_F(SoundPaneTest, EachButtonPlaysItsBeepAndTheSliderStoresWholeNumbers) {
    auto w = pane();
    pressAll(*w);
    // The first three buttons share the information beep; only "Problem" plays the error one.
    EXPECT_EQ(beeps, (std::vector<ui::Beep>{ui::Beep::information, ui::Beep::information, ui::Beep::information,
                                            ui::Beep::error}));

    // The slider's track runs between the knob's half-widths at either end.
    const ui::Rect track = w->frame("soundVolume");
    // 16 is the two half-widths of 8 together. Volume 0 therefore sits at track.x + 8 and volume
    // 100 at track.x + 8 + usable.
    const double usable = track.width - 16;
    auto at = [&](double volume) {
        w->clickAt({track.x + 8 + usable * volume / 100, track.y + track.height / 2});
        w->update();
        // Reads back what was stored rather than what the slider shows, so the rounding is checked
        // where it matters.
        return library.store->settings().soundVolume;
    };
    // Clicks between whole numbers go to the nearest one: 49.5 is stored as 50 and 12.2 as 12.
    EXPECT_EQ(at(49.5), 50);
    EXPECT_EQ(at(100), 100);
    EXPECT_EQ(at(12.2), 12);
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark})
        pane(scheme)->writePNG("sounds-pane-" + appearanceName(scheme));
}

TEST_F(SoundPaneTest, WithSoundsOffNothingPlaysAndTheSliderTakesNoDrag) {
    auto w = pane();
    ASSERT_TRUE(w->click("Play sounds"));
    w->update();
    // The click only toggles, so this confirms that sounds were on before and are off now; the
    // rest of the test depends on it.
    ASSERT_FALSE(library.store->settings().soundsEnabled);
    const int64_t volume = library.store->settings().soundVolume;
    pressAll(*w);
    EXPECT_TRUE(beeps.empty());
    const ui::Rect track = w->frame("soundVolume");
    // Lands 2 past the start of the usable run, near the quiet end, where an enabled slider would
    // store a low volume.
    w->clickAt({track.x + 10, track.y + track.height / 2});
    w->update();
    EXPECT_EQ(library.store->settings().soundVolume, volume);
    for (const char* title : {"Book Out", "Problem"}) {
        // Looks for a disabled node that contains the title, since the title text may sit below
        // the node that carries the disabled flag.
        auto node = w->tree().first(
            [&](const ui::testing::ViewNode& v) { return v.disabled && v.firstText(title).has_value(); });
        EXPECT_TRUE(node) << title << " is greyed out";
    }
}

}  // namespace
