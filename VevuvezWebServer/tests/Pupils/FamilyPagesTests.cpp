// The family page and the staff family-link pages through the server's real router over an
// encrypted library file.

#include <gtest/gtest.h>

#include <mutex>

#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/TestClock.hpp"
#include "VevuvezWebServer/Pupils/FamilyPages.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

const char* const script = "<script>alert(1)</script>";
// Starts with a quote and a bracket, so inside an attribute it would end the value and the tag and
// then open a tag of its own. The plain script above tries the same in ordinary text.
const char* const breakout = "\"><img onerror=alert(2)>";

// Puts the apostrophes back so that expected text can be written as it reads; other entities stay
// as they are. The loop ends because each replacement removes one entity and adds none.
std::string readableText(std::string html) {
    for (size_t at; (at = html.find("&#39;")) != std::string::npos;) html.replace(at, 5, "'");
    return html;
}

// Adds one child, Ada, to the page site and fixes the settings the card depends on. Reading is
// off, so its line appears only in tests that turn it on, and the currency is set so that an
// amount such as "£2.50" doesn't hang on a default.
struct Family : PageSite {
    Family() {
        store().updateSettings([](LibrarySettings& s) {
            s.familyLinks = true;
            s.readingJourney = false;
            s.currencySymbol = "£";
        });
        ada = addStudent(store(), "A1", "Ada", "Lovelace");
    }
    // The token begins with the student's id and a hyphen, which is the part the link tests can
    // predict.
    std::string linkToken(int64_t student) { return store().familyToken(student, 365); }
    std::string familyPage(int64_t student) { return page("/family/" + linkToken(student)); }
    // What the card holds between the heading and its end.
    std::string card(int64_t student) {
        // On a page without a card, find() gives npos and substr() throws, so the test fails there
        // and doesn't compare an empty text.
        std::string page = familyPage(student);
        auto start = page.find("<div class=\"card\"");
        return page.substr(start, page.find("</main>") - start);
    }
    // Makes a finished loan that lasted one day: 0 gives a book taken yesterday and returned now,
    // 60 gives one taken 61 days ago and returned 60 days ago.
    void returned(int64_t book, int64_t student, double daysAgo) {
        store().checkOut(book, student, {}, Date::now().adding(-(daysAgo + 1) * 86400.0));
        store().checkIn(book, false, Date::now().adding(-daysAgo * 86400.0));
    }
    // An owed fine of exactly `amount` on a returned loan of the pupil's.
    void fine(int64_t student, int64_t amount) {
        // The barcode is made from the amount, so two fines of the same amount in one library
        // would ask for the same barcode.
        returned(addBook(store(), "FINE" + std::to_string(amount), "Fined Book"), student, 1);
        int64_t loan = store().loanHistory(student, std::nullopt, 1).at(0).loan.id;
        // Written straight to the table so that the amount is the one asked for, whatever the
        // library's own rules for late books would charge. It is in hundredths: 250 shows as
        // £2.50.
        LibraryStore::Internals(store()).db_.query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES (?, ?, ?, 1, 0, "
            "'owed')",
            {loan, student, amount});
    }
    int64_t ada = 0;
};

}  // namespace

TEST(FamilyPages, AChildWithNothingGetsTheHeadingAndNoBooksOnly) {
    Family site;
    // Compared in full, so a stray line about fines, reservations or reading would fail the test.
    EXPECT_EQ(site.card(site.ada),
              "<div class=\"card\" style=\"margin-top:6vh\"><h1 style=\"font-size:22px\">Library</h1><p>Books Ada has "
              "out:</p><p class=\"muted\">No books out.</p></div>");
}

