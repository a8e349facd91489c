// The reading-summaries report, its printable document and the mailings to families, on demand
// and on the school's dates, through the server's real router over a library file, mailing
// through the SMTP test peer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <regex>
#include <thread>

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/tests/Reading/ZoneScope.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Mail/ReminderRuns.hpp"
#include "VevuvezWebServer/Mail/SummaryRuns.hpp"
#include "VevuvezWebServer/Reports/SummaryReportPages.hpp"
#include "VevuvezWebServer/tests/Mail/MailSite.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"

using namespace vvtest;

namespace {

// Counts every place where piece begins, overlaps included, because the search moves on by one
// character: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Takes the app's lock to read the flag, since a request on another thread may be changing it. The
// same flag covers reminders and summaries, so it is true while either is being sent.
bool busy(AppState& app) {
    std::lock_guard guard(app.lock);
    return app.sendingReminders;
}

// A pupil who borrowed and returned `finished` books from `from` on, two days each.
int64_t addReader(LibraryStore& store, const std::string& first, const std::string& parentEmail,
                  const std::string& form, int finished, Date from) {
    // Counts across all tests in the process, so admission numbers R1, R2 and so on never repeat,
    // nor do the book codes built from them, such as S-R1-0.
    static int made = 0;
    Student s;
    s.admissionNumber = "R" + std::to_string(++made);
    s.firstName = first;
    s.lastName = "Reader";
    s.form = form;
    s.parentEmail = parentEmail;
    int64_t id = store.saveStudent(s).id;
    // All the loans share the same two dates. With the usual start of 20 days ago each book is
    // finished 18 days ago; with finished at 0 the pupil exists but has no loans.
    for (int n = 0; n < finished; ++n) {
        int64_t book = addBook(store, "S-" + s.admissionNumber + "-" + std::to_string(n), "Tale " + std::to_string(n));
        store.checkOut(book, id, {}, from);
        store.checkIn(book, false, from.adding(2 * 86400.0));
    }
    return id;
}

// Adds pupils, the summaries page and log lookups to the mail site. The inherited constructors let
// a test hand options to the mail peer, as in site({"--delay", "2"}).
struct SummarySite : MailSite {
    using MailSite::MailSite;

    // The defaults describe a pupil without a class who finished one book 18 days ago, which lies
    // within both the last 30 and the last 90 days.
    int64_t reader(const std::string& first, const std::string& parentEmail, const std::string& form = "",
                   int finished = 1, Date from = Date::now().adding(-20 * 86400.0)) {
        return addReader(store(), first, parentEmail, form, finished, from);
    }
    std::string summaries(const std::string& query = "") { return page("/reports/summaries" + query); }
    // Picks out entries by the exact text of their action and keeps the order in which the store
    // lists them.
    std::vector<ActivityEntry> activity(const std::string& action) {
        std::vector<ActivityEntry> found;
        for (const auto& entry : store().recentActivity(-1))
            if (entry.action == action) found.push_back(entry);
        return found;
    }
};

// Must match the server's wording to the letter, since activity() compares whole strings; a
// changed wording would make the lookups come back empty.
const std::string mailed = "Emailed reading summaries";

}  // namespace

// ─── The page ────────────────────────────────────────────────────────────────────────────────

