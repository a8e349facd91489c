// The import wizard of the real VevuvezWeb over an encrypted library file, driven by curl with a
// cookie jar as a browser would: uploads of files made by LibreOffice, the import and its undo,
// read back with the sqlcipher shell.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Import/ImportApply.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;
namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Only the apostrophe entity is turned back, so expected messages can be written with a plain '.
// Entities such as &lt; stay as they are, so markup in a page can't pass for unescaped text
// through this helper.
std::string unescaped(std::string text) { return std::regex_replace(text, std::regex("&#39;"), "'"); }

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before the next program reads them. Binary mode keeps line ends as given.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A workbook whose first sheet is empty, written as flat OpenDocument for LibreOffice to convert.
std::string flatWorkbook() {
    // The text goes into the XML unchanged, so callers must pass it already escaped.
    auto cell = [](const std::string& text) {
        return "<table:table-cell office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
    };
    std::string rows;
    // One heading row and three books make the four rows the upload test expects. The titles are
    // escaped once for XML, so the converted cells hold real markup and the web page has to escape
    // it again.
    for (const auto& row :
         std::vector<std::vector<std::string>>{{"Barcode", "Title", "Author"},
                                               {"X1", "&lt;script&gt;alert(1)&lt;/script&gt;", "A"},
                                               {"X2", "\"&gt;&lt;img src=x onerror=alert(1)&gt;", "B"},
                                               {"X3", "Plain Title", "C"}}) {
        rows += "<table:table-row>";
        for (const auto& c : row) rows += cell(c);
        rows += "</table:table-row>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
           "<table:table table:name=\"Empty\"><table:table-row><table:table-cell/></table:table-row></table:table>"
           "<table:table table:name=\"Books\">" +
           rows + "</table:table></office:spreadsheet></office:body></office:document>\n";
}

// Members are initialised in the order they are declared: folder must come before file and
// temporary, whose paths are built from it. The constructor's body then fills the library.
struct ImportLibrary {
    ImportLibrary() {
        // This folder has to exist early: the program gets it as TMPDIR, and leftovers() throws if
        // it can't be opened.
        fs::create_directories(temporary);
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        addAdministrator(store);
        // Backups are pointed into the test's own folder.
        store.updateSettings([&](LibrarySettings& s) { s.backupFolder = (folder.path / "Backups").string(); });
        // The one book present before any import, so a fresh library reads back as "OLD1 Already
        // Here\n".
        addBook(store, "OLD1", "Already Here");
    }
    // Reads the books through a separate process, so a comparison shows what is in the file and
    // not what a store object reports. It gives one "barcode title" line per book in id order,
    // which puts newly added books after the older ones.
    std::string shellBooks() const {
        std::string hex;
        // Two hex digits per byte, the high half first: 0xa7 gives "a7".
        for (uint8_t b : key.bytes) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
        auto shell = vevuvez::testing::runProgram(
            {"sqlcipher", "-bail", "-list", file.string()},
            "PRAGMA key = \"x'" + hex + "'\";\nSELECT barcode || ' ' || title FROM books ORDER BY id;\n");
        EXPECT_EQ(shell.status, 0) << shell.err;
        return shell.out.starts_with("ok\n") ? shell.out.substr(3) : shell.out;
    }
    size_t leftovers() const {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(temporary))
            if (entry.path().filename().string().starts_with("vevuvez-import-")) ++n;
        return n;
    }
    TempFolder folder;
    fs::path file = folder.path / "Library.sqlite";
    fs::path temporary = folder.path / "tmp";
    LibraryKey key = LibraryKey::random();
};