TEST(FamilyPages, BooksFinesAndReadingAsTheFamilySeesThem) {
    // "This week" below means a Wednesday's week, with the day before in it too.
    vevuvez::testing::TestClock clock(vevuvez::testing::aWednesday());
    // Made after the clock is set, so that the library is filled and read at the test's time.
    Family site;
    int64_t owl = addBook(site.store(), "O1", "Owl Hill");
    int64_t late = addBook(site.store(), "L1", "Late Book");
    site.store().checkOut(owl, site.ada, {}, Date::now());
    // Forty days out is longer than the loan period in force, so this book is overdue while the
    // one taken now is not.
    site.store().checkOut(late, site.ada, {}, Date::now().adding(-40 * 86400.0));
    auto loans = site.store().currentLoans(site.ada);
    // Stops the test here if a loan is missing, because the lines below index both. The overdue
    // book comes first in the list, and so loans[0] is Late Book.
    ASSERT_EQ(loans.size(), 2u);
    std::string card = site.card(site.ada);
    EXPECT_TRUE(has(card, "<tr><td><strong>Late Book</strong></td><td><span class=\"pill bad\">Overdue since " +
                              AppFormat::dateText(loans[0].loan.dueAt) + "</span></td></tr>"));
    EXPECT_TRUE(has(card, "<tr><td><strong>Owl Hill</strong></td><td><span class=\"muted\">Due " +
                              AppFormat::dateText(loans[1].loan.dueAt) + "</span></td></tr>"));
    EXPECT_FALSE(has(card, "in fines")) << "a balance of 0 shows no fines line";

    site.store().updateSettings([](LibrarySettings& s) { s.finesEnabled = true; });
    site.fine(site.ada, 250);
    EXPECT_TRUE(has(site.card(site.ada), "<p><span class=\"pill bad\">Owes £2.50 in fines</span></p>"));

    // Reading: one book read this week is a streak of 1; a later reader of two, long ago, has none.
    site.store().updateSettings([](LibrarySettings& s) { s.readingJourney = true; });
    int64_t ben = addStudent(site.store(), "B2", "Ben", "Bennet");
    // Returned now, so it counts for this week. It also checks the singular wording, "1 book read"
    // and "1 week reading".
    site.returned(addBook(site.store(), "R1", "Read One"), ben, 0);
    std::string one = site.card(ben);
    EXPECT_TRUE(has(one, " \u00b7 1 book read \u00b7 \U0001f525 1 week reading</p>")) << one;
    int64_t cy = addStudent(site.store(), "C3", "Cy", "Old");
    // Both returns lie about two months back: they count as books read, in the plural, but leave
    // no streak, so the flame isn't shown.
    site.returned(addBook(site.store(), "R2", "Read Two"), cy, 60);
    site.returned(addBook(site.store(), "R3", "Read Three"), cy, 61);
    std::string two = site.card(cy);
    EXPECT_TRUE(has(two, " \u00b7 2 books read</p>")) << two;
    EXPECT_FALSE(has(two, "\U0001f525"));
}

