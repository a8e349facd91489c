// The fast-scan desk against the real VevuvezWeb on a loopback port over an encrypted library
// file, posted by curl with a cookie jar as a browser would.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

// Seeds a library file, then lets the server program work on it and posts the cases one by one.
// Each answer's redirect address feeds the next post, so the cases form one session and can't be
// reordered or run alone. Once the server has stopped, the file is opened again to check what was
// really written.
TEST(FastDeskProgram, EveryKindOfScanThroughCurl) {
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    // Declared outside the seeding block because the checks at the end look up Pat's loans and the
    // late copy by these ids.
    int64_t pat = 0, late = 0;
    {
        // The block closes this store before the server program starts, so the server opens a
        // library file that the test no longer holds open.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        store.updateSettings([](LibrarySettings& s) {
            // Pat starts with one book out, so Book One takes him to 2 and the next lend raises
            // the limit question.
            s.maxLoansPerStudent = 2;
            s.receiptsAuto = true;
            s.finesEnabled = true;
            s.finePerDay = 10;
            s.currencySymbol = "£";
        });
        auto student = [&](const std::string& number, const std::string& first, const std::string& last) {
            Student s;
            s.admissionNumber = number;
            s.firstName = first;
            s.lastName = last;
            return store.saveStudent(s).id;
        };
        auto book = [&](const std::string& barcode, const std::string& title) {
            Book b;
            b.barcode = barcode;
            b.title = title;
            return store.saveBook(b).id;
        };
        pat = student("P1", "Pat", "One");
        int64_t pia = student("P2", "Pia", "Two");
        int64_t cara = student("C3", "Cara", "Keeper");
        int64_t lee = student("L4", "Lee", "Leaver");
        // The student is marked as left straight in the table, using the id saveStudent gave. The
        // card L4 must then be refused and also end the turn of the student before it, so its
        // address has no s.
        LibraryStore::Internals(store).db_.query("UPDATE students SET left_at = 1 WHERE id = " + std::to_string(lee));
        // Pat's one loan before any scan; it counts towards the limit of 2 and is the fourth loan
        // in the final check.
        store.checkOut(book("HAD", "Had Book"), pat, {}, Date::now());
        book("SHELF1", "Book One");
        book("SHELF2", "Book Two");
        book("SHELF3", "Book Three");
        store.checkOut(book("OUT", "Out Book"), pia, {}, Date::now());
        late = book("LATE", "Late Book");
        // Lent 30 days back, so that the scan of LATE meets an overdue loan and its message has a
        // fine to name.
        store.checkOut(late, pia, {.overrideLimit = true}, Date::now().adding(-30 * 86400.0));
        // The reservation is placed while Pia still has the copy. It adds the "keep it aside for
        // Cara Keeper" part to the message when the copy comes back.
        store.reserve(late, cara, Date::now());
    }

    // The program gets the file and its key through the environment, the key as recovery text
    // rather than raw bytes. The data folder setting points inside the temporary folder too.
    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    CurlBrowser browser(web.url(), folder.path / "jar.txt");
    browser.get("/login");
    auto signedIn = browser.post("/login", {{"username", "head"}, {"password", "correct horse"}});
    // An assertion that ends the test, as no later post means anything without a signed-in
    // session.
    ASSERT_EQ(signedIn.location, "/") << signedIn.body;
    ASSERT_EQ(browser.get("/desk/fast").status, 200);

    // Each scan carries the student the last redirect named, as the page's hidden fields would.
    const std::string p1 = "/desk/fast\\?s=P1&t=\\d+";
    struct Case {
        std::string what;
        // Sent as they stand, before the loop adds the student and any pending question. A field
        // named "kind" here stops the loop from adding the pending one.
        std::vector<std::pair<std::string, std::string>> fields;
        bool withCurrent;      // send s and t of the last address
        std::string location;  // a regex
        Shown after;
    };
    // Addresses and messages are regexes that must match in full, so a plain p1 also proves that
    // no question or receipt hangs on the address. Pat's loans run through the table: 1 at the
    // start, 2 after SHELF1, a question at SHELF2, 3 after the empty Return, a question at SHELF3,
    // 4 after the next Return. The limit message still says 2 books when he has 3, so its number
    // is the limit and not his count.
    const std::vector<Case> cases = {
        {"P1's card, nobody current", {{"code", "P1"}}, false, p1, {"Pat One\\. Scan their books\\.", ""}},
        {"P1's card again",
         {{"code", "P1"}},
         true,
         "/desk/fast",
         {"Finished with Pat One\\. Scan a student card\\.", ""}},
        {"P1 again", {{"code", "P1"}}, false, p1, {"Pat One\\. Scan their books\\.", ""}},
        {"P2's card, P1 current",
         {{"code", "P2"}},
         true,
         "/desk/fast\\?s=P2&t=\\d+",
         {"Pia Two\\. Scan their books\\.", ""}},
        {"back to P1", {{"code", "P1"}}, true, p1, {"Pat One\\. Scan their books\\.", ""}},
        {"a leaver's card", {{"code", "L4"}}, true, "/desk/fast", {"Lee Leaver has left the school\\.", "error"}},
        {"a shelf book, nobody current",
         {{"code", "SHELF1"}},
         false,
         "/desk/fast",
         {"Scan a student card first, then “Book One”\\.", "error"}},
        {"P1 once more", {{"code", "P1"}}, false, p1, {"Pat One\\. Scan their books\\.", ""}},
        {"a shelf book",
         {{"code", "SHELF1"}},
         true,
         p1 + "&receipt=\\d+",
         {"Book One out to Pat One, due [^<]+\\.", "checkedOut"}},
        {"a book out to another",
         {{"code", "LATE"}},
         true,
         p1,
         {"Late Book returned from Pia Two \\(it was overdue\\)\\. Late fine of £[0-9.]+ added to Pia Two's "
          "account\\. Reserved: keep it aside for Cara Keeper\\.",
          "checkedIn"}},
        {"at the limit",
         {{"code", "SHELF2"}},
         true,
         p1 + "&kind=limit&book=SHELF2",
         {"Pat One already has 2 books out\\.", "error"}},
        {"Return lends anyway", {{"code", ""}}, true, p1, {"Book Two out to Pat One, due [^<]+\\.", "checkedOut"}},
        {"no match", {{"code", "nothing 9"}}, true, p1, {"No student or book matches “nothing 9”\\.", "error"}},
        {"Return reserves a book on loan",
         {{"code", ""}, {"kind", "reserve"}, {"book", "OUT"}},
         true,
         p1,
         {"Out Book reserved for Pat One\\.", "reserved"}},
        {"Return on a reserve question whose book is back",
         {{"code", ""}, {"kind", "reserve"}, {"book", "SHELF3"}},
         true,
         p1 + "&kind=limit&book=SHELF3",
         {"Pat One already has 2 books out\\.", "error"}},
        {"Return past the limit it asked about",
         {{"code", ""}},
         true,
         p1,
         {"Book Three out to Pat One, due [^<]+\\.", "checkedOut"}},
        {"Return on a question whose book is gone",
         {{"code", ""}, {"kind", "override"}, {"book", "GONE"}},
         true,
         "/desk/fast",
         {"Finished with Pat One\\. Scan a student card\\.", ""}},
    };
    // No student and no question, so the first case has nothing to carry over.
    std::string last = "/desk/fast";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fields = c.fields;
        std::smatch m;
        // The match points into last, so its parts are copied into the fields before last is
        // replaced by the new address.
        if (c.withCurrent && std::regex_search(last, m, std::regex("s=([^&]*)&t=(\\d+)"))) {
            fields.push_back({"s", m[1]});
            fields.push_back({"t", m[2]});
        }
        // A pending question comes back from the last address unless the case names its own.
        bool ownQuestion = false;
        // Looks at the case's own fields and not at the growing copy, which may already hold s and
        // t.
        for (const auto& field : c.fields) ownQuestion = ownQuestion || field.first == "kind";
        // After SHELF2 the address ends in kind=limit&book=SHELF2, so the empty Return that
        // follows posts both and lends Book Two. The pattern allows commas because one question
        // can name several kinds.
        if (!ownQuestion && std::regex_search(last, m, std::regex("kind=([a-z,]+)&book=([^&]*)"))) {
            fields.push_back({"kind", m[1]});
            fields.push_back({"book", m[2]});
        }
        auto answer = browser.post("/desk/fast", fields);
        EXPECT_EQ(answer.status, 303) << answer.body;
        EXPECT_TRUE(std::regex_match(answer.location, std::regex(c.location))) << answer.location;
        last = answer.location;
        std::string next = browser.get(answer.location).body;
        Shown s = shown(next);
        std::string flash = s.flash;
        // The page writes an apostrophe as a five-character entity, while the expected text has
        // "Pia Two's". The loop ends because the replacement never contains the entity again.
        for (size_t at; (at = flash.find("&#39;")) != std::string::npos;) flash.replace(at, 5, "'");
        EXPECT_TRUE(std::regex_match(flash, std::regex(c.after.flash))) << flash;
        EXPECT_EQ(s.cue, c.after.cue);
    }
    // t is the whole second of the redirect.
    auto answer = browser.post("/desk/fast", {{"code", "P1"}});
    // Read after the answer has come, so it can be a little later than t; the check allows 2
    // seconds either way.
    auto before = static_cast<int64_t>(Date::now().secondsSince1970);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(answer.location, m, std::regex("t=(\\d+)$")));
    EXPECT_LE(std::abs(std::stoll(m[1]) - before), 2);
    // The server must have ended before the file is opened below; exit code 0 shows that it
    // stopped in good order on the signal.
    EXPECT_EQ(web.stop(SIGTERM), 0) << web.output();

    LibraryStore store(file.string(), key.bytes);
    // HAD, SHELF1, SHELF2 and SHELF3. Out Book was reserved for him, not lent.
    EXPECT_EQ(store.currentLoans(pat).size(), 4u);
    EXPECT_FALSE(store.activeLoan(late));
    std::vector<std::string> actions;
    for (const auto& entry : store.recentActivity(-1)) actions.push_back(entry.action + ": " + entry.detail);
    // Newest first, and the whole log: the seeded loans, the card scans, the refusals and the
    // questions left no entry. The sign-in has an empty detail, hence the space after its colon.
    const std::vector<std::string> expected = {
        "Lent a book: Book Three \u2192 Pat One", "Reserved a book: Out Book \u2192 Pat One",
        "Lent a book: Book Two \u2192 Pat One",   "Returned a book: Late Book \u2190 Pia Two",
        "Lent a book: Book One \u2192 Pat One",   "Signed in: "};
    EXPECT_EQ(actions, expected);
}

