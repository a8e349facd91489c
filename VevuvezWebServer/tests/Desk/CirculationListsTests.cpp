// The On Loan, Reservations and Fines lists and their actions through the server's real router.

#include <gtest/gtest.h>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezWebServer/Desk/CirculationLists.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Drives the loan, reservation and fine lists over a network connection and checks both what they
// draw and what their buttons change. Apart from the first test, which calls one function
// directly, the tests work through Lists, which holds a library file, a running server and one
// session. Records go in through the store or by SQL, a request is sent, and the outcome is read
// from the redirect, the flash, the store and the activity log. Taking the flash also clears it,
// so a test reads one action's message before it posts the next.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Cuts away what the frame puts before the tag, so a search can't match text up there. A page
// without the tag comes back whole, which keeps it readable in a failure message.
std::string mainPart(const std::string& page) {
    auto at = page.find("<main>");
    return at == std::string::npos ? page : page.substr(at);
}

// The real router over a library file; logins off unless a staff member is signed in.
struct Lists {
    // A librarian gets an administrator beside them, so the library has one whichever role signs
    // in. Staff are added before the router is made, and the csrf value is read last, from the
    // session as it stands after signing in. With no role, no staff are added and the session
    // belongs to nobody.
    explicit Lists(std::optional<StaffRole> signedIn = std::nullopt) {
        if (signedIn) {
            auto head = addAdministrator(store());
            auto who = *signedIn == StaffRole::admin
                           ? head
                           : store().addStaff("desk", "Desk Librarian", "correct horse", StaffRole::librarian);
            server.emplace(app.makeRouter());
            token = app.session(std::nullopt).token;
            app.sessions.setStaff(token, who);
        } else {
            server.emplace(app.makeRouter());
            token = app.session(std::nullopt).token;
        }
        csrf = app.sessions.find(token).value().csrf;
    }

    // Writes the request by hand on a new connection each time; the cookie is what ties the
    // separate requests to one session. It throws when no answer comes, so a test stops there
    // instead of checking an empty response.
    RawResponse send(const std::string& method, const std::string& target, const std::string& body = "") {
        RawClient c(server->port());
        std::string head = method + " " + target +
                           " HTTP/1.1\r\nHost: t\r\nConnection: close\r\nReferer: http://t/loans\r\n"
                           "Cookie: lv_session=" +
                           token + "\r\n";
        // Content-Length counts the bytes of the body, which is sent unchanged after the blank
        // line, so the two always agree.
        if (method == "POST") {
            head +=
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        }
        c.send(head + "\r\n" + body);
        auto res = c.receive();
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }
    // A wrong status is recorded as a failure but the body is still returned, so the caller's own
    // checks run too.
    std::string page(const std::string& target) {
        auto res = send("GET", target);
        EXPECT_EQ(res.status, 200) << target;
        return mainPart(res.body);
    }
    // The fields are added as they are, so a caller must already have percent-encoded any value
    // that holds & or = or other reserved characters.
    RawResponse post(const std::string& path, const std::string& fields = "") {
        return send("POST", path, "_csrf=" + csrf + (fields.empty() ? "" : "&" + fields));
    }
    // Takes the message out of the session as it reads it: a second call gives nothing unless
    // another action has set a new one. That is how a test can tell that an action said nothing.
    std::optional<Flash> flash() {
        std::optional<Flash> taken;
        app.sessions.update(token, [&](Session& s) { taken = std::exchange(s.flash, std::nullopt); });
        return taken;
    }
    // Stops counting at 100 entries, far more than a test here makes.
    size_t activityCount() { return store().recentActivity(100).size(); }