TEST(SummaryReportPages, WithoutAQueryTheLast90DaysOfEveryPupilAreShown) {
    SummarySite site;
    site.reader("Ann", "ann.family@home.example", "7B", 1);
    // Neither a class nor a finished book, yet Bob is listed and counted as a family to write to.
    site.reader("Bob", "bob.family@home.example", "", 0);

    auto page = site.summaries();
    EXPECT_TRUE(has(page, "<option value=\"Last 90 days\" selected>")) << page;
    // Only the period list has a chosen option.
    EXPECT_EQ(count(page, " selected>"), 1u);
    // Accepts the two attributes in either order, and [^>]* keeps the match inside one tag, so a
    // neighbouring field's empty value can't satisfy it.
    for (const char* name : {"from", "to", "group", "note"})
        EXPECT_TRUE(std::regex_search(page, std::regex("name=\"" + std::string(name) + "\"[^>]*value=\"\"")) ||
                    std::regex_search(page, std::regex("value=\"\"[^>]*name=\"" + std::string(name) + "\"")))
            << name;
    EXPECT_TRUE(has(page, "<strong>Ann Reader</strong><br><span class=\"muted\">7B · 1 book finished</span>")) << page;
    // No class: the count alone, no separator.
    EXPECT_TRUE(has(page, "<strong>Bob Reader</strong><br><span class=\"muted\">0 books finished</span>"));
    EXPECT_TRUE(has(page, "<td class=\"muted\">ann.family@home.example</td>"));
    // The link names every choice even when it is empty, so the print page works from the same
    // choices as this one.
    EXPECT_TRUE(has(page,
                    "href=\"/reports/summaries/print?period=Last%2090%20days&amp;group=&amp;from=&amp;to=&amp;"
                    "note=\" target=\"_blank\">Print Summaries</a>"))
        << page;
    // The mailing form repeats the choices in hidden fields, so it mails for the period shown on
    // the page.
    EXPECT_TRUE(has(page, "<input type=\"hidden\" name=\"period\" value=\"Last 90 days\">"));
    EXPECT_TRUE(has(page, "data-q=\"Send 2 emails to parents?\""));
    EXPECT_TRUE(has(page, "<button class=\"plain\">Email Parents…</button>"));
    EXPECT_FALSE(has(page, "Set up email in Settings"));

    // A period that is no period is the last 90 days too.
    EXPECT_TRUE(has(site.summaries("?period=Fortnight"), "<option value=\"Last 90 days\" selected>"));
}

TEST(SummaryReportPages, TypedDatesStayInTheLinksButNarrowOnlyACustomPeriod) {
    SummarySite site;
    site.reader("Ann", "ann@home.example", "7B", 1);  // finished 18 days ago
    const std::string dates = "&from=" + percentEncoded("01/01/2100") + "&to=" + percentEncoded("02/01/2100");

    // The dates are far in the future, yet Ann's book still counts: a named period ignores them
    // and merely passes them on, encoded in the link and plain in the hidden field.
    auto month = site.summaries("?period=" + percentEncoded("Last 30 days") + dates);
    EXPECT_TRUE(has(month, "7B · 1 book finished"));
    EXPECT_TRUE(has(month, "&amp;from=01%2F01%2F2100&amp;to=02%2F01%2F2100&amp;"));
    EXPECT_TRUE(has(month, "<input type=\"hidden\" name=\"from\" value=\"01/01/2100\">"));

    // The same dates with the custom period: nothing finished from 2100 on.
    auto custom = site.summaries("?period=" + percentEncoded("Custom dates…") + dates);
    // Now the range applies and the count drops to 0, but the pupil stays on the list.
    EXPECT_TRUE(has(custom, "7B · 0 books finished")) << custom;
    EXPECT_TRUE(has(custom, "<option value=\"Custom dates…\" selected>"));
}

TEST(SummaryReportPages, OnlyAFamilyThatCanBeWrittenToShowsItsAddress) {
    struct Case {
        const char* address;
        bool optedOut;
        const char* shown;
    };
    // The first address is usable and the second differs only by the opt-out, which has its own
    // wording. The rest each break one rule: spaces, commas, semicolons, quotes, angle brackets, a
    // second @, a domain without a dot, or nothing at all. Spaces at either end are refused too,
    // not trimmed.
    const Case cases[] = {
        {"mum@home.example", false, "mum@home.example"},
        {"mum@home.example", true, "Unsubscribed"},
        {"mum @home.example", false, "No parent email"},
        {"mum,dad@home.example", false, "No parent email"},
        {"mum;dad@home.example", false, "No parent email"},
        {"\"mum\"@home.example", false, "No parent email"},
        {"<mum@home.example>", false, "No parent email"},
        {"mum@home@example.org", false, "No parent email"},
        {"mum@home", false, "No parent email"},
        {" mum@home.example", false, "No parent email"},
        {"mum@home.example ", false, "No parent email"},
        {"", false, "No parent email"},
    };
    for (const auto& c : cases) {
        // The row is built straight from the counts, so no store, server or mail peer is needed
        // for these cases.
        SummaryCounts summary{.studentName = "Ann", .parentEmail = c.address, .optedOut = c.optedOut};
        EXPECT_TRUE(has(summaryRow(summary), "<td class=\"muted\">" + htmlEscape(c.shown) + "</td>")) << c.address;
    }
}

