// The update check against a real HTTPS peer on loopback (its certificate from a throwaway test
// CA that openssl makes), through the feed bridge, the updater and the alert it shows.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Vevuvez/Shell/FeedUpdateBridge.hpp"
#include "Vevuvez/Shell/OpenInBrowser.hpp"
#include "Vevuvez/Shell/UpdateSettings.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/tests/Roster/RosterPeer.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using namespace vevuvez::testing;

namespace {

// The host must match the one in configFor's connectTo entry, and the path the route that each
// peer serves; otherwise a check would not reach the peer on loopback.
const std::string feedAddress = "https://sis.example.org/vevuvez/appcast.xml";

// Builds a feed with one item whose version stands in both the title and the version element. Only
// page is escaped, and only its ampersands, so version must be text that XML takes as it is. page
// is passed by value because the loop edits it in place.
std::string appcast(const std::string& version, std::string page) {
    // The step of 5 jumps over the "&amp;" just written, whose own ampersand would otherwise be
    // found again without end. For "a&b" the match is at 1, the text becomes "a&amp;b", and the
    // search goes on at 6, the "b".
    for (size_t at = 0; (at = page.find('&', at)) != std::string::npos; at += 5) page.replace(at, 1, "&amp;");
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:up=\"https://updates.example/xml\"><channel><item><title>Vevuvez " +
           version + "</title><link>" + page + "</link><up:version>" + version + "</up:version></item></channel></rss>";
}

UpdateConfig configFor(int port) {
    UpdateConfig config{feedAddress, "ZmFrZSBrZXkgZm9yIHRlc3RzIG9ubHksIDMyIGJ5dGVzISE=", {}};
    config.feedOptions.timeoutSeconds = 10;
    // The peer's certificate leads to no public root, so the check accepts the connection only
    // when it is given the test CA.
    config.feedOptions.caFile = RosterCertificates::shared().folder.file("ca.pem");
    config.feedOptions.connectTo = {"sis.example.org:443:127.0.0.1:" + std::to_string(port)};
    return config;
}

// Runs the user-interface thread's work until the updater has an answer (at most 20 s).
bool waitForAnswer(Updater& updater) {
    // The answer arrives through work queued for this thread, so the loop has to process events
    // and not just sleep; 400 rounds of 50 ms make the 20 s. The second peek skips the sleep once
    // the answer is in.
    for (int i = 0; i < 400 && !updater.answer.peek(); ++i) {
        ui::Application::shared().processEvents();
        if (!updater.answer.peek()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // False means the time ran out. An answer already there on entry ends the wait at once, so
    // this can't wait for a second answer on the same updater.
    return updater.answer.peek().has_value();
}

// An xdg-open first on PATH that writes each argument it gets, then a line "--", to a file.
struct RecordingOpener {
    // The folder has to be declared first: record and path are built from it in the order of
    // declaration, and it is destroyed after them.
    TempFolder folder;
    std::string record = folder.file("opened.txt");
    // This folder comes before the rest of PATH, so its xdg-open is found ahead of an installed
    // one, while other commands can still be found.
    ScopedEnv path{"PATH", (folder.path.string() + ":" + std::getenv("PATH")).c_str()};
    RecordingOpener() {
        // The quoted "$@" keeps each argument whole, so the file shows how the address was split:
        // one argument "a b" gives "a b" and one "--", two arguments give two "--" lines. Without
        // arguments the loop writes nothing and no file appears.
        writeFile(folder.path / "xdg-open",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> '" + record + "'; done\n");
        // The script needs its execute permission to be started as a program.
        std::filesystem::permissions(folder.path / "xdg-open", std::filesystem::perms::owner_all);
    }
    // What it was given, once it has run (at most 10 s).
    std::string opened() {
        for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The shell creates the file before printf has filled it, so its existence doesn't mean
        // that all is written; the pause leaves time for the rest.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::filesystem::exists(record) ? readFile(record) : "";
    }
};

}  // namespace

TEST(UpdateCheck, ANewerVersionIsAnAlertThatOnlyOpensItsPage) {
    // The "&" has to come back whole from the escaped feed, and ";" and "$(reboot)" have to reach
    // the opener as plain text, which they would not if a shell read the address.
    const std::string page = "https://dl.example/vevuvez?v=10.1.0&from=app;x=$(reboot)";
    RosterPeer peer(std::vector<Json>{RosterPeer::route(
        "GET", "/vevuvez/appcast.xml",
        {RosterPeer::reply(200, appcast("10.1.0", page), {{"Content-Type", "application/rss+xml"}})})});
    // A new folder holds no stored schedule, so the updater starts with automatic checks off.
    TempFolder prefs;
    Updater updater;
    updater.start(makeUpdateBridge(configFor(peer.port), prefs.path / "Preferences.json"));
    ASSERT_TRUE(updater.hasBridge());
    EXPECT_EQ(peer.received().size(), 0u) << "automatic checks are off until turned on";

    ui::testing::TestWindow w([&] { return withUpdateAlert(ui::AnyView(ui::Text("main")), updater); }, {520, 300});
    updater.checkNow();
    ASSERT_TRUE(waitForAnswer(updater));
    // The answer is in the updater by now, but the window has to be updated before its alert can
    // be read.
    w.update();
    auto alert = w.alert();
    ASSERT_TRUE(alert);
    // The running version, 10.0.2, is written out here and in the cases of the next test, so these
    // texts change with the app's version. The feed's version must stay above it.
    EXPECT_EQ(alert->title, "Vevuvez 10.1.0 is available. You have 10.0.2.");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"Open Web Page", "Later"}));
    EXPECT_TRUE(updater.lastChecked.peek()) << "the check is the last one";

