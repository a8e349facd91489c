// The reading programme's pages through the server's real router over an encrypted library file:
// top readers, "My reading", rating and asking for books, and the staff's book requests.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/TestClock.hpp"
#include "VevuvezWebServer/Pupils/ReadingPages.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Two texts that would change a page if written out raw: the first opens an element, the second
// closes a quoted attribute before it does so. The tests store them as names and titles and expect
// them back escaped.
const char* const script = "<script>alert(1)</script>";
const char* const breakout = "\"><img onerror=alert(2)>";

// Lets expectations be written with a plain apostrophe. Each round searches from the start again,
// and the loop ends because the replacement never holds the entity. Other entities, such as &lt;,
// stay as sent, so escaping can still be checked on the result.
std::string readable(std::string html) {
    for (size_t at; (at = html.find("&#39;")) != std::string::npos;) html.replace(at, 5, "'");
    return html;
}

// A site of its own for each test, with the programme's features on and one pupil, Ada, who has no
// loans yet. Tests switch features off from here. The board counts all time, so loans written far
// in the past are not lost to its period.
struct Reading : PageSite {
    Reading() {
        store().updateSettings([](LibrarySettings& s) {
            s.readingJourney = true;
            s.studentRequests = true;
            s.bookRatings = true;
            s.leaderboard = LeaderboardMode::school;
            s.leaderboardPeriod = LeaderboardPeriod::allTime;
        });
        ada = addStudent(store(), "AB1", "Ada", "Lovelace");
    }
    // The database beneath the store, for what the tests do past its methods: writing finished
    // loans, reading raw columns, setting odd values and adding triggers that make a save fail.
    SQLiteDatabase& db() { return LibraryStore::Internals(store()).db_; }
    // `count` titles given back by the pupil, `daysAgo` days ago, each of `pages` pages.
    void read(int64_t student, int count, double daysAgo = 1, int64_t pages = 100) {
        for (int i = 0; i < count; ++i) {
            Book b;
            // The counter runs on across calls and pupils, so titles and barcodes do not repeat
            // within a site: after four books for one pupil, the next pupil's first is "Read 5".
            b.barcode = "R" + std::to_string(student) + "-" + std::to_string(++made);
            b.title = "Read " + std::to_string(made);
            b.pageCount = pages;
            b.subjects = "Space";
            int64_t id = store().saveBook(b).id;
            // Times are stored in seconds. Each loan was lent a day before its return and was due
            // a day after it, so none is overdue. With daysAgo 0 the book came back just now and
            // was lent yesterday.
            int64_t back = Date::now().adding(-daysAgo * 86400.0).databaseValue();
            db().query("INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES (?,?,?,?,?)",
                       {id, student, back - 86400, back + 86400, back});
        }
    }
    std::string me(const std::string& student) { return readable(post("/library/me", "student=" + student).body); }
    int64_t ada = 0;
    int made = 0;
};

// The piece starts with `from` itself and stops before `to`. It is empty when `from` is missing,
// which tests use to show that something is not on the page. When `to` is missing, the length is
// larger than what is left and substr gives the rest of the page.
std::string between(const std::string& page, const std::string& from, const std::string& to) {
    auto start = page.find(from);
    if (start == std::string::npos) return "";
    return page.substr(start, page.find(to, start) - start);
}

}  // namespace

