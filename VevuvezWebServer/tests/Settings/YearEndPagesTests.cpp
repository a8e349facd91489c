/*
 * Posts form bodies to the year-end pages of a PageSite and compares the answers with exact pieces
 * of HTML, redirects and messages. Each test first fills the site's own store with pupils(),
 * because the suggested plan is worked out from the students held there. The tests then ask for
 * the plan, the preview, the confirmation or the apply step, and read the message left for the
 * next page straight from the session.
 */
#include <gtest/gtest.h>

#include <regex>

#include "VevuvezWebServer/tests/Support/PageSite.hpp"
#include "VevuvezWebServer/tests/Support/Texts.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// The admission number is year, form and index joined, so "Year 11", "11A" and 0 give "Year
// 1111A0". A second call with the same year and form would repeat the numbers, and first names
// start at Kid0 in each call.
void pupils(LibraryStore& store, int n, const std::string& year, const std::string& form) {
    for (int i = 0; i < n; ++i) {
        Student s;
        s.admissionNumber = year + form + std::to_string(i);
        s.firstName = "Kid" + std::to_string(i);
        s.lastName = "Pupil";
        s.yearGroup = year;
        s.form = form;
        store.saveStudent(s);
    }
}

// The empty body sends no plan, so the preview shows the one the program suggests.
std::string previewOf(PageSite& site) { return site.post("/settings/yearend/preview", "").body; }

}  // namespace

TEST(YearEndPages, ThePreviewListsSixtyChangesAndCountsTheRest) {
    // The two sides of the limit: 60 changes fill the list with no closing line, 61 still show 60
    // rows and add "and 1 more".
    for (int n : {60, 61}) {
        PageSite site;
        pupils(site.store(), n, "Year 7", "");
        std::string page = previewOf(site);
        // The form is empty here, but the spaces around it remain, hence the two before the arrow
        // and the one after "Year 8".
        EXPECT_EQ(occurrences(page, "<td class=\"muted\">Year 7  → Year 8 </td>"), 60u) << n;
        EXPECT_EQ(contains(page, "<p class=\"muted\">…and 1 more</p>"), n == 61) << n;
        EXPECT_TRUE(contains(page, "<strong>" + std::to_string(n) + " students move up · 0 leave the school</strong>"));
    }
}

TEST(YearEndPages, LeaversRowsAndPlansWithoutYearGroupsFormsOrChanges) {
    PageSite leaving;
    pupils(leaving.store(), 1, "Year 11", "11A");
    pupils(leaving.store(), 1, "Year 10", "10A");
    // Year 11 is the highest year group present, so its pupil is suggested to leave while the Year
    // 10 pupil moves up.
    std::string page = previewOf(leaving);
    EXPECT_TRUE(contains(page, "<td>Kid0 Pupil</td><td class=\"muted\">Year 11 11A → leaves</td>"));
    EXPECT_TRUE(contains(page, "<h3>Forms / classes</h3>"));

    // Pupils may have a form and no year group; the form is then listed under its bare name,
    // without a year before it.
    PageSite formsOnly;
    pupils(formsOnly.store(), 1, "", "Nurture");
    page = formsOnly.post("/settings/yearend/plan", "").body;
    EXPECT_TRUE(contains(page, "<p class=\"muted\">No students have a year group yet.</p>"));
    EXPECT_TRUE(contains(page, "<span style=\"width:190px\">Nurture</span>"));

    PageSite yearsOnly;
    pupils(yearsOnly.store(), 1, "Year 3", "");
    page = yearsOnly.post("/settings/yearend/plan", "").body;
    EXPECT_FALSE(contains(page, "Forms / classes"));
    EXPECT_TRUE(
        contains(page, "<button formnovalidate formaction=\"/settings/yearend/confirm\">Apply Rollover…</button>"));

    PageSite empty;
    page = previewOf(empty);
    EXPECT_TRUE(contains(
        page, "<button formnovalidate formaction=\"/settings/yearend/confirm\" disabled>Apply Rollover…</button>"));
    // A disabled button does not stop a request, so the confirm step itself must send an empty
    // plan back, and it does so without a message.
    auto confirm = empty.post("/settings/yearend/confirm", "planned=1");
    EXPECT_EQ(confirm.status, 303);
    EXPECT_EQ(confirm.header("Location"), "/settings/yearend");
    EXPECT_FALSE(empty.app.sessions.find(empty.token)->flash);
}

// The body has no returnLeaversBooks, so both leavers stay, and the one student moved up is the
// Year 10 pupil.
TEST(YearEndPages, LeaversKeptBackForTheirBooksAreNamedInTheStoresOrder) {
    PageSite site;
    site.store().updateSettings(
        [&](LibrarySettings& s) { s.backupFolder = (site.library.folder.path / "b").string(); });
    pupils(site.store(), 1, "Year 10", "10A");
    pupils(site.store(), 2, "Year 11", "11A");
    // Lent in the order Kid1, Kid0, so a message that followed the loans would name them the wrong
    // way round.
    for (const char* number : {"Year 1111A1", "Year 1111A0"}) {
        int64_t copy = addBook(site.store(), std::string("B") + number, "Out");
        site.store().checkOut(copy, site.store().studentScanned(number)->id, {}, Date::now());
    }
    auto applied = site.post("/settings/yearend/apply", "planned=1&yleave%3AYear+11=1");
    EXPECT_EQ(applied.header("Location"), "/settings/yearend");
    std::smatch m;
    std::string flash = site.app.sessions.find(site.token)->flash.value().text;
    // regex_match needs the whole message to fit; only the digits and hyphens of the backup's name
    // are left open.
    EXPECT_TRUE(std::regex_match(flash, m,
                                 std::regex("1 student moved up and 0 left the school\\. Not archived because "
                                            "they still have books out: Kid0 Pupil, Kid1 Pupil\\. A backup was made "
                                            "first \\(Library-[0-9-]+\\.sqlite\\)\\.")))
        << flash;
}
