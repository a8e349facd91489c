// The receipt documents printed to PDF by Chromium as the server answers them, and the receipt
// settings page in Chromium: run by tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Settings/ReceiptPupil.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// pdfinfo's "Page size: W x H pts", in millimetres.
std::pair<double, double> pageSizeMM(const std::string& info) {
    std::smatch m;
    // When pdfinfo gives no size the result is 0 by 0, which misses every expected paper size and
    // fails the check instead of throwing.
    if (!std::regex_search(info, m, std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts"))) return {0, 0};
    // A point is 1/72 inch and an inch is 25.4 mm: 595 x 842 points, for A4, come to about 209.9 x
    // 297.0 mm.
    return {std::stod(m[1]) * 25.4 / 72, std::stod(m[2]) * 25.4 / 72};
}

}  // namespace

// Prints two documents, a pupil's receipt and the test receipt, on three papers, which makes six
// PDFs, and checks the size and text of each. The settings page comes last, because the browser
// script changes the receipt settings that the prints depend on.
TEST(BrowserReceipts, TheDocumentsPrintOnTheirPaperAndTheSettingsPageIsClean) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto pupil = addReceiptPupil(*library.store, "Pia", "First Book", 250);
    library.store->updateSettings([](LibrarySettings& s) {
        s.schoolName = "Owl Hill";
        s.receiptsAuto = true;
        // The footer is printed on both documents, so each PDF shows whether the markup stayed
        // text.
        s.receiptFooter = "<script>window.hit=1</script>\"><img src=x onerror=\"window.hit=2\">";
    });
    auto admin = addAdministrator(*library.store);
    AppState app{library.store};
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    // Making the session a staff one directly spares the test the sign-in form. The raw requests
    // below send this token as the cookie, and the node script is given the same one.
    app.sessions.setStaff(token, admin);
    auto document = [&](const std::string& target) {
        RawClient c(server.port());
        c.send("GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\nCookie: lv_session=" + token +
               "\r\n\r\n");
        auto res = c.receive();
        // A failed answer is reported here and becomes an empty page, so a missing response is
        // never read.
        EXPECT_TRUE(res && res->status == 200) << target;
        return res ? res->body : std::string();
    };

    // Pages go out on the paper the print request names: a slip roll, A4 or Letter.
    struct Case {
        // The size is the library's setting and the paper is what the printer is told, so the two
        // must agree in each case. A4 and Letter share the page size and differ only in paper.
        ReceiptSize size;
        platform::PaperSize paper;
        const char* name;
    };
    // Kept beside the programs in the build folder, for a person to look at.
    auto kept = std::filesystem::path(VV_WEB_PROGRAM).parent_path() / "receipt-prints";
    std::filesystem::create_directories(kept);
    for (const auto& c :
         {Case{ReceiptSize::slip, {80, 200}, "slip"}, Case{ReceiptSize::page, platform::PaperSize::a4(), "a4"},
          Case{ReceiptSize::page, platform::PaperSize::letter(), "letter"}}) {
        // Set before the documents are fetched, since the running server answers from this same
        // store.
        library.store->updateSettings([&](LibrarySettings& s) { s.receiptSize = c.size; });
        for (const auto& [target, what] :
             {std::pair{"/receipt?student=" + std::to_string(pupil.id) + "&new=" + std::to_string(pupil.firstLoan),
                        std::string("student")},
              std::pair{std::string("/receipt/test"), std::string("test")}}) {
            auto printed = platform::printPage({.html = document(target), .paper = c.paper});
            ASSERT_TRUE(printed.printed()) << target << ": " << printed.failure;
            EXPECT_EQ(printed.pageErrors, std::vector<std::string>{}) << target;
            auto pdf = kept / (std::string(c.name) + "-" + what + ".pdf");
            // The unnamed stream closes at the end of this statement, so the file is complete
            // before pdfinfo opens it.
            std::ofstream(pdf, std::ios::binary) << printed.pdf;
            auto info = runProgram({"pdfinfo", pdf.string()}).output;
            auto [width, height] = pageSizeMM(info);
            // Half a millimetre allows for rounding to points: 595 points give 209.9 mm where A4
            // is 210.
            EXPECT_NEAR(width, c.paper.widthMM, 0.5) << target << "\n" << info;
            EXPECT_NEAR(height, c.paper.heightMM, 0.5) << target << "\n" << info;
            auto text = runProgram({"pdftotext", pdf.string(), "-"}).output;
            EXPECT_NE(text.find("Owl Hill"), std::string::npos) << text;
            // Finding the tag in the extracted text proves that it was drawn as words and not
            // taken in as an element.
            EXPECT_NE(text.find("<script>window.hit=1</script>"), std::string::npos) << text;
            if (what == "student") {
                for (const char* piece : {"Pia Pupil", "★ First Book", "Second Book", "Wanted Book", "£2.50"})
                    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
            }
            auto png = (kept / (std::string(c.name) + "-" + what)).string();
            // With -singlefile pdftoppm adds no page number, so the picture is the given name plus
            // .png.
            EXPECT_EQ(runProgram({"pdftoppm", "-png", "-r", "96", "-singlefile", pdf.string(), png}).status, 0);
            EXPECT_TRUE(std::filesystem::exists(png + ".png")) << png;
        }
    }

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/receipts.mjs", server.url(""), token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // The setting was switched on above, so off can only come from the browser run.
    EXPECT_FALSE(library.store->settings().receiptsAuto);
    // The loop ends with Letter, which leaves the size at page, and it must be page after the
    // browser run too.
    EXPECT_EQ(library.store->settings().receiptSize, ReceiptSize::page);
}
