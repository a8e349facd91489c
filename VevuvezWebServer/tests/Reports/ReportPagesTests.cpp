// A long report through the server's real router over a library file: a page of rows on screen,
// every row in its print and CSV.

#include <gtest/gtest.h>

#include "VevuvezWebServer/Reports/ReportPages.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vvtest;

namespace {

// Fills a library with 20 more finished loans than one page holds, then asks the same address for
// screen pages, the print and the CSV, and compares how many loans each carries. Rows are counted
// as text, by the opening of a table row in HTML and by line ends in CSV. The expected places such
// as "Rows 1 to 300 of 320" are written out, so they hold only while reportPageRows is 300.
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(ReportPages, ALongReportShowsAPageOfRowsAndItsPrintAndCSVKeepEvery) {
    PageSite site;
    auto& store = site.store();
    int64_t pupil = addStudent(store, "P1", "Pat", "Reader");
    const size_t loans = reportPageRows + 20;
    const Date start = Date::now().adding(-86400.0 * 20);
    for (size_t i = 0; i < loans; ++i) {
        int64_t book = addBook(store, "B" + std::to_string(i), "Book " + std::to_string(i));
        // Loans start one second apart and end half a second later, so the pupil never holds two
        // books at once and no two loans share a time.
        store.checkOut(book, pupil, {}, start.adding(double(i)));
        store.checkIn(book, false, start.adding(double(i) + 0.5));
    }
    const std::string address = "/reports/view?kind=Loan%20History&period=All%20time&group=";
    const std::string rowStart = "<tr><td>";
    struct Case {
        std::string query;
        size_t rows;
        // An empty previous or next means that the link must be missing. Page 0 is answered as the
        // first page.
        std::string place, previous, next;
    } cases[] = {
        {"", reportPageRows, "Rows 1 to 300 of 320", "", address + "&page=2"},
        {"&page=2", 20, "Rows 301 to 320 of 320", address + "&page=1", ""},
        {"&page=0", reportPageRows, "Rows 1 to 300 of 320", "", address + "&page=2"},
    };
    for (const auto& c : cases) {
        std::string page = site.page(address + c.query);
        EXPECT_EQ(count(page, rowStart), c.rows) << c.query;
        EXPECT_TRUE(has(page, c.place)) << c.query;
        EXPECT_EQ(has(page, ">Previous</a>"), !c.previous.empty()) << c.query;
        if (!c.previous.empty()) {
            // The address holds "&", which the page writes as an entity inside href, so the
            // expected link is escaped too.
            EXPECT_TRUE(has(page, "href=\"" + htmlEscape(c.previous) + "\">Previous</a>")) << c.query;
        }
        EXPECT_EQ(has(page, ">Next</a>"), !c.next.empty()) << c.query;
        if (!c.next.empty()) {
            EXPECT_TRUE(has(page, "href=\"" + htmlEscape(c.next) + "\">Next</a>")) << c.query;
        }
        // Save as PDF opens the whole report, not this page.
        EXPECT_TRUE(has(page, "href=\"" + htmlEscape(address + "&pdf=1") + "\" target=\"_blank\">Save as PDF…</a>"))
            << c.query;
    }
    std::string print = site.page(address + "&pdf=1");
    EXPECT_EQ(count(print, rowStart), loans);
    EXPECT_FALSE(has(print, "Rows 1 to"));
    std::string csv = site.send("GET", address + "&csv=1").body;
    // One heading line and one line per loan, 321 in all.
    EXPECT_EQ(count(csv, "\n"), loans + 1);

    // A report that fits keeps its one page and its print button.
    std::string overdue = site.page("/reports/view?kind=Overdue%20Books&period=All%20time&group=");
    // Every loan was returned, so this report has no rows to page through.
    EXPECT_FALSE(has(overdue, "Rows 1 to"));
    EXPECT_TRUE(has(overdue, "<button onclick=\"window.print()\">Save as PDF…</button>"));
}