TEST(ReadingPages, TopReaders) {
    Reading site;
    // No custom board exists yet either, so there is nothing to show: the page still answers, with
    // a card that sends the pupil to a librarian and without the tab bar.
    site.store().updateSettings([](LibrarySettings& s) { s.leaderboard = LeaderboardMode::off; });
    std::string off = readable(site.page("/library/leaders"));
    EXPECT_TRUE(
        has(off,
            "<div class=\"me\"><div class=\"card\"><h1 style=\"margin-top:0;font-size:26px\">Top "
            "readers</h1><p>Ask a librarian.</p><a class=\"button big\" href=\"/library\">Back</a></div></div>"));
    EXPECT_FALSE(has(off, "libtabs\">"));

    site.store().updateSettings([](LibrarySettings& s) { s.leaderboard = LeaderboardMode::school; });
    std::string empty = site.page("/library/leaders");
    EXPECT_TRUE(has(empty, "\U0001f3c6 Top readers</h1>"));
    EXPECT_TRUE(has(empty, "<p style=\"font-size:18px\">Nobody has finished a book yet this time. Be the first!</p>"));
    EXPECT_TRUE(has(empty, "class=\"current\" aria-current=\"page\">Top readers</a>"));

    const char* names[] = {"Bo", "Cy", "Di", "Ed"};
    // Gives 4, 3, 2 and 1 books, so no two pupils tie and the order is certain. At 50 pages a
    // book, Bo's four are also the 200 pages expected from the board of pages further down.
    for (int i = 0; i < 4; ++i)
        site.read(addStudent(site.store(), "P" + std::to_string(i), names[i], "X"), 4 - i, 1, 50);
    std::string board = site.page("/library/leaders");
    // Takes place, name and count from each row. Comparing the whole list afterwards checks the
    // order too, and that Ada, who has read nothing, has no row. The first three places are
    // medals, the fourth a plain number, and surnames are cut to an initial.
    std::regex row(
        "<tr><td style=\"width:48px;font-size:22px\">([^<]*)</td><td><strong>([^<]*)</strong></td><td "
        "style=\"text-align:right\">(\\d+)</td></tr>");
    std::vector<std::string> rows;
    for (auto it = std::sregex_iterator(board.begin(), board.end(), row); it != std::sregex_iterator(); ++it) {
        rows.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"\U0001f947 Bo X. 4", "\U0001f948 Cy X. 3", "\U0001f949 Di X. 2",
                                              "4 Ed X. 1"}));

    // A board of pages shows the pages; a custom board's name is its heading.
    site.store().updateSettings([](LibrarySettings& s) {
        // With the school's board off, whatever the page shows comes from the custom board, which
        // is enough to keep the page open.
        s.leaderboard = LeaderboardMode::off;
        CustomLeaderboard pages;
        pages.measure = LeaderboardMeasure::pages;
        pages.period = LeaderboardPeriod::allTime;
        pages.name = script;
        setCustomLeaderboards(s, {pages});
    });
    std::string byPages = site.page("/library/leaders");
    EXPECT_TRUE(has(byPages, "<h2 style=\"margin-top:0\">&lt;script&gt;alert(1)&lt;/script&gt;</h2>"));
    EXPECT_TRUE(has(byPages, "Bo X.</strong></td><td style=\"text-align:right\">200</td>"));
}