TEST(FamilyPages, StaffLinkPageBaseAddressAndEmailOffer) {
    Family site;
    // The trailing slash and space are there on purpose. The link has to come out with a single
    // slash before "family" and no space.
    site.store().updateSettings([](LibrarySettings& s) { s.familyBaseURL = "https://library.example/ "; });
    const std::string ada = std::to_string(site.ada);
    std::string page = site.page("/students/" + ada + "/family");
    EXPECT_TRUE(has(page, "<h2 style=\"margin-top:0\">Family link for Ada Lovelace</h2>"));
    // Checked only up to the hyphen after the id, because the rest of the token can't be written
    // down in advance.
    EXPECT_TRUE(has(page, "value=\"https://library.example/family/" + ada + "-"));
    EXPECT_TRUE(has(page, "<a class=\"button\" href=\"https://library.example/family/" + ada + "-"));
    EXPECT_TRUE(has(page, "Add a parent email on the student&#39;s page to send this by email."));
    EXPECT_FALSE(has(page, "Email to Parent"));

    // With no setting, the address the request came in on.
    site.store().updateSettings([](LibrarySettings& s) { s.familyBaseURL = ""; });
    EXPECT_TRUE(has(site.page("/students/" + ada + "/family"), "value=\"http://t/family/" + ada + "-"));

    struct Case {
        std::string address;
        bool offered;
    };
    // The email is offered only for one plausible address. Those refused have no dot in the
    // domain, a space, a comma as in a list of addresses, or angle brackets.
    for (const auto& c : {Case{"mum@home.example", true}, Case{"mum@home", false}, Case{"mum home@x.example", false},
                          Case{"a,b@x.example", false}, Case{"<m>@x.example", false}}) {
        Student s = *site.store().student(site.ada);
        s.parentEmail = c.address;
        site.store().saveStudent(s);
        std::string p = site.page("/students/" + ada + "/family");
        // Compares presence with `offered`, so one line checks both that the form appears and that
        // it stays away. The button is checked the same way.
        EXPECT_EQ(has(p, "<form method=\"post\" action=\"/students/" + ada + "/family/email\">"), c.offered)
            << c.address;
        EXPECT_EQ(has(p, "<button class=\"plain\">Email to Parent</button>"), c.offered) << c.address;
    }

    // An id that isn't a number and an id nobody has both lead back to the list of students.
    auto bad = site.send("GET", "/students/x/family");
    EXPECT_EQ(bad.status, 303);
    EXPECT_EQ(headerValue(bad, "Location"), "/students");
    EXPECT_EQ(headerValue(site.send("GET", "/students/999/family"), "Location"), "/students");

    site.store().updateSettings([](LibrarySettings& s) { s.familyLinks = false; });
    auto off = site.send("GET", "/students/" + ada + "/family");
    EXPECT_EQ(off.status, 303);
    EXPECT_EQ(headerValue(off, "Location"), "/students/" + ada);
    // Read from the session and not from a page, because showing the message on a page uses it up.
    auto flash = site.app.sessions.find(site.token).value().flash;
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->text, "Family links are off. Turn them on in Settings \u203a Reading.");
    EXPECT_TRUE(flash->isError);
}

TEST(FamilyPages, EmailingTheLinkQueuesItFromTheLibrarysAddressOnly) {
    Family site;
    const std::string ada = std::to_string(site.ada);
    // The message waiting in the session; value() throws if there is none, so a step that leaves
    // no message fails the test.
    auto flashed = [&] { return site.app.sessions.find(site.token).value().flash.value(); };

    // No address for the parents' pages: the refusal, nothing queued.
    auto refused = site.post("/students/" + ada + "/family/email", "");
    EXPECT_EQ(headerValue(refused, "Location"), "/students/" + ada);
    // Named where it is set, with the way there.
    EXPECT_EQ(flashed(),
              (Flash{"Set “Web address parents use” under Settings › Reading first: the link is made from it.", true,
                     "/settings/reading#f-familyBaseURL", "Reading Settings"}));
    // Opening the student's page shows the message with its link to the setting.
    EXPECT_TRUE(
        has(site.page("/students/" + ada),
            "the link is made from it. <a href=\"/settings/reading#f-familyBaseURL\">Reading Settings</a></div>"));
    EXPECT_TRUE(site.store().queuedFamilyLinks().empty());

    site.store().updateSettings([](LibrarySettings& s) { s.familyBaseURL = "https://library.example/"; });
    site.post("/students/" + ada + "/family/email", "");
    // The missing web address is reported before the missing parent email, so the second refusal
    // appears only once the first is put right.
    EXPECT_EQ(flashed().text, "Add a parent email on the student's page first.");
    EXPECT_TRUE(flashed().isError);

    Student s = *site.store().student(site.ada);
    s.parentEmail = "mum@home.example";
    site.store().saveStudent(s);
    auto queued = site.post("/students/" + ada + "/family/email", "");
    EXPECT_EQ(headerValue(queued, "Location"), "/students/" + ada);
    EXPECT_EQ(flashed().text, "The email is ready to send under Reminders.");
    EXPECT_FALSE(flashed().isError);
    auto queue = site.store().queuedFamilyLinks();
    // Exactly one: neither of the two refused attempts left anything in the queue.
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(queue[0].url.starts_with("https://library.example/family/" + ada + "-")) << queue[0].url;

    EXPECT_EQ(headerValue(site.post("/students/x/family/email", ""), "Location"), "/students");
}

