// The pupils' library through the server's real router over an encrypted library file: what the
// pages offer and what an action does to the library's loans, reservations and fines.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezWebServer/Pupils/LibraryPages.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Two texts with markup in them: the first is an element of its own, the second closes an
// attribute and its tag before opening a new element. Together they cover text placed between tags
// and inside attributes.
const char* const script = "<script>alert(1)</script>";
const char* const breakout = "\"><img onerror=alert(2)>";

// Apostrophes come escaped; the tests compare the words.
std::string readable(std::string html) {
    // Turns "doesn&#39;t" into "doesn't". The text gets four characters shorter with each turn, so
    // the loop ends; other escapes such as &lt; are left as they are.
    for (size_t at; (at = html.find("&#39;")) != std::string::npos;) html.replace(at, 5, "'");
    return html;
}

// A site with two active pupils, Ada (A1) and Ben (B2), and no books. Returning and fines are
// switched on here; borrowing and reserving are left at their defaults, which the tests below need
// to be on.
struct Library : PageSite {
    Library() {
        store().updateSettings([](LibrarySettings& s) {
            s.studentsCanReturn = true;
            s.finesEnabled = true;
            s.finePerDay = 10;
        });
        ada = addStudent(store(), "A1", "Ada", "Lovelace");
        ben = addStudent(store(), "B2", "Ben", "Bennet");
    }
    // Saves one copy and returns its id. Copies given the same ISBN count as one title with
    // several copies. The synopsis is made from the title, so a test can look for "About Owl Hill"
    // on the book's page.
    int64_t copy(const std::string& barcode, const std::string& title, const std::string& isbn = "") {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.isbn = isbn;
        b.synopsis = "About " + title;
        return store().saveBook(b).id;
    }
    // Writes left_at straight into the table rather than through the store's markLeft, so the
    // pupil's loans and other records stay untouched. The id is a number, so it can be joined into
    // the SQL without quoting.
    void leave(int64_t student) {
        LibraryStore::Internals(store()).db_.query("UPDATE students SET left_at = 1 WHERE id = " +
                                                   std::to_string(student));
    }
    // Sends the fields that the book page's own form sends. The student text goes into the body as
    // it is, so a caller whose ID holds characters such as = or quotes must pass it
    // percent-encoded.
    RawResponse act(int64_t id, const std::string& action, const std::string& student) {
        return post("/library/act", "id=" + std::to_string(id) + "&do=" + action + "&student=" + student);
    }
    // The result card's heading and message.
    std::pair<std::string, std::string> result(const RawResponse& r) {
        std::smatch m;
        // The heading and the message are matched up to the next tag. A page without the card
        // gives two empty strings, so a comparison fails with a readable difference instead of
        // stopping the test.
        std::regex card(
            "font-size:26px;color:var\\(--(good|bad)\\)\">([^<]*)</h2>\n<p style=\"font-size:18px\">([^<]*)</p>");
        if (!std::regex_search(r.body, m, card)) return {"", ""};
        // The first group, good or bad, is left out of the result. Just the apostrophes of the
        // message are turned back, so escaped markup stays visible as such.
        return {m[2], readable(m[3])};
    }
    int64_t ada = 0, ben = 0;
};

// Sets the three values that decide which actions are offered and leaves the book itself empty.
// The last argument is how many of the copies are on the shelf.
BookListing listing(Availability availability, int64_t copies, int64_t in) {
    BookListing l;
    l.availability = availability;
    l.copies = copies;
    l.copiesAvailable = in;
    return l;
}

}  // namespace