TEST(SummaryReportPages, TheQuestionCountsOnlyTheFamiliesThatCanBeWrittenTo) {
    SummarySite site;
    site.reader("Ann", "ann@home.example");
    int64_t bob = site.reader("Bob", "bob@home.example");
    // Three pupils, but Bob has opted out and Cal's address has no @, which leaves one family for
    // the question to count.
    site.reader("Cal", "cal at home");
    site.store().setSummaryOptOut(bob, true);

    auto page = site.summaries();
    EXPECT_TRUE(has(page, "data-q=\"Send 1 email to parents?\"")) << page;
    EXPECT_TRUE(has(page, "<td class=\"muted\">Unsubscribed</td>"));
    EXPECT_TRUE(has(page, "<td class=\"muted\">No parent email</td>"));

    // Nobody to write to: no form, the print link still there.
    site.store().setSummaryOptOut(bob, false);
    // "library" is no address to send from, so email counts as not set up. Bob is opted in again
    // just before, so the form can't be missing for want of families.
    site.store().updateSettings([](LibrarySettings& s) { s.fromAddress = "library"; });
    page = site.summaries();
    EXPECT_FALSE(has(page, "/reports/summaries/email"));
    EXPECT_TRUE(has(page, "Print Summaries"));
    EXPECT_TRUE(has(page, "<p class=\"muted\">Set up email in Settings › Email to send these to parents.</p>"));
}

TEST(SummaryReportPages, NoPupilsShowNoLinkAndNoForm) {
    SummarySite site;
    auto page = site.summaries();
    // Matching the whole run of markup shows that the row is empty, with neither the print link
    // nor the form in it.
    EXPECT_TRUE(has(page,
                    "<p class=\"muted\">No students to show.</p><div class=\"row\" style=\"margin-top:12px\">"
                    "</div></div>"))
        << page;
    // The settings hint depends on the mail settings alone, so it appears even when there are no
    // pupils.
    site.store().updateSettings([](LibrarySettings& s) { s.smtpHost = ""; });
    page = site.summaries();
    EXPECT_TRUE(has(page,
                    "<div class=\"row\" style=\"margin-top:12px\"></div><p class=\"muted\">Set up email in "
                    "Settings › Email to send these to parents.</p></div>"));
    EXPECT_FALSE(has(page, "Print Summaries"));
}

TEST(SummaryReportPages, AnUnusableCustomRangeIsTheStoresErrorOnThePageAndTheWrappersForPrint) {
    SummarySite site;
    site.reader("Ann", "ann@home.example");
    // Day comes before month here: from 18 July to 1 April 2025, a range that ends before it
    // starts.
    const std::string query =
        "?period=" + percentEncoded("Custom dates…") + "&from=18%2F07%2F2025&to=01%2F04%2F2025&note=Hi";
    auto page = site.summaries(query);
    // Any non-empty message will do, because the wording is the store's own.
    EXPECT_TRUE(std::regex_search(page, std::regex("<div class=\"flash error\">[^<]+</div>"))) << page;
    EXPECT_TRUE(has(page, "No students to show."));
    EXPECT_FALSE(has(page, "Print Summaries"));
    EXPECT_FALSE(has(page, "/reports/summaries/email"));
    // The typed date stays in its field, ready to be corrected.
    EXPECT_TRUE(has(page, "value=\"18/07/2025\""));

    auto print = site.send("GET", "/reports/summaries/print" + query);
    // Printing fails as a whole request, where the page above still answers and shows the error in
    // place.
    EXPECT_NE(print.status, 200);
    EXPECT_FALSE(has(print.body, "Ann Reader"));
}