TEST(FamilyPages, NamesTitlesAndTheSchoolShowAsText) {
    Family site;
    site.store().updateSettings([](LibrarySettings& s) {
        s.schoolName = script;
        s.readingJourney = true;
    });
    // The first name tries markup in plain text and the last name tries to break out of an
    // attribute.
    int64_t odd = addStudent(site.store(), "X1", script, breakout);
    site.store().checkOut(addBook(site.store(), "H1", breakout), odd, {}, Date::now());
    Book held;
    held.barcode = "H2";
    held.title = script;
    int64_t heldID = site.store().saveBook(held).id;
    site.store().checkOut(heldID, site.ada, {}, Date::now());
    // The order brings the book to "Ready to collect": it is reserved while Ada has it out, and
    // her return then sets it aside for the odd pupil.
    site.store().reserve(heldID, odd, Date::now());
    site.store().checkIn(heldID, false, Date::now());

    std::string family = site.familyPage(odd);
    std::string staff = site.page("/students/" + std::to_string(odd) + "/family");
    for (const std::string& page : {family, staff}) {
        EXPECT_FALSE(has(page, "<script>alert"));
        EXPECT_FALSE(has(page, "<img onerror"));
    }
    // The escaped forms have to be present as well. Without these checks, a page that left the
    // names out would also pass.
    EXPECT_TRUE(has(family, "<h1 style=\"font-size:22px\">&lt;script&gt;alert(1)&lt;/script&gt;</h1>"));
    EXPECT_TRUE(has(family, "Ready to collect: &lt;script&gt;"));
    EXPECT_TRUE(has(staff, "Family link for &lt;script&gt;"));
}

TEST(FamilyPages, AFailingHandlerLogsThePathWithoutTheToken) {
    // Declared before `site`, because the logger captures both by reference and `site` holds it
    // until it is destroyed.
    std::mutex guard;
    std::vector<std::string> lines;
    Family site;
    site.app.logger = Logger("Vevuvez", LogLevel::info, [&](LogLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(guard);
        lines.emplace_back(message);
    });
    // The router in use was made before the logger was replaced, so a new one is made from the app
    // as it is now.
    site.server.reset();
    site.server.emplace(site.app.makeRouter());
    const std::string token = site.linkToken(site.ada);
    // The shelf reads the loans, which are gone.
    LibraryStore::Internals(site.store()).db_.query("DROP TABLE loans");
    auto failed = site.send("GET", "/family/" + token + "/shelf.json");
    EXPECT_EQ(failed.status, 500);
    std::lock_guard lock(guard);
    // One failed request writes one line. It holds the route's pattern, with ":token" where the
    // real token stood in the path.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("GET /family/:token/shelf.json 500 ")) << lines[0];
    EXPECT_FALSE(has(lines[0], token));
}