TEST(LibraryPages, OfferedActionsFollowTheTitleAndTheSwitches) {
    using enum KidAction;
    Availability out = Availability::onLoan(1, Date::now());
    LibrarySettings all;
    all.studentsCanBorrow = all.studentsCanReturn = all.studentsCanReserve = true;
    // Works on a copy of all, with the one switch named by the member pointer turned off. A case
    // can therefore differ from its neighbour in a single setting.
    auto without = [&](bool LibrarySettings::*field) {
        LibrarySettings s = all;
        s.*field = false;
        return s;
    };
    struct Case {
        std::string what;
        BookListing listing;
        LibrarySettings settings;
        std::vector<KidAction> offered;
    };
    // With all switches on, reserving is offered when the title is on loan and borrowing when it
    // isn't, even if it is kept for someone. Giving back needs a copy that is out: two copies with
    // one in leave one out, while one copy with one in leaves none. A switch then takes away its
    // own action and no other.
    const Case cases[] = {
        {"on loan", listing(out, 1, 0), all, {giveBack, reserve}},
        {"kept for someone", listing(Availability::heldFor(2), 1, 0), all, {borrow, giveBack}},
        {"available, none out", listing(Availability::available(), 1, 1), all, {borrow}},
        {"one copy out of two", listing(Availability::available(), 2, 1), all, {borrow, giveBack}},
        {"on loan, returns off", listing(out, 1, 0), without(&LibrarySettings::studentsCanReturn), {reserve}},
        {"on loan, reserving off", listing(out, 1, 0), without(&LibrarySettings::studentsCanReserve), {giveBack}},
        {"on loan, borrowing off",
         listing(out, 1, 0),
         without(&LibrarySettings::studentsCanBorrow),
         {giveBack, reserve}},
        {"one of two out, borrowing off",
         listing(Availability::available(), 2, 1),
         without(&LibrarySettings::studentsCanBorrow),
         {giveBack}},
        {"one of two out, returns off",
         listing(Availability::available(), 2, 1),
         without(&LibrarySettings::studentsCanReturn),
         {borrow}},
    };
    // Compares whole vectors, so the order of the offered actions counts too, as it is the order
    // of the buttons.
    for (const auto& c : cases) EXPECT_EQ(allowedKidActions(c.listing, c.settings), c.offered) << c.what;
}

TEST(LibraryPages, RefusalsInPupilsWords) {
    struct Case {
        LibraryError error;
        std::string text;
    };
    // The errors carry names, titles, a sum and a reason, and none of these may reach the pupil.
    // The one detail that shows is the loan limit, where 3 becomes "3 books out". The last two
    // have no wording of their own and fall back to the general sentence.
    const Case cases[] = {
        {LibraryError::bookOnLoan("T", "N"), "Somebody else has this book right now. You can reserve it!"},
        {LibraryError::loanLimitReached("N", 3), "You already have 3 books out. Bring one back first, then try again!"},
        {LibraryError::bookReserved("T", "N"),
         "This book is being kept for someone who reserved it. Ask a librarian if you'd like to be next."},
        {LibraryError::bookAvailable("T"), "Good news, this book is on the shelf! You can borrow it now."},
        {LibraryError::alreadyHaveBook("T"), "You already have this book."},
        {LibraryError::alreadyReserved("T"), "You've already reserved this book. We'll let you know when it's back."},
        {LibraryError::notBorrower("T"),
         "That ID doesn't match the person who borrowed this book. Ask a librarian for help."},
        {LibraryError::finesOutstanding("N", "£1"), "Please see a librarian before you borrow another book."},
        {LibraryError::studentHasLeft("N"), "That ID isn't active any more. Please see a librarian."},
        {LibraryError::aboveReadingLevel("N", "T", "why"),
         "This book is for older readers. Ask a librarian to help you choose."},
        {LibraryError::bookNotFound(), "Something went wrong. Please ask a librarian."},
        {LibraryError::studentNotFound(), "Something went wrong. Please ask a librarian."},
    };
    for (const auto& c : cases) EXPECT_EQ(kidMessage(c.error), c.text) << c.error.caseName();
    // An exception that isn't a library error also gets the general sentence, so its technical
    // text stays off the page.
    EXPECT_EQ(kidMessage(std::runtime_error("disk I/O error")), "Something went wrong. Please ask a librarian.");
}

