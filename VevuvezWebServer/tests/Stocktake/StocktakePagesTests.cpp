// The stocktake and class-set pages through the server's real router over a library file, with an
// administrator signed in.

#include <gtest/gtest.h>

#include <regex>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/Stocktake/StocktakePages.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vvtest;

namespace {

// Drives the stocktake and class-set pages in process, with no server program running: a test
// seeds books, students and loans straight into the store, sends requests as the signed-in
// administrator, then compares the response, the page's HTML and the store's own records. The
// Shelves fixture carries the session, so the tests begin at the page under test. Most stocktake
// tests follow the same order: loans are made first, then a stocktake is started, scanned and read
// back. The class-set tests post a list of barcodes for one borrower and read the flash and sound
// cue from the page fetched next. One test replaces the process-wide translations and region, and
// puts them back when it ends.
constexpr double day = 86400;

// Cuts away what comes before the main element, so text in the page's frame can't satisfy or spoil
// a check. A page without that element comes back whole, which leaves the checks for absent text
// looking at everything.
std::string mainPart(const std::string& page) {
    auto at = page.find("<main>");
    return at == std::string::npos ? page : page.substr(at);
}

// Turns back just the two quote escapes. The escapes for angle brackets and ampersands stay, so a
// comparison still shows whether markup was escaped.
std::string unescaped(std::string text) {
    text = std::regex_replace(text, std::regex("&#39;"), "'");
    return std::regex_replace(text, std::regex("&quot;"), "\"");
}

// A site with its own library and an administrator already attached to the session token, so
// requests need no login step. Tests that loop over cases build a new one per case, which lets
// them use the same barcodes again.
struct Shelves : PageSite {
    Shelves() {
        auto head = addAdministrator(store());
        app.sessions.setStaff(token, head);
    }
    int64_t book(const std::string& barcode, const std::string& title, const std::string& dewey = "") {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.dewey = dewey;
        return store().saveBook(b).id;
    }
    // Starts a stocktake through the page, not the store, and takes its id from the redirect.
    // "/stocktake/" is 11 characters long, so "/stocktake/42" gives 42. The expectation doesn't
    // stop the helper: with any other location the substr or stoll that follows throws and the
    // test fails there.
    int64_t start(const std::string& name, const std::string& scope = "") {
        auto res = post("/stocktake", "name=" + percentEncoded(name) + "&scope=" + percentEncoded(scope));
        auto location = headerValue(res, "Location");
        EXPECT_TRUE(location.starts_with("/stocktake/")) << location;
        return std::stoll(location.substr(11));
    }
    // Returns the redirect itself without following it, because the outcome of a scan is carried
    // in its Location. The code is percent-encoded, so spaces reach the server as typed.
    RawResponse scan(int64_t id, const std::string& code) {
        return post("/stocktake/" + std::to_string(id) + "/scan", "code=" + percentEncoded(code));
    }
    std::string lastActivityDetail(const std::string& action) {
        for (const auto& a : store().recentActivity(20))
            if (a.action == action) return a.detail;
        return "<none>";
    }
};

// Finds the bar by its exact inline style and returns the digits before the percent sign as text.
// An empty result means there was no such bar or its width wasn't a whole number, and it matches
// none of the expected values.
std::string barWidth(const std::string& page) {
    std::smatch m;
    if (std::regex_search(page, m, std::regex("<div style=\"height:100%;width:(\\d+)%"))) return m[1];
    return "";
}

}  // namespace