    LibraryStore& store() { return *library.store; }
    int64_t student(const std::string& number, const std::string& first, const std::string& last) {
        Student s;
        s.admissionNumber = number;
        s.firstName = first;
        s.lastName = last;
        return store().saveStudent(s).id;
    }
    int64_t book(const std::string& barcode, const std::string& title) {
        Book b;
        b.barcode = barcode;
        b.title = title;
        return store().saveBook(b).id;
    }
    // Goes past the store's own methods to set up states that depend on time, such as a due date
    // already gone by.
    void sql(const std::string& statement) { LibraryStore::Internals(store()).db_.query(statement); }
    // An owed fine on a returned loan, `daysLate` days late.
    int64_t fine(int64_t bookID, int64_t studentID, int64_t amount, int64_t daysLate) {
        // The loan goes in already closed, due at 1 and returned at 2, so it doesn't count as a
        // book that is out.
        sql("INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES(" + std::to_string(bookID) +
            ", " + std::to_string(studentID) + ", 0, 1, 2)");
        // last_insert_rowid() is the loan just added, so no other insert may come between these
        // two statements.
        sql("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) "
            "VALUES(last_insert_rowid(), " +
            std::to_string(studentID) + ", " + std::to_string(amount) + ", " + std::to_string(daysLate) +
            ", 2, 'owed')");
        // The id is read from the end of the list, which relies on the newest fine being last
        // there.
        return store().outstandingFines().back().fine.id;
    }

    CurrentConfig config{WebConfig()};
    LibraryFile library;
    // The order of these members matters: app is built from library.store, so library must come
    // first. They are destroyed in reverse, so the server goes before the app it routes into, and
    // the app before the library.
    AppState app{library.store};
    // Empty at first because the router is made in the constructor's body, once the staff are in
    // the store.
    std::optional<RunningServer> server;
    std::string token;
    std::string csrf;
};

}  // namespace

// Calls loanActionTarget without a server. An address is kept, unchanged, only when it starts with
// a single slash and holds no backslash or control character; otherwise the loans list takes its
// place.
TEST(CirculationLists, BackAddressesStayOnThisSite) {
    struct Case {
        std::string back;
        std::string target;
    };
    // Browsers read a backslash as a slash and drop tabs and line breaks, so a slash, a tab and a
    // slash would become two slashes, which lead to another host. The /books case shows that a
    // backslash is refused anywhere, not just in second place, and 0x7f that the delete character
    // counts as a control character.
    const Case cases[] = {
        {"/?mode=out&s=P%201", "/?mode=out&s=P%201"},
        {"/students/12", "/students/12"},
        {"/", "/"},
        {"", "/loans"},
        {"//evil.example", "/loans"},
        {"/\\evil.example", "/loans"},
        {"/books\\x", "/loans"},
        {"https://evil.example", "/loans"},
        {"/\t/evil.example", "/loans"},
        {"/\r\n/evil.example", "/loans"},
        {"/x\x7f", "/loans"},
    };
    for (const auto& c : cases) EXPECT_EQ(loanActionTarget(c.back), c.target) << c.back;
}

// A loan due one second ago is overdue, while one due exactly now is not. A heading is drawn only
// when it has loans under it.
TEST(CirculationLists, TheOnLoanPageSplitsOverdueAtNow) {
    Lists lists;
    auto& store = lists.store();
    int64_t pupil = lists.student("P1", "Pat", "Reader");
    // Without the cut to whole seconds, a now of 1000.7 would make a loan due at 1000 look 0.7
    // seconds late, and the equal case below would land under the wrong heading.
    const int64_t nowSeconds = int64_t(Date::now().secondsSince1970);  // the file keeps whole seconds
    const Date now = Date::fromDatabase(nowSeconds);
    const http::Request request{};
    // Built by hand so that loansPageBody can be called with a fixed now; through the server the
    // clock would have moved on by the time the page is drawn.
    Req req{request, {}, {}, {}, {}, {}, lists.app, "", "tok", std::nullopt, false};

    EXPECT_EQ(lists.page("/loans").find("<h2"), std::string::npos);
    EXPECT_TRUE(has(lists.page("/loans"), "<div class=\"card muted\">No books are out.</div>"));

    int64_t late = lists.book("L", "Late Book");
    store.checkOut(late, pupil, {}, now);
    // The last second before now, so the loan falls just inside the overdue part.
    lists.sql("UPDATE loans SET due_at = " + std::to_string(nowSeconds - 1) +
              " WHERE book_id = " + std::to_string(late));
    std::string onlyOverdue = loansPageBody(store, req, now);
    EXPECT_TRUE(has(onlyOverdue, "<h2 style=\"color:var(--bad)\">Overdue</h2>")) << onlyOverdue;
    EXPECT_FALSE(has(onlyOverdue, ">On Loan</h2>"));
    EXPECT_TRUE(has(onlyOverdue, "Pat Reader \u00B7 P1"));
    EXPECT_TRUE(has(onlyOverdue, "name=\"back\" value=\"/loans\""));

    int64_t due = lists.book("D", "Due Now");
    store.checkOut(due, pupil, {}, now);
    // Equal to now, the other side of the boundary: this loan must stay out of the overdue part.
    lists.sql("UPDATE loans SET due_at = " + std::to_string(nowSeconds) + " WHERE book_id = " + std::to_string(due));
    std::string both = loansPageBody(store, req, now);
    // Compares positions in the page, because finding both titles would not show which heading
    // each one is under.
    auto overdueAt = both.find(">Overdue</h2>"), onLoanAt = both.find("<h2>On Loan</h2>");
    ASSERT_NE(onLoanAt, std::string::npos) << both;
    EXPECT_LT(overdueAt, both.find("Late Book"));
    EXPECT_LT(both.find("Late Book"), onLoanAt);
    EXPECT_GT(both.find("Due Now"), onLoanAt);
}

