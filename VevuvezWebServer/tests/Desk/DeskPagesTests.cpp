// The desk page and its shared fragments through the server's real router over a library file.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezWebServer/tests/Desk/DeskFixture.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Checks the desk's check-out and check-in pages, the loan rows and student card they share, and
// the posts behind them. Much of a page's state travels in its query: s names the pupil, while
// ask, reserve, missing, rate and receipt each bring up a question or an extra. A refused post
// therefore answers with a redirect whose query makes the next page ask, and posting again with
// override=1 goes through. Tests of the fragments call them directly with a fixed time; the others
// go through Desk and its running server.
TEST(DeskPage, TheCheckOutPageAsATableOfQueries) {
    Desk desk;
    auto& store = desk.store();
    store.updateSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 10;
        // A limit of 1 lets a single loan put Ada at her limit.
        s.maxLoansPerStudent = 1;
        s.currencySymbol = "£";
    });
    int64_t ada = desk.student("A1", "Ada", "Lovelace", "7B");
    int64_t owesOne = desk.student("F1", "Fay", "Penny");
    int64_t owesNone = desk.student("F0", "Finn", "Zero");
    int64_t cara = desk.student("C1", "Cara", "Keeper");
    int64_t held = desk.book("HELD", "Kept Book");
    int64_t other = desk.book("OTHER", "Other Book");
    // This loan serves two cases: it is the one book shown on Ada's card, and it makes Ada the
    // borrower named in the offer to reserve.
    store.checkOut(other, ada, {}, Date::now());
    // A copy ready for Cara: reserved while out, then returned.
    int64_t lent = desk.student("L1", "Lend", "Er");
    store.checkOut(held, lent, {}, Date::now());
    store.reserve(held, cara, Date::now());
    store.checkIn(held, false, Date::now());
    // Fay owes exactly 1p, Finn had a fine of 0.
    auto internals = LibraryStore::Internals(store);
    // Written by SQL to get exact amounts on either side of the boundary: a fine of 1 shows the
    // pill and a fine of 0 does not.
    for (auto [who, amount] : {std::pair{owesOne, 1}, std::pair{owesNone, 0}}) {
        internals.db_.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES(" +
                            std::to_string(other) + ", " + std::to_string(who) + ", 0, 1, 2)");
        internals.db_.query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES("
            "last_insert_rowid(), " +
            std::to_string(who) + ", " + std::to_string(amount) + ", 1, 2, 'owed')");
    }
    for (int i = 0; i < 12; ++i) {
        // Runs from SmithL for Pupil0 down to SmithA for Pupil11, so a list in order of creation
        // would be the exact reverse of one sorted by name.
        char last = char('L' - i);  // made out of order
        desk.student("S" + std::to_string(i), "Pupil" + std::to_string(i), std::string("Smith") + last);
    }
    // "Smith" sorts before "SmithA", so if leavers were listed Aaron would come first and could
    // not be hidden by the cut to eight.
    int64_t gone = desk.student("S99", "Aaron", "Smith");
    desk.leave(gone);

    // Pieces in shows must be in the page and those in lacks must not; what names the case in a
    // failure message.
    struct Case {
        std::string what;
        std::string query;
        std::vector<std::string> shows;
        std::vector<std::string> lacks;
    };
    // Each query is read on its own, with no post before it. The page words its question from the
    // records: a copy kept for someone else comes first, and the loan limit is what remains. That
    // is why Cara, who has no books out, gets the limit question for the copy kept for her. The
    // number a1 finds A1, and the page goes on with the stored spelling.
    const std::vector<Case> cases = {
        {"nothing asked: the empty search card, focus in the student field",
         "/",
         {"name=\"s\" type=\"text\" value=\"\" autofocus", "<a href=\"/desk/fast\">Fast Scan</a>",
          "<a href=\"/?mode=out\" class=\"on\">Check Out</a>"},
         {"class=\"who\"", "/desk/checkout"}},
        {"the card in another case finds the stored number",
         "/?s=a1",
         {"<div class=\"name\">Ada Lovelace</div>", "name=\"s\" value=\"A1\"", "1 book out:", "Clear"},
         {"No student matches"}},
        {"a fines pill at 1 minor unit", "/?s=F1", {"<span class=\"pill bad\">Owes £0.01 in fines</span>"}, {}},
        {"no pill at 0", "/?s=F0", {"No books out."}, {"pill bad"}},
        {"being kept wins over the limit question",
         "/?s=A1&ask=HELD",
         {"“Kept Book” is being kept for Cara Keeper. Lend it to Ada Lovelace anyway? Cara Keeper will go back in "
          "the queue.",
          "name=\"override\" value=\"1\"", "<div class=\"title\">Kept Book</div>"},
         {"loan limit"}},
        {"the limit question is the fallback",
         "/?s=A1&ask=OTHER",
         {"Ada Lovelace has reached the loan limit of 1 book. Lend “Other Book” anyway?"},
         {}},
        {"the holder herself is not asked about her own copy",
         "/?s=C1&ask=HELD",
         {"Cara Keeper has reached the loan limit of 1 book."},
         {"is being kept"}},
        {"the reserve offer names the borrower",
         "/?s=C1&reserve=OTHER",
         {"“Other Book” is out to Ada Lovelace. Reserve it for Cara Keeper?", "action=\"/desk/reserve\""},
         {}},
        {"a missing code as scanned, its link query-encoded",
         "/?s=A1&missing=NEW%20ONE",
         {"“NEW ONE” isn&#39;t in the library. Add it now?", "href=\"/books/new?code=NEW%20ONE\""},
         {}},
        {"the receipt frame only with automatic receipts", "/?s=A1&receipt=5", {"Print Receipt"}, {"<iframe"}},
        {"nobody matches", "/?s=Nobody", {"No student matches “Nobody”."}, {"class=\"who\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string html = desk.page(c.query);
        for (const auto& piece : c.shows) EXPECT_TRUE(has(html, piece)) << piece << "\n" << html;
        for (const auto& piece : c.lacks) EXPECT_FALSE(has(html, piece)) << piece;
    }

    // Twelve name matches: the first eight by last name, no leaver, never chosen for the librarian.
    // (The frame's undo link names the newest student, so only the page's own part is read.)
    std::string list = desk.page("/?s=Smith");
    list = list.substr(list.find("<main>"));
    // Counts the start of each result's link. The twelve pupils are numbered S0 to S11, so a link
    // for any of them would match, and & is written as &amp; inside the attribute.
    EXPECT_EQ(count(list, "<tr><td><a href=\"/?mode=out&amp;s=S"), 8u) << list;
    EXPECT_FALSE(has(list, "Aaron")) << list;
    EXPECT_FALSE(has(list, "class=\"who\""));
    // The second group is the last letter of the surname. Joined in page order, the letters show
    // both which pupils were listed and how they were sorted.
    std::regex names("Pupil(\\d+) Smith([A-L])");
    std::string order;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), names); it != std::sregex_iterator(); ++it)
        order += (*it)[2].str();
    EXPECT_EQ(order, "ABCDEFGH");

    store.updateSettings([](LibrarySettings& s) { s.receiptsAuto = true; });
    std::string auto_ = desk.page("/?s=A1&receipt=5");
    // The pupil typed as A1 becomes a record id in the frame's address, and the receipt number is
    // passed on as new.
    EXPECT_TRUE(has(auto_, "<iframe title=\"Print Receipt\" src=\"/receipt?student=" + std::to_string(ada) +
                               "&amp;new=5&amp;print=1\""))
        << auto_;
    // A receipt value must be a number to its end, so 5x brings no frame even with automatic
    // receipts on.
    EXPECT_FALSE(has(desk.page("/?s=A1&receipt=5x"), "<iframe"));
}