TEST(StocktakePages, StartingAndTheList) {
    Shelves site;
    EXPECT_FALSE(has(site.page("/stocktake"), "Earlier stocktakes"));
    // A name of nothing but spaces counts as blank, and the server makes one up: "Stocktake", a
    // day number of one or two digits and one more word. The whole name must fit the pattern, so
    // leftover spaces would fail it.
    auto blank = site.start("   ");
    auto stored = site.store().stocktake(blank);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::regex_match(stored->name, std::regex("Stocktake \\d{1,2} \\S+"))) << stored->name;
    EXPECT_EQ(site.lastActivityDetail("Started a stocktake"), stored->name);
    // The name holds markup and quotes for the escaping check on the list below. The scope is
    // three spaces, which must be stored as empty and so mean the whole library, not a section
    // with a blank name.
    auto spaces = site.start("<b>Shelf</b> & \"co\"", "   ");
    EXPECT_EQ(site.store().stocktake(spaces)->scope, "");
    EXPECT_TRUE(has(site.page("/stocktake/" + std::to_string(spaces)), "Whole library"));

    auto list = mainPart(site.page("/stocktake"));
    EXPECT_TRUE(has(list, "<h2>Earlier stocktakes</h2>"));
    EXPECT_TRUE(has(list, "&lt;b&gt;Shelf&lt;/b&gt; &amp; &quot;co&quot;"));
    // Started in the same second: the higher id first.
    EXPECT_LT(list.find("/stocktake/" + std::to_string(spaces) + "\""),
              list.find("/stocktake/" + std::to_string(blank) + "\""));
    EXPECT_EQ(has(list, "<span class=\"pill info\">Open</span>"), true);

    // An id that isn't a whole number leads back to the list from the page, the print view and the
    // CSV alike. "1.5" is there because a lenient parser would read it as 1 and open a real
    // stocktake.
    for (const std::string path : {"/stocktake/x", "/stocktake/1.5/print", "/stocktake/abc/csv"}) {
        auto res = site.send("GET", path);
        EXPECT_EQ(res.status, 303) << path;
        EXPECT_EQ(headerValue(res, "Location"), "/stocktake") << path;
    }
}

