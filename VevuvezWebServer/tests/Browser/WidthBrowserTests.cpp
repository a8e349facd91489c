// Every staff page at a phone's width, and every printed page checked by axe, in Debian's
// Chromium over a library with the long names and titles a school has: run by
// tools/browser-tests.sh with VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Reports/CustomReports.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// The staff pages a browser opens by their address alone; the script follows their links to the
// rest (each book, pupil, report and settings page). Files, pictures, scripts, the pupils' and
// families' pages and the printed pages (checked on their own) are left out.
std::vector<std::string> staffPages(const http::Router& router) {
    const std::vector<std::string> notPages = {"/api/",
                                               "/library",
                                               "/family",
                                               "/mascot",
                                               "/ratings",
                                               "/cover",
                                               "/logo",
                                               "/favicon.ico",
                                               "/page.js",
                                               "/offline",
                                               "/desk/offline/",
                                               "/login",
                                               "/welcome",
                                               "/frame-test",
                                               "/desk-test",
                                               "/session-test",
                                               "/appearance",
                                               "/settings/backups/download",
                                               "/settings/import/template",
                                               "/labels/print",
                                               "/receipt",
                                               "/reports/summaries/print"};
    std::vector<std::string> pages;
    for (const auto& entry : router.entries()) {
        if (entry.method != "GET" || entry.pattern.find(':') != std::string::npos) continue;
        bool page = true;
        for (const auto& prefix : notPages) page = page && !entry.pattern.starts_with(prefix);
        if (page) pages.push_back(entry.pattern);
    }
    return pages;
}

// Each language's longer words, and American English's own: every page fits in every one.
class BrowserWidths : public ::testing::TestWithParam<std::string> {};

}  // namespace

// The prefix keeps the names under the browser runner's filter (Browser*).
INSTANTIATE_TEST_SUITE_P(BrowserInEveryLanguage, BrowserWidths,
                         ::testing::Values("en", "en-US", "de", "es", "fr", "ja", "nl", "it", "ru", "zh-Hans", "pt-BR",
                                           "ko"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

TEST_P(BrowserWidths, EveryStaffPageFitsAPhoneAndEveryPrintedPagePassesAxe) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    store.updateSettings([](LibrarySettings& s) {
        s.language = GetParam() == "en-US" ? "en" : GetParam();
        s.region = GetParam() == "en-US" ? RegionStyle::us : RegionStyle::uk;
        s.schoolName = "St Bartholomew's Church of England Primary Academy";
        s.finesEnabled = true;
        s.finePerDay = 10;
        s.familyLinks = true;
        s.maxLoansPerStudent = 20;
    });
    const Date now = Date::now();
    const double day = 86400;
    std::vector<int64_t> pupils, books;
    for (int i = 0; i < 4; ++i)
        pupils.push_back(addStudent(store, "ADM-2024-00" + std::to_string(i), "Maximiliana-Josephine",
                                    "Featherstonehaugh-Worthington " + std::to_string(i), "5B Kingfishers", "Year 5"));
    for (int i = 0; i < 8; ++i) {
        Book b;
        b.barcode = "LIB-000-0000" + std::to_string(i);
        b.title = "The Extraordinarily Long and Remarkable Adventures of Professor Wolfgang Underbelly, Volume " +
                  std::to_string(i + 1);
        b.authors = "Bartholomew Featherstonehaugh-Worthington and Philippa Montgomery-Smythe";
        b.isbn = "978014032872" + std::to_string(i);
        b.subjects = "Natural history; Birds of the British Isles";
        b.pageCount = 320;
        books.push_back(store.saveBook(b).id);
    }
    // Out, overdue, reserved, returned late with a fine, and read before.
    store.checkOut(books[0], pupils[0], {}, now);
    store.checkOut(books[1], pupils[0], {}, now.adding(-40 * day));
    store.reserve(books[0], pupils[2], now);
    store.checkOut(books[2], pupils[1], {}, now.adding(-29 * day));
    store.checkIn(books[2], true, now.adding(-2 * day));
    for (int i = 3; i < 6; ++i) {
        store.checkOut(books[i], pupils[size_t(i) % 4], {}, now.adding(-20 * day));
        store.checkIn(books[i], false, now.adding(-10 * day));
    }
    store.requestBook(pupils[1], "A Very Particular Field Guide to the Moths and Butterflies of Northern Europe",
                      "Marguerite Hollingsworth-Pemberton", "9780140328720", "For the Year 5 project on insects");
    CustomReportDefinition custom = CustomReportDefinition::make();
    custom.name = "Every loan of the Kingfishers this term, with the book's shelf and its authors";
    store.saveCustomReport(custom);
    int64_t stocktake = store.startStocktake("The whole library before the summer holidays", "", now).id;

    AppState app{library.store};
    // The pages in the school's language, as the server program shows them, not in English.
    registerWebTranslations();
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english); }
    } restore;
    app.applyLanguage();
    http::Router router = app.makeRouter();
    auto pages = staffPages(router);
    // The reports page opens each report by a form: every kind, over all time.
    for (auto kind : allCases<ReportKind>())
        pages.push_back("/reports/view?kind=" + percentEncoded(rawValue(kind)) + "&period=All%20time");
    RunningServer server(std::move(router));
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);

    const std::string pupil = std::to_string(pupils[0]);
    Json printed =
        Json::array({"/receipt?student=" + pupil, "/receipt/test", "/labels/print?preview=1",
                     "/reports/summaries/print?period=All%20time", "/stocktake/" + std::to_string(stocktake) + "/print",
                     "/reports/view?kind=Overdue%20Books&period=All%20time&pdf=1"});
    TempFolder folder;
    const auto list = folder.path / "pages.json";
    Json pupilPages = Json::array({"/library", "/library/book/" + std::to_string(books[0]),
                                   "/library/book/" + std::to_string(books[6]), "/library/leaders"});
    std::ofstream(list)
        << Json{{"staff", pages}, {"printed", printed}, {"pupil", pupilPages}, {"pupilNumber", "ADM-2024-000"}}.dump();
    auto run = runProgram(
        {"node", std::string(VV_TEST_DATA_DIR) + "/Browser/widths.mjs", server.url(""), token, list.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    std::cout << run.output;
}