    auto received = peer.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["method"], "GET");
    EXPECT_EQ(received[0]["target"], "/vevuvez/appcast.xml");

    // The recorder has to be on PATH before the click, since the button starts whichever xdg-open
    // is found there.
    RecordingOpener opener;
    EXPECT_TRUE(w.click("Open Web Page"));
    EXPECT_EQ(opener.opened(), page + "\n--\n");
    EXPECT_FALSE(w.alert());
    EXPECT_EQ(peer.received().size(), 1u) << "nothing but the feed is fetched";
}

TEST(UpdateCheck, TheSameVersionAndFailuresAreAnsweredWhenAsked) {
    // The title is only the expected beginning of the alert's title.
    struct Case {
        std::string what;
        std::vector<Json> replies;
        std::string title;
    };
    const Case cases[] = {
        {"the same version",
         {RosterPeer::reply(200, appcast("10.0.2", "https://dl.example/"))},
         "Vevuvez 10.0.2 is the newest version."},
        {"a feed that is not XML",
         {RosterPeer::reply(200, "<html><p>Down for maintenance")},
         "Vevuvez couldn't check for updates: the update feed is not XML"},
        {"another answer than 200",
         {RosterPeer::reply(404, "gone")},
         "Vevuvez couldn't check for updates: the update server answered 404."},
    };
    for (const auto& c : cases) {
        // Each case has its own peer, so the count of one request below doesn't include earlier
        // cases.
        RosterPeer peer(std::vector<Json>{RosterPeer::route("GET", "/vevuvez/appcast.xml", c.replies)});
        TempFolder prefs;
        Updater updater;
        updater.start(makeUpdateBridge(configFor(peer.port), prefs.path / "Preferences.json"));
        ui::testing::TestWindow w([&] { return withUpdateAlert(ui::AnyView(ui::Text("main")), updater); });
        updater.checkNow();
        ASSERT_TRUE(waitForAnswer(updater)) << c.what;
        w.update();
        ASSERT_TRUE(w.alert()) << c.what;
        // Comparing only the first c.title.size() characters leaves room for further detail, such
        // as a parser's message after "is not XML".
        EXPECT_EQ(w.alert()->title.substr(0, c.title.size()), c.title) << c.what;
        EXPECT_EQ(w.alert()->buttons, (std::vector<std::string>{"OK"})) << c.what;
        EXPECT_EQ(peer.received().size(), 1u) << c.what;
    }

    // No answer at all: nothing listens on the port.
    int closedPort = 0;
    {
        // The peer lives only in this block: it supplies a port number and has to be gone before
        // the check connects to it.
        RosterPeer gone(std::vector<Json>{});
        closedPort = gone.port;
    }
    TempFolder prefs;
    Updater updater;
    updater.start(makeUpdateBridge(configFor(closedPort), prefs.path / "Preferences.json"));
    updater.checkNow();
    ASSERT_TRUE(waitForAnswer(updater));
    EXPECT_EQ(updater.answer.peek()->kind, platform::UpdateAnswer::Kind::failed);
    EXPECT_NE(updater.answer.peek()->failure.find("no answer from the update server"), std::string::npos)
        << updater.answer.peek()->failure;
}

