// The desk's posts against the real VevuvezWeb on a loopback port over an encrypted library file,
// sent by curl with a cookie jar as a browser would.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

// Seeds an encrypted library file through LibraryStore, lets go of it, then starts the web program
// on the same file and signs in over curl. A table of form posts follows, and after each one the
// redirect, the flash and the sound cue of the next page are compared. The rows share one library
// and run in order, so a later row depends on what earlier rows lent, refused or reserved. When
// the program has stopped, the file is opened again to compare the stored loans, reservations and
// activity with what the pages said.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST(DeskProgram, LendingReservingAndReturningThroughCurl) {
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    // Declared outside the seeding block because they outlive its store: late and ben go into an
    // expected address, while ada, spare, shelf and late are looked up again after the program has
    // stopped.
    int64_t ada = 0, ben = 0, cara = 0, late = 0, spare = 0, shelf = 0;
    {
        // This store is destroyed at the closing brace, so the seeding has ended before the
        // program opens the file.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        // With a limit of 1, a single loan is enough to make the next checkout ask. The receipt,
        // missing book and fine settings each shape an expected address or text in the table
        // below.
        store.updateSettings([](LibrarySettings& s) {
            s.maxLoansPerStudent = 1;
            s.receiptsAuto = true;
            s.askToAddMissingBooks = true;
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
        auto book = [&](const std::string& barcode, const std::string& title, const std::string& isbn = "") {
            Book b;
            b.barcode = barcode;
            b.title = title;
            b.isbn = isbn;
            return store.saveBook(b).id;
        };
        ada = student("A1", "Ada", "Lovelace");
        ben = student("B2", "Ben", "Bennet");
        cara = student("C3", "Cara", "Keeper");
        int64_t lee = student("L4", "Lee", "Leaver");
        // The leaving time is written straight into the table, which is what makes Lee's checkout
        // answer that he has left the school.
        LibraryStore::Internals(store).db_.query("UPDATE students SET left_at = 1 WHERE id = " + std::to_string(lee));
        // Ada now has 1 loan of 1, so her next checkout is refused unless it is overridden.
        store.checkOut(book("AT1", "First Loan"), ada, {}, Date::now());
        spare = book("FREE", "Spare Book");
        shelf = book("SHELF", "Shelf Book");
        book("ISBN1", "Popular", "9780140328721");
        // Both copies sharing this ISBN go to Ben, so a scan of the ISBN finds none on the shelf
        // and the desk offers to reserve ISBN1 instead.
        store.checkOut(book("ISBN2", "Popular", "9780140328721"), ben, {}, Date::now());
        // Ben already holds ISBN2 and the limit is 1, so this loan has to override it.
        store.checkOut(store.bookByBarcode("ISBN1")->id, ben, {.overrideLimit = true}, Date::now());
        // Ben's overdue book, which Cara waits for; Ben owes a fine of an earlier loan.
        late = book("LATE", "Late Book");
        // Lending it 30 days in the past makes the loan overdue by now, which the return row needs
        // for its fine.
        store.checkOut(late, ben, {.overrideLimit = true}, Date::now().adding(-30 * 86400.0));
        store.reserve(late, cara, Date::now());
    }

    // The key is handed over as recovery text, and the data home is moved into the temporary
    // folder so that the run stays away from the user's own.
    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    CurlBrowser browser(web.url(), folder.path / "jar.txt");
    browser.get("/login");
    auto signedIn = browser.post("/login", {{"username", "head"}, {"password", "correct horse"}});
    // Stops the test here if signing in failed, because the desk posts below rely on the session
    // in the cookie jar.
    ASSERT_EQ(signedIn.location, "/") << signedIn.body;
    ASSERT_EQ(browser.get("/").status, 200);

    // A row left with an empty after expects a page with no flash and the default cue.
    struct Case {
        std::string what;
        std::string path;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string location;  // a regex
        Shown after;
    };
    // Order matters. The override row takes Ada from 1 loan to 2, so the later rows still meet the
    // limit. An override in the query, or one spelled "true", does not count, so SHELF stays on
    // the shelf and the last row can find it not on loan.
    const std::vector<Case> cases = {
        {"at the limit, no override",
         "/desk/checkout",
         {{"s", "A1"}, {"book", "FREE"}},
         "/\\?mode=out&s=A1&ask=FREE",
         {}},
        {"override=1 in the form",
         "/desk/checkout",
         {{"s", "a1"}, {"book", "FREE"}, {"override", "1"}},
         "/\\?mode=out&s=a1&receipt=\\d+",
         {"Spare Book out to Ada Lovelace, due [^<]+\\.", "checkedOut"}},
        {"override=1 in the query only",
         "/desk/checkout?override=1",
         {{"s", "A1"}, {"book", "SHELF"}},
         "/\\?mode=out&s=A1&ask=SHELF",
         {}},
        {"override=true",
         "/desk/checkout",
         {{"s", "A1"}, {"book", "SHELF"}, {"override", "true"}},
         "/\\?mode=out&s=A1&ask=SHELF",
         {}},
        {"every copy out, scanned by ISBN",
         "/desk/checkout",
         {{"s", "A1"}, {"book", "9780140328721"}},
         "/\\?mode=out&s=A1&reserve=ISBN1",
         {}},
        {"an unknown code",
         "/desk/checkout",
         {{"s", "A1"}, {"book", "No such/1"}},
         "/\\?mode=out&s=A1&missing=No%20such%2F1",
         {}},
        {"a leaver",
         "/desk/checkout",
         {{"s", "L4"}, {"book", "SHELF"}},
         "/\\?mode=out&s=L4",
         {"Lee Leaver has left the school\\.", "error"}},
        {"a reservation",
         "/desk/reserve",
         {{"s", "A1"}, {"book", "ISBN1"}},
         "/\\?mode=out&s=A1",
         {"Popular reserved for Ada Lovelace\\.", "reserved"}},
        {"an overdue return with its fine and a reservation made ready",
         "/desk/checkin",
         {{"book", "LATE"}},
         "/\\?mode=in&rate=" + std::to_string(late) + "-" + std::to_string(ben) + "&last=" + std::to_string(late),
         {"Late Book returned from Ben Bennet \\(it was overdue\\)\\. Late fine of £[0-9.]+ added to Ben Bennet's "
          "account\\. Reserved: keep it aside for Cara Keeper\\.",
          "checkedIn"}},
        {"a book not on loan",
         "/desk/checkin",
         {{"book", "SHELF"}},
         "/\\?mode=in",
         {"Shelf Book is not currently on loan\\.", "error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = browser.post(c.path, c.fields);
        EXPECT_EQ(answer.status, 303) << answer.body;
        // regex_match must cover the whole address, so an unexpected extra parameter fails the row
        // too.
        EXPECT_TRUE(std::regex_match(answer.location, std::regex(c.location))) << answer.location;
        std::string next = browser.get(answer.location.empty() ? "/" : answer.location).body;
        Shown s = shown(next);
        std::string flash = s.flash;
        // The page escapes the apostrophe of the texts.
        for (size_t at; (at = flash.find("&#39;")) != std::string::npos;) flash.replace(at, 5, "'");
        // An empty pattern matches nothing but an empty string, so rows without a flash also check
        // that none was shown.
        EXPECT_TRUE(std::regex_match(flash, std::regex(c.after.flash.empty() ? "" : c.after.flash))) << flash;
        EXPECT_EQ(s.cue, c.after.cue);
        // The code travelled as No%20such%2F1 and must come back decoded. The apostrophe is still
        // an entity here because this looks at the raw page.
        if (c.what == "an unknown code") {
            EXPECT_TRUE(has(next, "“No such/1” isn&#39;t in the library."));
        }
    }
    // The program has to end by itself with status 0, and it is stopped before the test opens the
    // file again.
    EXPECT_EQ(web.stop(SIGTERM), 0) << web.output();

    LibraryStore store(file.string(), key.bytes);
    auto loans = store.currentLoans(ada);
    // First Loan and Spare Book. The size is asserted first because loans[1] is read next.
    ASSERT_EQ(loans.size(), 2u);
    EXPECT_EQ(loans[1].loan.bookID, spare);
    EXPECT_FALSE(store.activeLoan(shelf));
    EXPECT_FALSE(store.activeLoan(late));
    // Returning the late book must also have made Cara's waiting reservation ready.
    EXPECT_TRUE(store.readyReservation(late));
    std::vector<std::string> actions;
    for (const auto& entry : store.recentActivity(-1)) actions.push_back(entry.action + ": " + entry.detail);
    // Newest first. Refused scans leave no entry, and neither does the seeding done directly on
    // the store.
    const std::vector<std::string> expected = {"Returned a book: Late Book \u2190 Ben Bennet",
                                               "Reserved a book: Popular \u2192 Ada Lovelace",
                                               "Lent a book: Spare Book \u2192 Ada Lovelace", "Signed in: "};
    EXPECT_EQ(actions, expected);
    (void)cara;
}