// A return that brings a fine gives one message with both facts, goes back to the address posted
// with it and is logged once. The same return posted again is refused.
TEST(CirculationLists, ReturnFlashesTheFineInOneMessageAndGoesBack) {
    Lists lists(StaffRole::admin);  // only a signed-in action is logged
    auto& store = lists.store();
    store.updateSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        // In minor units, so one day costs £1.50.
        s.finePerDay = 150;
        s.currencySymbol = "£";
    });
    int64_t pupil = lists.student("P 1", "Pat", "Reader");
    int64_t book = lists.book("B1", "Holes");
    store.checkOut(book, pupil, {}, Date::now());
    int64_t loan = store.currentLoans().front().loan.id;
    // Due a day and a half ago: one day late.
    lists.sql("UPDATE loans SET due_at = " + std::to_string(int64_t(Date::now().secondsSince1970) - 36 * 3600));

    // The address has its own & and =, which would otherwise split it into further form fields.
    // Encoding covers its %20 as well, so that comes back still encoded in Location.
    auto res = lists.post("/loans/" + std::to_string(loan) + "/return", "back=" + percentEncoded("/?mode=out&s=P%201"));
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.header("Location"), "/?mode=out&s=P%201");
    auto fine = store.fineForLoan(loan);
    ASSERT_TRUE(fine);
    ASSERT_EQ(fine->fine.amount, 150) << "the fixture assumes one day at 150";
    EXPECT_EQ(lists.flash(),
              (Flash{"Holes returned from Pat Reader. Late fine of £1.50 added to Pat Reader's account.", false}));
    auto logged = store.recentActivity(1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].action, "Returned a book");
    EXPECT_EQ(logged[0].detail, "Holes \u2190 Pat Reader");

    // Returned meanwhile: no open loan has that id any more.
    res = lists.post("/loans/" + std::to_string(loan) + "/return", "back=%2Fstudents%2F12");
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(lists.flash(), (Flash{LibraryError::bookNotFound().description(), true}));
    // The refused return adds nothing, so the log still holds just the first one.
    EXPECT_EQ(lists.activityCount(), 1u);
}

// Renewing counts from the present rather than from the old due date, so even a long overdue loan
// ends up due in the future.
TEST(CirculationLists, RenewMovesTheDueDateAndRefusesAClosedLoan) {
    Lists lists(StaffRole::admin);  // only a signed-in action is logged
    auto& store = lists.store();
    int64_t pupil = lists.student("P1", "Pat", "Reader");
    int64_t book = lists.book("B1", "Holes");
    store.checkOut(book, pupil, {}, Date::now());
    int64_t loan = store.currentLoans().front().loan.id;
    // Needs no WHERE, as there is just one loan. A due time of 100 seconds after the start of 1970
    // is so old that adding a loan period to it could not reach past now.
    lists.sql("UPDATE loans SET due_at = 100");

    auto res = lists.post("/loans/" + std::to_string(loan) + "/renew", "back=%2Fstudents%2F12");
    EXPECT_EQ(res.header("Location"), "/students/12");
    EXPECT_GT(store.currentLoans().front().loan.dueAt, Date::now());
    EXPECT_EQ(lists.flash(), (Flash{"Renewed a loan", false}));
    EXPECT_EQ(store.recentActivity(1).at(0).action, "Renewed a loan");

    // A loan returned meanwhile, or one that was never there, is said to be no loan out, never
    // "No book matches that barcode."
    store.checkIn(book, false, Date::now());
    // Counted after the book is checked in, so the comparison covers only the two refused
    // renewals.
    size_t before = lists.activityCount();
    // The first id was a real loan and the second never existed; both must get the same answer.
    for (int64_t gone : {loan, int64_t(987654)}) {
        res = lists.post("/loans/" + std::to_string(gone) + "/renew", "back=%2F%2Fevil.example");
        EXPECT_EQ(res.status, 303);
        EXPECT_EQ(lists.flash(), (Flash{"That loan isn't out: its book is back, or it isn't in the library.", true}));
    }
    EXPECT_EQ(lists.activityCount(), before);
}

