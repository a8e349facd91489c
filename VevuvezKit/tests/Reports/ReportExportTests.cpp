// Reports and receipts as they leave the program, read by real peers: every kind's CSV by
// LibreOffice (formulas evaluated, so an unguarded cell would run) and by Python's csv module,
// every kind's page and the receipts printed to PDF by Chromium through platform/PagePrinting.

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "../Store/QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Printing/ReceiptRenderer.hpp"
#include "VevuvezKit/Reports/ReportRenderer.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/Process/Process.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

// Every time in these tests is an offset from this one instant, and the reports and the receipt
// are made for the same instant, so what counts as recent or overdue doesn't depend on the day the
// tests run.
constexpr int64_t N = QueryLibrary::now, D = QueryLibrary::day;
const Date now = Date::fromDatabase(N);

// Names and titles a spreadsheet would take for formulas, quoting or line breaks.
struct Hostile : QueryLibrary {
    // The rows refer to one another, so the order matters: pupils and books come first because the
    // loans, the fine and the reservation need their ids.
    Hostile() {
        auto pupil = [&](const std::string& id, const std::string& first, const std::string& last,
                         const std::string& form) {
            int64_t s = addStudent(id, first, last);
            // The pupil's id from addStudent fills the second placeholder; the form goes in as a
            // bound value, so its tabs, carriage returns and commas reach the database unchanged.
            db->query("UPDATE students SET year_group = 'Year 7', form = ? WHERE id = ?", {form, s});
            return s;
        };
        int64_t a = pupil("S1", "=HYPERLINK(\"http://x\")", "", "7B, 7C");
        // "-2+3" starts like a signed number but isn't one as a whole, so it has to be guarded,
        // unlike the "-3" and "+2.5" of book B2.
        int64_t b = pupil("S2", "@SUM(1)", "-2+3", "\t=1+2");
        int64_t c = pupil("S3", "+44 20 7946 0000", "O'Brien", "\r=1+2");
        auto book = [&](const std::string& barcode, const std::string& title, const std::string& authors,
                        const std::string& dewey, const std::string& level) {
            return addBook(Book{.barcode = barcode,
                                .title = title,
                                .authors = authors,
                                .dewey = dewey,
                                .readingLevel = level,
                                .addedAt = Date::fromDatabase(N - 900 * D)});
        };
        int64_t b1 = book("=1+1", "Say \"hi\", then\nbye", "-Anon", "823", "=2");
        // These two cells are whole numbers with a sign, which csvCell leaves unguarded; they give
        // the LibreOffice comparison real numbers to read back.
        int64_t b2 = book("B2", "-3", "+2.5", "", "");
        int64_t b3 = book("B3", "Untouched & <kept>", "", "500", "10");
        lend(b1, a, N - 10 * D, N - 2 * D);
        lend(b2, b, N - 20 * D, N - 6 * D, N - 5 * D);
        lend(b2, c, N - 4 * D, N + 10 * D);
        // The literal loan id 2 means the second lend above, the one to pupil b, so adding or
        // moving a lend before it would tie the fine to another loan. One day late matches the gap
        // between N - 6 * D and N - 5 * D.
        db->query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(2, ?, 40, 1, ?, "
            "'owed')",
            {b, N});
        reserve(b3, c, "ready");
        db->query("INSERT INTO book_requests(title, authors, requested_at, updated_at) VALUES('=cmd|x', '@x', ?, ?)",
                  {N, N});
        store->updateSettings([](LibrarySettings& s) { s.finesEnabled = true; });
    }
};

// Walking Reports::allKinds brings a newly added kind into both export tests without a change
// here. The period is the whole of time, so the older loans aren't cut off by a shorter window.
std::vector<Report> everyKind(LibraryStore& store) {
    std::vector<Report> reports;
    for (auto kind : Reports::allKinds) reports.push_back(store.report(kind, {.period = ReportPeriod::all}, now));
    return reports;
}

// The column names become row 0, as in the CSV itself, so headings are compared under the same
// rules as data.
std::vector<std::vector<std::string>> cells(const Report& r) {
    std::vector<std::vector<std::string>> all{r.columns};
    all.insert(all.end(), r.rows.begin(), r.rows.end());
    return all;
}

// What a reader should find in a cell: the guarded text.
std::string guarded(const std::string& cell) {
    // The expected text comes from csvCell itself with just the quoting undone, so the export test
    // proves the round trip, while the guarding rule is pinned by the CSVCells table. A carriage
    // return followed by =1+2 gives an apostrophe, the carriage return and =1+2.
    auto written = ReportRenderer::csvCell(cell);
    if (written.size() >= 2 && written.front() == '"') {
        written = written.substr(1, written.size() - 2);
        // One quote of each doubled pair goes, and ++at then steps past the one that stays.
        // Without that step, four quotes in a row would shrink to one instead of two.
        for (size_t at = 0; (at = written.find("\"\"", at)) != std::string::npos; ++at) written.erase(at, 1);
    }
    return written;
}

