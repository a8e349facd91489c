// Stocktakes of the real VevuvezWeb over an encrypted library file, driven by curl with a cookie
// jar as a browser would; the sheet's CSV read back by Python's csv module and by LibreOffice.

#include <gtest/gtest.h>

#include <fstream>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"
#include "shared-readers/TabularFile.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

// Runs the web program as its own process on an encrypted library and takes one stocktake from
// login to exported sheet. The test first fills the library and closes it, then hands the program
// the file and key through its environment and works through a cookie-keeping browser. Each scan
// is checked by its redirect and by the cue on the page it leads to. The CSV is then saved
// unchanged and read by two independent readers, which must both give the same table of expected
// rows.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST(StocktakeProgram, ScansByCurlAndTheSheetReadAlikeInPythonAndLibreOffice) {
    ASSERT_TRUE(vevuvez::testing::programExists("soffice")) << "LibreOffice is installed by tools/bootstrap.sh";
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        addAdministrator(store);
        int64_t pupil = addStudent(store, "P1", "Pat", "Reader");
        // Each title holds something a CSV can get wrong: a separator, a leading equals sign,
        // quotation marks and a leading minus sign. Three books lie in the Fiction scope and one
        // outside it, and F3 is left unscanned, so the sheet has a row of each kind.
        Book shelf{.barcode = "F1", .title = "Fiction, One", .dewey = "F"};
        Book lent{.barcode = "F2", .title = "=Fiction+1", .dewey = "F"};
        Book away{.barcode = "S1", .title = "Science \"One\"", .dewey = "520"};
        Book missing{.barcode = "F3", .title = "-Fiction gone", .dewey = "F"};
        store.saveBook(shelf);
        store.checkOut(store.saveBook(lent).id, pupil, {}, Date::now());
        store.saveBook(away);
        store.saveBook(missing);
    }
    // The key goes over in its recovery text form, which the program must turn back into the bytes
    // the file was encrypted with. The data folder is set inside the temporary folder, which keeps
    // the run out of the user's own.
    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    CurlBrowser browser(web.url(), folder.path / "jar.txt");
    browser.get("/login");
    ASSERT_EQ(browser.post("/login", {{"username", "head"}, {"password", "correct horse"}}).location, "/");
    browser.get("/stocktake");
    auto started = browser.post("/stocktake", {{"name", ""}, {"scope", "Fiction"}});
    ASSERT_TRUE(started.location.starts_with("/stocktake/")) << started.location;
    std::string page = started.location;
    EXPECT_TRUE(has(browser.get("/stocktake").body, "<span class=\"muted\"> · Fiction</span>"));

    struct Case {
        std::string code, message, bad, cue;
    };
    // Order counts here: F1 must be scanned twice in a row for the second answer to be a repeat.
    // The empty code is answered with a message, not treated as a missing field.
    const Case cases[] = {
        {"F1", "Counted: Fiction, One", "0", "checkedIn"},
        {"F1", "Already counted: Fiction, One", "0", "checkedIn"},
        {"F2", "=Fiction+1 is on the shelf, but recorded as out to Pat Reader.", "1", "error"},
        {"S1", "Science \"One\" is not in this section.", "1", "error"},
        {"", "No book has the barcode “”.", "1", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        browser.get(page);
        auto answer = browser.post(page + "/scan", {{"code", c.code}});
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location, page + "?last=" + web::percentEncoded(c.message) + "&bad=" + c.bad);
        EXPECT_EQ(shown(browser.get(answer.location).body).cue, c.cue);
    }

    auto csvFile = folder.path / "stocktake.csv";
    auto csv = browser.get(page + "/csv");
    ASSERT_EQ(csv.status, 200);
    // Binary mode writes the bytes as they were sent, so the readers judge the server's own line
    // endings and encoding.
    std::ofstream(csvFile, std::ios::binary) << csv.body;
    auto python = runProgram({"python3", "-c",
                              "import csv,json,sys\n"
                              "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))",
                              csvFile.string()});
    ASSERT_EQ(python.status, 0);
    auto fromPython = Json::parse(python.output).get<std::vector<std::vector<std::string>>>();
    // F1 was counted without trouble and has no row. The apostrophes before the minus and equals
    // signs are part of the cell for both readers, while the quotes around "One" come back single,
    // as their doubling is undone on reading.
    const std::vector<std::vector<std::string>> expected = {
        {"Result", "Book", "Author", "Barcode", "Note"},
        {"Missing", "'-Fiction gone", "", "F3", ""},
        {"On the shelf but recorded as out", "'=Fiction+1", "", "F2", "Pat Reader"},
        {"Not in this section", "Science \"One\"", "", "S1", ""}};
    EXPECT_EQ(fromPython, expected);
    // A profile folder of its own keeps this run apart from the user's settings and from an office
    // program that is already open, which could otherwise take over the conversion.
    auto office = runProgram({"soffice", "--headless", "--norestore",
                              "-env:UserInstallation=file://" + (folder.path / "office").string(),
                              "--infilter=CSV:44,34,76,1,,0,false,false,,,,,true", "--convert-to", "xlsx", "--outdir",
                              (folder.path / "out").string(), csvFile.string()});
    ASSERT_EQ(office.status, 0);
    auto rows = readers::TabularFile::read(folder.path / "out" / "stocktake.xlsx").at(0).rows;
    // Brings the rows to five cells, since a row may come back shorter when its last cells are
    // empty. Without this the Missing row, whose note is blank, might not equal the expected one.
    for (auto& row : rows) row.resize(5);
    EXPECT_EQ(rows, expected);
    // The program must end by itself with status 0 when asked to stop, not be killed by the
    // signal.
    EXPECT_EQ(web.stop(SIGTERM), 0);
}