TEST(FamilyPages, FamiliesStopAndRestartTheSummaryEmails) {
    Family site;
    const std::string path = "/family/" + site.linkToken(site.ada) + "/summaries";
    std::string on = site.page(path);
    EXPECT_TRUE(has(on, "The library emails a reading summary for Ada at the end of each term."));
    EXPECT_TRUE(has(on,
                    "<input type=\"hidden\" name=\"action\" value=\"stop\">\n<p><button>Stop these emails for "
                    "Ada</button></p>"));

    struct Case {
        std::string fields;
        bool stopped;
        std::string flash;
    };
    // Only "start" restarts the emails; an unknown action and an empty form both stop them. The
    // starts in between put the choice back, so that each stop is a real change. The last case
    // leaves Ada stopped, which the rest of the test needs.
    const Case cases[] = {
        {"action=stop", true, "Done: these emails are stopped."},
        {"action=start", false, "Done: these emails will be sent again."},
        {"action=x", true, "Done: these emails are stopped."},
        {"action=start", false, "Done: these emails will be sent again."},
        {"", true, "Done: these emails are stopped."},
    };
    for (const auto& c : cases) {
        auto answer = site.post(path, c.fields);
        EXPECT_EQ(answer.status, 303) << c.fields;
        EXPECT_EQ(headerValue(answer, "Location"), path) << c.fields;
        EXPECT_EQ(site.store().summaryOptedOut(site.ada), c.stopped) << c.fields;
        // The first reading of the page after the redirect shows the message, and the second, just
        // below, must not.
        std::string shown = site.page(path);
        EXPECT_TRUE(has(shown, "</h1><p><strong>" + c.flash + "</strong></p>")) << c.fields;
        EXPECT_FALSE(has(site.page(path), c.flash)) << "the flash shows once";
    }
    std::string stopped = site.page(path);
    EXPECT_TRUE(has(stopped, "Reading summary emails for Ada are stopped."));
    EXPECT_TRUE(has(stopped,
                    "<input type=\"hidden\" name=\"action\" value=\"start\">\n<p><button "
                    "class=\"plain\">Start sending them again</button></p>"));

    // A change the library can't keep is not confirmed, and the choice stays.
    LibraryStore::Internals(site.store())
        .db_.query("CREATE TRIGGER refuse BEFORE DELETE ON summary_optouts BEGIN SELECT RAISE(ABORT, 'no'); END");
    site.post(path, "action=start");
    EXPECT_TRUE(site.store().summaryOptedOut(site.ada));
    std::string failed = site.page(path);
    EXPECT_TRUE(has(readableText(failed), "<p><strong>That didn't work. Please try again later.</strong></p>"));
    EXPECT_FALSE(has(failed, "Done:"));

    // A dead link changes nothing and says nothing.
    site.store().updateSettings([](LibrarySettings& s) { s.familyLinks = false; });
    // The post still redirects to the same page, just as for a working link.
    EXPECT_EQ(headerValue(site.post(path, "action=stop"), "Location"), path);
    // The text is cut before the apostrophe, which the page writes as an entity.
    EXPECT_TRUE(has(site.page(path), "This link doesn"));
    EXPECT_FALSE(site.app.sessions.find(site.token).value().flash);
}

TEST(FamilyPages, StaffStopAndRestartSummariesWithOneActivityEach) {
    Family site;
    // Puts an administrator into the session, since these are staff pages and the log records who
    // acted.
    site.app.sessions.setStaff(site.token, addAdministrator(site.store()));
    const std::string ada = std::to_string(site.ada);
    auto entries = [&] { return site.store().recentActivity(10); };
    // Adding the administrator may already have been logged, so the test counts from here. The
    // list holds at most 10 entries, so `before` plus the two new ones has to fit in that.
    size_t before = entries().size();

    // An empty form stops the emails here too, as it does on the family's page.
    EXPECT_EQ(headerValue(site.post("/students/" + ada + "/summaries", ""), "Location"), "/students/" + ada);
    EXPECT_TRUE(site.store().summaryOptedOut(site.ada));
    site.post("/students/" + ada + "/summaries", "action=start");
    EXPECT_FALSE(site.store().summaryOptedOut(site.ada));
    auto logged = entries();
    ASSERT_EQ(logged.size(), before + 2);
    // Newest first, so the restart stands before the stop.
    EXPECT_EQ(logged[0].action, "Resumed reading summary emails");
    EXPECT_EQ(logged[0].detail, "Ada Lovelace");
    EXPECT_EQ(logged[1].action, "Stopped reading summary emails");
    EXPECT_FALSE(site.app.sessions.find(site.token).value().flash) << "no flash";

    // An unknown student: the change fails, so nothing is logged.
    EXPECT_EQ(headerValue(site.post("/students/9999/summaries", "action=stop"), "Location"), "/students/9999");
    EXPECT_EQ(entries().size(), before + 2);
    EXPECT_EQ(headerValue(site.post("/students/x/summaries", "action=stop"), "Location"), "/students");
}