// Each file as an array of rows of strings, as Python's csv module reads it.
const char* pythonReader = R"(
import csv, json, sys
out = []
for name in sys.argv[1:]:
    with open(name, newline='', encoding='utf-8') as f:
        out.append(list(csv.reader(f)))
print(json.dumps(out))
)";

const std::string onePixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// The PDF goes through a file because pdftotext is given a path; the final "-" sends the text to
// standard output. A second call with the same name overwrites the first file.
std::string pdfText(const std::string& pdf, const TempFolder& folder, const std::string& name) {
    writeFile(folder.file(name), pdf);
    return runProgram({"pdftotext", "-layout", folder.file(name), "-"}).out;
}

}  // namespace

TEST(ReportExport, EveryKindsCSVReadsBackAsItsCellsInLibreOfficeAndPython) {
    ASSERT_TRUE(programExists("soffice")) << "LibreOffice is installed by tools/bootstrap.sh";
    Hostile lib;
    auto reports = everyKind(*lib.store);
    TempFolder folder;
    std::vector<std::string> files;
    for (size_t i = 0; i < reports.size(); ++i) {
        // The index in the name ties a file to its report, and the LibreOffice results are found
        // again by the same base name in office-out.
        files.push_back(folder.file("report" + std::to_string(i) + ".csv"));
        writeFile(files.back(), ReportRenderer::csv(reports[i]));
    }

    std::vector<std::string> python{"/usr/bin/python3", "-c", pythonReader};
    // With -c, Python puts the names that follow into sys.argv[1:], so parsed[i] belongs to
    // reports[i].
    python.insert(python.end(), files.begin(), files.end());
    auto read = runProgram(python);
    ASSERT_EQ(read.status, 0) << read.err;
    auto parsed = Json::parse(read.out);
    for (size_t i = 0; i < reports.size(); ++i) {
        auto want = cells(reports[i]);
        for (auto& row : want)
            for (auto& cell : row) cell = guarded(cell);
        EXPECT_EQ(parsed[i].get<std::vector<std::vector<std::string>>>(), want) << reports[i].title;
    }

    // LibreOffice reads them with formulas evaluated and writes them again with every text quoted,
    // so what it took for a number and what for text both show.
    std::vector<std::string> office{"soffice",
                                    "--headless",
                                    "--norestore",
                                    "-env:UserInstallation=file://" + folder.file("office"),
                                    "--infilter=CSV:44,34,76,1,,0,false,false,,,,,true",
                                    "--convert-to",
                                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false",
                                    "--outdir",
                                    folder.file("office-out")};
    // The profile folder named above lies inside the TempFolder, so the conversion neither uses
    // nor clashes with the profile of a LibreOffice the user has open.
    office.insert(office.end(), files.begin(), files.end());
    auto converted = runProgram(office);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // QUOTE_NONNUMERIC turns each unquoted field into a float and keeps quoted ones as strings,
    // which works because LibreOffice was told to quote all text. Each cell is wrapped as [c, 1],
    // hence the trailing [0] where it is read below.
    std::vector<std::string> outFiles{
        "/usr/bin/python3", "-c",
        "import csv,json,sys\nprint(json.dumps([[[[c, 1] for c in r] for r in "
        "csv.reader(open(n, newline='', encoding='utf-8'), quoting=csv.QUOTE_NONNUMERIC)] "
        "for n in sys.argv[1:]]))"};
    for (size_t i = 0; i < files.size(); ++i)
        outFiles.push_back(folder.file("office-out/report" + std::to_string(i) + ".csv"));
    auto office_read = runProgram(outFiles);
    ASSERT_EQ(office_read.status, 0) << office_read.err;
    auto fromOffice = Json::parse(office_read.out);
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(reports[i].title);
        auto want = cells(reports[i]);
        ASSERT_EQ(fromOffice[i].size(), want.size());
        for (size_t r = 0; r < want.size(); ++r) {
            // A trailing run of empty cells isn't written back.
            ASSERT_LE(fromOffice[i][r].size(), want[r].size());
            for (size_t c = 0; c < want[r].size(); ++c) {
                const auto& expected = want[r][c];
                if (c >= fromOffice[i][r].size()) {
                    EXPECT_EQ(expected, "");
                    continue;
                }
                const Json& got = fromOffice[i][r][c][0];
                // A number is compared with the original cell, so an evaluated formula can't pass:
                // "=1+1" coming back as 2 makes std::stod throw, and "-2+3" coming back as 1 is
                // compared with -2.
                if (got.is_number())
                    EXPECT_DOUBLE_EQ(got.get<double>(), std::stod(expected)) << expected;
                else  // LibreOffice keeps a line break inside a cell as a line feed
                    EXPECT_EQ(got.get<std::string>(), std::regex_replace(guarded(expected), std::regex("\r"), "\n"));
            }
        }
    }
}