// An id that isn't a number is sent to the list its path belongs to. The back address is ignored
// here, though it would be accepted for a real id, and neither a flash nor a log entry is left.
TEST(CirculationLists, ANonNumericIdGoesToItsListWithoutAMessage) {
    Lists lists(StaffRole::admin);  // only a signed-in action is logged
    struct Case {
        std::string path;
        std::string list;
    };
    // The whole id has to be a number: 1x starts with a digit and is still refused. %31a decodes
    // to 1a, so it is the decoded text that counts.
    const Case cases[] = {
        {"/loans/x/return", "/loans"},  {"/loans/1x/renew", "/loans"},   {"/reservations/-/cancel", "/reservations"},
        {"/fines/%31a/paid", "/fines"}, {"/fines/abc/waived", "/fines"},
    };
    for (const auto& c : cases) {
        auto res = lists.post(c.path, "back=%2Fstudents%2F1");
        EXPECT_EQ(res.status, 303) << c.path;
        EXPECT_EQ(res.header("Location"), c.list) << c.path;
        EXPECT_FALSE(lists.flash()) << c.path;
    }
    EXPECT_EQ(lists.activityCount(), 0u);
}

// Covers both states of a reservation, waiting in the queue and held for collection, and then
// cancelling, which leaves no log entry even for signed-in staff.
TEST(CirculationLists, ReservationsShowTheirPlaceAndHoldAndCancelLogsNothing) {
    Lists lists(StaffRole::admin);  // only a signed-in action is logged
    auto& store = lists.store();
    store.updateSettings([](LibrarySettings& s) { s.reservationHoldDays = 3; });
    int64_t lender = lists.student("L1", "Len", "Der");
    int64_t first = lists.student("F1", "Fay", "First");
    int64_t second = lists.student("S1", "Sam", "Second");
    int64_t book = lists.book("B1", "Holes");
    int64_t other = lists.book("B2", "Matilda");
    store.checkOut(book, lender, {}, Date::now());
    store.checkOut(other, lender, {}, Date::now());
    // Fay reserves before Sam, which makes Sam number 2 in line for this book.
    store.reserve(book, first, Date::now());
    int64_t waiting = store.reserve(book, second, Date::now()).id;
    store.reserve(other, second, Date::now());
    store.checkIn(other, false, Date::now());  // Sam's copy of Matilda is now held

    std::string page = lists.page("/reservations");
    EXPECT_TRUE(has(page, "<span class=\"pill info\">Waiting, number 2 in line</span>")) << page;
    EXPECT_TRUE(has(page, "Sam Second \u00B7 S1"));
    EXPECT_TRUE(has(page, "<span class=\"pill good\">Ready to collect until "));

    // The same held copy loses its date as soon as the setting is 0, so the page follows the
    // setting at the time it is drawn.
    store.updateSettings([](LibrarySettings& s) { s.reservationHoldDays = 0; });
    EXPECT_TRUE(has(lists.page("/reservations"), "<span class=\"pill good\">Ready to collect</span>"));

    // Posted without a back field; a cancellation goes to the reservations list.
    auto res = lists.post("/reservations/" + std::to_string(waiting) + "/cancel");
    EXPECT_EQ(res.header("Location"), "/reservations");
    EXPECT_EQ(lists.flash(), (Flash{"Cancelled.", false}));
    EXPECT_EQ(lists.activityCount(), 0u);
    EXPECT_FALSE(has(lists.page("/reservations"), "Waiting, number 2"));

    // Cancelled already: the store's refusal is the flash.
    lists.post("/reservations/" + std::to_string(waiting) + "/cancel");
    EXPECT_EQ(lists.flash(), (Flash{LibraryError::reservationNotFound().description(), true}));

    // Clears what is left, Fay's wait and Sam's held copy, to reach the text for an empty list.
    for (auto& r : store.reservations()) store.cancelReservation(r.id());
    EXPECT_TRUE(has(lists.page("/reservations"), "<span class=\"muted\">Nothing is reserved.</span>"));
}

