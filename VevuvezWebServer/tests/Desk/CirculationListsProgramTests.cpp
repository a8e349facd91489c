// Returns posted from the lists and the desk against the real VevuvezWeb over an encrypted library
// file, sent by curl with a cookie jar as a browser would.

#include <gtest/gtest.h>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

// Lends one book for each case in a fresh library file, hands the file and its key to the running
// server through the environment, then signs in and returns the loans one by one. The case index
// ties it together: cases[i], loans[i] and the title "Book i" belong to the same loan. At the end
// the file is opened again to confirm that no loan is left.
TEST(CirculationListsProgram, ReturnGoesBackOnlyToThisSite) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/?mode=out&s=P%201", "/?mode=out&s=P%201"},
        {"/students/12", "/students/12"},
        {"", "/loans"},
        {"//evil.example", "/loans"},
        {"/\\evil.example", "/loans"},
        {"https://evil.example", "/loans"},
        {"/\t/evil.example", "/loans"},
        {"/\r\n/evil.example", "/loans"},
    };
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    std::vector<int64_t> loans;
    {
        // The block closes this store before the server opens the same file; only the ids in loans
        // outlive it.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        Student s;
        s.admissionNumber = "P 1";
        s.firstName = "Pat";
        s.lastName = "Reader";
        int64_t pupil = store.saveStudent(s).id;
        for (size_t i = 0; i < cases.size(); ++i) {
            Book b;
            b.barcode = "B" + std::to_string(i);
            b.title = "Book " + std::to_string(i);
            // One pupil takes all eight books, so overrideLimit keeps a loan limit from refusing
            // the later ones.
            loans.push_back(store.checkOut(store.saveBook(b).id, pupil, {.overrideLimit = true}, Date::now()).id);
        }
    }

    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    CurlBrowser browser(web.url(), folder.path / "jar.txt");
    browser.get("/login");
    ASSERT_EQ(browser.post("/login", {{"username", "head"}, {"password", "correct horse"}}).location, "/");
    ASSERT_EQ(browser.get("/loans").status, 200);

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [back, location] = cases[i];
        SCOPED_TRACE(back);
        auto answer = browser.post("/loans/" + std::to_string(loans[i]) + "/return", {{"back", back}});
        EXPECT_EQ(answer.status, 303) << answer.body;
        EXPECT_EQ(answer.location, location);
        // A replaced back address changes only where the browser goes; the book is returned all
        // the same.
        EXPECT_EQ(shown(browser.get("/loans").body).flash, "Book " + std::to_string(i) + " returned from Pat Reader.");
    }
    EXPECT_NE(browser.get("/loans").body.find("No books are out."), std::string::npos);
    // The server ends before the file is opened again, so the check below reads what it left on
    // disk.
    EXPECT_EQ(web.stop(SIGTERM), 0) << web.output();

    LibraryStore store(file.string(), key.bytes);
    EXPECT_TRUE(store.currentLoans().empty());
}