TEST(SummaryReportPages, ANoteSurvivesThePrintLinkAndTheWayBack) {
    SummarySite site;
    site.reader("Ann", "ann@home.example");
    // The ampersand and the apostrophe are written one way in a link (%26, %27) and another in an
    // attribute (&amp;, &#39;), so mixing up the two encodings would show.
    const std::string note = "Tom & Jerry's day";
    auto page = site.summaries("?note=" + percentEncoded(note));
    EXPECT_TRUE(has(page, "&amp;note=Tom%20%26%20Jerry%27s%20day\""));
    EXPECT_TRUE(has(page, "value=\"Tom &amp; Jerry&#39;s day\""));

    auto sent =
        site.post("/reports/summaries/email", "period=All%20time&group=&from=&to=&note=" + percentEncoded(note));
    EXPECT_EQ(sent.status, 303);
    const std::string back = headerValue(sent, "Location");
    EXPECT_EQ(back, "/reports/summaries?period=All%20time&group=&from=&to=&note=Tom%20%26%20Jerry%27s%20day");
    // Cuts the path off the redirect, since summaries() puts it in front again and wants just the
    // part from the question mark on.
    page = site.summaries(back.substr(std::string("/reports/summaries").size()));
    EXPECT_TRUE(has(page, "<option value=\"All time\" selected>"));
    EXPECT_TRUE(has(page, "name=\"note\" value=\"Tom &amp; Jerry&#39;s day\"")) << page;
    // The families got the note as typed.
    ASSERT_EQ(site.peer->delivered(), 1);
    std::string texts;
    // Walks the message's tree and joins the decoded text of each part that has data, whatever the
    // nesting. It is a std::function because a lambda can't call itself by its own name.
    std::function<void(const Json&)> gather = [&](const Json& part) {
        if (part.contains("data")) texts += vevuvez::testing::decoded(part);
        if (part.contains("parts"))
            for (const auto& inner : part["parts"]) gather(inner);
    };
    gather(vevuvez::testing::parsedMessageFile(site.peer->messageFile(1))["tree"]);
    EXPECT_TRUE(has(texts, "Tom & Jerry's day")) << texts;
}

TEST(SummaryReportPages, NamesClassesAndTheNoteAreShownAsText) {
    SummarySite site;
    const std::string name = "<script>alert(1)</script>";
    // Used both as the class and as the note, so one value tests text and attribute positions
    // alike.
    const std::string form = "\"><img src=x onerror=alert(2)>";
    site.reader(name, "ann@home.example", form);
    auto page = site.summaries("?note=" + percentEncoded(form));
    EXPECT_FALSE(has(page, "<script>alert"));
    EXPECT_FALSE(has(page, "<img src=x"));
    EXPECT_TRUE(has(page, htmlEscape(name)));
    auto print = site.page("/reports/summaries/print?note=" + percentEncoded(form));
    EXPECT_FALSE(has(print, "<script>alert"));
    EXPECT_FALSE(has(print, "<img src=x"));
    // The last name is "Reader", as addReader gives it to each pupil.
    EXPECT_TRUE(has(print, htmlEscape(name + " Reader")));
}

// ─── The printable document ──────────────────────────────────────────────────────────────────

TEST(SummaryReportPages, ThePrintableDocumentIsAPagePerPupilOnTheRegionsPaper) {
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    SummarySite site;
    site.reader("Ann", "ann@home.example", "7B", 2);
    site.reader("Bob", "", "7B", 1);
    // Three pupils give three pages, and neither Bob's missing address nor Cal's lack of finished
    // books takes a page away.
    site.reader("Cal", "cal@home.example", "8C", 0);
    struct Case {
        RegionStyle region;
        double widthPt, heightPt;
        const char* picture;
    };
    // Sizes in points, 72 to the inch: A4 is 210 mm / 25.4 * 72 = 595.3 wide, and US Letter is 8.5
    // * 72 = 612 by 11 * 72 = 792.
    const Case cases[] = {{RegionStyle::uk, 595.3, 841.9, "summaries-print-a4"},
                          {RegionStyle::us, 612, 792, "summaries-print-letter"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        site.store().updateSettings([&](LibrarySettings& s) {
            s.region = c.region;
            s.schoolColour = "";
        });
        auto document = site.page("/reports/summaries/print?period=All%20time");
        std::string lower = document;
        // Lets the colour match whichever case its letters are in. The parameter is unsigned
        // because std::tolower is undefined for negative values, which the bytes of non-ASCII text
        // can be as plain char.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(has(lower, "#6b3fa0"));
        // The paper size is left to the document and no margin is added, so the sizes checked
        // below are those the page itself asks for.
        auto printed = platform::printPage(
            {.html = document, .margins = platform::PageMargins::uniform(0), .pageSizeFromPage = true});
        ASSERT_TRUE(printed.printed()) << printed.failure;
        EXPECT_EQ(printed.pageErrors, std::vector<std::string>{});
        vevuvez::testing::TempFolder folder;
        vevuvez::testing::writeFile(folder.file("s.pdf"), printed.pdf);
        auto info = vevuvez::testing::runProgram({"/usr/bin/pdfinfo", folder.file("s.pdf")});
        // The line break after the 3 makes it the whole number, so 30 or more pages wouldn't pass.
        EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages:\\s+3\\n"))) << info.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(info.out, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")));
        // A point of leeway, as the PDF's size may be rounded.
        EXPECT_NEAR(std::stod(m[1]), c.widthPt, 1);
        EXPECT_NEAR(std::stod(m[2]), c.heightPt, 1);
        // The first page kept in the build folder for a person to look at, wherever the test ran from.
        auto kept = std::filesystem::path(VV_WEB_PROGRAM).parent_path() / "summary-prints";
        std::filesystem::create_directories(kept);
        // Draws the first page alone, and -singlefile keeps the page number out of the name, so
        // each region has one picture that the next run overwrites.
        auto drawn = vevuvez::testing::runProgram({"/usr/bin/pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1",
                                                   "-singlefile", folder.file("s.pdf"), (kept / c.picture).string()});
        EXPECT_EQ(drawn.status, 0) << drawn.err;
    }
}