// The rating question depends on the rate value in the query, the mode and a setting; the list of
// recent returns comes from the store.
TEST(DeskPage, TheCheckInPageWithTheRatingQuestionAndRecentReturns) {
    Desk desk;
    auto& store = desk.store();
    int64_t ben = desk.student("B1", "Ben", "Bennet");
    int64_t book = desk.book("BK", "Holes");
    store.checkOut(book, ben, {}, Date::now());
    store.checkIn(book, false, Date::now());
    // Book first, then pupil, joined by a hyphen.
    std::string ids = std::to_string(book) + "-" + std::to_string(ben);

    struct Case {
        std::string query;
        bool prompts;
    };
    // The value is split at hyphens and must give exactly two numbers; parts that are empty or not
    // numbers are passed over. So 7-3, 7-3-x and -7-3- would all name book 7 and pupil 3, while 7
    // alone or 7-3-9 names nothing. Book 999 doesn't exist, so nothing is asked, and the mode must
    // be written in lower case.
    const Case cases[] = {
        {"/?mode=in&rate=" + ids, true},         {"/?mode=in&rate=" + ids + "-x", true},
        {"/?mode=in&rate=-" + ids + "-", true},  {"/?mode=in&rate=" + std::to_string(book), false},
        {"/?mode=in&rate=" + ids + "-9", false}, {"/?mode=in&rate=999-" + std::to_string(ben), false},
        {"/?mode=In&rate=" + ids, false},
    };
    for (const auto& c : cases) {
        std::string html = desk.page(c.query);
        EXPECT_EQ(has(html, "Ask Ben: did you like Holes?"), c.prompts) << c.query;
        EXPECT_EQ(has(html, "<form method=\"post\" action=\"/desk/rate\" class=\"faces\">"), c.prompts);
    }
    // last brings up the card of the book just returned, and rate the question; the two work side
    // by side.
    std::string html = desk.page("/?mode=in&rate=" + ids + "&last=" + std::to_string(book));
    // Both ids travel as hidden fields, so the button pressed has to send only the rating itself.
    EXPECT_TRUE(has(html, "<input type=\"hidden\" name=\"book\" value=\"" + std::to_string(book) +
                              "\">"
                              "<input type=\"hidden\" name=\"student\" value=\"" +
                              std::to_string(ben) +
                              "\">"
                              "<button name=\"rating\" value=\"3\" title=\"Loved it\" aria-label=\"Loved it\">"
                              "<img src=\"/ratings/loved.png\" alt=\"\" width=\"44\" height=\"44\"></button>"))
        << html;
    EXPECT_TRUE(has(html, "<div class=\"deskbook\">"));
    EXPECT_TRUE(has(html, "<h2>Recently returned</h2>"));
    EXPECT_TRUE(has(html, "<tr><td>Holes</td><td class=\"muted\">Ben Bennet</td>"));

    // The setting wins over a rate value that is otherwise complete.
    store.updateSettings([](LibrarySettings& s) { s.bookRatings = false; });
    EXPECT_FALSE(has(desk.page("/?mode=in&rate=" + ids), "did you like"));
}

