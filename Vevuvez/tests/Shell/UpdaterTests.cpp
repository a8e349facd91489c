/*
 * Drives an Updater through an in-memory bridge, then shows the settings pane on top of it, with
 * no network and no real waiting. Tests fill the bridge's fields before handing it to start(),
 * which reads them into the updater's observable values. After that the updater owns the bridge,
 * and a raw pointer taken beforehand lets a test see which calls reached it. The pane is tested
 * through a window that has to be updated after the updater's state changes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Vevuvez/Shell/Updater.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// Setters store the value so that later reads return it, as a real bridge would. A check is only
// counted: last stays as it is until the test changes it, which lets the test decide when a check
// has ended.
struct FakeBridge : UpdateBridge {
    bool on = false;
    int32_t seconds = 86400;
    int64_t last = 0;
    int checks = 0;
    // Mutable because automatic() is const. It counts the updater's reads of the state, which
    // works only while each round calls automatic() once.
    mutable int reads = 0;
    // Keeps each value passed to setInterval, so a write that repeats the current value shows up
    // too.
    std::vector<int32_t> intervalsSet;

    void checkNow() override { ++checks; }
    void setAutomatic(bool value) override { on = value; }
    bool automatic() const override {
        ++reads;
        return on;
    }
    void setInterval(int32_t s) override {
        intervalsSet.push_back(s);
        seconds = s;
    }
    int32_t interval() const override { return seconds; }
    int64_t lastCheck() const override { return last; }
};

TEST(Updater, TheIntervalReadFromTheBridgeIsTheNearestTiesGoingToTheShorter) {
    // The limits are the midpoints between 86400, 604800 and 2592000 s: (86400 + 604800) / 2 =
    // 345600 and (604800 + 2592000) / 2 = 1598400. A value on the midpoint goes to the shorter
    // interval, one second more to the longer. Zero and 40 days show that values beyond both ends
    // take the nearest one.
    const std::pair<int32_t, const char*> rows[] = {
        {0, "Daily"},         {345600, "Daily"},    {345601, "Weekly"},      {1598400, "Weekly"},
        {1598401, "Monthly"}, {2592000, "Monthly"}, {40 * 86400, "Monthly"},
    };
    for (auto [seconds, title] : rows) {
        SCOPED_TRACE(seconds);
        Updater updater;
        auto bridge = std::make_unique<FakeBridge>();
        bridge->seconds = seconds;
        updater.start(std::move(bridge));
        EXPECT_EQ(intervalTitle(updater.interval.get()), title);
    }
}

TEST(Updater, TheLastCheckLine) {
    // Zero and negative times both mean that no check has been made, not a date in or before 1970.
    for (int64_t never : {int64_t(0), int64_t(-1)}) {
        Updater updater;
        auto bridge = std::make_unique<FakeBridge>();
        bridge->last = never;
        updater.start(std::move(bridge));
        EXPECT_FALSE(updater.lastChecked.get());
        EXPECT_EQ(updater.lastCheckedText(), "Not checked yet");
    }
    Updater updater;
    auto bridge = std::make_unique<FakeBridge>();
    bridge->last = 1772445600;
    updater.start(std::move(bridge));
    ASSERT_TRUE(updater.lastChecked.get());
    EXPECT_EQ(updater.lastChecked.get()->secondsSince1970, 1772445600);
    // The expected text comes from the app's own formatter, so the test doesn't depend on the
    // machine's time zone or regional format.
    EXPECT_EQ(updater.lastCheckedText(), "Last checked " + AppFormat::dateTimeText(Date{1772445600}));
}

TEST(Updater, WithoutABridgeNothingChangesAndSettersGoThroughTheBridge) {
    Updater none;
    // Without a bridge to keep the values the setters must do nothing, so the defaults, off and
    // daily, are still there below.
    none.setAutomaticallyChecks(true);
    none.setInterval(UpdateInterval::monthly);
    EXPECT_FALSE(none.hasBridge());
    EXPECT_FALSE(none.automaticallyChecks.get());
    EXPECT_EQ(none.interval.get(), UpdateInterval::daily);
    EXPECT_EQ(none.lastCheckedText(), "Not checked yet");

    Updater updater;
    auto owned = std::make_unique<FakeBridge>();
    // Taken before the move, after which owned is empty. It stays valid as long as the updater
    // keeps this bridge, so it relies on the second start() being ignored.
    FakeBridge* bridge = owned.get();
    updater.start(std::move(owned));
    updater.start(std::make_unique<FakeBridge>());  // the first bridge stays
    updater.setAutomaticallyChecks(true);
    EXPECT_TRUE(bridge->on);
    EXPECT_TRUE(updater.automaticallyChecks.get());
    updater.setInterval(UpdateInterval::weekly);
    // Exactly one entry: start() must not write back the interval it has read, and the setter
    // writes 7 * 86400 = 604800 once.
    EXPECT_EQ(bridge->intervalsSet, std::vector<int32_t>{604800});
    EXPECT_EQ(updater.interval.get(), UpdateInterval::weekly);
    // Turning automatic checks off keeps the chosen interval in the bridge.
    updater.setAutomaticallyChecks(false);
    EXPECT_EQ(bridge->seconds, 604800);
    EXPECT_EQ(updater.interval.get(), UpdateInterval::weekly);
}

TEST(Updater, CheckNowReadsTheStateSixTimesFiveSecondsApart) {
    auto clock = std::make_shared<ui::ManualClock>();
    // Set before checkNow(), so that the rounds it plans wait for advance() and not for real time.
    ui::Application::shared().setClock(clock);
    Updater updater;
    auto owned = std::make_unique<FakeBridge>();
    FakeBridge* bridge = owned.get();
    updater.start(std::move(owned));
    // start() may read the state too, so the rounds are counted from here.
    int before = bridge->reads;

    updater.checkNow();
    EXPECT_EQ(bridge->checks, 1);
    // The first round is due at 5 s: nothing is read at 4.9 s, and the next 0.1 s brings it.
    clock->advance(4.9);
    EXPECT_EQ(bridge->reads, before);
    clock->advance(0.1);
    EXPECT_EQ(bridge->reads, before + 1);
    bridge->last = 1772445600;  // the check ends during the rounds
    // One round has run at 5 s; these five steps reach 10, 15, 20, 25 and 30 s, which makes six.
    for (int i = 0; i < 5; ++i) clock->advance(5);
    EXPECT_EQ(bridge->reads, before + 6);
    EXPECT_TRUE(updater.lastChecked.get());
    // Another 60 s would hold twelve more rounds if the reading went on.
    clock->advance(60);
    EXPECT_EQ(bridge->reads, before + 6) << "six rounds only";
    // The application object is shared with later tests, so the system clock has to be put back.
    // The checks above are EXPECTs, which let a failing test still get here.
    ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
}

}  // namespace

#include "Vevuvez/Shell/UpdateSettings.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

TEST(UpdateSettingsPane, WithoutABridgeTheControlsAreDisabledAndTheNoteShows) {
    Updater updater;
    ui::testing::TestWindow w([&] { return ui::AnyView(UpdateSettings(updater)); }, {560, 320});
    auto texts = w.texts();
    auto shows = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(shows("10.0.2"));
    EXPECT_TRUE(shows("Not checked yet"));
    EXPECT_TRUE(shows("Updates work in the installed Vevuvez app, once its update address and signing key are set."));
    for (const char* id : {"updates.automatic", "updates.interval", "updates.checkNow"})
        EXPECT_TRUE(w.inspect(id)->disabled) << id;
    // Check Now without a bridge shows nothing new.
    w.click("updates.checkNow");
    EXPECT_FALSE(w.alert());
}

TEST(UpdateSettingsPane, AutomaticOffDisablesOnlyTheIntervalMenu) {
    Updater updater;
    auto bridge = std::make_unique<FakeBridge>();
    bridge->seconds = 604800;
    bridge->last = 1772445600;
    updater.start(std::move(bridge));
    ui::testing::TestWindow w([&] { return ui::AnyView(UpdateSettings(updater)); }, {560, 320});
    ASSERT_TRUE(w.inspect("updates.automatic"));
    EXPECT_FALSE(w.inspect("updates.automatic")->disabled);
    ASSERT_TRUE(w.inspect("updates.interval"));
    EXPECT_TRUE(w.inspect("updates.interval")->disabled);
    ASSERT_TRUE(w.inspect("updates.checkNow"));
    EXPECT_FALSE(w.inspect("updates.checkNow")->disabled);
    // The disabled menu still shows the stored interval: 604800 s is weekly.
    EXPECT_TRUE(w.inspect("updates.interval")->firstText("Weekly"));
    EXPECT_TRUE(w.findText("Last checked " + AppFormat::dateTimeText(Date{1772445600})));
    EXPECT_FALSE(
        w.findText("Updates work in the installed Vevuvez app, once its update address and signing key are set."));
    updater.setAutomaticallyChecks(true);
    // The change was made on the updater and not in the pane, so the window has to be updated
    // before the menu is inspected.
    w.update();
    EXPECT_FALSE(w.inspect("updates.interval")->disabled);

    // Writes a picture of the pane for each colour scheme; nothing here compares them.
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        Updater none;
        ui::testing::TestWindow shot([&] { return ui::AnyView(UpdateSettings(none).padding(20)); }, {600, 300}, scheme);
        shot.writePNG(std::string("updates-pane-") + (scheme == ui::ColorScheme::light ? "light" : "dark"));
    }
}

}  // namespace