// Runs the web program on the library with a browser signed in to it. The library is held by
// reference and must outlive the wizard, and web is declared before browser because the browser's
// address comes from web.url().
struct Wizard {
    explicit Wizard(ImportLibrary& lib)
        : lib(lib),
          web(ProgramRun{.environment = {{"VEVUVEZ_DB", lib.file.string()},
                                         {"VEVUVEZ_DB_KEY", lib.key.recoveryText()},
                                         {"TMPDIR", lib.temporary.string()},
                                         {"XDG_DATA_HOME", (lib.folder.path / "home").string()}},
                         .folder = lib.folder.path}),
          browser(web.url(), lib.folder.path / "jar.txt") {
        signIn();
    }
    // Also called again after an undo, which ends the session the constructor opened.
    void signIn() {
        browser.get("/login");
        EXPECT_EQ(browser.post("/login", {{"username", "head"}, {"password", "correct horse"}}).location, "/");
        browser.get("/settings/import");
    }
    // Sends a multipart form through curl with the browser's own jar and token, so it counts as
    // the same session. The sent filename is separate from the path on disk, which lets a test
    // offer the same bytes under different names.
    Answer upload(const fs::path& path, const std::string& name, const std::string& target = "books") {
        auto result = curl({"--include", "--cookie", browser.jar.string(), "--cookie-jar", browser.jar.string(), "-F",
                            "_csrf=" + browser.csrf, "-F", "target=" + target, "-F",
                            "file=@" + path.string() + ";filename=" + name, browser.base + "/settings/import/upload"});
        Answer answer;
        std::smatch m;
        // Without a match the answer keeps its initial values, so a failed request shows up in the
        // caller's check of the location.
        if (std::regex_search(result.output, m, std::regex("^HTTP/1.1 (\\d+)"))) answer.status = std::stoi(m[1]);
        if (std::regex_search(result.output, m, std::regex("\r\nLocation: ([^\r]*)\r\n"))) answer.location = m[1];
        return answer;
    }
    // Takes what follows the first '=': "/settings/import/map?job=abc" gives "abc". The check
    // doesn't stop the test, so with a wrong location a useless key is returned and later checks
    // fail too.
    std::string jobOf(const Answer& answer) {
        EXPECT_TRUE(answer.location.starts_with("/settings/import/map?job=")) << answer.location;
        return answer.location.substr(answer.location.find('=') + 1);
    }
    // For refused uploads: they redirect to the wizard's start, and the reason is read from the
    // page fetched next.
    std::string flashAfter(const Answer& answer) {
        EXPECT_EQ(answer.location, "/settings/import");
        return unescaped(shown(browser.get("/settings/import").body).flash);
    }
    ImportLibrary& lib;
    ServingWeb web;
    CurlBrowser browser;
};

}  // namespace

