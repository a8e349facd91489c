// The reminders page and the e-mail settings page in Chromium, mailing through the SMTP test
// peer: run by tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "VevuvezWebServer/tests/Mail/MailSite.hpp"

using namespace vvtest;

// MailSite supplies the store, the server and the SMTP peer; the test adds a class contact and two
// pupils, runs the browser script, and counts what the peer received.
TEST(BrowserMail, TheRemindersAndEmailPagesShowNamesAsTextAndAreClean) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    MailSite site;
    // The markup in the contact and the pupil sets window.hit to a different number from 1 to 4 in
    // each place, so the value found names the text that ran.
    site.store().setClassContact(
        {"<script>window.hit=3</script>", "\"><img src=x onerror=\"window.hit=4\">", "reed@school.example"});
    site.pupil("<script>window.hit=1</script>", "ann@school.example", "\"><img src=x onerror=\"window.hit=2\">");
    site.pupil("Bob", "no address");
    site.app.sessions.setStaff(site.token, addAdministrator(site.store()));

    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/mail.mjs", site.server->url(""), site.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // Counted over the whole run, so a message sent twice fails here.
    EXPECT_EQ(site.peer->delivered(), 1);
}
