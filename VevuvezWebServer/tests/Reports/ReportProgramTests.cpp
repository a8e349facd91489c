// The report pages of the real VevuvezWeb over an encrypted library file, fetched by curl with a
// cookie jar as a browser would; the CSV read back by Python's csv module and by LibreOffice.

#include <gtest/gtest.h>

#include <fstream>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"
#include "shared-readers/TabularFile.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

// In seconds, the unit Date::adding takes, so adding(-10 * day) is ten days back.
constexpr double day = 86400;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Reads one header out of a response printed with its head. The name must match in case and follow
// a line break, so the status line is never taken for a header. A header that isn't there gives
// "", which the callers' comparisons then report as a mismatch.
std::string headerOf(const std::string& head, const std::string& name) {
    auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Steps over the line break, the name and the colon with its space: for Content-Type that is
    // 12 + 4 characters, landing on the first one of the value.
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
}

// A library with one reader this month and one only long ago, and titles a spreadsheet or a page
// would take for something else.
struct ReportLibrary {
    // The store is a local, gone when the constructor ends, so the file is filled before SignedIn
    // starts the server on it.
    ReportLibrary() {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        addAdministrator(store);
        Date now = Date::now();
        int64_t ann = addStudent(store, "A1", "Ann", "Recent");
        int64_t bob = addStudent(store, "B1", "Bob", "Longago");
        // The title first closes an attribute value and its tag, so it would become an element
        // wherever a page wrote it unescaped.
        int64_t hostile = addBook(store, "H1", "\"><img src=x onerror=alert(1)>");
        // Starts like a formula and also holds a comma and quotes, so one cell exercises both the
        // formula guard and the CSV quoting.
        int64_t formula = addBook(store, "=1+1", "=1+1, then \"more\"");
        // Ann's loan falls inside the last 30 days and is never returned, which is also what the
        // custom report's "Status is Out" rule finds.
        store.checkOut(hostile, ann, {}, now.adding(-10 * day));
        // Bob's loan began 60 days ago and ended 50 days ago, so both ends lie outside the last 30
        // days and only a wider period shows him.
        store.checkOut(formula, bob, {}, now.adding(-60 * day));
        store.checkIn(formula, false, now.adding(-50 * day));
    }
    // The order of these members matters: file is built from folder.path, and both must be ready,
    // with the key, before the constructor's body opens the store.
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
};

// Starts the server on the library's file and signs the administrator in. It keeps no hold on the
// library, whose folder contains the file and the cookie jar, so the ReportLibrary has to be
// declared first and outlive it.
struct SignedIn {
    explicit SignedIn(ReportLibrary& lib)
        : web(ProgramRun{.environment = {{"VEVUVEZ_DB", lib.file.string()},
                                         {"VEVUVEZ_DB_KEY", lib.key.recoveryText()},
                                         {"XDG_DATA_HOME", (lib.folder.path / "home").string()}},
                         .folder = lib.folder.path}),
          browser(web.url(), lib.folder.path / "jar.txt") {
        // A constructor can't use ASSERT, which returns from the function, so a failed sign-in is
        // reported here and the test still runs on.
        browser.get("/login");
        EXPECT_EQ(browser.post("/login", {{"username", "head"}, {"password", "correct horse"}}).location, "/");
    }
    // With the head, for the download's headers.
    ProgramResult raw(const std::string& path) {
        // The jar is only read here, so the request carries the browser's session but cookies in
        // the answer aren't stored.
        return curl({"--include", "--cookie", (browser.jar).string(), browser.base + path});
    }
    // Declared before browser because members are initialised in this order and the browser needs
    // the address of a running server.
    ServingWeb web;
    CurlBrowser browser;
};

// The query is appended as it is, so callers pass it already percent-encoded.
std::string view(const std::string& query) { return "/reports/view?" + query; }

}  // namespace