TEST(ImportProgram, UploadsOfEveryKindAndNoCopyLeftBehind) {
    ASSERT_TRUE(vevuvez::testing::programExists("soffice")) << "LibreOffice is installed by tools/bootstrap.sh";
    ImportLibrary lib;
    auto made = lib.folder.path / "made";
    fs::create_directories(made);
    write(made / "books.fods", flatWorkbook());
    for (const char* format : {"xlsx", "ods"}) {
        // A profile folder of its own keeps this run apart from the user's LibreOffice settings
        // and from an instance already open.
        auto converted = vevuvez::testing::runProgram(
            {"soffice", "--headless", "--norestore",
             "-env:UserInstallation=file://" + (lib.folder.path / "office").string(), "--convert-to", format,
             "--outdir", made.string(), (made / "books.fods").string()});
        ASSERT_EQ(converted.status, 0) << converted.err;
    }
    // The quoted comma must stay inside one field.
    write(made / "books.csv", "Barcode,Title\nC1,Comma Book\nC2,\"Quoted, Book\"\n");
    write(made / "books.tsv", "Barcode\tTitle\nT1\tTab Book\n");
    write(made / "empty.csv", "");
    // Begins like a ZIP archive, as a spreadsheet package does, but holds nothing that can be
    // unpacked.
    write(made / "sheet.numbers", "PK\x03\x04 not a workbook");

    Wizard wizard(lib);
    struct Good {
        fs::path file;
        std::string name;
        std::string firstTitle;
        size_t rows;
    };
    // The row counts include the heading: books.csv has a heading and two books, so 3. The
    // workbook is sent under a name made of markup, so the page's escaping of file names is tested
    // along with that of cells.
    const Good goods[] = {
        {made / "books.csv", "books.csv", "Comma Book", 3},
        {made / "books.tsv", "books.tsv", "Tab Book", 2},
        {made / "books.xlsx", "<script>alert(1)</script>.xlsx", "&lt;script&gt;alert(1)&lt;/script&gt;", 4},
        {made / "books.ods", "books.ods", "&lt;script&gt;alert(1)&lt;/script&gt;", 4}};
    for (const auto& g : goods) {
        SCOPED_TRACE(g.name);
        auto key = wizard.jobOf(wizard.upload(g.file, g.name));
        auto page = wizard.browser.get("/settings/import/map?job=" + key).body;
        EXPECT_TRUE(has(page, std::to_string(g.rows) + " rows found.")) << page;
        EXPECT_FALSE(has(page, "name=\"sheet\"")) << "the empty sheet isn't offered";
        EXPECT_TRUE(has(page, g.firstTitle));
        EXPECT_FALSE(has(page, "<script>alert(1)"));
        EXPECT_FALSE(has(page, "<img src=x"));
    }
    const std::string notReadable = "That file couldn't be read: it isn't a CSV, Excel or OpenDocument file";
    EXPECT_EQ(wizard.flashAfter(wizard.upload(made / "empty.csv", "empty.csv")), "The file is empty.");
    // The same bytes were accepted above as books.csv, so here the name alone causes the refusal:
    // first with no extension, then with one that isn't known.
    EXPECT_EQ(wizard.flashAfter(wizard.upload(made / "books.csv", "books")), notReadable);
    EXPECT_EQ(wizard.flashAfter(wizard.upload(made / "books.csv", "x.c$v")), notReadable);
    // The reason must differ from the general one, while the opening words are the same.
    auto numbers = wizard.flashAfter(wizard.upload(made / "sheet.numbers", "sheet.numbers"));
    EXPECT_TRUE(numbers.starts_with("That file couldn't be read: ") && numbers != notReadable) << numbers;
    // Counted while the program still runs and with the four accepted jobs never confirmed, so
    // neither those nor the refused uploads may leave a file.
    EXPECT_EQ(lib.leftovers(), 0u);
}