TEST(ReadingPages, MyReadingFindsThePupilAndLeavesOutWhatIsOff) {
    Reading site;
    std::string signIn = site.page("/library/me");
    EXPECT_TRUE(has(signIn, "<form method=\"post\" action=\"/library/me\" style=\"flex:1\">"));
    EXPECT_TRUE(has(signIn, "id=\"student\" name=\"student\" autofocus"));

    // Typed in lower case and still found. The hidden field of the request form then carries the
    // ID as stored, "AB1", not as typed.
    std::string page = site.me("ab1");
    EXPECT_TRUE(has(page, "<h1 style=\"margin:0;font-size:28px\">Hi Ada!</h1>"));
    EXPECT_TRUE(has(page, "My stickers"));
    EXPECT_TRUE(has(page, "<form method=\"post\" action=\"/library/request\">"));
    EXPECT_TRUE(has(page, "<input type=\"hidden\" name=\"student\" value=\"AB1\">"));

    int64_t lee = addStudent(site.store(), "L1", "Lee", "Leaver");
    site.store().markLeft(lee, false);
    // A pupil who has left, an unknown ID and an empty one all get the same answer, so the page
    // does not tell which of them it was.
    for (const std::string who : {"L1", "nobody", ""}) {
        std::string lost = site.me(who);
        EXPECT_TRUE(has(lost, "We couldn't find that ID. Check it and try again, or ask a librarian.")) << who;
        EXPECT_TRUE(has(lost, "<a class=\"button big\" href=\"/library/me\">Try again</a>")) << who;
    }

    // The page to sign in closes only when there is nothing left behind it, so both features are
    // switched off here. With requests alone on, the Reading tab would still lead to it.
    site.store().updateSettings([](LibrarySettings& s) {
        s.readingJourney = false;
        s.studentRequests = false;
    });
    std::string closed = readable(site.page("/library/me"));
    EXPECT_TRUE(has(closed, "<main style=\"max-width:760px;margin:0 auto\"><p>Ask a librarian.</p></main>"));
    EXPECT_FALSE(has(closed, "href=\"/library\">Back"));
    // The pupil's page still opens: greeting, suggestions and Back only.
    int64_t other = addStudent(site.store(), "O1", "Oli", "Other");
    // All these books carry the subject that read() sets. Oli's three are back and Ada has not
    // read them, which leaves titles to suggest to her.
    site.read(other, 3);
    site.read(site.ada, 1);
    std::string bare = site.me("AB1");
    EXPECT_TRUE(has(bare, "Hi Ada!"));
    EXPECT_FALSE(has(bare, "My stickers"));
    EXPECT_FALSE(has(bare, "Ask for a book"));
    EXPECT_TRUE(has(bare, "<p><a class=\"button plain big\" href=\"/library\">Back</a></p></div>"));
    EXPECT_TRUE(has(bare, "Try one of these next")) << bare;
}

TEST(ReadingPages, LevelBooksAndStreak) {
    struct Case {
        std::string what;
        Date today;
        int read;
        double daysAgo;
        std::vector<std::string> shown, absent;
    };
    // The bar shows the way to the next level: 1 of the 3 books that make a Page Turner is 33%.
    // Seventy days is ten weeks back, so those cases keep their books and level while the streak
    // is broken and its line has to be absent.
    const Case cases[] = {
        {"one book this week",
         vevuvez::testing::aWednesday(),
         1,
         0,
         {"1 book read \u00b7 2 more to be a Page Turner", "\U0001f525 1 week reading</p>", "aria-valuenow=\"33\"",
          "<i style=\"width:33%\">"},
         {}},
        // Lent on Sunday and given back on Monday: the book spans two reading weeks.
        {"one book over the week's first day",
         vevuvez::testing::aMonday(),
         1,
         0,
         {"1 book read \u00b7 ", "\U0001f525 2 weeks in a row!</p>"},
         {}},
        {"two books long ago",
         vevuvez::testing::aWednesday(),
         2,
         70,
         {"2 books read \u00b7 "},
         {"margin-bottom:0\">\U0001f525"}},
        {"the top level",
         vevuvez::testing::aWednesday(),
         100,
         70,
         {"100 books read \u00b7 You are at the top. Amazing!", "\U0001f451"},
         {}},
    };
    for (const auto& c : cases) {
        // The site after the clock, so its session is as old as the day.
        vevuvez::testing::TestClock clock(c.today);
        Reading site;
        // Two cases both come out as "N1". They do not clash, because each round builds a new
        // site.
        std::string number = "N" + std::to_string(c.read);
        site.read(addStudent(site.store(), number, "Pat", "Reader"), c.read, c.daysAgo);
        std::string page = site.me(number);
        for (const auto& piece : c.shown) EXPECT_TRUE(has(page, piece)) << c.what << ": " << piece;
        for (const auto& piece : c.absent) EXPECT_FALSE(has(page, piece)) << c.what << ": " << piece;
    }
}