TEST(LibraryPages, BorrowingByAnyLetterCaseAndRefusingALeaver) {
    Library site;
    int64_t owl = site.copy("O1", "Owl Hill");
    int64_t fox = site.copy("F1", "Fox Wood");
    // Stored in small letters and typed in capitals below; Ben is the reverse case, stored as B2
    // and typed as b2.
    addStudent(site.store(), "ab7", "Cy", "Case");

    auto lent = site.act(owl, "borrow", "AB7");
    ASSERT_EQ(lent.status, 200);
    auto loan = site.store().activeLoan(owl);
    // Stops the test here if there is no loan, because the expected message reads the due date
    // from it.
    ASSERT_TRUE(loan);
    // The date is taken from the loan the store made, so the test holds whatever the loan period
    // is.
    EXPECT_EQ(site.result(lent),
              std::make_pair(std::string("All done!"), "Enjoy \u201cOwl Hill\u201d, Cy! Please bring it back by " +
                                                           AppFormat::dateText(loan->loan.dueAt) + "."));
    EXPECT_EQ(shown(lent.body).cue, "checkedOut");
    EXPECT_TRUE(has(lent.body, "<div class=\"confetti\""));
    EXPECT_TRUE(has(lent.body, "data-pose=\"celebrate\""));
    // The card is drawn again from the library: the copy is out now.
    EXPECT_TRUE(has(lent.body, "<span class=\"pill warn\">Out until"));

    // Ben leaves before he tries to borrow. The refusal says his ID isn't active, which shows that
    // b2 was found and then turned down, unlike the unknown ID further down.
    site.leave(site.ben);
    auto refused = site.act(fox, "borrow", "b2");
    EXPECT_EQ(
        site.result(refused),
        std::make_pair(std::string("Oops!"), std::string("That ID isn't active any more. Please see a librarian.")));
    EXPECT_EQ(shown(refused.body).cue, "error");
    // The link leads back to the same book with the same action chosen, so the pupil just types
    // the ID again.
    EXPECT_TRUE(has(refused.body, "href=\"/library/book/" + std::to_string(fox) + "?do=borrow\">Try again</a>"));
    EXPECT_FALSE(site.store().activeLoan(fox));

    auto unknown = site.act(fox, "borrow", "nobody");
    EXPECT_EQ(site.result(unknown).second, "We couldn't find that ID. Check it and try again, or ask a librarian.");
}

TEST(LibraryPages, GivingBackReturnsThePupilsOwnCopyWithItsFine) {
    Library site;
    // One ISBN makes the three copies a single title, which is what lets an action on one copy end
    // the loan of another.
    const std::string isbn = "9780140328721";
    int64_t first = site.copy("C1", "Matilda", isbn);
    int64_t second = site.copy("C2", "Matilda", isbn);
    int64_t third = site.copy("C3", "Matilda", isbn);
    site.store().checkOut(first, site.ada, {}, Date::now());
    // Ben has had his copy for 40 days, long enough to be overdue, while Ada's loan starts now and
    // can't owe anything.
    site.store().checkOut(second, site.ben, {}, Date::now().adding(-40 * 86400.0));
    int64_t dan = addStudent(site.store(), "D4", "Dan", "Nothing");

    // The title shows its copy on the shelf; the action names that copy's id.
    auto titleListing = listingForBook(site.store(), second);
    ASSERT_TRUE(titleListing);
    // Ada has the first copy and Ben the second, so the third is the one on the shelf. The actions
    // below post its id although nobody has borrowed it.
    ASSERT_EQ(titleListing->book.id, third);

    // Dan exists but has none of the copies out. He must be refused without ending anybody's loan
    // or being charged a fine.
    auto none = site.act(third, "giveBack", "D4");
    EXPECT_EQ(site.result(none).second,
              "That ID doesn't match the person who borrowed this book. Ask a librarian for help.");
    EXPECT_TRUE(site.store().activeLoan(first));
    EXPECT_TRUE(site.store().activeLoan(second));
    EXPECT_EQ(site.store().fineBalance(dan), 0);

    // The id says third, yet the loan to end is the one Ben has, on the second copy. The title
    // comes from the posted id and the copy from the pupil.
    auto back = site.act(third, "giveBack", "b2");
    EXPECT_EQ(site.result(back),
              std::make_pair(std::string("All done!"),
                             std::string("Thank you, Ben! \u201cMatilda\u201d is back. Please put it "
                                         "on the returns shelf.")));
    EXPECT_FALSE(site.store().activeLoan(second));
    EXPECT_TRUE(site.store().activeLoan(first)) << "Ada's copy stays out";
    // Checks that there is a fine but not how much, since the sum depends on the loan period as
    // well as on the price per day.
    EXPECT_GT(site.store().fineBalance(site.ben), 0);
    EXPECT_EQ(shown(back.body).cue, "checkedIn");
    // The rating prompt names the copy given back and the ID as typed.
    EXPECT_TRUE(has(back.body, "Did you like it?"));
    EXPECT_TRUE(has(back.body, "<form method=\"post\" action=\"/library/rate\" class=\"faces\">"));
    EXPECT_TRUE(has(back.body, "<input type=\"hidden\" name=\"book\" value=\"" + std::to_string(second) +
                                   "\"><input type=\"hidden\" name=\"student\" value=\"b2\">"));

    site.store().updateSettings([](LibrarySettings& s) { s.bookRatings = false; });
    // Ben's loan ended above, so he needs a new one before he can give the copy back again with
    // ratings off.
    site.store().checkOut(second, site.ben, {}, Date::now());
    auto unrated = site.act(third, "giveBack", "B2");
    EXPECT_EQ(site.result(unrated).first, "All done!");
    EXPECT_FALSE(has(unrated.body, "Did you like it?"));
}

