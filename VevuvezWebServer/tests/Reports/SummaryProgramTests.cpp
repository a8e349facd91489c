// The reading summaries against the real VevuvezWeb on a loopback port over an encrypted library
// file, mailing through the SMTP test peer, driven by curl: the school's date sent by the server's
// own loop, then the report page and its "Email Parents…".

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Mail/MailSite.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vvtest;

namespace {

// Waits until the peer has taken count messages in all, counted from its start and not from this
// call. It looks every 50 ms up to 300 times, about 15 seconds, and stops as soon as the number is
// reached. The final comparison is for equality, so a message too many, if it has already arrived,
// fails as well.
bool delivered(const vevuvez::testing::SMTPPeer& peer, int count) {
    for (int wait = 0; wait < 300 && peer.delivered() < count; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return peer.delivered() == count;
}

// Today in the machine's own time zone as yyyy-mm-dd, the form in which summaryDates holds a date
// and summaryLastSent records it. Ten characters and the closing null fit in the buffer.
std::string todayKey() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace

TEST(SummaryProgram, TheServerSendsTheSchoolsDateByItselfAndStaffMailTheRestFromTheReport) {
    TempFolder folder;
    vevuvez::testing::SMTPPeer peer("plain", folder.path);
    // Without a listening peer nothing could be delivered, so the test stops here and prints the
    // peer's log.
    ASSERT_GT(peer.port, 0) << peer.log();
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("lib", "Librarian", "correct horse", StaffRole::librarian);
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        // Today is made a sending date, and hour 0 makes it due from the start of the day, so the
        // result doesn't depend on the time at which the test runs.
        store.updateSettings([&](LibrarySettings& s) {
            s.smtpHost = "127.0.0.1";
            s.smtpPort = peer.port;
            s.smtpSecurity = MailSecurity::none;
            s.fromAddress = "library@hillside.example";
            s.summaryAuto = true;
            s.remindFromHour = 0;
            s.summaryDates = todayKey();
        });
        Student s;
        s.admissionNumber = "P1";
        s.firstName = "Ann";
        s.lastName = "Reader";
        s.form = "7B";
        s.parentEmail = "ann.family@home.example";
        int64_t ann = store.saveStudent(s).id;
        int64_t book = addBook(store, "B1", "Owl Hill");
        // Borrowed ten days ago and returned eight days ago, so the book counts as finished within
        // the last 90 days.
        store.checkOut(book, ann, {}, Date::now().adding(-10 * 86400.0));
        store.checkIn(book, false, Date::now().adding(-8 * 86400.0));
    }

    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    // The housekeeping loop's first pass sends the date that is due.
    ASSERT_TRUE(delivered(peer, 1)) << peer.log();
    // The peer numbers its messages from 1.
    EXPECT_EQ(peer.envelope(1)["to"], Json::array({"ann.family@home.example"}));

    // Signs in as the librarian, not the administrator, so the pages and the mailing are shown to
    // work for that role.
    CurlBrowser lib(web.url(), folder.path / "lib.txt");
    lib.get("/login");
    ASSERT_EQ(lib.post("/login", {{"username", "lib"}, {"password", "correct horse"}}).location, "/");
    auto page = lib.get("/reports/summaries?group=7B");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "7B · 1 book finished")) << page.body;
    // Having had the scheduled summary today doesn't take the family out of the count.
    EXPECT_TRUE(has(page.body, "data-q=\"Send 1 email to parents?\""));
    auto print = lib.get("/reports/summaries/print?period=Last%2090%20days&group=7B&from=&to=&note=");
    EXPECT_EQ(print.status, 200);
    EXPECT_TRUE(has(print.body, "Ann Reader"));

    auto sent =
        lib.post("/reports/summaries/email",
                 {{"period", "Last 90 days"}, {"group", "7B"}, {"from", ""}, {"to", ""}, {"note", "Well done!"}});
    EXPECT_EQ(sent.status, 303);
    // The redirect carries every choice back, the empty ones too, and the note's exclamation mark
    // returns as %21.
    EXPECT_EQ(sent.location, "/reports/summaries?period=Last%2090%20days&group=7B&from=&to=&note=Well%20done%21");
    page = lib.get(sent.location);
    EXPECT_EQ(shown(page.body).flash, "1 email sent.");
    // Two in all: the scheduled message and the one just asked for.
    ASSERT_TRUE(delivered(peer, 2));
    // Both mailings are in the reminders log, the staff member's in the activity log.
    LibraryStore beside(file.string(), key.bytes);
    EXPECT_EQ(beside.reminderHistory(40).size(), 2u);
    // What is stored is the date that was served, not the moment of sending.
    EXPECT_EQ(beside.setting("summaryLastSent"), todayKey());
    auto activity = beside.recentActivity(-1);
    // Found by its action, so other entries in the log can't upset the check.
    auto mailed = std::find_if(activity.begin(), activity.end(),
                               [](const ActivityEntry& e) { return e.action == "Emailed reading summaries"; });
    ASSERT_NE(mailed, activity.end());
    // The detail is the number of emails sent, and who is the staff member's display name rather
    // than the user name "lib".
    EXPECT_EQ(mailed->detail, "1");
    EXPECT_EQ(mailed->who, "Librarian");
}