TEST(ReadingPages, GoalsForThePupilsClass) {
    Reading site;
    // Goals are matched against the pupil's class or year, so Ada needs both before the goals
    // below can reach her.
    Student ada = *site.store().student(site.ada);
    ada.form = "7B";
    ada.yearGroup = "Year 7";
    site.store().saveStudent(ada);
    site.read(site.ada, 3);
    Date now = Date::now();
    // Each goal began 30 days ago, well before Ada's books came back, so only the end decides
    // whether they fall inside it. A negative number of days makes a goal that is already over.
    auto goal = [&](const std::string& name, int64_t target, const std::string& group, double endsInDays) {
        ReadingGoal g;
        g.name = name;
        g.target = target;
        g.group = group;
        g.startsAt = now.adding(-30 * 86400.0);
        g.endsAt = now.adding(endsInDays * 86400.0);
        site.store().saveReadingGoal(g);
    };
    // An empty group means everyone. Names are compared without regard to case, so "7b" meets the
    // class 7B and "YEAR 7" the year. "8A" is neither, and its card has to be missing even though
    // three books would fill it.
    goal("Zero", 0, "", 10);
    goal("Over", 2, "7b", 10);
    goal("Running", 10, "YEAR 7", 5.5);
    goal("Ended", 10, "", -3);
    goal("Other class", 1, "8A", 10);
    goal(script, 10, "", 10);
    // A target of 0 is kept as 1 by the goal form; files from elsewhere may still hold one.
    site.db().query("UPDATE reading_goals SET target = 0 WHERE name = 'Zero'");

    std::string page = site.me("AB1");
    // Cuts out one goal's card, so that a count or width cannot be matched in another goal's. The
    // name has to be given as it stands in the HTML, which means escaped. The result is empty when
    // the pupil has no such card.
    auto card = [&](const std::string& name) {
        return between(page,
                       "<div class=\"card\"><div class=\"row\" style=\"justify-content:space-between\"><strong>" +
                           name + "</strong>",
                       "</div></div>");
    };
    struct Case {
        std::string name, count, width, status;
    };
    // Ada gave back three books yesterday. A target of 0 counts as reached instead of being
    // divided by, and 3 of 2 stops at 100%. The 5.5 days left are rounded up to 6. "Ended" closed
    // three days ago, before the books came back, so it counts none of them.
    const Case cases[] = {
        {"Zero", "3 / 0", "100", "\U0001f389 We did it!"},
        {"Over", "3 / 2", "100", "\U0001f389 We did it!"},
        {"Running", "3 / 10", "30", "6 days left"},
        {"Ended", "0 / 10", "0", "Finished"},
    };
    for (const auto& c : cases) {
        std::string shown = card(c.name);
        ASSERT_FALSE(shown.empty()) << c.name;
        EXPECT_TRUE(has(shown, "<span>" + c.count + "</span>")) << c.name << shown;
        EXPECT_TRUE(has(shown, "<div class=\"bar\"><i style=\"width:" + c.width + "%\"></i></div>")) << c.name;
        EXPECT_TRUE(has(shown, "<div class=\"muted\">" + c.status)) << c.name << shown;
    }
    EXPECT_TRUE(card("Other class").empty());
    EXPECT_FALSE(card("&lt;script&gt;alert(1)&lt;/script&gt;").empty());
    EXPECT_FALSE(has(page, "<script>alert"));
}

