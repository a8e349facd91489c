// A stocktake and a class set in a real browser, and the stocktake's sheet printed to PDF by
// Chromium as the server answers it: run by tools/browser-tests.sh with VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Prints the sheet of a stocktake prepared in the store and checks the PDF's text, then lets a
// node script work the stocktake and class set pages in Chromium. The sheet is fetched over a raw
// connection with a staff session's cookie, and the script gets the same token. Books and the loan
// are stored before the stocktake starts, and the stocktake before its page is asked for. The
// store is shared with the server and read once more at the end.
TEST(BrowserStocktake, ScanningTheDeleteDialogAndAClassSetInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    store.updateSettings([](LibrarySettings& s) { s.schoolName = "Owl Hill"; });
    int64_t pupil = addStudent(store, "P1", "Pat", "Reader");
    addStudent(store, "T1", "Tess", "Teacher");
    addBook(store, "S1", "Shelf Book");
    addBook(store, "M1", "<script>alert(1)</script>");
    store.checkOut(addBook(store, "LENT", "\"><img src=x onerror=alert(1)>"), pupil, {}, Date::now());

    // The sheet of a stocktake with a problem of each kind, as a PDF kept beside the programs.
    auto sheet = store.startStocktake("Printed", "", Date::now());
    // The only scan is of the book that is out to Pat, so it turns up while on loan, and S1 and M1
    // stay unscanned.
    store.scanForStocktake(sheet.id, "LENT", Date::now());
    AppState app(library.store);
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);
    RawClient c(server.port());
    c.send("GET /stocktake/" + std::to_string(sheet.id) +
           "/print HTTP/1.1\r\nHost: t\r\nConnection: close\r\nCookie: " + "lv_session=" + token + "\r\n\r\n");
    auto answer = c.receive();
    // Stops the test on a bad answer, since the body is printed next.
    ASSERT_TRUE(answer && answer->status == 200);
    auto printed = platform::printPage({.html = answer->body});
    ASSERT_TRUE(printed.printed()) << printed.failure;
    EXPECT_EQ(printed.pageErrors, std::vector<std::string>{});
    auto kept = std::filesystem::path(VV_WEB_PROGRAM).parent_path() / "report-prints";
    std::filesystem::create_directories(kept);
    auto pdf = kept / "stocktake.pdf";
    // The stream is a temporary that closes with this statement, so the pdf tools below read a
    // finished file.
    std::ofstream(pdf, std::ios::binary) << printed.pdf;
    auto info = runProgram({"pdfinfo", pdf.string()}).output;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    auto text = runProgram({"pdftotext", pdf.string(), "-"}).output;
    // The last two pieces are the titles of M1 and S1, the books that were not scanned; the first
    // of them must appear as plain words.
    for (const char* piece : {"Owl Hill", "Stocktake", "Printed", "<script>alert(1)</script>", "Shelf Book"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    auto png = (kept / "stocktake").string();
    // The name is given without an ending because pdftoppm adds .png itself.
    EXPECT_EQ(runProgram({"pdftoppm", "-png", "-r", "96", "-singlefile", pdf.string(), png}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(png + ".png"));

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/stocktake.mjs", server.url(""), token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // The one that remains is the stocktake called Printed, started above.
    EXPECT_EQ(store.stocktakes().size(), 1u) << "the stocktake made in the browser is deleted again";
}
