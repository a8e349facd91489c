// The report pages in a real browser, and the self-printing report printed to PDF by Chromium as
// the server answers it: run by tools/browser-tests.sh with VV_BROWSER_TESTS set.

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

// Lends two books, saves a custom report named with markup, and checks the report pages in two
// ways. First the self-printing report is fetched over a raw connection with a staff session's
// cookie, printed to PDF and read back with the pdf tools. Then a node script gets the same
// session token and works the pages in Chromium. The server and the test share one store, which is
// read again at the end.
TEST(BrowserReports, AReportInItsTabItsCSVItsPrintAndTheEditorInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    store.updateSettings([](LibrarySettings& s) { s.schoolName = "Owl Hill"; });
    int64_t ann = addStudent(store, "A1", "Ann", "Recent");
    // The loans are one and three days old, and the All time period of the request takes in both.
    store.checkOut(addBook(store, "H1", "\"><img src=x onerror=alert(1)>"), ann, {}, Date::now().adding(-86400));
    store.checkOut(addBook(store, "B2", "Moon Walkers"), ann, {}, Date::now().adding(-3 * 86400));
    store.saveCustomReport({.id = "hostile", .name = "<script>alert(1)</script>"});

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);

    // The page that prints itself, as a PDF: kept beside the programs for a person to look at.
    RawClient c(server.port());
    // The spaces in the query are written as %20, because a plain space would end the request
    // target.
    c.send(
        "GET /reports/view?kind=Books%20On%20Loan&period=All%20time&pdf=1 HTTP/1.1\r\nHost: t\r\nConnection: "
        "close\r\nCookie: lv_session=" +
        token + "\r\n\r\n");
    auto answer = c.receive();
    // The test stops here on a bad answer, as everything below reads its body.
    ASSERT_TRUE(answer && answer->status == 200);
    auto printed = platform::printPage({.html = answer->body});
    ASSERT_TRUE(printed.printed()) << printed.failure;
    EXPECT_EQ(printed.pageErrors, std::vector<std::string>{});
    auto kept = std::filesystem::path(VV_WEB_PROGRAM).parent_path() / "report-prints";
    std::filesystem::create_directories(kept);
    auto pdf = kept / "books-on-loan.pdf";
    std::ofstream(pdf, std::ios::binary) << printed.pdf;
    auto info = runProgram({"pdfinfo", pdf.string()}).output;
    // pdfinfo pads its labels to a column, so the run of spaces is part of the text searched for.
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    auto text = runProgram({"pdftotext", pdf.string(), "-"}).output;
    // The last piece is the title of H1, which must come out of the PDF letter for letter.
    for (const char* piece : {"Owl Hill", "Books On Loan", "Moon Walkers", "\"><img src=x onerror=alert(1)>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    EXPECT_EQ(text.find("Save as CSV"), std::string::npos) << "the bar is hidden in print";
    auto png = (kept / "books-on-loan").string();
    EXPECT_EQ(runProgram({"pdftoppm", "-png", "-r", "96", "-singlefile", pdf.string(), png}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(png + ".png"));

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/reports.mjs", server.url(""), token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // The one report left is the hostile one saved above.
    EXPECT_EQ(store.customReports().size(), 1u) << "the report made in the browser is deleted again";
}