TEST(ReportExport, EveryKindsPagePrintsWithoutErrorsOnA4AndLetter) {
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    Hostile lib;
    auto logo = base64Decode(onePixel);
    ASSERT_TRUE(logo);
    // The future is kept beside the title so that a failure, which shows up only when the result
    // is collected, can name its report.
    struct Job {
        std::string title;
        platform::PaperSize paper;
        std::future<platform::PagePrintResult> printed;
    };
    std::vector<Job> jobs;
    bool letter = false;
    for (const auto& report : everyKind(*lib.store)) {
        // Alternate papers: the reports of a US library go out on Letter.
        auto paper = letter ? platform::PaperSize::letter() : platform::PaperSize::a4();
        letter = !letter;
        // The school name and the CSV link hold an ampersand and quotes, so their escaping is
        // tried in a real browser. The false leaves out the script that opens the print window, as
        // PageParts shows.
        platform::PagePrintRequest request{
            .html = ReportRenderer::html(report, "Owl Hill & Co", logo, false, "/reports/csv?kind=1&x=\"2\""),
            .paper = paper};
        // The request is captured by copy because the local one ends with each turn of the loop
        // while its print still runs. launch::async starts the print at once instead of waiting
        // for get().
        jobs.push_back(
            {report.title, paper, std::async(std::launch::async, [request] { return platform::printPage(request); })});
    }
    TempFolder folder;
    for (auto& job : jobs) {
        // Prints are collected in the order they were started, each get() waiting for its own. If
        // an assertion ends the test early, the remaining futures wait for their prints as they
        // are destroyed.
        auto printed = job.printed.get();
        ASSERT_TRUE(printed.printed()) << job.title << ": " << printed.failure;
        EXPECT_EQ(printed.pageErrors, std::vector<std::string>{}) << job.title;
        auto text = pdfText(printed.pdf, folder, "r.pdf");
        EXPECT_NE(text.find(job.title), std::string::npos) << text;
        EXPECT_NE(text.find("Owl Hill & Co"), std::string::npos);
        // The request carries a CSV link, so the bar is in the HTML, and its absence from the PDF
        // shows the print styles at work.
        EXPECT_EQ(text.find("Save as CSV"), std::string::npos) << "the bar is hidden in print";
    }
}

TEST(ReportExport, ReceiptsPrintToPDFOnTheirPaper) {
    ASSERT_TRUE(platform::pageBrowser());
    LibrarySettings settings;
    settings.schoolName = "Owl Hill";
    settings.finesEnabled = true;
    auto receipt = Receipt::sample(settings, now);
    // The true marks the reservation as ready, which yields the "ready to collect" wording looked
    // for below.
    receipt.reservations.push_back({"Moon Walkers", true, now.adding(7 * D)});
    struct Case {
        ReceiptSize size;
        platform::PaperSize paper;
    };
    TempFolder folder;
    for (const auto& c : {Case{ReceiptSize::slip, {80, 200}}, Case{ReceiptSize::page, platform::PaperSize::a4()},
                          Case{ReceiptSize::page, platform::PaperSize::letter()}}) {
        auto printed = platform::printPage(
            {.html = ReceiptRenderer::html(receipt, c.size, base64Decode(onePixel), false), .paper = c.paper});
        ASSERT_TRUE(printed.printed()) << printed.failure;
        EXPECT_EQ(printed.pageErrors, std::vector<std::string>{});
        writeFile(folder.file("receipt.pdf"), printed.pdf);
        auto info = runProgram({"pdfinfo", folder.file("receipt.pdf")}).out;
        // The run of spaces is pdfinfo's own column padding and has to match exactly. One page is
        // expected on each paper, the narrow slip included.
        EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
        auto text = runProgram({"pdftotext", folder.file("receipt.pdf"), "-"}).out;
        // "Owl Hill" comes from the settings and "Moon Walkers" from the added reservation; the
        // rest comes from Receipt::sample and the renderer, so a change to the sample has to be
        // matched here.
        for (const char* piece : {"Owl Hill", "Library receipt", "Sample Student · 7R", "Another Book", "OVERDUE",
                                  "Moon Walkers — ready to collect", "Fines owed: £0.30"})
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
}