// ─── Mailing on demand ───────────────────────────────────────────────────────────────────────

TEST(SummaryMailing, EmailParentsMailsEachFamilyOnceAndLogsIt) {
    SummarySite site;
    site.signInLibrarian();
    site.reader("Ann", "ann@home.example", "7B");
    // Bob has finished nothing and is mailed all the same; only Cal, whose address can't be used,
    // is left out.
    site.reader("Bob", "bob@home.example", "7B", 0);
    site.reader("Cal", "no address", "7B");

    auto sent = site.post("/reports/summaries/email", "period=Last%2090%20days&group=7B&from=&to=&note=");
    EXPECT_EQ(sent.status, 303);
    EXPECT_EQ(headerValue(sent, "Location"), "/reports/summaries?period=Last%2090%20days&group=7B&from=&to=&note=");
    EXPECT_EQ(site.flash(), (Flash{"2 emails sent.", false}));
    auto to = site.recipients();
    // Sorted, since the order in which families are mailed isn't part of what is tested.
    std::sort(to.begin(), to.end());
    EXPECT_EQ(to, (std::vector<std::string>{"ann@home.example", "bob@home.example"}));
    // One entry for each message sent; Cal, who was passed over, has none.
    auto history = site.store().reminderHistory(40);
    ASSERT_EQ(history.size(), 2u);
    for (const auto& entry : history) EXPECT_FALSE(entry.error);
    auto logged = site.activity(mailed);
    // A single entry for the whole run, with the number sent as its detail.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].detail, "2");
    // The run has given up its claim, so the next one can start.
    EXPECT_FALSE(busy(site.app));
}

TEST(SummaryMailing, WhoIsMailedAndWhoCantBe) {
    SummarySite site;
    site.reader("Ann", "ann@home.example", "7B");
    int64_t bob = site.reader("Bob", "bob@home.example", "7B");
    int64_t cal = site.reader("Cal", "cal@home.example", "8C");
    int64_t dee = site.reader("Dee", "dee@home@example", "8C");
    site.store().setSummaryOptOut(cal, true);
    const ReportOptions all{.period = ReportPeriod::all};
    const ReportOptions eight{.period = ReportPeriod::all, .group = "8C"};

    // The list of pupils has three states: absent means everyone the options cover, an empty list
    // means nobody, and a filled list means just those named.
    struct Case {
        const char* name;
        ReportOptions options;
        std::optional<std::vector<int64_t>> students;
        ReadingSummaryRun run;
    };
    // Class 8C holds Cal, who opted out, and Dee, whose address has two @ signs; both are counted
    // under noAddress, which makes 2. The whole result is compared, so fields not named in a case
    // have to keep their defaults.
    const Case cases[] = {
        {"a class nobody in which can be written to", eight, std::nullopt, {.noAddress = 2}},
        {"one named pupil", all, std::vector<int64_t>{bob}, {.sent = 1}},
        {"one named pupil who can't be written to", all, std::vector<int64_t>{dee}, {.noAddress = 1}},
        {"an empty list", all, std::vector<int64_t>{}, {}},
    };
    // The peer's count only grows, so the expected number is added up from case to case: 0, 1, 1,
    // 1.
    int delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = emailReadingSummaries(site.app, c.options, "", c.students);
        // Checked before the result is read, since run is empty when the mailing was turned away.
        ASSERT_TRUE(answer.run);
        EXPECT_EQ(*answer.run, c.run);
        delivered += int(c.run.sent);
        EXPECT_EQ(site.peer->delivered(), delivered);
    }
    EXPECT_EQ(site.recipients(), std::vector<std::string>{"bob@home.example"});
}

