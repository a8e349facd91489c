// The offline desk in a real browser against the real VevuvezWeb, which the script stops and
// starts again: run by tools/browser-tests.sh with VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/SqlcipherShell.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

// An encrypted library is seeded and closed, and the Node script then runs the real server program
// on that file, stopping and starting it while the browser lends and returns. The script prints a
// line beginning with SENT that lists, as JSON, the actions the browser sent. The test reads the
// file with SQL under the same key and compares those actions with the loan rows. Further queries
// on particular books check that no action was carried out twice.
TEST(BrowserOfflineDesk, LendsWhileTheServerIsDownAndSendsEachActionOnce) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    {
        // The enclosing block ends the store's life before the script starts, so this process no
        // longer holds the file when the server program opens it.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        addAdministrator(store);
        // With a limit of two, Pat has room for one more loan after HAD1, while Pia ends the setup
        // full with OUT and TWIN-2.
        store.updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 2; });
        int64_t pat = addStudent(store, "P1", "Pat", "One", "7B");
        int64_t pia = addStudent(store, "P2", "Pia", "Two");
        int64_t lee = addStudent(store, "L3", "Lee", "Leaver");
        int64_t cara = addStudent(store, "C4", "Cara", "Keeper");
        addStudent(store, "D5", "Dan", "Able");
        addStudent(store, "X6", "<img src=x onerror=alert(1)>", "Scripty");
        addStudent(store, "K7", "Kim", "Other");
        // Written straight into the table through the store's internals, which marks Lee as having
        // left at a fixed moment rather than at the time of the run.
        LibraryStore::Internals(store).db_.query("UPDATE students SET left_at = 1 WHERE id = " + std::to_string(lee));
        Date now = Date::now();
        store.checkOut(addBook(store, "HAD1", "Had One"), pat, {}, now);
        store.checkOut(addBook(store, "OUT", "Out Book"), pia, {}, now);
        // Split at the bar: "S1|Shelf One" gives the barcode "S1" and the title "Shelf One".
        for (const char* shelf : {"S1|Shelf One", "S2|Shelf Two", "S3|Shelf Three", "S4|Shelf Four"}) {
            std::string entry(shelf);
            addBook(store, entry.substr(0, entry.find('|')), entry.substr(entry.find('|') + 1));
        }
        int64_t held = addBook(store, "HELD", "Held Book");
        store.checkOut(held, pia, {.overrideLimit = true}, now);
        // Reserved while Pia still has the book, so that the return on the next line finds Cara
        // waiting.
        store.reserve(held, cara, now);
        store.checkIn(held, false, now);
        // Two copies share an ISBN and a title; TWIN-1 stays on the shelf and TWIN-2 goes out to
        // Pia, so only the barcode tells them apart.
        addBook(store, "TWIN-1", "Twin Book", "9780140449136");
        store.checkOut(addBook(store, "TWIN-2", "Twin Book", "9780140449136"), pia, {.overrideLimit = true}, now);
        // The title would end a script element early if a page placed it unescaped among its
        // inline data.
        addBook(store, "TAG", "</script><b>Tag</b>");
    }

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/offline.mjs", webProgram, file.string(),
                              key.recoveryText(), folder.path.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;

    // Each action the queue sent is in the library once, dated at the browser's moment.
    auto sql = [&](const std::string& query) { return sqlcipherRows(file, key.bytes, query); };
    std::string sentLine;
    std::istringstream lines(result.output);
    // The last matching line wins if there are several; substr(5) cuts off "SENT " and leaves the
    // JSON.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("SENT ")) sentLine = line.substr(5);
    }
    ASSERT_FALSE(sentLine.empty()) << result.output;
    Json sent = parseJson(sentLine);
    EXPECT_EQ(sent.size(), 5u);
    for (const auto& action : sent) {
        const std::string book = action["book"], student = action["student"];
        // Read as a floating number and cut to a whole one, to match the integer in the loans
        // table.
        const int64_t at = int64_t(action["at"].get<double>());
        if (action["op"] == "out") {
            // The whole result is compared with a single row, so a missing loan, a second one or a
            // different time all fail.
            EXPECT_EQ(sql("SELECT l.loaned_at FROM loans l JOIN books b ON b.id = l.book_id JOIN students s ON s.id = "
                          "l.student_id WHERE b.barcode = '" +
                          book + "' AND s.admission_number = '" + student + "'"),
                      (Json::array({{{"loaned_at", at}}})))
                << book;
        } else {
            // The query is not narrowed to a pupil, so it expects one returned loan of the book in
            // all. A book already returned once in the setup, as HELD is, would give two rows.
            EXPECT_EQ(sql("SELECT l.returned_at FROM loans l JOIN books b ON b.id = l.book_id WHERE b.barcode = '" +
                          book + "' AND l.returned_at IS NOT NULL"),
                      (Json::array({{{"returned_at", at}}})))
                << book;
        }
    }
    // The lend whose answer was lost, and the one sent after the copy was removed: once each.
    for (const char* pair : {"S3|C4", "S4|D5"}) {
        std::string p(pair), book = p.substr(0, p.find('|')), who = p.substr(p.find('|') + 1);
        // Borrowers are left out of the count, so a second lend to a different pupil is caught
        // too. The next query then reads who has that one loan.
        EXPECT_EQ(sql("SELECT count(*) AS n FROM loans l JOIN books b ON b.id = l.book_id JOIN students s ON s.id = "
                      "l.student_id WHERE b.barcode = '" +
                      book + "'")[0]["n"],
                  1)
            << book;
        EXPECT_EQ(sql("SELECT s.admission_number AS who FROM loans l JOIN books b ON b.id = l.book_id JOIN students "
                      "s ON s.id = l.student_id WHERE b.barcode = '" +
                      book + "'")[0]["who"],
                  who);
    }
    // The return that waited out a full disk and a busy library: made once.
    EXPECT_EQ(sql("SELECT count(*) AS n FROM loans l JOIN books b ON b.id = l.book_id WHERE b.barcode = 'TAG' AND "
                  "l.returned_at IS NOT NULL")[0]["n"],
              1);
    // The loan made in the setup was closed there, so zero means that no lend during the run was
    // left open on this book.
    EXPECT_EQ(sql("SELECT count(*) AS n FROM loans l JOIN books b ON b.id = l.book_id WHERE b.barcode = 'HELD' AND "
                  "l.returned_at IS NULL")[0]["n"],
              0);
    // Queued before a restart, sent after signing in again: each once.
    EXPECT_EQ(sql("SELECT b.barcode FROM loans l JOIN books b ON b.id = l.book_id JOIN students s ON s.id = "
                  "l.student_id WHERE s.admission_number = 'K7' ORDER BY b.barcode"),
              (Json::array({{{"barcode", "OUT"}}, {{"barcode", "S1"}}})));
    // The list above includes loans that have been returned; this count shows that S1 is still
    // out, and only once.
    EXPECT_EQ(sql("SELECT count(*) AS n FROM loans l JOIN books b ON b.id = l.book_id WHERE b.barcode = 'S1' AND "
                  "l.returned_at IS NULL")[0]["n"],
              1);
}
