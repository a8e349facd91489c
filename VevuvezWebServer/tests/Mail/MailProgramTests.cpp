// The mail pages and the automatic reminder run against the real VevuvezWeb on a loopback port
// over an encrypted library file, mailing through the SMTP test peer, driven by curl.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Mail/MailSite.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vvtest;

namespace {

// Checks every 50 ms, for about 15 seconds at most (300 waits), and returns as soon as the count
// is reached. The final test is for equality, so a message too many at that moment fails as well.
bool delivered(const vevuvez::testing::SMTPPeer& peer, int count) {
    for (int wait = 0; wait < 300 && peer.delivered() < count; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return peer.delivered() == count;
}

}  // namespace

// Follows the count of delivered messages through one server run: two sent by the server itself, a
// third by a librarian and a fourth as an administrator's test.
TEST(MailProgram, TheServerSendsDueRemindersByItselfAndStaffSendTheRestFromTheirPages) {
    TempFolder folder;
    vevuvez::testing::SMTPPeer peer("plain", folder.path);
    // The settings need the peer's port, so the test ends here with the peer's log if it has none.
    ASSERT_GT(peer.port, 0) << peer.log();
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        store.addStaff("lib", "Librarian", "correct horse", StaffRole::librarian);
        // With a starting hour of 0, reminders may go out at any time of day, so the result
        // doesn't depend on when the test runs. These settings must be stored before the server
        // starts, as its first pass uses them.
        store.updateSettings([&](LibrarySettings& s) {
            s.smtpHost = "127.0.0.1";
            s.smtpPort = peer.port;
            s.smtpSecurity = MailSecurity::none;
            s.fromAddress = "library@hillside.example";
            s.remindersAuto = true;
            s.remindFromHour = 0;
        });
        addOverduePupil(store, "P1", "Ann", "ann@school.example", "Owl Hill");
        addOverduePupil(store, "P2", "Bob", "bob@school.example", "Fox Wood");
    }

    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    // The housekeeping loop's first pass, at the start.
    ASSERT_TRUE(delivered(peer, 2)) << peer.delivered();

    {
        // A second connection to the same file while the server has it open. Cal is added after
        // the first pass has mailed Ann and Bob, which leaves one reminder for the page to send.
        LibraryStore beside(file.string(), key.bytes);
        addOverduePupil(beside, "P3", "Cal", "cal@school.example", "Hare Lane");
    }
    CurlBrowser lib(web.url(), folder.path / "lib.txt");
    signIn(lib, "lib");
    auto page = lib.get("/reminders");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "cal@school.example")) << page.body;
    EXPECT_TRUE(has(page.body, "Reminders are sent automatically from 0:00 each day"));
    auto sent = lib.post("/reminders/send", {});
    EXPECT_EQ(sent.status, 303);
    EXPECT_EQ(sent.location, "/reminders");
    page = lib.get("/reminders");
    // Only Cal's reminder goes out. Ann and Bob were reminded by the server and must not be mailed
    // twice, so the total becomes 3. Ann still shows as sent in the list, since both ways of
    // sending share one record.
    EXPECT_EQ(shown(page.body).flash, "1 email sent.");
    EXPECT_TRUE(has(page.body, "✓ Cal Pupil · Overdue · Hare Lane"));
    EXPECT_TRUE(has(page.body, "✓ Ann Pupil · Overdue · Owl Hill"));
    EXPECT_EQ(peer.delivered(), 3);
    // The librarian may send reminders but is sent home from the e-mail settings.
    EXPECT_EQ(lib.get("/settings/email").location, "/");

    // The test e-mail from an administrator's page, with the password typed on the form.
    CurlBrowser head(web.url(), folder.path / "head.txt");
    // Has a cookie jar of its own, so the two staff members stay signed in side by side.
    signIn(head, "head");
    head.get("/settings/email");
    // The test also saves the form, and a missing box counts as off, so remindersAuto is sent
    // along to keep the automatic run switched on.
    auto tested = head.post("/settings/email/test", {{"smtpHost", "127.0.0.1"},
                                                     {"smtpPort", std::to_string(peer.port)},
                                                     {"smtpSecurity", "None (local server only)"},
                                                     {"fromAddress", "office@hillside.example"},
                                                     {"remindersAuto", "1"},
                                                     {"smtpPassword", "pw-Zq81!"}});
    EXPECT_EQ(tested.location, "/settings/email");
    page = head.get("/settings/email");
    EXPECT_EQ(shown(page.body).flash, "Sent to office@hillside.example.");
    EXPECT_TRUE(has(page.body, "placeholder=\"••••••••\""));
    EXPECT_FALSE(has(page.body, "pw-Zq81!"));
    ASSERT_TRUE(delivered(peer, 4));
    // The fourth message goes to the From address typed on this form, not to the one stored at the
    // start.
    EXPECT_EQ(peer.envelope(4)["to"], Json::array({"office@hillside.example"}));
}