TEST(LibraryPages, ReservingTellsThePlaceInLine) {
    Library site;
    int64_t owl = site.copy("O1", "Owl Hill");
    // The one copy has to be out, since a book on the shelf is offered for borrowing and not for
    // reserving.
    site.store().checkOut(owl, site.ada, {}, Date::now());
    int64_t cy = addStudent(site.store(), "C3", "Cy", "Third");
    int64_t di = addStudent(site.store(), "D4", "Di", "Fourth");
    (void)di;

    // The first in line gets a sentence of its own; from then on the message gives a number.
    auto first = site.act(owl, "reserve", "B2");
    EXPECT_EQ(site.result(first).second,
              "Done, Ben! You're first in line for \u201cOwl Hill\u201d. A librarian will tell you when it's back.");
    EXPECT_EQ(shown(first.body).cue, "reserved");
    // Cy joins the line through the store and not through the page. Ben is first and Cy second, so
    // Di must be told 3, which shows that the place is counted from the library's reservations.
    site.store().reserve(owl, cy, Date::now());
    auto third = site.act(owl, "reserve", "D4");
    EXPECT_EQ(site.result(third).second, "Done, Di! You're number 3 in line for \u201cOwl Hill\u201d.");
    // A second try by the same pupil is refused and adds nothing, so the line below still has 3
    // places and not 4.
    auto again = site.act(owl, "reserve", "D4");
    EXPECT_EQ(site.result(again).second, "You've already reserved this book. We'll let you know when it's back.");
    EXPECT_EQ(site.store().reservations(owl).size(), 3u);
}