TEST(UpdateCheck, AutomaticChecksRunOnTheClockAndShowOnlyANewerVersion) {
    auto clock = std::make_shared<ui::ManualClock>(1'772'445'600);
    // The manual clock has to be in use before the updater starts, so that the schedule follows
    // advance() and not real time.
    vvdesktop::ClockInUse clockInUse(clock);
    // The replies are used in order: the first check finds the running version, the second finds
    // 10.0.5.
    RosterPeer peer(
        std::vector<Json>{RosterPeer::route("GET", "/vevuvez/appcast.xml",
                                            {RosterPeer::reply(200, appcast("10.0.2", "https://dl.example/")),
                                             RosterPeer::reply(200, appcast("10.0.5", "https://dl.example/5"))})});
    TempFolder prefs;
    Updater updater;
    updater.start(makeUpdateBridge(configFor(peer.port), prefs.path / "Preferences.json"));
    updater.setInterval(UpdateInterval::weekly);
    updater.setAutomaticallyChecks(true);  // never checked: due at once
    // Runs what is already due without moving the time, which is why the last check can be
    // compared with the exact start value below.
    clock->advance(0);
    // waitForAnswer can't serve here, since this check must leave no answer. The end shows only in
    // lastChecked, which refresh() brings up to date from the bridge.
    for (int i = 0; i < 400 && !updater.lastChecked.peek(); ++i) {
        ui::Application::shared().processEvents();
        updater.refresh();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(updater.lastChecked.peek());
    EXPECT_EQ(updater.lastChecked.peek()->databaseValue(), 1'772'445'600);
    EXPECT_FALSE(updater.answer.peek()) << "an automatic check that finds nothing new stays quiet";
    EXPECT_EQ(peer.received().size(), 1u);

    // A week is 7 * 86,400 = 604,800 s, counted from the last check: one second short of it
    // nothing is sent, and the next second makes the check due.
    clock->advance(604'799);
    ui::Application::shared().processEvents();
    EXPECT_EQ(peer.received().size(), 1u) << "not yet a week";
    clock->advance(1);
    ASSERT_TRUE(waitForAnswer(updater));
    EXPECT_EQ(updater.answer.peek()->newest.version, "10.0.5");
    EXPECT_EQ(peer.received().size(), 2u);

    // The schedule is kept in the preferences: a new bridge reads it back.
    Updater again;
    again.start(makeUpdateBridge(configFor(peer.port), prefs.path / "Preferences.json"));
    EXPECT_TRUE(again.automaticallyChecks.peek());
    EXPECT_EQ(again.interval.peek(), UpdateInterval::weekly);
    EXPECT_EQ(again.lastChecked.peek()->databaseValue(), 1'772'445'600 + 604'800);
    updater.setAutomaticallyChecks(false);
    again.setAutomaticallyChecks(false);
}

TEST(UpdateCheck, TheBridgeNeedsBothTheFeedAndTheKey) {
    EXPECT_FALSE(makeUpdateBridge({"", "key", {}}));
    EXPECT_FALSE(makeUpdateBridge({feedAddress, "", {}}));
    // With this configuration makeUpdateBridge would give no bridge, so tests that need one pass
    // their own.
    EXPECT_EQ(builtUpdateConfig().feedURL, "") << "the test build sets no feed";
}

TEST(OpenInBrowser, OnlyWebAddressesReachXdgOpenAsOneArgument) {
    {
        RecordingOpener opener;
        for (const std::string refused : {"file:///etc/passwd", "mailto:a@b.example", "javascript:alert(1)", "-h",
                                          "/usr/bin/xterm", "HTTPS://upper.example"})
            EXPECT_FALSE(openInBrowser(refused)) << refused;
        // A refusal can be seen only as a file that stays absent, so an opener started by mistake
        // gets time to write it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(std::filesystem::exists(opener.record));
    }
    RecordingOpener opener;
    // The space would split the address, and "$(id)" and the backquotes would be replaced, if a
    // shell read it on the way. A single record with the same text shows that none did.
    const std::string address = "http://example.org/a b?x=1&y=2;z=$(id)`id`";
    EXPECT_TRUE(openInBrowser(address));
    EXPECT_EQ(opener.opened(), address + "\n--\n");
}