TEST(ReportProgram, TheViewAnswersByItsQuery) {
    ReportLibrary lib;
    SignedIn site(lib);

    // No kind, an unknown kind, a known kind in the wrong case and a period without a kind all
    // lead back to the reports page. "top readers" is refused, so kinds are matched with their
    // capitals.
    for (const std::string query : {"", "kind=Nothing", "kind=top%20readers", "period=All%20time"}) {
        SCOPED_TRACE(query);
        auto answer = site.browser.get(view(query));
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location, "/reports");
        // The redirect leaves no message behind for the next page to show.
        EXPECT_EQ(shown(site.browser.get("/reports").body).flash, "");
    }

    struct Case {
        std::string period;
        bool ann, bob;
    };
    // A missing or unknown period gives the same result as the last 30 days: Ann's loan of 10 days
    // ago is in, Bob's of 60 days ago is out. Custom dates with neither end given leave nothing
    // out, so Bob appears there as he does for all time.
    const Case periods[] = {{"", true, false},
                            {"&period=Someday", true, false},
                            {"&period=Last%2030%20days", true, false},
                            {"&period=All%20time", true, true},
                            {"&period=" + vevuvez::web::percentEncoded("Custom dates…"), true, true}};
    for (const auto& c : periods) {
        SCOPED_TRACE(c.period);
        auto page = site.browser.get(view("kind=Top%20Readers" + c.period));
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(has(page.body, "Ann Recent"), c.ann);
        EXPECT_EQ(has(page.body, "Bob Longago"), c.bob);
        // The script that runs on load belongs to pdf=1 alone; a plain view must not carry it.
        EXPECT_FALSE(has(page.body, "addEventListener('load'"));
        EXPECT_FALSE(has(page.body, "<nav"));  // the page stands alone for printing
    }

    // When a query asks for both csv and pdf, the CSV wins.
    for (const std::string query : {"kind=Most%20Borrowed%20Books&csv=1", "kind=Most%20Borrowed%20Books&csv=1&pdf=1"}) {
        SCOPED_TRACE(query);
        auto res = site.raw(view(query));
        EXPECT_EQ(headerOf(res.output, "Content-Type"), "text/csv; charset=utf-8");
        EXPECT_TRUE(has(headerOf(res.output, "Content-Disposition"), "filename=\"Most-Borrowed-Books.csv\""));
        // The empty line that ends the head is followed at once by the column names, so no byte
        // order mark or title line comes first.
        EXPECT_TRUE(has(res.output, "\r\n\r\n#,Book,"));
    }

    // The group "Year 8 & 9" has an ampersand of its own, which must stay %26 in the CSV link, or
    // the query would be cut there. The link keeps kind, period and group and has csv=1 in place
    // of pdf=1.
    auto printing = site.browser.get(view("kind=Loan%20History&period=All%20time&group=Year%208%20%26%209&pdf=1"));
    ASSERT_EQ(printing.status, 200);
    EXPECT_TRUE(has(printing.body, "addEventListener('load'"));
    EXPECT_TRUE(
        has(printing.body,
            "href=\"/reports/view?kind=Loan%20History&amp;period=All%20time&amp;group=Year%208%20%26%209&amp;csv=1\""))
        << printing.body;
    // The hostile title is text.
    auto history = site.browser.get(view("kind=Loan%20History&period=All%20time"));
    EXPECT_TRUE(has(history.body, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_FALSE(has(history.body, "<img src=x"));
}

TEST(ReportProgram, TheReportsPageOffersEveryKindAndTheSavedReports) {
    ReportLibrary lib;
    {
        LibraryStore store(lib.file.string(), lib.key.bytes);
        // The id needs percent-encoding inside a link and the name needs escaping as text, so each
        // kind of encoding is tested by a value that breaks without it.
        store.saveCustomReport({.id = "a b&c", .name = "<script>alert(1)</script>"});
    }
    SignedIn site(lib);
    auto page = site.browser.get("/reports").body;
    std::string kinds;
    // Collects the option values between the kind list's start and its closing tag; 15 is the
    // length of the text searched for. When no option is left, find gives npos, which is never
    // below end, so the loop stops; a page without the list leaves kinds empty.
    for (size_t at = page.find("<select id=\"kind\""), end = page.find("</select>", at);
         (at = page.find("<option value=\"", at)) < end; ++at)
        kinds += page.substr(at + 15, page.find('"', at + 15) - at - 15) + "|";
    EXPECT_EQ(kinds,
              "Overdue Books|Books On Loan|Loan History|Most Borrowed Books|Top Readers|Borrowing by Class|"
              "Books Not Borrowed|Fines Owed|Reservations|Dormant Stock|Collection Balance|Book Requests|"
              "Reading Levels|");
    // Everything before the period control includes the kind list, so this shows that no kind is
    // chosen beforehand.
    EXPECT_FALSE(has(page.substr(0, page.find("id=\"period\"")), " selected>"));
    // The page preselects the period that the view falls back to when it is given none.
    EXPECT_TRUE(has(page, "<option value=\"Last 30 days\" selected>"));
    EXPECT_TRUE(has(page, "target=\"_blank\""));
    EXPECT_TRUE(has(page, "<a href=\"/reports/custom?id=a%20b%26c\">&lt;script&gt;alert(1)&lt;/script&gt;</a>"));
    EXPECT_FALSE(has(page, "<script>alert(1)"));
    EXPECT_TRUE(has(page, "href=\"/reports/custom\">New Custom Report…</a>"));
    EXPECT_TRUE(has(page, "href=\"/reports/summaries\">Reading Summaries</a>"));
}

TEST(ReportProgram, TheCSVReadsAlikeInPythonAndLibreOffice) {
    ASSERT_TRUE(vevuvez::testing::programExists("soffice")) << "LibreOffice is installed by tools/bootstrap.sh";
    ReportLibrary lib;
    SignedIn site(lib);
    auto csvFile = lib.folder.path / "history.csv";
    auto answer = site.browser.get(view("kind=Loan%20History&period=All%20time&csv=1"));
    ASSERT_EQ(answer.status, 200);
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the two readers open it.
    std::ofstream(csvFile, std::ios::binary) << answer.body;

    // The newline='' leaves line endings to the csv module, as it requires, and JSON carries the
    // cells back without a second round of CSV quoting.
    auto python = runProgram({"python3", "-c",
                              "import csv,json,sys\n"
                              "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))",
                              csvFile.string()});
    ASSERT_EQ(python.status, 0);
    auto fromPython = Json::parse(python.output).get<std::vector<std::vector<std::string>>>();

    // A profile inside the test's folder keeps this run apart from any LibreOffice already open
    // under the same user.
    auto office = runProgram({"soffice", "--headless", "--norestore",
                              "-env:UserInstallation=file://" + (lib.folder.path / "office").string(),
                              "--infilter=CSV:44,34,76,1,,0,false,false,,,,,true", "--convert-to", "xlsx", "--outdir",
                              (lib.folder.path / "out").string(), csvFile.string()});
    ASSERT_EQ(office.status, 0);
    // The converted file takes the name of its source, so history.csv becomes history.xlsx in the
    // out folder.
    auto sheets = readers::TabularFile::read(lib.folder.path / "out" / "history.xlsx");
    ASSERT_EQ(sheets.size(), 1u);
    auto fromOffice = sheets[0].rows;
    // A row's trailing empty cells aren't kept in a workbook.
    for (auto& row : fromPython)
        while (!row.empty() && row.back().empty()) row.pop_back();
    // Both sides are trimmed alike, so rows that differ only in empty cells at the end compare
    // equal.
    for (auto& row : fromOffice)
        while (!row.empty() && row.back().empty()) row.pop_back();
    EXPECT_EQ(fromOffice, fromPython);
    // The column names and the two loans, Ann's and Bob's.
    ASSERT_EQ(fromPython.size(), 3u);
    bool guarded = false;
    // Compared after the CSV quoting is undone: the cell itself must begin with an apostrophe, so
    // that a spreadsheet keeps the title as text instead of working it out.
    for (const auto& row : fromPython)
        for (const auto& cell : row) guarded = guarded || cell == "'=1+1, then \"more\"";
    EXPECT_TRUE(guarded) << answer.body;
}

TEST(ReportProgram, SavingAndDeletingACustomReportAreLogged) {
    ReportLibrary lib;
    SignedIn site(lib);
    ASSERT_EQ(site.browser.get("/reports/custom").status, 200);
    // A form with a single rule, "Status is Out", whose fields carry the rule's index 0. The
    // spaces around the name are there to be trimmed: the message and the log both say "Late".
    FormFields form = {{"id", "late-1"},        {"prevSubject", "Loans"}, {"ruleCount", "1"},
                       {"name", "  Late  "},    {"subject", "Loans"},     {"matchAll", "all"},
                       {"rule0prev", "Status"}, {"rule0field", "Status"}, {"rule0test", "is"},
                       {"rule0value", "Out"},   {"sortField", "Due"},     {"order", "asc"}};
    // Saving and deleting post the same fields and differ only in the action, so each gets its own
    // copy of the form.
    auto save = form;
    save.push_back({"action", "save"});
    auto saved = site.browser.post("/reports/custom", save);
    EXPECT_EQ(saved.status, 303);
    EXPECT_EQ(saved.location, "/reports/custom?id=late-1");
    auto page = site.browser.get(saved.location).body;
    EXPECT_EQ(shown(page).flash, "Saved “Late”.");
    // The saved report's page also shows its result, and Ann's open loan meets the rule.
    EXPECT_TRUE(has(page, "<td>Ann Recent</td>"));
    auto remove = form;
    remove.push_back({"action", "delete"});
    EXPECT_EQ(site.browser.post("/reports/custom", remove).location, "/reports");
    // The server has to end cleanly on SIGTERM, with exit status 0, before the file is opened here
    // to see what it wrote.
    EXPECT_EQ(site.web.stop(SIGTERM), 0);

    LibraryStore store(lib.file.string(), lib.key.bytes);
    EXPECT_TRUE(store.customReports().empty());
    // The newest entry comes first, so the deletion is at 0 and the earlier save at 1.
    auto activity = store.recentActivity(2);
    ASSERT_EQ(activity.size(), 2u);
    EXPECT_EQ(activity[0].action, "Deleted a custom report");
    EXPECT_EQ(activity[1].action, "Saved a custom report");
    EXPECT_EQ(activity[1].detail, "Late");
}