TEST(LibraryPages, ASwitchedOffActionPostedDirectlyChangesNothing) {
    Library site;
    int64_t owl = site.copy("O1", "Owl Hill");
    int64_t fox = site.copy("F1", "Fox Wood");
    // Lent before the switches go off, so that giving it back and reserving it would both be
    // possible if they were on.
    site.store().checkOut(fox, site.ada, {}, Date::now());
    site.store().updateSettings([](LibrarySettings& s) {
        s.studentsCanBorrow = false;
        s.studentsCanReturn = false;
        s.studentsCanReserve = false;
    });
    struct Case {
        int64_t book;
        std::string action, student;
    };
    // Each post would succeed with its switch on: owl is on the shelf, Ada is the one who has fox,
    // and Ben could queue for it. A refusal can therefore come from nothing but the switch.
    for (const auto& c : {Case{owl, "borrow", "B2"}, Case{fox, "giveBack", "A1"}, Case{fox, "reserve", "B2"}}) {
        auto r = site.act(c.book, c.action, c.student);
        EXPECT_EQ(site.result(r),
                  std::make_pair(std::string("Oops!"), std::string("Something went wrong. Please ask a librarian.")))
            << c.action;
    }
    // The message alone doesn't prove that nothing happened, so the library is asked too: owl is
    // not lent, fox is still with Ada and nobody is in line.
    EXPECT_FALSE(site.store().activeLoan(owl));
    EXPECT_EQ(site.store().activeLoan(fox)->loan.studentID, site.ada);
    EXPECT_TRUE(site.store().reservations(fox).empty());
    // Nor does the book page offer them.
    std::string page = site.page("/library/book/" + std::to_string(owl) + "?do=borrow");
    // The address asks for the borrowing form outright, and the page must still leave it out.
    EXPECT_FALSE(has(page, "action=\"/library/act\""));
    EXPECT_TRUE(has(readable(page), "Ask a librarian if you'd like to borrow this book."));
}

TEST(LibraryPages, BookPageFormOfferCardAndSynopsis) {
    Library site;
    int64_t owl = site.copy("O1", "Owl Hill");
    int64_t fox = site.copy("F1", "Fox Wood");
    site.store().checkOut(fox, site.ada, {}, Date::now());
    const std::string owlPage = "/library/book/" + std::to_string(owl);
    const std::string foxPage = "/library/book/" + std::to_string(fox);

    // Without an action in the address the page shows the synopsis and a link for the action;
    // following that link swaps the synopsis for the form.
    std::string plain = site.page(owlPage);
    EXPECT_TRUE(has(plain, "<p class=\"about\">About Owl Hill</p>"));
    EXPECT_TRUE(has(plain, "<a class=\"button big good\" href=\"" + owlPage + "?do=borrow\">Borrow</a>"));
    // The closing quote and bracket tie the search to an opened element, so the name standing
    // elsewhere in the page, as in a style rule, doesn't count.
    EXPECT_FALSE(has(plain, "libtabs\">")) << "the book page has no tab bar";

    std::string form = site.page(owlPage + "?do=borrow");
    EXPECT_FALSE(has(form, "class=\"about\""));
    // These two hidden fields tell /library/act which book and which action are meant; the pupil
    // adds just the ID.
    EXPECT_TRUE(has(form, "<input type=\"hidden\" name=\"id\" value=\"" + std::to_string(owl) +
                              "\"><input type=\"hidden\" name=\"do\" value=\"borrow\">"));
    EXPECT_TRUE(has(form, "<button class=\"big good\">Borrow</button>"));
    EXPECT_TRUE(has(form, "data-pose=\"checkout\""));

    // Borrowing what is out shows the offer card instead, without the synopsis.
    std::string out = site.page(foxPage + "?do=borrow");
    EXPECT_FALSE(has(out, "action=\"/library/act\""));
    EXPECT_FALSE(has(out, "class=\"about\""));
    // Matches both links as one text, which fixes their order and leaves no room for a Borrow
    // button before or between them. They are the actions for a title whose single copy is out.
    EXPECT_TRUE(has(out, "<a class=\"button big warn\" href=\"" + foxPage +
                             "?do=giveBack\">Give back</a>"
                             "<a class=\"button big info\" href=\"" +
                             foxPage + "?do=reserve\">Reserve</a>"));
}