// The loans and students here are made in memory and never saved, so the fragments must draw from
// what they are given.
TEST(DeskPage, LoanRowsAndTheStudentCard) {
    Desk desk;
    LibrarySettings settings;
    settings.finesEnabled = true;
    settings.finePerDay = 10;
    settings.currencySymbol = "£";
    Date now = Date::now();
    // The id shows up in the title and in the form addresses, so each check can tell which row it
    // has found.
    auto loan = [&](int64_t id, Date due) {
        LoanDetail d;
        d.loan.id = id;
        d.loan.dueAt = due;
        d.bookTitle = "Title " + std::to_string(id);
        d.studentName = "Ann Lee";
        d.admissionNumber = "A7";
        return d;
    };
    http::Request request;
    // The form token is a fixed "tok", so it can be counted in the output.
    Req req{request, {}, {}, {}, {}, {}, desk.app, desk.token, "tok", std::nullopt, false};
    // Loan 1 was due a second ago and loan 2 is due in a little over three days. The true asks for
    // the pupil's name in each row, and the address before now is where the row's buttons come
    // back to.
    std::string rows = loanRows({loan(1, now.adding(-1)), loan(2, now.adding(3 * 86400.0 + 60))}, req, settings, true,
                                "/?mode=out&s=A&b", now);
    // Due a second ago is overdue; three days late has built up a fine; later is not overdue.
    EXPECT_TRUE(has(rows, "<td class=\"\" style=\"color:var(--bad)\">Due ")) << rows;
    EXPECT_TRUE(has(rows, "<td class=\"muted\" style=\"\">Due ")) << rows;
    EXPECT_TRUE(has(rows, "<b>Title 1</b><br><span class=\"muted\">Ann Lee \u00B7 A7</span>"));
    EXPECT_TRUE(has(rows, "action=\"/loans/1/renew\""));
    EXPECT_TRUE(has(rows, "action=\"/loans/2/return\""));
    // Each & of the address is escaped inside the attribute; the browser turns it back before
    // posting.
    EXPECT_TRUE(has(rows, "<input type=\"hidden\" name=\"back\" value=\"/?mode=out&amp;s=A&amp;b\">"));
    // Two rows with a renew form and a return form each make four forms, and each form needs its
    // own token.
    EXPECT_EQ(count(rows, "<input type=\"hidden\" name=\"_csrf\" value=\"tok\">"), 4u);

    // Three days and a minute late is three full days, and 3 x 10 = 30, shown as £0.30. The extra
    // minute puts the loan clearly past the third day.
    std::string late = loanRows({loan(3, now.adding(-3 * 86400.0 - 60))}, req, settings, false, "/", now);
    EXPECT_TRUE(has(late, " \u00B7 fine so far £0.30</td>")) << late;
    EXPECT_FALSE(has(late, "Ann Lee"));
    settings.finesEnabled = false;
    EXPECT_FALSE(
        has(loanRows({loan(3, now.adding(-3 * 86400.0 - 60))}, req, settings, false, "/", now), "fine so far"));
    // No loans still give a table, just one without rows.
    EXPECT_EQ(loanRows({}, req, settings, false, "/", now), "<table></table>");

    struct Case {
        std::string first, last, year, form, initials, line;
    };
    // Initials are upper-cased, an empty name is skipped, and a question mark appears when both
    // are empty. É takes two bytes in UTF-8, so the first letter has to be taken as a character
    // and not as a byte. Year and form are joined by a dot only when both are present, and with
    // neither the line is left out altogether.
    const Case cases[] = {
        {"ada", "lovelace", "Year 7", "7B", "AL", "Year 7 \u00B7 7B"},
        {"", "Lee", "", "7B", "L", "7B"},
        {"", "", "Year 9", "", "?", "Year 9"},
        {"Émile", "Zola", "", "", "ÉZ", ""},
    };
    for (const auto& c : cases) {
        Student s;
        s.id = 4;
        s.firstName = c.first;
        s.lastName = c.last;
        s.yearGroup = c.year;
        s.form = c.form;
        EXPECT_EQ(initials(s), c.initials);
        std::string card = studentCard(s, false);
        EXPECT_TRUE(has(card, "<span class=\"photo ini\" aria-hidden=\"true\">" + c.initials + "</span>")) << card;
        // Compares presence with expectation, so an empty line must leave no empty div behind.
        EXPECT_EQ(has(card, "<div class=\"muted\">"), !c.line.empty()) << card;
        if (!c.line.empty()) {
            EXPECT_TRUE(has(card, "<div class=\"muted\">" + c.line + "</div>"));
        }
    }
    // Has no name, so the picture comes from the flag alone, with the record id in its address.
    Student withPhoto;
    withPhoto.id = 12;
    EXPECT_TRUE(has(studentCard(withPhoto, true), "<img class=\"photo\" alt=\"\" src=\"/students/12/photo\">"));
}

