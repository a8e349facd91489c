// The fast-scan desk: its address, its student's idle limit, every kind of scan and the page,
// through the real router (and its handlers, where the time must be held) over a library file.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "VevuvezWebServer/Desk/FastDeskPages.hpp"
#include "VevuvezWebServer/tests/Desk/DeskFixture.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Checks the fast-scan desk from the inside out: the address builder, the idle rule, the scan
// handler and finally the drawn page. The current student travels in the address and the form as
// s, with the time of the last scan as t, so each answer has to carry both onward. Tests that
// depend on exact times call the functions directly with a fixed now, while the others go through
// the fixture's page and post. Each test builds its own Desk, but the rows of a table share it,
// and in the scan table the loans made by one row decide what the next rows expect.
std::string unixText(Date at) { return std::to_string(static_cast<int64_t>(at.secondsSince1970)); }

// A request to the handlers in the fixture's session, so flashes and cues land where pages read them.
struct Call {
    Call(Desk& desk, Form form)
        : req{request, {}, std::move(form), {}, {}, {}, desk.app, desk.token, desk.csrf, std::nullopt, false} {}
    // Keep this above req: members are initialised in the order they are declared, and req is
    // built from this object.
    http::Request request;
    Req req;
};

}  // namespace

TEST(FastDesk, AddressesAsExactStrings) {
    // The fraction .75 shows that the time is cut to whole seconds: t must be 1700000000, not
    // 1700000001.
    const Date now(1700000000.75);
    struct Case {
        std::optional<std::string_view> student;
        std::string_view kind, book;
        std::optional<int64_t> receipt;
        std::string expected;
    };
    // The parameters keep one order: s, t, kind, book, receipt. Empty ones are left out, and
    // without a student t goes as well. Values are percent-encoded byte by byte, so é becomes
    // %C3%A9, a space %20 and a slash %2F.
    const std::vector<Case> cases = {
        {std::nullopt, "", "", std::nullopt, "/desk/fast"},
        {"P1", "", "", std::nullopt, "/desk/fast?s=P1&t=1700000000"},
        {"P 1é", "", "", std::nullopt, "/desk/fast?s=P%201%C3%A9&t=1700000000"},
        {"P1", "override", "B 2/x", 17, "/desk/fast?s=P1&t=1700000000&kind=override&book=B%202%2Fx&receipt=17"},
        {std::nullopt, "reserve", "B2", std::nullopt, "/desk/fast?kind=reserve&book=B2"},
        {std::nullopt, "", "", 5, "/desk/fast?receipt=5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fastDeskURL(c.student, now, c.kind, c.book, c.receipt), c.expected);
    }
}

TEST(FastDesk, TheStudentLastsLessThanTheIdleLimit) {
    Desk desk;
    desk.student("P1", "Pat", "One");
    // A fixed moment lets the rows sit exactly on either side of the limit.
    const Date now(1700000000);
    struct Case {
        std::string s, t;
        bool kept;
    };
    // The limit itself is already too late: 44 seconds ago is kept and 45 is not, while
    // 1699999955.5 is 44.5 seconds ago and passes. A time ahead of now is kept, even by 600
    // seconds. Text that is no finite number drops the student, but "17e8 " with its trailing
    // space still reads as 1700000000. An unknown or empty number gives nobody, however fresh the
    // time.
    const std::vector<Case> cases = {
        {"P1", unixText(now.adding(-44)), true},
        {"P1", unixText(now.adding(-45)), false},
        {"P1", "1699999955.5", true},
        {"P1", unixText(now.adding(600)), true},
        {"P1", "1700000000.5", true},
        {"P1", "x", false},
        {"P1", "", false},
        {"P1", "inf", false},
        {"P1", "17e8 ", true},
        {"NOBODY", unixText(now), false},
        {"", unixText(now), false},
    };
    for (const auto& c : cases) {
        Call call(desk, {{"s", c.s}, {"t", c.t}});
        auto student = fastDeskStudent(call.req, desk.store(), now, fastDeskIdleLimit);
        EXPECT_EQ(student.has_value(), c.kept) << "s=" << c.s << " t=" << c.t;
    }
}

TEST(FastDesk, EveryKindOfScanAsATable) {
    Desk desk;
    auto& store = desk.store();
    // Pat starts with one loan of the two allowed, so one more scan brings the limit into play.
    store.updateSettings([](LibrarySettings& s) {
        s.maxLoansPerStudent = 2;
        s.receiptsAuto = true;
        s.finesEnabled = true;
        s.finePerDay = 10;
        s.currencySymbol = "£";
    });
    int64_t pat = desk.student("P1", "Pat", "One");
    int64_t pia = desk.student("P2", "Pia", "Two");
    int64_t cara = desk.student("C3", "Cara", "Keeper");
    desk.leave(desk.student("L1", "Lee", "Leaver"));
    desk.book("SHELF1", "Book One");
    desk.book("SHELF2", "Book Two");
    desk.book("SHELF3", "Book Three");
    desk.book("GONE", "Gone Book");
    int64_t first = desk.book("HAD", "Had Book");
    // Pat's first loan. Book One will be the second, after which SHELF2 is refused.
    store.checkOut(first, pat, {}, Date::now());
    int64_t out = desk.book("OUT", "Out Book");
    // Pia keeps this book throughout, so it can serve both for reserving and for the question
    // about a book that went out meanwhile.
    store.checkOut(out, pia, {}, Date::now());
    // Pia's overdue book, which Cara waits for.
    int64_t late = desk.book("LATE", "Late Book");
    store.checkOut(late, pia, {.overrideLimit = true}, Date::now().adding(-30 * 86400.0));
    store.reserve(late, cara, Date::now());

    // One moment serves the whole table, so the t in each expected address is known exactly.
    // Cutting it to whole seconds makes a scan up to a second older, which still leaves the 45
    // second row past the limit.
    const Date now = Date::now();
    const std::string t = unixText(now);
    // The question mark is escaped because this prefix is joined into patterns, not compared as
    // plain text.
    const std::string p1 = "/desk/fast\\?s=P1&t=" + t;  // a regex
    // isError is compared just for rows that expect a flash, whereas the cue is compared for all
    // of them, with an empty optional standing for silence.
    struct Case {
        std::string what;
        Form form;
        std::string location;  // a regex
        std::string flash;     // a regex; empty for none
        bool isError;
        std::optional<SoundCue> cue;
    };
    // The rows build on each other. Pat holds 1 book, Book One makes 2, SHELF2 is then refused at
    // the limit and lent on Return as the third, and SHELF3 follows the same way as the fourth. A
    // form without a code is Return pressed on an empty field: kind and book name the question
    // being answered, and with no question, or one whose book is unknown, it finishes with the
    // student. Codes are trimmed, as " P1\r\n" and "  nothing 9 " show.
    const std::vector<Case> cases = {
        {"a card, nobody current", {{"code", " P1\r\n"}}, p1, "Pat One\\. Scan their books\\.", false, {}},
        {"the same card",
         {{"code", "P1"}, {"s", "P1"}, {"t", t}},
         "/desk/fast",
         "Finished with Pat One\\. Scan a student card\\.",
         false,
         {}},
        {"another card",
         {{"code", "P2"}, {"s", "P1"}, {"t", t}},
         "/desk/fast\\?s=P2&t=" + t,
         "Pia Two\\. Scan their books\\.",
         false,
         {}},
        {"a leaver's card",
         {{"code", "L1"}, {"s", "P1"}, {"t", t}},
         "/desk/fast",
         "Lee Leaver has left the school\\.",
         true,
         SoundCue::error},
        {"a shelf book",
         {{"code", "SHELF1"}, {"s", "P1"}, {"t", t}},
         p1 + "&receipt=\\d+",
         "Book One out to Pat One, due [^.]+\\.",
         false,
         SoundCue::checkedOut},
        {"a shelf book, nobody current",
         {{"code", "SHELF2"}},
         "/desk/fast",
         "Scan a student card first, then “Book Two”\\.",
         true,
         SoundCue::error},
        {"a shelf book, the student gone idle",
         {{"code", "SHELF2"}, {"s", "P1"}, {"t", unixText(now.adding(-45))}},
         "/desk/fast",
         "Scan a student card first, then “Book Two”\\.",
         true,
         SoundCue::error},
        {"an overdue book out to another, held for a third",
         {{"code", "LATE"}, {"s", "P1"}, {"t", t}},
         p1,
         "Late Book returned from Pia Two \\(it was overdue\\)\\. Late fine of £[0-9.]+ added to Pia Two's "
         "account\\. Reserved: keep it aside for Cara Keeper\\.",
         false,
         SoundCue::checkedIn},
        {"at the limit",
         {{"code", "SHELF2"}, {"s", "P1"}, {"t", t}},
         p1 + "&kind=limit&book=SHELF2",
         "Pat One already has 2 books out\\.",
         true,
         SoundCue::error},
        {"no match",
         {{"code", "  nothing 9 "}, {"s", "P1"}, {"t", t}},
         p1,
         "No student or book matches “nothing 9”\\.",
         true,
         SoundCue::error},
        {"no match, nobody current",
         {{"code", "nothing"}},
         "/desk/fast",
         "No student or book matches “nothing”\\.",
         true,
         SoundCue::error},
        {"Return lends anyway",
         {{"s", "P1"}, {"t", t}, {"kind", "limit"}, {"book", "SHELF2"}},
         p1,
         "Book Two out to Pat One, due [^.]+\\.",
         false,
         SoundCue::checkedOut},
        {"Return reserves a book on loan",
         {{"s", "P1"}, {"t", t}, {"kind", "reserve"}, {"book", "OUT"}},
         p1,
         "Out Book reserved for Pat One\\.",
         false,
         SoundCue::reserved},
        // The reserve question agreed to no override: the limit is asked about now.
        {"Return on a reserve question whose book is back",
         {{"s", "P1"}, {"t", t}, {"kind", "reserve"}, {"book", "SHELF3"}},
         p1 + "&kind=limit&book=SHELF3",
         "Pat One already has 2 books out\\.",
         true,
         SoundCue::error},
        {"Return past the limit alone",
         {{"s", "P1"}, {"t", t}, {"kind", "limit"}, {"book", "SHELF3"}},
         p1,
         "Book Three out to Pat One, due [^.]+\\.",
         false,
         SoundCue::checkedOut},
        {"Return lending a book that went out meanwhile asks to reserve it",
         {{"s", "P1"}, {"t", t}, {"kind", "limit"}, {"book", "OUT"}},
         p1 + "&kind=reserve&book=OUT",
         "",
         false,
         {}},
        {"Return without a question",
         {{"s", "P1"}, {"t", t}},
         "/desk/fast",
         "Finished with Pat One\\. Scan a student card\\.",
         false,
         {}},
        {"Return on a question whose book is gone",
         {{"s", "P1"}, {"t", t}, {"kind", "override"}, {"book", "NONE"}},
         "/desk/fast",
         "Finished with Pat One\\. Scan a student card\\.",
         false,
         {}},
        {"Return, nobody current", {{"kind", "override"}, {"book", "SHELF2"}}, "/desk/fast", "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new request for each row, but in the same session, since the flash and cue are kept
        // there.
        Call call(desk, c.form);
        // Called directly instead of through the router, because the scan has to be judged at the
        // held moment.
        auto answer = fastDeskScan(store, call.req, fastDeskIdleLimit, now);
        EXPECT_EQ(answer.status, 303);
        EXPECT_TRUE(std::regex_match(answer.headers.get("Location").value_or(""), std::regex(c.location)))
            << answer.headers.get("Location").value_or("");
        // Taking the flash also clears it for the next row; otherwise a row expecting none would
        // find the one before it.
        auto flash = call.req.takeFlash();
        if (c.flash.empty()) {
            EXPECT_FALSE(flash);
        } else {
            // Leaves the test when there is no flash, since the next lines dereference it.
            ASSERT_TRUE(flash);
            EXPECT_TRUE(std::regex_match(flash->text, std::regex(c.flash))) << flash->text;
            EXPECT_EQ(flash->isError, c.isError);
        }
        EXPECT_EQ(call.req.takeSound(), c.cue);
    }

    auto loans = store.currentLoans(pat);
    std::set<std::string> titles;
    for (const auto& loan : loans) titles.insert(loan.bookTitle);
    // The four loans traced through the table. A set is compared so that the order of the loans
    // does not matter.
    EXPECT_EQ(titles, (std::set<std::string>{"Had Book", "Book One", "Book Two", "Book Three"}));
    // The overdue book was taken back although Pat, not its borrower, was the current student.
    EXPECT_FALSE(store.activeLoan(late));
    // The reservation of Out Book. The later Return that found it still out merely asked again, so
    // there is no second one.
    EXPECT_EQ(store.reservations(std::nullopt, pat).size(), 1u);
}

TEST(FastDesk, TheReceiptFollowsTheSetting) {
    Desk desk;
    desk.student("P1", "Pat", "One");
    desk.book("SHELF1", "Book One");
    // The same kind of scan in the table above adds a receipt to the address. With the setting
    // off, the address must end at t, which is why it is compared as an exact string.
    desk.store().updateSettings([](LibrarySettings& s) { s.receiptsAuto = false; });
    const Date now = Date::now();
    Call lend(desk, {{"code", "SHELF1"}, {"s", "P1"}, {"t", unixText(now)}});
    auto answer = fastDeskScan(desk.store(), lend.req, fastDeskIdleLimit, now);
    EXPECT_EQ(answer.headers.get("Location").value_or(""), "/desk/fast?s=P1&t=" + unixText(now));
}

TEST(FastDesk, ThePageAsATableOfQueries) {
    Desk desk;
    auto& store = desk.store();
    store.updateSettings([](LibrarySettings& s) { s.receiptsAuto = true; });
    int64_t pat = desk.student("P1", "Pat", "One", "7B");
    desk.student("P 1é", "Ena", "Accent");
    int64_t pia = desk.student("P2", "Pia", "Two");
    int64_t out = desk.book("OUT", "Out Book");
    // Out to Pia, so a question about it for Pat is one of reserving.
    store.checkOut(out, pia, {}, Date::now());
    desk.book("SHELF", "Shelf Book");
    // Gives Pat one row to show, with an apostrophe in the title that the page has to escape.
    store.checkOut(desk.book("PATS", "Pat's Book"), pat, {}, Date::now());

    // Read once for all the queries, while the router goes by the running clock. The whole test
    // therefore has to finish within the idle limit, or the student would drop out of the later
    // pages.
    const std::string t = unixText(Date::now());
    // Names both the present borrower and the student the reservation would be for.
    const std::string reserveQuestion =
        "“Out Book” is out to Pia Two. Reserve it for Pat One? Press Return to reserve it, or scan something else to "
        "cancel.";
    const std::string lendQuestion =
        "“Shelf Book” needs a decision for Pat One. Press Return to lend it anyway, or scan something else to cancel.";
    const std::string hint =
        "<p class=\"muted\">Scan a student card, then their books. A book that is out is taken "
        "back.</p>";
    struct Case {
        std::string query;
        std::vector<std::string> present, absent;
    };
    // The question follows the state of the book rather than the kind in the address: kind=reserve
    // for SHELF, which is on the shelf, shows the lending question. An unknown book, or no current
    // student, shows no error, yet kind and book still go into the form. The receipt frame needs
    // both a current student and a whole number, so 4x draws none. Expected pieces are written as
    // they stand in the HTML, with &#39; and &amp;.
    const std::vector<Case> cases = {
        {"", {"placeholder=\"Scan a student card\"", hint, "name=\"s\" value=\"\""}, {"class=\"flash error\"", "<h2>"}},
        {"?s=P1&t=" + t,
         {"placeholder=\"Scan a book (or the next student&#39;s card)\"", "<div class=\"name\">Pat One</div>",
          "<h2>1 book out:</h2>", "Pat&#39;s Book",
          "name=\"back\" value=\"/desk/fast?s=P1&amp;t=", "name=\"s\" value=\"P1\""},
         {hint, "<iframe"}},
        {"?s=P2&t=" + t, {"<h2>1 book out:</h2>"}, {}},
        {"?s=P%201%C3%A9&t=" + t, {"name=\"s\" value=\"P 1é\"", "<h2>No books out.</h2>"}, {"<table"}},
        {"?s=P1&t=x", {hint, "name=\"s\" value=\"\""}, {"<h2>"}},
        {"?s=P1&t=" + t + "&kind=reserve&book=OUT", {reserveQuestion}, {hint}},
        {"?s=P1&t=" + t + "&kind=reserve&book=SHELF", {lendQuestion}, {reserveQuestion}},
        {"?s=P1&t=" + t + "&kind=override&book=SHELF", {lendQuestion}, {}},
        {"?s=P1&t=" + t + "&kind=override&book=NONE",
         {"name=\"kind\" value=\"override\"", "name=\"book\" value=\"NONE\""},
         {"class=\"flash error\""}},
        {"?kind=override&book=SHELF",
         {hint, "name=\"kind\" value=\"override\"", "name=\"book\" value=\"SHELF\""},
         {"class=\"flash error\""}},
        {"?s=P1&t=" + t + "&receipt=42",
         {"<iframe title=\"Print Receipt\" src=\"/receipt?student=" + std::to_string(pat) +
          "&amp;new=42&amp;print=1\" style=\"position:absolute;width:0;height:0;border:0\"></iframe>"},
         {}},
        {"?s=P1&t=" + t + "&receipt=4x", {}, {"<iframe"}},
        {"?receipt=42", {}, {"<iframe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::string page = desk.page("/desk/fast" + c.query);
        for (const auto& piece : c.present) EXPECT_TRUE(has(page, piece)) << piece << "\n" << page;
        for (const auto& piece : c.absent) EXPECT_FALSE(has(page, piece)) << piece;
        // The tabs must be the same on each page, with Fast Scan marked as the current one.
        EXPECT_TRUE(has(page,
                        "<div class=\"tabs\"><a href=\"/?mode=out\">Check Out</a><a href=\"/?mode=in\">Check "
                        "In</a><a href=\"/desk/fast\" class=\"on\">Fast Scan</a></div>"));
        // Pins the form down to the order of its fields and attributes, leaving open the values
        // that differ between pages. The hidden fields are how the student, the time and the
        // pending question reach the next scan, and the empty code field with autofocus is what
        // lets a scanner type straight away.
        EXPECT_TRUE(std::regex_search(
            page, std::regex("<form method=\"post\" action=\"/desk/fast\"><input type=\"hidden\" name=\"_csrf\" "
                             "value=\"[0-9a-f]+\"><input type=\"hidden\" name=\"s\" value=\"[^\"]*\"><input "
                             "type=\"hidden\" name=\"t\" value=\"\\d+\"><input type=\"hidden\" name=\"kind\" "
                             "value=\"[^\"]*\"><input type=\"hidden\" name=\"book\" value=\"[^\"]*\"><input "
                             "id=\"code\" name=\"code\" type=\"text\" autofocus data-keeps-focus autocomplete=\"off\" "
                             "placeholder=\"[^\"]+\" aria-label=\"Scan field\" "
                             "style=\"font-size:22px;width:100%\"></form>")));
        EXPECT_TRUE(has(page, "<script src=\"/page.js\" defer></script>")) << "the script that keeps the focus";
    }

    store.updateSettings([](LibrarySettings& s) { s.receiptsAuto = false; });
    // The address still carries receipt=42, which drew a frame in the table above, so the setting
    // is read when the page is drawn.
    EXPECT_FALSE(has(desk.page("/desk/fast?s=P1&t=" + t + "&receipt=42"), "<iframe"));
}

TEST(FastDesk, WhatPupilsAndBooksAreCalledShowsAsText) {
    Desk desk;
    auto& store = desk.store();
    int64_t pupil = desk.student("X1", "<script>alert(1)</script>", "Pupil");
    int64_t other = desk.student("O1", "Oli", "Other");
    // The leading quote and bracket would end an attribute value and its tag if the title were
    // written out unescaped.
    const std::string title = "\"><img src=x onerror=alert(1)>";
    store.checkOut(desk.book("MINE", title), pupil, {}, Date::now());
    // The same title on a second copy held by someone else, so that it appears in a decision as
    // well as in the pupil's own row.
    store.checkOut(desk.book("THEIRS", title), other, {}, Date::now());

    auto scanned = desk.post("/desk/fast", "code=X1");
    ASSERT_EQ(scanned.status, 303);
    std::string location = headerValue(scanned, "Location");
    // Adding a question to the redirect's address puts the flash, the student card, the decision
    // and the loan row on one page, so all four are examined together.
    std::string page = desk.page(location + "&kind=reserve&book=THEIRS");
    EXPECT_FALSE(has(page, "<script>alert")) << page;
    EXPECT_FALSE(has(page, "<img src=x"));
    EXPECT_GE(count(page, "&lt;script&gt;alert(1)&lt;/script&gt;"), 3u);         // flash, card and decision
    EXPECT_GE(count(page, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), 2u);  // decision and row

    // Scanned with no current student: a book that is out is taken back regardless, and its title
    // then reaches the page by way of the flash.
    auto returned = desk.post("/desk/fast", "code=THEIRS");
    std::string after = desk.page(headerValue(returned, "Location"));
    EXPECT_FALSE(has(after, "<img src=x"));
    EXPECT_TRUE(has(after, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt; returned from Oli Other."));
}

TEST(FastDesk, ThePostGoesThroughTheRouter) {
    Desk desk;
    desk.student("P1", "Pat", "One");
    auto answer = desk.post("/desk/fast", "code=P1");
    EXPECT_EQ(answer.status, 303);
    // The router supplies the time here, so t is matched as digits instead of an exact value.
    EXPECT_TRUE(std::regex_match(headerValue(answer, "Location"), std::regex("/desk/fast\\?s=P1&t=\\d+")));
    std::string page = desk.page(headerValue(answer, "Location"));
    // Following the redirect shows that the flash set by the post survives into the next request
    // of the session.
    EXPECT_TRUE(has(page, "Pat One. Scan their books."));
}
