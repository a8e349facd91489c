// The reading-summaries report in Chromium, mailing through the SMTP test peer: run by
// tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "VevuvezWebServer/tests/Mail/MailSite.hpp"

using namespace vvtest;

// Gives a pupil a first name and form that hold markup, makes a finished loan, and hands the
// site's address, a staff token and a third markup string to a Node script. The test passes when
// the script exits with 0 and the mail peer has counted one delivery.
TEST(BrowserSummaries, TheReportItsDocumentAndTheMailingShowNamesAsTextAndAreClean) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    MailSite site;
    Student s;
    s.admissionNumber = "S1";
    s.firstName = "<script>window.hit=1</script>";
    s.lastName = "Reader";
    // The quote and bracket would close an attribute first. Each string sets window.hit to its own
    // number, so a hit tells which one ran.
    s.form = "\"><img src=x onerror=\"window.hit=2\">";
    s.parentEmail = "family@home.example";
    int64_t pupil = site.store().saveStudent(s).id;
    int64_t book = addBook(site.store(), "S1-1", "Owl Hill");
    site.store().checkOut(book, pupil, {}, Date::now().adding(-10 * 86400.0));
    site.store().checkIn(book, false, Date::now().adding(-8 * 86400.0));
    site.app.sessions.setStaff(site.token, addAdministrator(site.store()));

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/summaries.mjs", site.server->url(""),
                              site.token, "Tom & Jerry's \"><img src=x onerror=\"window.hit=3\">"});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    EXPECT_EQ(site.peer->delivered(), 1);
}