TEST(ReadingPages, RatingsAsStoredInTheLibraryFile) {
    Reading site;
    int64_t owl = addBook(site.store(), "O1", "Owl Hill");
    // Reads the column itself, not the store's view of it, so the number kept in the file is what
    // is checked. No value means that no rating was saved.
    auto stored = [&]() -> std::optional<int64_t> {
        auto rows = site.db().query("SELECT rating FROM book_ratings");
        if (rows.empty()) return std::nullopt;
        return rows[0].int_("rating");
    };
    auto rate = [&](const std::string& student, const std::string& book, const std::string& rating) {
        return readable(site.post("/library/rate", "student=" + student + "&book=" + book + "&rating=" + rating).body);
    };
    const std::string plain = "<div class=\"me\"><a class=\"button big\" href=\"/library\">OK</a></div>";
    const std::string id = std::to_string(owl);
    // Ratings outside 1 to 3, a rating that is no number or empty, and a book id with a letter
    // after its digits are all turned away without a message. These run before the first good
    // rating, because a row already there would make the check for an empty table useless.
    for (const auto& [rating, book] :
         std::vector<std::pair<std::string, std::string>>{{"0", id}, {"4", id}, {"x", id}, {"3", "12a"}, {"", id}}) {
        std::string page = rate("AB1", book, rating);
        EXPECT_TRUE(has(page, plain)) << rating << " " << book;
        EXPECT_FALSE(stored()) << rating << " " << book;
    }
    // The faces send 1, 2 and 3; the file keeps the rating's own number, as every reader of it does.
    struct Case {
        std::string rating;
        int64_t kept;
        std::string face;
    };
    // The same pupil rates the same book three times, and each answer replaces the one before. The
    // loop leaves 3 in the file, which the failed save further down has to leave standing.
    for (const auto& c : {Case{"1", 1, "\U0001f641"}, Case{"2", 2, "\U0001f610"}, Case{"3", 3, "\U0001f600"}}) {
        std::string page = rate("ab1", id, c.rating);
        EXPECT_TRUE(has(page, "Thank you, Ada!</h1><p style=\"font-size:18px\">" + c.face +
                                  " Your answer is saved. It helps us choose books for everyone.</p>"))
            << page;
        EXPECT_EQ(stored(), c.kept);
    }

    int64_t lee = addStudent(site.store(), "L1", "Lee", "Leaver");
    site.store().markLeft(lee, false);
    rate("L1", id, "2");
    EXPECT_EQ(site.store().studentRatings(lee).size(), 1u) << "a leaver's rating is kept";

    // Rating a book again is an update, so this trigger makes Ada's next answer fail. The page has
    // to say so instead of thanking her for a saved answer, and the old rating stays.
    site.db().query("CREATE TRIGGER refuse BEFORE UPDATE ON book_ratings BEGIN SELECT RAISE(ABORT, 'no'); END");
    std::string failed = rate("AB1", id, "1");
    EXPECT_TRUE(has(failed,
                    "Thank you, Ada!</h1><p style=\"font-size:18px\">We couldn't save that. Please ask a "
                    "librarian.</p>"));
    EXPECT_EQ(stored(), 3);

    // The trigger is still there. With ratings off the answer is the plain page and not the text
    // of a failed save.
    site.store().updateSettings([](LibrarySettings& s) { s.bookRatings = false; });
    EXPECT_TRUE(has(rate("AB1", id, "2"), plain));
}