// A question answered after another desk changed the library: Return lends past what it asked
// about and no more, so a hold placed meanwhile for another pupil is asked about in its turn.
TEST(FastDeskProgram, ReturnLendsOnlyPastWhatItAskedAndAsksAboutAHoldPlacedMeanwhile) {
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    int64_t pat = 0, pia = 0;
    {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        // Pat is given two loans below, so he stands at the limit from the start and each further
        // lend to him has to ask.
        store.updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 2; });
        pat = addStudent(store, "P1", "Pat", "One");
        pia = addStudent(store, "P2", "Pia", "Two");
        int64_t cy = addStudent(store, "C3", "Cy", "Three");
        store.checkOut(addBook(store, "HAD1", "Had One"), pat, {}, Date::now());
        store.checkOut(addBook(store, "HAD2", "Had Two"), pat, {}, Date::now());
        addBook(store, "SHELF", "Shelf Book");
        store.checkOut(addBook(store, "OUT", "Out Book"), cy, {}, Date::now());
    }
    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    // Each browser has its own cookie jar, so the two desks are separate sessions even though the
    // same user signs in at both.
    CurlBrowser fast(web.url(), folder.path / "fast.txt");
    CurlBrowser other(web.url(), folder.path / "other.txt");
    signIn(fast, "head");
    signIn(other, "head");

    // The fast desk's Return, with the student and the question of the last address.
    std::string last;
    // Posts one scan and returns what is left of the address, the message and the cue, joined by "
    // | ". The student and the changing t are cut off: /desk/fast?s=P1&t=5&kind=limit&book=SHELF
    // gives "&kind=limit&book=SHELF". A question passed in replaces the one in the last address.
    auto scan = [&](const std::string& code, std::vector<std::pair<std::string, std::string>> question = {}) {
        std::vector<std::pair<std::string, std::string>> fields{{"code", code}};
        std::smatch m;
        if (std::regex_search(last, m, std::regex("s=([^&]*)&t=(\\d+)"))) {
            fields.push_back({"s", m[1]});
            fields.push_back({"t", m[2]});
        }
        if (question.empty() && std::regex_search(last, m, std::regex("kind=([a-z,]+)&book=([^&]*)")))
            question = {{"kind", m[1]}, {"book", m[2]}};
        fields.insert(fields.end(), question.begin(), question.end());
        auto answer = fast.post("/desk/fast", fields);
        EXPECT_EQ(answer.status, 303) << answer.body;
        // Stored before the page is read, since the next scan takes its student and question from
        // here.
        last = answer.location;
        Shown s = shown(fast.get(answer.location).body);
        return std::regex_replace(last, std::regex("^/desk/fast(\\?s=[^&]*&t=\\d+)?"), "") + " | " + s.flash + " | " +
               s.cue;
    };
    // The other desk lends, holds and takes back as its own forms post.
    auto atTheOtherDesk = [&](const std::string& path, std::vector<std::pair<std::string, std::string>> fields) {
        auto answer = other.post(path, fields);
        // A failed assertion leaves this lambda, not the test, so the scans after it still run.
        ASSERT_EQ(answer.status, 303) << path << " " << answer.body;
        // A redirect alone doesn't prove success, as the fast desk answers refused scans with 303
        // as well; the cue on the page it leads to does.
        ASSERT_EQ(shown(other.get(answer.location).body).cue != "error", true) << path;
    };

    EXPECT_EQ(scan("P1"), " | Pat One. Scan their books. | ");
    EXPECT_EQ(scan("SHELF"), "&kind=limit&book=SHELF | Pat One already has 2 books out. | error");
    // Meanwhile the book goes out, is reserved by Pia and comes back: it is kept for her.
    atTheOtherDesk("/desk/checkout", {{"s", "C3"}, {"book", "SHELF"}});
    atTheOtherDesk("/desk/reserve", {{"s", "P2"}, {"book", "SHELF"}});
    // The check-in has to come after Pia's reservation, as it is what turns her waiting into a
    // copy kept for her.
    atTheOtherDesk("/desk/checkin", {{"book", "SHELF"}});
    // This Return carried kind=limit alone, so it may not pass the hold it now meets. The new
    // question names both kinds, and so the next Return gets past both.
    EXPECT_EQ(scan(""), "&kind=limit,reservation&book=SHELF | Shelf Book is being kept for Pia Two. | error");
    // Cut off within the word "due", as the date after it changes from day to day. Nothing before
    // the first bar means that no question is left open.
    EXPECT_EQ(scan("").substr(0, 32), " | Shelf Book out to Pat One, du");

    // A reserve question left open while the book is reserved by Pia and comes back, kept for her.
    atTheOtherDesk("/desk/reserve", {{"s", "P2"}, {"book", "OUT"}});
    atTheOtherDesk("/desk/checkin", {{"book", "OUT"}});
    // The copy is no longer on loan, so Return turns from reserving it to lending it and meets
    // Pia's hold. That question names the reservation alone.
    EXPECT_EQ(scan("", {{"kind", "reserve"}, {"book", "OUT"}}),
              "&kind=reservation&book=OUT | Out Book is being kept for Pia Two. | error");
    // The hold has been answered but the limit has not: Pat now has 3 out. The question adds limit
    // to the reservation already passed, so that one more Return can lend.
    EXPECT_EQ(scan(""), "&kind=limit,reservation&book=OUT | Pat One already has 2 books out. | error");
    EXPECT_EQ(scan("").substr(0, 31), " | Out Book out to Pat One, due");
    EXPECT_EQ(web.stop(SIGTERM), 0) << web.output();

    LibraryStore store(file.string(), key.bytes);
    // HAD1, HAD2, SHELF and OUT: both questioned copies were lent once in spite of the repeated
    // Returns.
    EXPECT_EQ(store.currentLoans(pat).size(), 4u);
    // Pia waits again for each copy passed over.
    EXPECT_EQ(store.reservations(std::nullopt, pia).size(), 2u);
}