TEST(ImportProgram, ImportLoggedThenUndoneAndEverySessionEnded) {
    ImportLibrary lib;
    std::string before = lib.shellBooks();
    auto csv = lib.folder.path / "new.csv";
    // N3 has no title and becomes the one row with problems, beside two new books.
    write(csv, "Barcode,Title\nN1,New One\nN2,\"<script>alert(1)</script>\"\nN3,\n");
    {
        Wizard wizard(lib);
        auto key = wizard.jobOf(wizard.upload(csv, "new books.csv"));
        wizard.browser.get("/settings/import/map?job=" + key);
        // Columns are mapped by position from zero: col0 is Barcode and col1 is Title.
        auto previewed = wizard.browser.post("/settings/import/preview",
                                             {{"job", key}, {"col0", "book.barcode"}, {"col1", "book.title"}});
        EXPECT_EQ(previewed.location, "/settings/import/check?job=" + key);
        auto check = wizard.browser.get(previewed.location).body;
        EXPECT_TRUE(has(check, "2 new · 0 to update · 0 skipped · 1 with problems"));
        EXPECT_TRUE(has(check, "&lt;script&gt;alert(1)&lt;/script&gt;"));
        EXPECT_FALSE(has(check, "<script>alert(1)"));
        EXPECT_EQ(wizard.browser.post("/settings/import/commit", {{"job", key}}).location,
                  "/settings/import/done?job=" + key);
        // Confirming the same job twice leads back to the start. The shell's listing below shows
        // N1 and N2 once each, so nothing was added again.
        EXPECT_EQ(wizard.browser.post("/settings/import/commit", {{"job", key}}).location, "/settings/import");
        auto done = wizard.browser.get("/settings/import/done?job=" + key).body;
        EXPECT_TRUE(has(done, "2 added · 0 updated · 0 skipped · 1 not imported"));
        EXPECT_TRUE(has(done, "Undo This Import…"));
        // The title is stored as typed, markup included; escaping belongs to the page.
        EXPECT_EQ(lib.shellBooks(), before + "N1 New One\nN2 <script>alert(1)</script>\n");
        {
            auto logged = LibraryStore(lib.file.string(), lib.key.bytes).recentActivity(1);
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].action, "Imported books");
            EXPECT_EQ(logged[0].detail, "new books.csv");
        }

        // The undo answers a page and ends this browser's session with every other.
        auto undo =
            curl({"--include", "--cookie", wizard.browser.jar.string(), "--cookie-jar", wizard.browser.jar.string(),
                  "--data-urlencode", "_csrf=" + wizard.browser.csrf, wizard.browser.base + "/settings/import/undo"});
        EXPECT_TRUE(has(undo.output, "HTTP/1.1 200"));
        // Max-Age=0 tells the browser to drop its session cookie at once.
        EXPECT_TRUE(has(undo.output, "\r\nSet-Cookie: lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0\r\n"))
            << undo.output.substr(0, 600);
        EXPECT_TRUE(has(undo.output, "The import was undone. What was there before is saved as Library-"));
        EXPECT_TRUE(wizard.browser.get("/settings/import").location.starts_with("/login?"));
        EXPECT_EQ(lib.shellBooks(), before);

        wizard.signIn();
        auto again = wizard.browser.post("/settings/import/undo", {});
        EXPECT_EQ(again.status, 303);
        EXPECT_TRUE(
            has(unescaped(shown(wizard.browser.get("/settings/import").body).flash), "there is no import to undo"));
        // With nothing left to undo, the finished job's page no longer offers it.
        EXPECT_FALSE(has(wizard.browser.get("/settings/import/done?job=" + key).body, "Undo This Import…"));

        // An import made at the desktop meanwhile is the one the older web job's page undoes.
        {
            LibraryStore desktop(lib.file.string(), lib.key.bytes);
            // Here columns are mapped by heading, unlike the web form's positions. The first row
            // given to the preview is the heading, so one book is created.
            ImportOptions options{.mapping = {{"book.barcode", "Barcode"}, {"book.title", "Title"}}};
            auto preview = Importer::preview({{"Barcode", "Title"}, {"D1", "Desktop Book"}}, options, desktop, nullptr);
            EXPECT_EQ(Importer::apply(preview, desktop, Date::now()).created, 1);
        }
        // The button is back although this job's own import was already undone: it follows the
        // library's latest import, not the job.
        EXPECT_TRUE(has(wizard.browser.get("/settings/import/done?job=" + key).body, "Undo This Import…"));
        wizard.browser.post("/settings/import/undo", {});
        EXPECT_EQ(lib.shellBooks(), before);
        // SIGTERM must end the program in an orderly way, with exit status 0.
        EXPECT_EQ(wizard.web.stop(SIGTERM), 0);
    }
    LibraryStore store(lib.file.string(), lib.key.bytes);
    auto activity = store.recentActivity(10);
    // The undo put back the log as it was; then it logged itself.
    ASSERT_FALSE(activity.empty());
    // The newest entry comes first.
    EXPECT_EQ(activity.front().action, "Undid the last import");
}