TEST(SummaryMailing, TheFlashCountsFailuresAndIsAnErrorOnlyWhenNoneWentOut) {
    SummarySite site;
    site.signInLibrarian();
    site.reader("Ann", "ann@home.example");
    site.reader("Bob", "bob@home.example");
    // Nothing listens on this port, so each attempt fails at the connection and the run still goes
    // on to the second family.
    site.mailTo(vevuvez::testing::closedPort());

    site.post("/reports/summaries/email", "period=All%20time");
    auto flash = site.flash();
    ASSERT_TRUE(flash);
    auto history = site.store().reminderHistory(40);
    ASSERT_EQ(history.size(), 2u);
    // The flash quotes this entry's error, so it has to be present before it is dereferenced.
    ASSERT_TRUE(history.front().error);
    EXPECT_EQ(flash->text, "0 emails sent. 2 failed: " + *history.front().error);
    EXPECT_TRUE(flash->isError);
    auto logged = site.activity(mailed);
    ASSERT_EQ(logged.size(), 1u);
    // A run in which every message failed is logged too, with 0 sent.
    EXPECT_EQ(logged[0].detail, "0");

    site.mailTo(site.peer->port);
    // No pupil is in this class: nothing was sent, but nothing failed either, so the flash is no
    // error.
    site.post("/reports/summaries/email", "period=All%20time&group=nobody");
    EXPECT_EQ(site.flash(), (Flash{"0 emails sent.", false}));
    // Opting one of the two families out leaves one, which also tests the singular "1 email".
    site.store().setSummaryOptOut(site.store().summaryStudents("")[0].id, true);
    site.post("/reports/summaries/email", "period=All%20time");
    EXPECT_EQ(site.flash(), (Flash{"1 email sent.", false}));
    // The failed run, the empty one and the last one each left an entry.
    EXPECT_EQ(site.activity(mailed).size(), 3u);
}

TEST(SummaryMailing, WhyNothingRanIsSaid) {
    SummarySite site;
    site.signInLibrarian();
    site.reader("Ann", "ann@home.example");
    {
        // Holds the claim that a real run would hold, until the end of the block, so the request
        // finds mail already being sent.
        MailRunClaim other(site.app);
        site.post("/reports/summaries/email", "period=All%20time");
        EXPECT_EQ(site.flash(), (Flash{"Emails are already being sent. Try again in a minute.", true}));
    }
    site.post("/reports/summaries/email",
              "period=" + percentEncoded("Custom dates…") + "&from=18%2F07%2F2025&to=01%2F04%2F2025");
    auto flash = site.flash();
    ASSERT_TRUE(flash);
    EXPECT_TRUE(flash->isError);
    // The same range on the page gives the same wording as the flash, so staff read one
    // explanation in both places.
    const auto page =
        site.summaries("?period=" + percentEncoded("Custom dates…") + "&from=18%2F07%2F2025&to=01%2F04%2F2025");
    EXPECT_TRUE(has(page, "<div class=\"flash error\">" + htmlEscape(flash->text) + "</div>")) << flash->text;

    site.store().updateSettings([](LibrarySettings& s) { s.smtpHost = ""; });
    site.post("/reports/summaries/email", "period=All%20time");
    EXPECT_EQ(site.flash(), (Flash{"Email isn't set up yet.", true}));
    // None of the three refusals reached the peer, and none left an entry in the reminders log or
    // the activity log.
    EXPECT_EQ(site.peer->delivered(), 0);
    EXPECT_TRUE(site.store().reminderHistory(40).empty());
    EXPECT_TRUE(site.activity(mailed).empty());
    EXPECT_FALSE(busy(site.app));
}