// Puts markup in a first name, a last name, a form and two titles, then reads the pages at each
// stage of lending and returning.
TEST(DeskPage, WhatPupilsAndBooksAreCalledShowsAsText) {
    Desk desk;
    auto& store = desk.store();
    // With the first book already out, a limit of 1 makes the pupil's next loan a refusal, which
    // leads to the page that asks.
    store.updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 1; });
    const std::string script = "<script>alert(1)</script>";
    const std::string image = "\"><img src=x onerror=alert(1)>";
    int64_t pupil = desk.student("X1", script, image, script);
    int64_t first = desk.book("T1", image);
    int64_t second = desk.book("T2", script);
    store.checkOut(first, pupil, {}, Date::now());
    // The flash of a loan and of a return, the notices, the rows and the recent returns.
    EXPECT_EQ(desk.post("/desk/checkout", "s=X1&book=T2").status, 303);
    // ask, reserve and missing go into one query, so a single page is given all three texts to
    // escape. The missing code comes straight from the address and not from a record.
    std::string asked = desk.page("/?s=X1&ask=T2&reserve=T1&missing=" + percentEncoded(script));
    // Answers the limit question, so T2 is lent and the flash of that loan can be read from the
    // next page.
    desk.post("/desk/checkout", "s=X1&book=T2&override=1");
    std::string lent = desk.page("/?s=X1");
    desk.post("/desk/checkin", "book=T1");
    std::string returned = desk.page("/?mode=in&last=" + std::to_string(first) + "&rate=" + std::to_string(first) +
                                     "-" + std::to_string(pupil));
    (void)second;
    // Pointers let the loop read the three pages without copying them.
    for (const auto* html : {&asked, &lent, &returned}) {
        EXPECT_FALSE(has(*html, "<script>alert")) << *html;
        EXPECT_FALSE(has(*html, "<img src=x")) << *html;
    }
    EXPECT_TRUE(has(asked, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(has(lent, "&lt;script&gt;alert(1)&lt;/script&gt; out to "));  // the flash
    EXPECT_TRUE(has(returned, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt; returned from "));
}

// A code that matches no book gets a plain refusal, or an offer to add the book once the setting
// is on.
TEST(DeskPage, RefusedLoansAskAndMissingBooksFollowTheSetting) {
    Desk desk;
    auto& store = desk.store();
    desk.student("A1", "Ada", "Lovelace");
    auto missing = desk.post("/desk/checkout", "s=A1&book=NEW+ONE");
    EXPECT_EQ(missing.status, 303);
    // The address carries no missing field here, so the message is left to the flash.
    EXPECT_EQ(headerValue(missing, "Location"), "/?mode=out&s=A1");
    EXPECT_TRUE(has(desk.page("/?s=A1"), "No book matches that barcode."));

    store.updateSettings([](LibrarySettings& s) { s.askToAddMissingBooks = true; });
    // The + of the form stands for a space, so the code is NEW ONE; the redirect writes that space
    // as %20.
    EXPECT_EQ(headerValue(desk.post("/desk/checkout", "s=A1&book=NEW+ONE"), "Location"),
              "/?mode=out&s=A1&missing=NEW%20ONE");
    // A blank code is no missing book.
    EXPECT_EQ(headerValue(desk.post("/desk/checkout", "s=A1&book=+"), "Location"), "/?mode=out&s=A1");
    desk.post("/desk/checkout", "s=ZZ&book=X");
    // Neither ZZ nor X exists, and the message is about the student, so the pupil is looked up
    // before the book.
    EXPECT_TRUE(has(desk.page("/"), "No student matches that ID."));
}

// The address after a refusal is built from the posted s field and from the action's own mode. An
// s that matches nobody is kept, so ZZ is still in the field to be corrected, and without an s the
// address has none.
TEST(DeskPage, ARefusalKeepsTheDesksPupilAndModeFromItsOwnForm) {
    Desk desk;
    desk.student("A1", "Ada", "Lovelace");
    desk.book("B1", "Shelf Book");
    // The Referer's query and the action's own query are never read.
    const std::string referer = "Referer: http://t/?mode=out&s=EVIL&missing=X\r\n";
    // Two paths carry a query that contradicts the form: s=EVIL must not replace A1, and mode=out
    // must not move a check-in to the other page. B1 exists but was never lent, so its return
    // fails for another reason than an unknown barcode.
    struct Case {
        const char* path;
        const char* fields;
        const char* location;
        const char* flash;
    } cases[] = {
        {"/desk/checkout", "s=A1&book=NOPE", "/?mode=out&s=A1", "No book matches that barcode."},
        {"/desk/checkout?s=EVIL", "s=A1&book=NOPE", "/?mode=out&s=A1", "No book matches that barcode."},
        {"/desk/checkout", "s=ZZ&book=B1", "/?mode=out&s=ZZ", "No student matches that ID."},
        {"/desk/checkout", "book=B1", "/?mode=out", "No student matches that ID."},
        {"/desk/reserve", "s=A1&book=NOPE", "/?mode=out&s=A1", "No book matches that barcode."},
        {"/desk/checkin", "book=NOPE", "/?mode=in", "No book matches that barcode."},
        {"/desk/checkin?mode=out", "book=B1", "/?mode=in", "Shelf Book is not currently on loan."},
    };
    for (const auto& c : cases) {
        auto answer = desk.send("POST", c.path, "_csrf=" + desk.csrf + "&" + c.fields, referer);
        EXPECT_EQ(answer.status, 303) << c.path << " " << c.fields;
        EXPECT_EQ(headerValue(answer, "Location"), c.location) << c.path << " " << c.fields;
        auto flash = desk.flash();
        EXPECT_TRUE(flash && flash->isError && flash->text == c.flash) << c.path << " " << c.fields;
    }
}

// The pupil's reading level is weighed at the desk while the check is on: a harder book is asked
// about, with the level in the question, and lent once the librarian lends it anyway; with the check
// off it is lent at once.
TEST(DeskPage, AHarderBookIsAskedAboutWhileTheLevelIsChecked) {
    Desk desk;
    auto& store = desk.store();
    // Filled in by hand because the fixture's student method takes no reading level.
    Student pupil;
    pupil.admissionNumber = "A1";
    pupil.firstName = "Ada";
    pupil.lastName = "Lovelace";
    pupil.readingLevel = "Stage 3";
    int64_t ada = store.saveStudent(pupil).id;
    // Two copies of the case are needed: HARD1 is lent while the check is on and HARD2 after it is
    // off.
    for (const char* barcode : {"HARD1", "HARD2"}) {
        Book book;
        book.barcode = barcode;
        book.title = std::string("Hard Book ") + barcode;
        book.readingLevel = "Stage 5";
        store.saveBook(book);
    }

    store.updateSettings([](LibrarySettings& s) { s.limitByReadingLevel = true; });
    auto asked = desk.post("/desk/checkout", "s=A1&book=HARD1");
    EXPECT_EQ(headerValue(asked, "Location"), "/?mode=out&s=A1&ask=HARD1");
    // The question alone lends nothing; the loan waits for the second post.
    EXPECT_TRUE(store.currentLoans(ada).empty());
    std::string question = desk.page("/?mode=out&s=A1&ask=HARD1");
    EXPECT_TRUE(has(question, "is a harder book (Stage 5) than Ada usually reads (Stage 3).")) << question;
    // The same post with override=1 goes through, and the address no longer holds an ask.
    EXPECT_EQ(headerValue(desk.post("/desk/checkout", "s=A1&book=HARD1&override=1"), "Location"), "/?mode=out&s=A1");
    ASSERT_EQ(store.currentLoans(ada).size(), 1u);

    store.updateSettings([](LibrarySettings& s) { s.limitByReadingLevel = false; });
    EXPECT_EQ(headerValue(desk.post("/desk/checkout", "s=A1&book=HARD2"), "Location"), "/?mode=out&s=A1");
    // The second loan came without an override, although the book is just as hard as the first.
    EXPECT_EQ(store.currentLoans(ada).size(), 2u);
}