TEST(LibraryPages, HomeWelcomeNewsAndThePupilsCard) {
    Library site;
    // There are pupils but no books and no news yet, which is when the welcome shows.
    std::string empty = site.page("/library");
    EXPECT_TRUE(has(empty, "<h2>Welcome to the library</h2>"));
    // No book of the week to head the page.
    EXPECT_TRUE(has(empty, "<h1 class=\"unseen\">Home</h1>"));
    EXPECT_TRUE(has(empty, "<body><nav class=\"libtabs\">"));
    EXPECT_TRUE(has(empty, "class=\"current\" aria-current=\"page\">Home</a>"));

    NewsItem news;
    news.title = "Book fair";
    news.body = "On Friday";
    site.store().saveNews(news);
    std::string withNews = site.page("/library");
    EXPECT_TRUE(has(withNews, "<div class=\"news-item\"><strong>Book fair</strong>"));
    EXPECT_TRUE(has(withNews, "<div>On Friday</div>"));
    // A single news item is enough to replace the welcome, even though there are still no books.
    EXPECT_FALSE(has(withNews, "Welcome to the library"));

    auto unknown = site.post("/library/home", "student=nobody");
    // A wrong ID draws the home page again with the message on it, so the answer is 200 and not a
    // redirect.
    EXPECT_EQ(unknown.status, 200);
    EXPECT_TRUE(has(readable(unknown.body),
                    "<div class=\"flash error\">We couldn't find that ID. Check it and try again, or ask a "
                    "librarian.</div>"));
    site.leave(site.ben);
    // Here a pupil who has left gets the same words as an unknown ID, whereas borrowing tells him
    // that his ID isn't active.
    EXPECT_TRUE(has(readable(site.post("/library/home", "student=B2").body), "We couldn't find that ID."));
    EXPECT_FALSE(has(site.post("/library/home", "student=a1").body, "flash error"));
}

TEST(LibraryPages, LibraryTextsShowAsTextOnEveryPage) {
    Library site;
    // Both texts go into the fields that pages print: title, authors, subjects and synopsis here,
    // and the news and a pupil's names further down.
    Book hostile;
    hostile.barcode = "H1";
    hostile.title = std::string(script) + " title";
    hostile.authors = breakout;
    hostile.subjects = script;
    hostile.synopsis = breakout;
    int64_t book = site.store().saveBook(hostile).id;
    // Puts the book at the head of the home page, so its title is also tested inside the main
    // heading.
    site.store().chooseBookOfTheWeek(book);
    NewsItem news;
    news.title = script;
    news.body = breakout;
    site.store().saveNews(news);
    addStudent(site.store(), "X1", script, breakout);

    // Looks for the raw opening of either text. The escaped form starts with &lt; and doesn't
    // match, and a script of the page's own is no match unless it begins with the same call.
    auto clean = [](const std::string& page) { return !has(page, "<script>alert") && !has(page, "<img onerror"); };
    const std::string bookPath = "/library/book/" + std::to_string(book);
    std::string home = site.page("/library");
    EXPECT_TRUE(has(home, "class=\"hero-card\""));
    EXPECT_TRUE(has(home, "<h1>&lt;script&gt;alert(1)&lt;/script&gt; title</h1>"));
    EXPECT_TRUE(clean(home));
    EXPECT_TRUE(clean(site.page("/library/search?q=" + percentEncoded(script))));
    // The search must really find the book; otherwise the check before it would pass on a page
    // that shows none of its texts.
    EXPECT_TRUE(has(site.page("/library/search?q=" + percentEncoded(script)), "class=\"book\""));
    EXPECT_TRUE(clean(site.page(bookPath)));
    EXPECT_TRUE(clean(site.page(bookPath + "?do=borrow")));
    auto lent = site.act(book, "borrow", "X1");
    // The card's pattern stops at the first <, so finding the heading also means that the message
    // beside it holds no raw tag.
    EXPECT_EQ(site.result(lent).first, "All done!");
    EXPECT_TRUE(has(lent.body, "Enjoy \u201c&lt;script&gt;alert(1)&lt;/script&gt; title\u201d, &lt;script&gt;"));
    EXPECT_TRUE(clean(lent.body));
    // An ID that belongs to nobody, so this covers the refusal page as well. It is encoded because
    // act() puts it into the form body unchanged.
    EXPECT_TRUE(clean(site.act(book, "giveBack", percentEncoded(breakout)).body));
}
