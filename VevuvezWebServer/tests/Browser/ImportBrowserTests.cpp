// The import wizard in a real browser with a workbook made by LibreOffice: run by
// tools/browser-tests.sh with VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// A CSV file is written, turned into a workbook by LibreOffice, and given to the browser script,
// which imports it and undoes the import. The store is then checked for the first row's barcode,
// which must be gone again.
TEST(BrowserImport, AWorkbookMatchedCheckedImportedAndUndoneInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    // Keeps backups made during the run among the test's temporary files.
    store.updateSettings([&](LibrarySettings& s) { s.backupFolder = (library.folder.path / "Backups").string(); });
    auto csv = library.folder.path / "books.csv";
    // CSV doubles a quote inside a quoted cell, so X2's title reads as "><img src=x
    // onerror=alert(1)>. The stream is a temporary that closes at the end of the statement, so the
    // file is complete before soffice opens it.
    std::ofstream(csv) << "Barcode,Title,Author\nX1,<script>alert(1)</script>,A\nX2,\"\"\"><img src=x "
                          "onerror=alert(1)>\",B\nX3,Plain,C\n";
    // The separate user installation keeps this run apart from a LibreOffice profile already in
    // use. The result takes the CSV's stem, which gives books.xlsx.
    auto converted =
        vevuvez::testing::runProgram({"soffice", "--headless", "--norestore",
                                      "-env:UserInstallation=file://" + (library.folder.path / "office").string(),
                                      "--convert-to", "xlsx", "--outdir", library.folder.path.string(), csv.string()});
    // Stops here because the script would have no workbook to import.
    ASSERT_EQ(converted.status, 0) << converted.err;

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);
    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/import.mjs", server.url(""), token,
                              (library.folder.path / "books.xlsx").string()});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    EXPECT_FALSE(store.bookByBarcode("X1")) << "the import is undone";
}