TEST(SummaryMailing, ASecondRunWhileOneIsSendingIsTurnedAwayAndPagesKeepAnswering) {
    // The peer is slowed down so that the first run is still going while everything below is
    // checked.
    SummarySite site({"--delay", "2"});
    site.reader("Ann", "ann@home.example");

    // The request answers only when its mailing is over, so it needs a thread of its own.
    std::thread first([&] { site.post("/reports/summaries/email", "period=All%20time"); });
    // Waits up to 5 seconds (500 times 10 ms) for the first run to take the claim; posting earlier
    // could let the second request win it.
    for (int wait = 0; wait < 500 && !busy(site.app); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(busy(site.app));
    site.post("/reports/summaries/email", "period=All%20time");
    EXPECT_EQ(site.flash(), (Flash{"Emails are already being sent. Try again in a minute.", true}));
    // Reminders and summaries share one claim, so neither can start while the other is sending.
    EXPECT_FALSE(runReminders(site.app, false, Date::now()).run);
    EXPECT_TRUE(has(site.summaries(), "Ann Reader"));
    // Still sending, which proves that the refusals and the page above were answered during the
    // first run and not after it.
    EXPECT_TRUE(busy(site.app));
    // From here on the first request has finished, so its flash and the released claim can be
    // checked.
    first.join();
    EXPECT_FALSE(busy(site.app));
    EXPECT_EQ(site.flash(), (Flash{"1 email sent.", false}));
    EXPECT_EQ(site.peer->delivered(), 1);
}

TEST(SummaryMailing, TheApiRunsTheSameMailingAndKeepsItsFields) {
    WebConfig config;
    // Set before makeRouter is called below, so the router is built with the API switched on.
    config.api = true;
    CurrentConfig current(config);
    LibraryFile library;
    AppState app{library.store};
    vevuvez::testing::SMTPPeer peer("plain", library.folder.path);
    addAdministrator(*library.store);
    library.store->updateSettings([&](LibrarySettings& s) {
        s.smtpHost = "127.0.0.1";
        s.smtpPort = peer.port;
        s.smtpSecurity = MailSecurity::none;
        s.fromAddress = "library@hillside.example";
    });
    const Date lately = Date::now().adding(-20 * 86400.0);
    int64_t ann = addReader(*library.store, "Ann", "ann@home.example", "", 1, lately);
    addReader(*library.store, "Bob", "bob@home.example", "", 1, lately);
    RunningServer server(app.makeRouter());
    // A store that reaches the library over HTTP. Calls on desk go through the server, while
    // library.store looks at the same data directly.
    LibraryStore desk(std::make_shared<HTTPRemoteBackend>("http://127.0.0.1:" + std::to_string(server.port())));
    desk.signIn("head", "correct horse");

    const ReportOptions all{.period = ReportPeriod::all};
    // Only the named pupil's family is written to, though Bob could be mailed as well.
    EXPECT_EQ(desk.emailReadingSummaries(all, {ann}, "Hi"), (ReadingSummaryRun{.sent = 1}));
    EXPECT_EQ(peer.delivered(), 1);
    EXPECT_EQ(peer.envelope(1)["to"], Json::array({"ann@home.example"}));
    {
        MailRunClaim other(app);
        // A refusal comes back over the API as the text in lastError with the counts at zero.
        EXPECT_EQ(desk.emailReadingSummaries(all, {ann}, "Hi"),
                  (ReadingSummaryRun{.lastError = "Emails are already being sent. Try again in a minute."}));
    }
    // Ends 20 days before it starts, so the store refuses the range.
    const ReportOptions backwards{.period = ReportPeriod::custom, .from = Date::now(), .to = lately};
    EXPECT_FALSE(desk.emailReadingSummaries(backwards, {ann}, "").lastError.empty());
    EXPECT_EQ(peer.delivered(), 1);
    // Only the one real mailing is in the log; the two refused calls added nothing.
    EXPECT_EQ(library.store->reminderHistory(40).size(), 1u);
}

// ─── Mailing on the school's dates ───────────────────────────────────────────────────────────

namespace {

// Summaries due on 18 July 2025 from 16:00 London time; the pupils read in June.
struct ScheduledSite : SummarySite {
    vevuvez::testing::ZoneScope zone{"Europe/London"};
    Calendar london{"Europe/London"};

    ScheduledSite() {
        store().updateSettings([](LibrarySettings& s) {
            s.summaryAuto = true;
            s.remindFromHour = 16;
            s.summaryDates = "2025-07-18";
        });
    }
    // A London moment, counted in hours and minutes from the start of the day, which gives the
    // clock time on days without a clock change. The date has to exist, as the day number is
    // dereferenced unchecked.
    Date local(int64_t y, int64_t m, int64_t d, int hour = 0, int minute = 0) const {
        return london.startOfDay(*Calendar::dayNumber(y, m, d)).adding(hour * 3600.0 + minute * 60.0);
    }
    int64_t juneReader(const std::string& first) {
        return reader(first, first + "@home.example", "7B", 1, local(2025, 6, 2, 10));
    }
    // Empty until a date has been marked as sent.
    std::optional<std::string> lastSent() { return store().setting("summaryLastSent"); }
};

}  // namespace

TEST(ScheduledSummaries, ADateWithNothingToSendIsMarkedAtOnce) {
    ScheduledSite site;
    // An hour past the sending hour of 16:00.
    const Date at = site.local(2025, 7, 18, 17);
    // Makes sure the date really is due; otherwise the checks below wouldn't show that the run
    // dealt with it.
    ASSERT_TRUE(site.store().dueScheduledSummary(at));
    sendScheduledSummaries(site.app, at);
    // With no pupils at all the date still counts as served, so it isn't taken up again.
    EXPECT_EQ(site.lastSent(), "2025-07-18");
    EXPECT_EQ(site.peer->delivered(), 0);
    EXPECT_FALSE(busy(site.app));
}

TEST(ScheduledSummaries, ARunThatFailedIsTriedAgainAfterSixHours) {
    ScheduledSite site;
    site.juneReader("Ann");
    site.juneReader("Bob");
    const Date at = site.local(2025, 7, 18, 17);
    site.mailTo(vevuvez::testing::closedPort());
    sendScheduledSummaries(site.app, at);
    // Every message failed, so the date stays open for another try, though both failures are in
    // the log.
    EXPECT_EQ(site.lastSent(), std::nullopt);
    EXPECT_EQ(site.store().reminderHistory(40).size(), 2u);

    site.mailTo(site.peer->port);
    // 22:59 on the same day, a minute short of six hours after the failed try, so nothing goes out
    // even though the peer is now reachable.
    sendScheduledSummaries(site.app, at.adding(5 * 3600 + 59 * 60));
    EXPECT_EQ(site.peer->delivered(), 0);
    // 23:00, six hours to the minute, is enough, and it is still the sending date.
    sendScheduledSummaries(site.app, at.adding(6 * 3600));
    EXPECT_EQ(site.peer->delivered(), 2);
    EXPECT_EQ(site.lastSent(), "2025-07-18");
    // 06:00 the next morning, well past another six hours: the date is marked, so no family is
    // written to twice.
    sendScheduledSummaries(site.app, at.adding(13 * 3600));
    EXPECT_EQ(site.peer->delivered(), 2);
    EXPECT_FALSE(busy(site.app));
}

TEST(ScheduledSummaries, ARunThatFindsAnotherGoingChangesNothing) {
    ScheduledSite site;
    site.juneReader("Ann");
    const Date at = site.local(2025, 7, 18, 17);
    {
        MailRunClaim other(site.app);
        sendScheduledSummaries(site.app, at);
        // The run that was turned away must not release a claim it doesn't own.
        EXPECT_TRUE(busy(site.app));
    }
    EXPECT_EQ(site.peer->delivered(), 0);
    EXPECT_EQ(site.lastSent(), std::nullopt);
    // No try is recorded, so the six-hour wait hasn't begun. That is why the call below can send
    // at the very same moment.
    EXPECT_EQ(site.store().setting("summaryTriedAt"), std::nullopt);
    EXPECT_TRUE(site.store().reminderHistory(40).empty());

    sendScheduledSummaries(site.app, at);
    EXPECT_EQ(site.recipients(), std::vector<std::string>{"Ann@home.example"});
    EXPECT_EQ(site.lastSent(), "2025-07-18");
}