TEST(ReadingPages, AskingForABook) {
    Reading site;
    addBook(site.store(), "O1", "Owl Hill");
    int64_t ben = addStudent(site.store(), "B2", "Ben", "Bennet");
    (void)ben;
    // The values go into the form body as they are, so a caller has to encode spaces itself, as in
    // "Moon%20Tree".
    auto ask = [&](const std::string& student, const std::string& title) {
        return readable(site.post("/library/request", "student=" + student + "&title=" + title + "&authors=").body);
    };
    // Picks out the sentence under the heading. It is empty when the page has no such paragraph,
    // and also when the sentence holds a tag, since the pattern stops at the first "<".
    auto message = [](const std::string& page) {
        std::smatch m;
        std::regex p("</h1>\n<p style=\"font-size:18px\">([^<]*)</p>");
        return std::regex_search(page, m, p) ? m[1].str() : "";
    };
    // Found in spite of the lower case, and answered with the library's own spelling. No request
    // is made for it: the list further down holds only the Moon Tree.
    EXPECT_EQ(message(ask("ab1", "owl%20hill")),
              "Good news! We already have \u201cOwl Hill\u201d. Search for it in the library.");
    EXPECT_EQ(message(ask("AB1", "Moon%20Tree")), "Thanks, Ada! The librarian will see your idea.");
    // Ben's spelling differs only in case, so he joins Ada's request. That leaves one request with
    // two supporters, not two requests.
    std::string joined = ask("B2", "moon%20tree");
    EXPECT_EQ(message(joined), "Thanks! Someone else wanted this too, so it is more likely to be chosen.");
    auto requests = site.store().bookRequests(std::nullopt);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].supporters, 2);

    // "Back to my reading" posts the ID again: the pupil's page opens without typing it.
    EXPECT_TRUE(has(joined,
                    "<form method=\"post\" action=\"/library/me\" class=\"row\"><input type=\"hidden\" "
                    "name=\"_csrf\" value=\"" +
                        site.csrf +
                        "\"><input type=\"hidden\" name=\"student\" value=\"B2\"><button "
                        "class=\"big good\">Back to my reading</button></form>"));
    EXPECT_TRUE(has(site.me("B2"), "Hi Ben!"));

    // Only new requests are refused, so the title asked for next has to be one that nobody has
    // wanted yet.
    site.db().query("CREATE TRIGGER refuse BEFORE INSERT ON book_requests BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(message(ask("AB1", "Sun%20Road")), "We couldn't save that. Please ask a librarian.");

    const std::string plain = "<div class=\"me\"><a class=\"button big\" href=\"/library/me\">OK</a></div>";
    int64_t lee = addStudent(site.store(), "L1", "Lee", "Leaver");
    site.store().markLeft(lee, false);
    // A leaver, an unknown ID and requests switched off all end on the same plain page. Its button
    // leads back to "My reading", where the one after a rating leads to the library's home.
    EXPECT_TRUE(has(ask("L1", "Anything"), plain));
    EXPECT_TRUE(has(ask("nobody", "Anything"), plain));
    site.store().updateSettings([](LibrarySettings& s) { s.studentRequests = false; });
    EXPECT_TRUE(has(ask("AB1", "Anything"), plain));
}