// Fines already owed stay listed while the setting is off; the page only adds a notice above them.
TEST(CirculationLists, FinesListDaysLateAndTheNoticeWhenFinesAreOff) {
    Lists lists;
    auto& store = lists.store();
    store.updateSettings([](LibrarySettings& s) {
        s.finesEnabled = false;
        s.currencySymbol = "£";
    });
    EXPECT_TRUE(has(lists.page("/fines"), "Nobody owes anything."));
    int64_t pupil = lists.student("P1", "Pat", "Reader");
    int64_t book = lists.book("B1", "Holes");
    // The amounts are 20, 10 and 30 for 1, 0 and 2 days, so £0.30 can only come from the fine for
    // two days. The three counts also try the wording: "day" for 1, "days" for 0 and 2.
    for (int64_t days : {1, 0, 2}) lists.fine(book, pupil, 10 * (days + 1), days);

    std::string page = lists.page("/fines");
    EXPECT_TRUE(
        has(page, "<div class=\"flash\">Late fines are switched off. Switch them on in Settings › Loans.</div>"));
    for (std::string late : {"Holes \u00B7 1 day late", "Holes \u00B7 0 days late", "Holes \u00B7 2 days late"})
        EXPECT_TRUE(has(page, late)) << late << "\n" << page;
    EXPECT_TRUE(has(page, "<b>Pat Reader</b> <span class=\"muted\">\u00B7 P1</span>"));
    EXPECT_TRUE(has(page, "<b>£0.30</b>"));
    // Nobody signs in here, and waiving is still offered.
    EXPECT_TRUE(has(page, "Waive"));

    store.updateSettings([](LibrarySettings& s) { s.finesEnabled = true; });
    EXPECT_FALSE(has(lists.page("/fines"), "switched off"));
}

// Paying and waiving both close a fine, but each has its own wording in the flash and in the log.
TEST(CirculationLists, PaidAndWaivedSettleAndSaySo) {
    Lists lists(StaffRole::admin);  // only a signed-in action is logged
    lists.store().updateSettings([](LibrarySettings& s) { s.currencySymbol = "£"; });
    int64_t pupil = lists.student("P1", "Pat", "Reader");
    int64_t book = lists.book("B1", "Holes");
    // The two fines match in book, pupil, amount and days, so only the id in the path decides
    // which one is settled.
    int64_t paid = lists.fine(book, pupil, 100, 2);
    int64_t waived = lists.fine(book, pupil, 100, 2);

    EXPECT_EQ(lists.post("/fines/" + std::to_string(paid) + "/paid").header("Location"), "/fines");
    auto said = lists.flash();
    ASSERT_TRUE(said);
    EXPECT_FALSE(said->isError);
    EXPECT_EQ(said->text, "£1.00 from Pat Reader for “Holes” is marked as paid.");
    EXPECT_EQ(lists.post("/fines/" + std::to_string(waived) + "/waived").header("Location"), "/fines");
    said = lists.flash();
    ASSERT_TRUE(said);
    EXPECT_EQ(said->text, "£1.00 owed by Pat Reader for “Holes” is waived.");
    EXPECT_TRUE(lists.store().outstandingFines().empty());
    // The newest entry comes first, so the waiver is at 0 and the earlier payment at 1.
    auto logged = lists.store().recentActivity(2);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].action, "Waived a fine");
    EXPECT_EQ(logged[0].detail, "Pat Reader · Holes · £1.00");
    EXPECT_EQ(logged[1].action, "Took payment of a fine");
    EXPECT_TRUE(has(lists.page("/fines"), "Nobody owes anything."));

    // Paid twice: the fine is no longer owed, and the store says so.
    lists.post("/fines/" + std::to_string(paid) + "/paid");
    // value_or gives an empty Flash to test when no message was left, where reading an empty
    // optional directly would be undefined.
    EXPECT_TRUE(lists.flash().value_or(Flash{}).isError);
}