TEST(StocktakePages, EachScanAnswersInTheQueryWithItsCue) {
    Shelves site;
    site.book("F1", "Fiction One", "F");
    // Lent before the stocktake starts, so scanning it finds a book on the shelf that the records
    // say is out. S1, with its 520 number, lies outside the Fiction scope and gives the other kind
    // of finding.
    int64_t lent = site.book("F2", "Lent Fiction", "F");
    site.book("S1", "Science <One>", "520");
    int64_t pupil = addStudent(site.store(), "P1", "Pat", "Reader");
    site.store().checkOut(lent, pupil, {}, Date::now());
    int64_t id = site.start("Fiction", "Fiction");
    struct Case {
        std::string code, message, bad, cue;
    };
    // The order matters: the second F1 is "Already counted" because the first was recorded. A
    // repeat is no error, so it keeps bad=0 and the same cue. The code of spaces is trimmed, which
    // is why the last message has nothing between its quotation marks.
    const Case cases[] = {
        {"F1", "Counted: Fiction One", "0", "checkedIn"},
        {"F1", "Already counted: Fiction One", "0", "checkedIn"},
        {"F2", "Lent Fiction is on the shelf, but recorded as out to Pat Reader.", "1", "error"},
        {"S1", "Science <One> is not in this section.", "1", "error"},
        {"NOPE", "No book has the barcode “NOPE”.", "1", "error"},
        {"   ", "No book has the barcode “”.", "1", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto res = site.scan(id, c.code);
        EXPECT_EQ(res.status, 303);
        auto location = headerValue(res, "Location");
        // The message travels in the URL as plain text, percent-encoded but not HTML-escaped.
        // Escaping belongs to the page that shows it: "Science <One>" goes into the query as it is
        // and must appear as "Science &lt;One&gt;" in the flash.
        EXPECT_EQ(location,
                  "/stocktake/" + std::to_string(id) + "?last=" + percentEncoded(c.message) + "&bad=" + c.bad);
        auto page = site.page(location);
        EXPECT_EQ(shown(page).cue, c.cue);
        EXPECT_TRUE(has(page, std::string("<p class=\"flash") + (c.bad == "1" ? " error" : "") + "\" role=\"status\">" +
                                  htmlEscape(c.message) + "</p>"));
    }
    // Six scans leave a count of three: F1 once, F2 and S1. The repeated F1 and the two codes that
    // match no book add nothing, while the lent book and the one outside the section do count as
    // scanned.
    EXPECT_EQ(site.store().stocktake(id)->scanned, 3);
    // Read without the query, so these findings come from the stored scans and not from the
    // message of the last one.
    auto page = mainPart(site.page("/stocktake/" + std::to_string(id)));
    EXPECT_TRUE(has(page, "On the shelf but recorded as out"));
    EXPECT_TRUE(has(page, "<td class=\"muted\">Pat Reader</td>"));
    EXPECT_TRUE(has(page, "Not in this section"));
    // A hand-made message is text, and only "1" marks it bad.
    auto made = site.page("/stocktake/" + std::to_string(id) + "?last=%3Cscript%3Ealert(1)%3C%2Fscript%3E&bad=yes");
    EXPECT_TRUE(has(made, "<p class=\"flash\" role=\"status\">&lt;script&gt;alert(1)&lt;/script&gt;</p>"));
}

TEST(StocktakePages, TheBarAndPillsByWhatWasFound) {
    struct Case {
        int shelf, scanned, lentScanned;
        std::string percent;
    };
    // The bar shows a rounded percentage. 1 of 8 is 12.5 and must give 13, so neither cutting off
    // nor rounding halves to even will do; 2 of 3 is 66.7 and gives 67. An empty library reads 100
    // instead of dividing by zero. In the last case both books are recorded as out, and scanning
    // them still fills the bar.
    const Case cases[] = {{0, 0, 0, "100"}, {8, 1, 0, "13"}, {3, 2, 0, "67"}, {2, 0, 2, "100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shelf) + " " + std::to_string(c.scanned));
        Shelves site;
        int64_t pupil = addStudent(site.store(), "P1", "Pat", "Reader");
        for (int i = 0; i < c.shelf; ++i) site.book("B" + std::to_string(i), "Book " + std::to_string(i));
        // Lends the first books, B0 onwards, before the stocktake starts. The scans below also
        // begin at B0, so the lent books are among those scanned.
        for (int i = 0; i < c.lentScanned; ++i)
            site.store().checkOut(site.store().bookByBarcode("B" + std::to_string(i))->id, pupil, {}, Date::now());
        int64_t id = site.start("Count");
        for (int i = 0; i < c.scanned + c.lentScanned; ++i) site.scan(id, "B" + std::to_string(i));
        auto page = site.page("/stocktake/" + std::to_string(id));
        EXPECT_EQ(barWidth(page), c.percent);
        // True for the empty library and for the two lent books. With 1 of 8 or 2 of 3 scanned
        // something is still unseen, so the pill isn't checked there.
        if (c.scanned + c.lentScanned == c.shelf) {
            EXPECT_TRUE(has(page, "<span class=\"pill good\">0 missing</span>"));
        }
    }
}

TEST(StocktakePages, FinishingBookingInAndTheSheet) {
    Shelves site;
    // Fines must be on before the late book is booked in, or its return would leave nothing for
    // the check on outstanding fines to find.
    site.store().updateSettings([](LibrarySettings& s) { s.finesEnabled = true; });
    int64_t pupil = addStudent(site.store(), "P1", "Pat", "Reader");
    int64_t waiting = addStudent(site.store(), "P2", "Wendy", "Waiting");
    // The titles are picked for the CSV: one begins with an equals sign, which a spreadsheet would
    // take for a formula, and the other holds the separator itself.
    int64_t late = site.book("L1", "=1+1", "");
    int64_t other = site.book("L2", "Comma, Book", "");
    site.book("M1", "Missing Book", "");
    // Lent 40 days ago so that it is overdue when booked in, while the other loan is made now. The
    // second book has a reservation, so the two returns show two different side effects: a fine
    // and a copy put aside.
    site.store().checkOut(late, pupil, {}, Date::now().adding(-40 * day));
    site.store().checkOut(other, pupil, {}, Date::now());
    site.store().reserve(other, waiting, Date::now());
    int64_t id = site.start("Count");
    auto page = [&] { return site.page("/stocktake/" + std::to_string(id)); };

    // Taken before the first scan and checked further down. Three books are in the library but two
    // are out on loan, and a book that is out isn't expected on the shelf, so it isn't reported as
    // missing.
    auto empty = site.store().stocktakeSheet(id, Date::now());
    site.scan(id, "L1");
    site.scan(id, "L2");

    auto booked = site.post("/stocktake/" + std::to_string(id) + "/returnshelved", "");
    EXPECT_EQ(headerValue(booked, "Location"), "/stocktake/" + std::to_string(id));
    auto shownPage = page();
    EXPECT_EQ(shown(shownPage).flash, "2 books booked in.");
    EXPECT_EQ(site.lastActivityDetail("Booked in books found on the shelf"), "2");
    // Booking in from the stocktake has to do all that an ordinary return does: close both loans,
    // charge the late one and make the waiting reservation ready. There is one reservation in this
    // library, so any ready one is Wendy's.
    EXPECT_TRUE(site.store().currentLoans().empty());
    EXPECT_FALSE(site.store().outstandingFines(pupil).empty());
    bool ready = false;
    for (const auto& r : site.store().reservations()) ready = ready || r.reservation.state == ReservationState::ready;
    EXPECT_TRUE(ready);
    // Pressing the button again must do no harm. No loans are left, so it books in 0. The finding
    // stays on the page as a record of the count, but the borrower's name goes, as nobody has the
    // book now.
    site.post("/stocktake/" + std::to_string(id) + "/returnshelved", "");
    auto again = page();
    EXPECT_EQ(shown(again).flash, "0 books booked in.");
    EXPECT_TRUE(has(again, "On the shelf but recorded as out"));
    EXPECT_FALSE(has(again, "<td class=\"muted\">Pat Reader</td>"));

    // The CSV: problems only, guarded and quoted.
    auto csv = site.send("GET", "/stocktake/" + std::to_string(id) + "/csv");
    EXPECT_TRUE(has(headerValue(csv, "Content-Disposition"), "filename=\"stocktake.csv\""));
    EXPECT_EQ(headerValue(csv, "Content-Type"), "text/csv; charset=utf-8");
    EXPECT_TRUE(csv.body.starts_with("Result,Book,Author,Barcode,Note\n")) << csv.body;
    // The apostrophe in front makes a spreadsheet read the title as text instead of working out
    // the sum. The commas on both sides show that this is the whole cell.
    EXPECT_TRUE(has(csv.body, ",'=1+1,")) << csv.body;
    EXPECT_TRUE(has(csv.body, ",\"Comma, Book\",")) << csv.body;
    EXPECT_TRUE(has(csv.body, "Missing,Missing Book,"));
    auto print = site.send("GET", "/stocktake/" + std::to_string(id) + "/print");
    EXPECT_EQ(print.status, 200);
    EXPECT_TRUE(has(print.body, "addEventListener('load'"));
    EXPECT_TRUE(empty.rows.size() == 1u);  // the missing book alone, before any scan

    // Finished: no scan card, the list headed Missing, the first finish kept, scans refused.
    site.post("/stocktake/" + std::to_string(id) + "/finish", "");
    auto first = site.store().stocktake(id)->finishedAt;
    // Stops here if no finish time was stored. Otherwise the comparison after the second finish
    // would also hold for two empty values.
    ASSERT_TRUE(first);
    site.post("/stocktake/" + std::to_string(id) + "/finish", "");
    EXPECT_EQ(site.store().stocktake(id)->finishedAt, first);
    // The query carries a message made by hand. A finished stocktake takes no scans, so the page
    // must leave out both the scan box and any message about one.
    auto finished = mainPart(site.page("/stocktake/" + std::to_string(id) + "?last=Counted%3A%20x&bad=0"));
    EXPECT_FALSE(has(finished, "name=\"code\""));
    EXPECT_FALSE(has(finished, "Counted: x"));
    EXPECT_TRUE(has(finished, "<h2>Missing <span class=\"muted\">1</span></h2>"));
    EXPECT_FALSE(has(finished, "Not seen yet"));
    // Built by hand instead of through the scan helper so that it can carry a Referer, which means
    // the token field has to be added here too. The refusal is a redirect, and its words are read
    // from the page opened afterwards.
    auto refused = site.send("POST", "/stocktake/" + std::to_string(id) + "/scan", "_csrf=" + site.csrf + "&code=M1",
                             "Referer: http://t/stocktake/" + std::to_string(id) + "\r\n");
    EXPECT_EQ(refused.status, 303);
    EXPECT_TRUE(has(shown(page()).flash, "That stocktake is finished."));

    // Deleted: gone from the list, its sheet refused with the store's words.
    EXPECT_TRUE(has(mainPart(site.page("/stocktake")), "/stocktake/" + std::to_string(id) + "\""));
    EXPECT_EQ(headerValue(site.post("/stocktake/" + std::to_string(id) + "/delete", ""), "Location"), "/stocktake");
    EXPECT_FALSE(has(site.page("/stocktake"), "/stocktake/" + std::to_string(id) + "\""));
    auto gone = site.send("GET", "/stocktake/" + std::to_string(id) + "/print", "", "Referer: http://t/stocktake\r\n");
    EXPECT_EQ(gone.status, 303);
    EXPECT_EQ(shown(site.page("/stocktake")).flash, "That stocktake no longer exists.");
}

TEST(StocktakePages, AStocktakeWithNothingToReportHasTheHeaderAlone) {
    Shelves site;
    site.book("A1", "Only Book");
    int64_t id = site.start("Count");
    site.scan(id, "A1");
    // Compares the whole body: a count without problems still gives a readable CSV, with the
    // heading row, one line break and nothing after it. The book that was found doesn't appear,
    // since the sheet lists problems.
    EXPECT_EQ(site.send("GET", "/stocktake/" + std::to_string(id) + "/csv").body, "Result,Book,Author,Barcode,Note\n");
    EXPECT_TRUE(has(site.send("GET", "/stocktake/" + std::to_string(id) + "/print").body, "Nothing to show."));
}

TEST(ClassSets, CodesSplitAtEveryLineBreak) {
    // Covers CR LF, vertical tab, form feed, and the UTF-8 bytes of U+0085, U+2028 and U+2029,
    // then a run of mixed breaks. Empty pieces are dropped, so CR LF gives no blank code between A
    // and B. The literal is split before E and F because both are hex digits and would be read as
    // part of the escape before them; G isn't one and can follow directly.
    EXPECT_EQ(classSetCodes("A\r\nB\vC\fD\xC2\x85"
                            "E\xE2\x80\xA8"
                            "F\xE2\x80\xA9G\n\n\rH"),
              (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_TRUE(classSetCodes("\r\n\r\n").empty());
}

TEST(ClassSets, LendingAndReturningASet) {
    Shelves site;
    // A limit of one makes the three loans below prove that a class set isn't held to it.
    site.store().updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 1; });
    Student t;
    t.admissionNumber = "T 1%";
    // The percent signs and the space in the ID test the way from form to redirect to flash: they
    // must be encoded in the address, as "T%201%25", and must not be taken for a placeholder in
    // the message.
    t.firstName = "Ms 100%";
    t.lastName = "Teacher";
    t.yearGroup = "Staff";
    int64_t teacher = site.store().saveStudent(t).id;
    int64_t other = addStudent(site.store(), "P9", "Other", "Pupil");
    for (int i = 1; i <= 3; ++i) site.book("C" + std::to_string(i), "Set Book " + std::to_string(i));
    int64_t elsewhere = site.book("E1", "Lent Elsewhere");
    site.store().checkOut(elsewhere, other, {}, Date::now());
    const std::string s = "s=" + percentEncoded("T 1%");

    auto page = mainPart(site.page("/classset?" + s));
    EXPECT_TRUE(has(page, "<h2 style=\"margin-top:0\">Ms 100% Teacher</h2>"));
    // Five codes with three kinds of break between them. C1 comes twice but is lent once and isn't
    // reported as a failure; NOPE is reported, and C3 after it is still lent. So one bad code
    // doesn't stop the rest, but it does turn the flash and the cue to error.
    auto lent = site.post("/classset", s + "&action=out&codes=" + percentEncoded("C1\r\nC2\vC1\xE2\x80\xA8NOPE\nC3"));
    EXPECT_EQ(headerValue(lent, "Location"), "/classset?s=T%201%25");
    auto after = site.page("/classset?" + s);
    EXPECT_EQ(unescaped(shown(after).flash),
              "3 books lent to Ms 100% Teacher. Not done: NOPE (No book matches that barcode.)");
    EXPECT_TRUE(has(after, "<div class=\"flash error\""));
    EXPECT_EQ(shown(after).cue, "error");
    EXPECT_EQ(site.store().currentLoans(teacher).size(), 3u);  // no loan limit
    EXPECT_TRUE(has(after, "3 books out:"));
    EXPECT_EQ(site.lastActivityDetail("Lent a class set"), "Ms 100% Teacher: 3");

    // An empty list is no error: it reports 0 books and keeps the ordinary lending cue.
    site.post("/classset", s + "&action=out&codes=");
    auto none = site.page("/classset?" + s);
    EXPECT_EQ(shown(none).flash, "0 books lent to Ms 100% Teacher.");
    EXPECT_EQ(shown(none).cue, "checkedOut");

    // E1 is on loan to the other pupil, not to this teacher. Returning goes by the barcode alone,
    // so it is booked in all the same and that pupil's loan is closed.
    site.post("/classset", s + "&action=in&codes=" + percentEncoded("C1\nE1"));
    auto back = site.page("/classset?" + s);
    EXPECT_EQ(shown(back).flash, "2 books returned.");
    EXPECT_EQ(shown(back).cue, "checkedIn");
    EXPECT_TRUE(site.store().currentLoans(other).empty());

    auto unknown = site.send("POST", "/classset", "_csrf=" + site.csrf + "&s=NOBODY&codes=C2",
                             "Referer: http://t/classset?s=NOBODY\r\n");
    EXPECT_EQ(unknown.status, 303);
    EXPECT_EQ(shown(site.page("/classset")).flash, "No student matches that ID.");
}

TEST(ClassSets, FindingTheBorrower) {
    Shelves site;
    // Nine pupils who all match "Sam", from Smitha to Smithi. That is one more than the page
    // lists, so the count of 8 links below shows the limit at work.
    for (int i = 0; i < 9; ++i)
        addStudent(site.store(), "S" + std::to_string(i), "Sam", "Smith" + std::string(1, char('a' + i)));
    addStudent(site.store(), "H1", "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>");
    auto empty = mainPart(site.page("/classset"));
    EXPECT_TRUE(has(empty, "name=\"s\" value=\"\" autofocus"));
    EXPECT_FALSE(has(empty, "<table"));
    auto many = mainPart(site.page("/classset?s=Sam"));
    const std::regex link("href=\"/classset\\?s=S\\d\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(many.begin(), many.end(), link), std::sregex_iterator()), 8);
    auto nobody = mainPart(site.page("/classset?s=%3Cb%3EZed"));
    EXPECT_TRUE(has(nobody, "No student matches “&lt;b&gt;Zed”."));
    // The search word is part of H1's first name, so this search can bring that pupil's markup
    // onto the page. Neither name may appear there unescaped.
    auto hostile = mainPart(site.page("/classset?s=script"));
    EXPECT_FALSE(has(hostile, "<script>alert(1)"));
    EXPECT_FALSE(has(hostile, "<img src=x"));
    // The lower-case "s3" is taken as the ID S3 and opens the box for barcodes straight away,
    // without a list to choose from. The cursor then no longer starts in the search box.
    auto found = mainPart(site.page("/classset?s=s3"));
    EXPECT_TRUE(has(found, "name=\"codes\""));
    EXPECT_FALSE(has(found, "name=\"s\" value=\"s3\" autofocus"));
}

TEST(StocktakePages, ALongListShowsAPageAtATimeAndTheSheetKeepsEveryRow) {
    Shelves site;
    // Two full pages and a short third one. With 300 rows to a page this is 607 books, the total
    // that the cases below spell out.
    const size_t books = stocktakePageRows * 2 + 7;
    for (size_t i = 0; i < books; ++i) {
        char barcode[16];
        // Four digits with leading zeros make the order of the titles the order of the numbers, so
        // page 2 begins with B0300. Without the zeros "B10" would sort before "B2". The text needs
        // six bytes with its end mark, well within the buffer.
        std::snprintf(barcode, sizeof barcode, "B%04zu", i);
        site.book(barcode, std::string("Title ") + barcode);
    }
    int64_t id = site.start("Everything");
    const std::string at = "/stocktake/" + std::to_string(id);
    // Counts the table rows that open with a link to a book, so heading rows and other tables on
    // the page don't add to the number.
    auto rows = [](const std::string& page) {
        size_t n = 0;
        for (size_t i = page.find("<tr><td><a href=\"/books/"); i != std::string::npos;
             i = page.find("<tr><td><a href=\"/books/", i + 1))
            ++n;
        return n;
    };
    // Page 99 is past the end and shows the last page; "x" is no number and shows the first. A
    // stale or mistyped address therefore still gives rows, and the previous and next links fit
    // the page that is really shown.
    struct Case {
        std::string query;
        size_t rows;
        std::string place, first;
        bool previous, next;
    } cases[] = {
        {"", stocktakePageRows, "Rows 1 to 300 of 607", "B0000", false, true},
        {"?page=2", stocktakePageRows, "Rows 301 to 600 of 607", "B0300", true, true},
        {"?page=3", 7, "Rows 601 to 607 of 607", "B0600", true, false},
        {"?page=99", 7, "Rows 601 to 607 of 607", "B0600", true, false},
        {"?page=x", stocktakePageRows, "Rows 1 to 300 of 607", "B0000", false, true},
    };
    for (const auto& c : cases) {
        std::string page = site.page(at + c.query);
        EXPECT_EQ(rows(page), c.rows) << c.query;
        // The heading gives the full number on every page, not the number of rows on the one in
        // view.
        EXPECT_TRUE(has(page, "Not seen yet <span class=\"muted\">607</span>")) << c.query;
        EXPECT_TRUE(has(page, c.place)) << c.query;
        EXPECT_TRUE(has(page, ">Title " + c.first + "<")) << c.query;
        EXPECT_EQ(has(page, ">Previous</a>"), c.previous) << c.query;
        EXPECT_EQ(has(page, ">Next</a>"), c.next) << c.query;
    }
    EXPECT_TRUE(has(site.page(at), "href=\"" + at + "?page=2\">Next</a>"));
    // Paging belongs to the web page alone. The sheet behind the CSV and the print view must hold
    // all 607 rows, or a printed list would lose books without a word.
    EXPECT_EQ(site.store().stocktakeSheet(id, Date::now()).rows.size(), books);
}

// One book found and one missing, in the count's own form: German "1 fehlt" beside "2 fehlen".
TEST(StocktakePages, ACountOfOneInItsOwnForm) {
    struct Case {
        std::string language;
        RegionStyle region;
        std::vector<std::string> shown, list, notShown;
    };
    // The pieces include the angle brackets around the text, so "1 found" can't be matched inside
    // "11 found". The US case stays in English but changes words by region: Inventory for
    // Stocktake and fall for autumn.
    const Case cases[] = {
        {"en", RegionStyle::uk, {">1 found<", ">1 missing<"}, {">1 scanned<", ">Stocktake<"}, {}},
        {"de", RegionStyle::uk, {">1 gefunden<", ">1 fehlt<"}, {">1 gescannt<"}, {"1 fehlen"}},
        {"en",
         RegionStyle::us,
         {">1 found<"},
         {">Inventory<", "Fall inventory"},
         {">Stocktake<", "Autumn stocktake", "Earlier stocktakes"}},
    };
    // Starts from an empty translator and adds the shared texts and the web program's own, so the
    // German forms can be found whatever earlier tests left loaded.
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({webResourceBundle(), VevuvezLocalisation::subdirectory});
    // The translator and the region are shared by the whole process. Restoring them in a
    // destructor means that later tests get English and UK wording back even if this one ends
    // early with an exception.
    struct BackToEnglish {
        ~BackToEnglish() {
            ostrin::Translator::reset();
            AppFormat::setRegion(RegionStyle::uk);
        }
    } restore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Shelves site;
        site.book("B1", "Holes");
        site.book("B2", "Owl Hill");
        int64_t id = site.start("Count");
        site.scan(id, "B1");
        // Changed after the scan, so the same stored count is worded anew when the page is asked
        // for. No texts are fixed at the time of scanning.
        site.store().updateSettings([&](LibrarySettings& s) {
            s.language = c.language;
            s.region = c.region;
        });
        const std::string page = mainPart(site.page("/stocktake/" + std::to_string(id)));
        const std::string list = site.page("/stocktake");
        for (const auto& text : c.shown) EXPECT_TRUE(has(page, text)) << text << "\n" << page;
        for (const auto& text : c.list) EXPECT_TRUE(has(list, text)) << text << "\n" << list;
        for (const auto& text : c.notShown) EXPECT_FALSE(has(page + list, text)) << text;
    }
}