// Another program's write held past the busy wait refuses the Confirm with nothing written: the
// check comes back with its rows and choices, to be confirmed again once the library is free.
TEST(ImportProgram, AConfirmRefusedAsBusyKeepsTheCheckedImportToConfirmAgain) {
    ImportLibrary lib;
    std::string before = lib.shellBooks();
    auto csv = lib.folder.path / "new.csv";
    // OLD1 is already in the library. With "existing" set to "update" it counts as one update
    // beside two new books.
    write(csv, "Barcode,Title\nN1,New One\nN2,New Two\nOLD1,Renamed\n");
    Wizard wizard(lib);
    auto key = wizard.jobOf(wizard.upload(csv, "new.csv"));
    wizard.browser.get("/settings/import/map?job=" + key);
    auto previewed =
        wizard.browser.post("/settings/import/preview",
                            {{"job", key}, {"col0", "book.barcode"}, {"col1", "book.title"}, {"existing", "update"}});
    ASSERT_EQ(previewed.location, "/settings/import/check?job=" + key);
    {
        SQLiteDatabase other(lib.file.string(), lib.key.bytes);
        // Takes the write lock at once without changing anything, so the program can still read
        // but its own write has to wait and then gives up.
        other.execute("BEGIN IMMEDIATE");
        auto refused = wizard.browser.post("/settings/import/commit", {{"job", key}});
        EXPECT_EQ(refused.location, "/settings/import/check?job=" + key);
        auto check = wizard.browser.get(refused.location).body;
        EXPECT_EQ(unescaped(shown(check).flash), LibraryAPI::busyMessage());
        EXPECT_TRUE(has(check, "2 new · 1 to update · 0 skipped · 0 with problems")) << check;
        EXPECT_TRUE(has(check, "action=\"/settings/import/commit\"")) << check;
        // Frees the lock; the second Confirm would be refused like the first if this came later.
        other.execute("ROLLBACK");
    }
    EXPECT_EQ(lib.shellBooks(), before);
    EXPECT_EQ(wizard.browser.post("/settings/import/commit", {{"job", key}}).location,
              "/settings/import/done?job=" + key);
    // The updated book keeps its id and so its place at the top, with the new title.
    EXPECT_EQ(lib.shellBooks(), "OLD1 Renamed\nN1 New One\nN2 New Two\n");
}

TEST(ImportProgram, ProblemsNameTheLineASpreadsheetShows) {
    ImportLibrary lib;
    const fs::path fixtures = fs::path(VV_TEST_DATA_DIR) / ".." / ".." / "shared-readers" / "tests" / "fixtures";
    Wizard wizard(lib);
    // A class list with blank lines, as text and as LibreOffice's workbooks of it.
    for (const char* name : {"text/pupils-blank-lines.csv", "blank-rows.ods", "blank-rows.xlsx"}) {
        SCOPED_TRACE(name);
        // The folder part is dropped from the sent name, so "text/pupils-blank-lines.csv" goes up
        // as "pupils-blank-lines.csv".
        auto key = wizard.jobOf(wizard.upload(fixtures / name, fs::path(name).filename().string(), "students"));
        wizard.browser.get("/settings/import/map?job=" + key);
        auto previewed = wizard.browser.post("/settings/import/preview", {{"job", key},
                                                                          {"col0", "student.admissionNumber"},
                                                                          {"col1", "student.firstName"},
                                                                          {"col2", "student.email"}});
        auto check = unescaped(wizard.browser.get(previewed.location).body);
        EXPECT_TRUE(has(check, "2 new · 0 to update · 0 skipped · 2 with problems"));
        // Two new pupils and two problems make these four rows. Blank lines aren't listed but
        // still count, so the numbers match what a spreadsheet shows. The closing tag keeps "Row
        // 2" from matching "Row 20".
        for (const char* line : {"Row 2</td>", "Row 4</td>", "Row 7</td>", "Row 8</td>"}) EXPECT_TRUE(has(check, line));
        for (const char* line : {"Row 3</td>", "Row 5</td>"}) EXPECT_FALSE(has(check, line));
        EXPECT_TRUE(has(check, "“bo at school” isn't a valid value for Email."));
        EXPECT_TRUE(has(check, "“di@” isn't a valid value for Email."));
    }
}