// The rule has to hold twice, in the page that offers the button and in the action itself. The
// waiver is therefore posted for each role, whether or not the button was drawn.
TEST(CirculationLists, OnlyAnAdministratorWaivesWhenLoginsAreOn) {
    // An empty role stands for logins being off, when there is no administrator to ask for.
    const std::optional<StaffRole> signedIn[] = {StaffRole::librarian, StaffRole::admin, std::nullopt};
    for (auto role : signedIn) {
        SCOPED_TRACE(role ? std::string(rawValue(*role)) : "logins off");
        Lists lists(role);
        int64_t pupil = lists.student("P1", "Pat", "Reader");
        int64_t book = lists.book("B1", "Holes");
        int64_t fine = lists.fine(book, pupil, 100, 2);
        // An empty optional differs from every role, so this is true with logins off as well as
        // for an administrator.
        bool mayWaive = role != StaffRole::librarian;

        std::string page = lists.page("/fines");
        EXPECT_TRUE(has(page, "/fines/" + std::to_string(fine) + "/paid"));
        EXPECT_EQ(has(page, "/fines/" + std::to_string(fine) + "/waived"), mayWaive) << page;

        auto res = lists.post("/fines/" + std::to_string(fine) + "/waived");
        EXPECT_EQ(res.status, 303);
        EXPECT_EQ(res.header("Location"), "/fines");
        // A librarian's waiver is dropped without a word.
        EXPECT_EQ(lists.flash().has_value(), mayWaive);
        // The fine must still be owed after a librarian's post: the silent redirect alone would
        // not show that nothing changed.
        EXPECT_EQ(lists.store().outstandingFines().empty(), mayWaive);
        auto logged = lists.store().recentActivity(1);
        // With logins off the fine is waived but no one is there to log it under, so an entry
        // exists for the administrator alone.
        EXPECT_EQ(!logged.empty() && logged[0].action == "Waived a fine", role == StaffRole::admin);
    }
}

// Markup in a name or title must reach each list escaped. The raw form must be absent and the
// escaped form present, so a page that merely left the names out would fail too.
TEST(CirculationLists, WhatPupilsAndBooksAreCalledShowsAsText) {
    Lists lists;
    auto& store = lists.store();
    const std::string name = "<script>alert(1)</script>";
    const std::string title = "\"><img src=x onerror=alert(1)>";
    int64_t pupil = lists.student("X1", name, "");
    int64_t lender = lists.student("L1", "Len", "Der");
    int64_t book = lists.book("B1", title);
    // Begins with the same text as the first title, so one search string serves all three lists,
    // including the reservations, where only this second book appears.
    int64_t second = lists.book("B2", title + "2");
    store.checkOut(book, pupil, {}, Date::now());
    store.checkOut(second, lender, {}, Date::now());
    // The book is out to someone else, so the pupil's name gets into the reservations list; the
    // fine below does the same for the fines list.
    store.reserve(second, pupil, Date::now());
    lists.fine(book, pupil, 10, 1);

    for (const char* list : {"/loans", "/reservations", "/fines"}) {
        std::string page = lists.page(list);
        EXPECT_FALSE(has(page, "<script>alert")) << list;
        EXPECT_FALSE(has(page, "<img src=x")) << list;
        EXPECT_TRUE(has(page, "&lt;script&gt;alert(1)&lt;/script&gt;")) << list;
        EXPECT_TRUE(has(page, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;")) << list << "\n" << page;
    }
    // Narrowed to this pupil, since the lender has a loan open too.
    int64_t loan = store.currentLoans(pupil).front().loan.id;
    lists.post("/loans/" + std::to_string(loan) + "/return", "back=%2Floans");
    // The flash is kept as text and escaped where the frame draws it.
    std::string shown = lists.page("/loans");
    // The book is back and gone from the list of loans, so its title can now come only from the
    // flash.
    EXPECT_TRUE(has(shown, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt; returned from &lt;script&gt;")) << shown;
    EXPECT_FALSE(has(shown, "<img src=x"));
}