TEST(ReadingPages, RequestsPageForStaff) {
    Reading site;
    // Looks at the session's waiting message without opening a page, since showing a page takes
    // the message away.
    auto flash = [&] { return site.app.sessions.find(site.token).value().flash; };
    std::string none = readable(site.page("/requests"));
    EXPECT_TRUE(has(none, "Nobody has asked for a book yet. Children can ask from the student window."));

    // A request made without a pupil has no supporter of its own. The six children who join make
    // it "6 children", while "On Its Way", which nobody joins, shows "0 children".
    auto six = site.store().requestBook(std::nullopt, "Six Askers", "", "", "");
    for (int i = 0; i < 6; ++i) {
        int64_t kid = addStudent(site.store(), "K" + std::to_string(i), "Kid" + std::to_string(i), "K");
        site.store().requestBook(kid, "Six Askers", "", "", "");
    }
    site.store().requestBook(site.ada, "A & B? C", "Ann O'Ther", "978-0", "");
    auto ordered = site.store().requestBook(std::nullopt, "On Its Way", "", "", "");
    site.store().setRequestState(ordered.request->id, RequestState::ordered);
    auto declined = site.store().requestBook(std::nullopt, "Not Now", "", "", "");
    site.store().setRequestState(declined.request->id, RequestState::declined);

    std::string page = readable(site.page("/requests"));
    auto at = [&](const std::string& piece) { return page.find(piece); };
    // The sections come in the order open, ordered, declined, each with its count. A state without
    // requests, here "added", gets no heading at all.
    ASSERT_NE(at("<h2>Requested <span class=\"muted\">2</span></h2>"), std::string::npos);
    EXPECT_LT(at("<h2>Requested <span"), at("<h2>On order <span class=\"muted\">1</span></h2>"));
    EXPECT_LT(at("<h2>On order <span"), at("<h2>Not this time <span class=\"muted\">1</span></h2>"));
    EXPECT_EQ(at("<h2>Added to the library"), std::string::npos);
    // Names stop after the fourth and the dots stand for the rest, while the count beside them
    // still covers all six.
    EXPECT_TRUE(has(page, "<div class=\"muted\">Kid0 K, Kid1 K, Kid2 K, Kid3 K\u2026</div>"));
    EXPECT_TRUE(has(page, "<td class=\"muted\" style=\"white-space:nowrap\">6 children</td>"));
    EXPECT_TRUE(has(page, "<td class=\"muted\" style=\"white-space:nowrap\">1 child</td>"));
    EXPECT_TRUE(has(page, "<td class=\"muted\" style=\"white-space:nowrap\">0 children</td>"));
    // A row offers the states it is not in. An open request therefore has no "Requested" button,
    // and the one on order below goes from "Requested" straight to "Added to the library".
    EXPECT_TRUE(has(page,
                    "<button class=\"plain small\" name=\"state\" value=\"ordered\">On order</button> <button "
                    "class=\"plain small\" name=\"state\" value=\"added\">Added to the library</button> "
                    "<button class=\"plain small\" name=\"state\" value=\"declined\">Not this time</button> \n"));
    // Two layers of escaping: each value is percent-encoded for the address, so the title's own
    // "&" becomes %26, and the "&" between the fields is then written as &amp; for the HTML.
    EXPECT_TRUE(has(page, "href=\"/books/new?title=A%20%26%20B%3F%20C&amp;authors=Ann%20O%27Ther&amp;isbn=978-0\""));
    std::string onOrder = between(page, "<h2>On order", "</table>");
    EXPECT_FALSE(has(onOrder, "Add Book"));
    EXPECT_TRUE(has(onOrder,
                    "value=\"open\">Requested</button> <button class=\"plain small\" name=\"state\" "
                    "value=\"added\">"));
    EXPECT_TRUE(has(between(page, "<h2>Not this time", "</table>"), "Add Book"));
    EXPECT_TRUE(has(page, "\n<button class=\"danger small\" name=\"state\" value=\"delete\">Delete</button></form>"));

    const std::string sixPath = "/requests/" + std::to_string(six.request->id);
    // A state the server does not know changes nothing and still goes back to the list. Both open
    // requests, "Six Askers" and "A & B? C", are still open.
    EXPECT_EQ(headerValue(site.post(sixPath, "state=shelved"), "Location"), "/requests");
    EXPECT_EQ(site.store().bookRequests(RequestState::open).size(), 2u);
    site.post(sixPath, "state=added");
    EXPECT_EQ(site.store().bookRequests(RequestState::added).size(), 1u);
    EXPECT_FALSE(flash()) << "a change flashes nothing";
    // Deleting comes through the same field as the states but removes the request. Its six
    // supporters have to go with it, or their rows would point to a request that is no longer
    // there.
    site.post(sixPath, "state=delete");
    EXPECT_TRUE(site.store().bookRequests(RequestState::added).empty());
    EXPECT_EQ(
        site.db().query("SELECT COUNT(*) AS n FROM request_supporters WHERE request_id = ?", {six.request->id})[0].int_(
            "n"),
        0);
    EXPECT_EQ(headerValue(site.post("/requests/x", "state=open"), "Location"), "/requests");

    addBook(site.store(), "O1", "Owl Hill");
    size_t before = site.store().bookRequests(std::nullopt).size();
    // The form's "+" stands for a space, and case does not matter, so this is the book just added.
    // It is refused with a message in the library's own spelling, and the number of requests stays
    // as it was.
    EXPECT_EQ(headerValue(site.post("/requests", "title=owl+hill&authors="), "Location"), "/requests");
    EXPECT_EQ(flash()->text, "\u201cOwl Hill\u201d is already in the library.");
    EXPECT_EQ(site.store().bookRequests(std::nullopt).size(), before);
    site.app.sessions.find(site.token);
    site.page("/requests");  // takes the flash
    site.post("/requests", "title=Brand+New&authors=Someone");
    EXPECT_EQ(flash()->text, "Saved.");
    EXPECT_EQ(site.store().bookRequests(std::nullopt).size(), before + 1);
}

TEST(ReadingPages, TheDesksRatingAnswer) {
    Reading site;
    int64_t owl = addBook(site.store(), "O1", "Owl Hill");
    // The desk sends the database ids of book and pupil, unlike the pupils' own page, which sends
    // the ID from the card.
    const std::string fields = "book=" + std::to_string(owl) + "&student=" + std::to_string(site.ada) + "&rating=";
    // A 0 leads back to the same page as a real answer, but saves nothing and leaves no message of
    // thanks.
    auto zero = site.post("/desk/rate", fields + "0");
    EXPECT_EQ(headerValue(zero, "Location"), "/?mode=in");
    EXPECT_TRUE(site.store().studentRatings(site.ada).empty());
    EXPECT_FALSE(site.app.sessions.find(site.token).value().flash);
    auto loved = site.post("/desk/rate", fields + "3");
    EXPECT_EQ(headerValue(loved, "Location"), "/?mode=in");
    auto ratings = site.store().studentRatings(site.ada);
    ASSERT_EQ(ratings.size(), 1u);
    EXPECT_EQ(ratings.begin()->second, BookRating::loved);
    EXPECT_EQ(site.app.sessions.find(site.token).value().flash->text, "Thank you! Your answer is saved.");
}

TEST(ReadingPages, LibraryTextsShowAsTextOnEveryPage) {
    Reading site;
    site.store().updateSettings([](LibrarySettings& s) {
        CustomLeaderboard board;
        board.name = script;
        board.period = LeaderboardPeriod::allTime;
        setCustomLeaderboards(s, {board});
    });
    // The names are planted the wrong way round for a board that shortens surnames: the initial of
    // the second text is its quote mark, so the row below has to read &quot; followed by a full
    // stop.
    int64_t odd = addStudent(site.store(), "X1", script, breakout);
    site.read(odd, 2);
    ReadingGoal goal;
    goal.name = breakout;
    goal.target = 5;
    goal.startsAt = Date::now().adding(-86400.0);
    goal.endsAt = Date::now().adding(86400.0);
    site.store().saveReadingGoal(goal);
    site.store().requestBook(odd, script, breakout, "", "");
    // Writes the note directly into the table, so that the staff's page has to show this text as
    // well as the title and author.
    site.db().query("UPDATE book_requests SET note = ?", {std::string(breakout)});

    // Looks for the raw opening tags. Their escaped forms begin with &lt; and do not match, so a
    // page may show the texts as long as they stay text.
    auto clean = [](const std::string& page) { return !has(page, "<script>alert") && !has(page, "<img onerror"); };
    std::string leaders = site.page("/library/leaders");
    EXPECT_TRUE(clean(leaders));
    EXPECT_TRUE(has(leaders, "<h2 style=\"margin-top:0\">&lt;script&gt;alert(1)&lt;/script&gt;</h2>"));
    EXPECT_TRUE(has(leaders, "<strong>&lt;script&gt;alert(1)&lt;/script&gt; &quot;.</strong>")) << leaders;
    EXPECT_TRUE(clean(site.me("X1")));
    EXPECT_TRUE(clean(site.post("/library/rate", "student=X1&book=1&rating=3").body));
    EXPECT_TRUE(clean(site.post("/library/request", "student=X1&title=" + percentEncoded(script)).body));
    std::string requests = site.page("/requests");
    EXPECT_TRUE(clean(requests));
    EXPECT_TRUE(has(requests, "<strong>&lt;script&gt;alert(1)&lt;/script&gt;</strong>"));
}
