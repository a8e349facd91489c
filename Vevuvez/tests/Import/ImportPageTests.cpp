/*
 * Takes spreadsheet files through the model behind the import page: a file is read, its columns
 * are matched to fields, its rows are checked into a preview, and the preview is imported or
 * undone. Each step leaves its outcome in model.importState, which the tests read through state().
 * Reading and checking end in the background, so settle() has to process events before their
 * outcome can be compared, whereas runImport has its result when it returns. The spreadsheets are
 * made once and shared by the tests, which must only read them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/tests/Support/BookServices.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "platform/ui/Application.hpp"
#include "shared-readers/TabularFile.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// The same books and pupils as csv, and as xlsx and ods saved from them by LibreOffice; made once.
struct MadeFiles {
    vvtest::TempFolder folder;
    // Gathers the converter's error output, because a constructor can't hold a fatal gtest
    // assertion. SetUp asserts that it is empty.
    std::string failure;
    MadeFiles() {
        std::string books = "Barcode,Title,Author,ISBN,Notes\n";
        // Book i stands on file row i + 1, since the headings take row 1. The book without a
        // title, i = 5, is therefore row 6, the row the import later reports as failed. The ISBN
        // is left empty in all sixty rows.
        for (int i = 1; i <= 60; ++i) {
            const std::string n = std::to_string(i);
            // Row 6 has no title; the notes start after the first 40 books.
            books += "B" + n + "," + (i == 5 ? "" : "Book " + n) + ",Author " + n + ",," + (i > 40 ? "Note " + n : "") +
                     "\n";
        }
        std::string pupils = "Student ID,First name,Last name,Year group,Form\n";
        for (int i = 1; i <= 149; ++i)
            pupils += "S" + std::to_string(1000 + i) + ",Pupil,Number " + std::to_string(i) + ",Year 7,7A\n";
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete on disk before the converter opens them.
        std::ofstream(folder.path / "books.csv") << books;
        std::ofstream(folder.path / "pupils.csv") << pupils;
        std::ofstream(folder.path / "empty.csv") << "";
        // One run for each format converts both csv files. The profile inside the temporary folder
        // keeps the run apart from the user's own LibreOffice profile.
        for (const char* format : {"xlsx", "ods"}) {
            auto made = vevuvez::testing::runProgram(
                {"soffice", "--headless", "-env:UserInstallation=file://" + (folder.path / "profile").string(),
                 "--convert-to", format, "--outdir", folder.path.string(), (folder.path / "books.csv").string(),
                 (folder.path / "pupils.csv").string()});
            if (made.status != 0) failure += made.err;
        }
    }
    std::filesystem::path file(const std::string& name) const { return folder.path / name; }
};

// The local static is built at the first call and kept until the program ends, so the slow
// conversions happen once. A test that changed one of these files would change it for the tests
// after it.
const MadeFiles& madeFiles() {
    static const MadeFiles made;
    return made;
}

struct ImportPageTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    std::vector<ui::Beep> beeps;
    StaffMember head;
    void SetUp() override {
        // The program is looked for before madeFiles() first needs it. A fatal failure in SetUp
        // also keeps gtest from running the test's body.
        ASSERT_TRUE(vevuvez::testing::programExists("soffice"));
        ASSERT_EQ(madeFiles().failure, "");
        head = vvtest::addAdministrator(*library.store);
        // With logins on, runImport depends on who is signed in, so the tests start as an
        // administrator. The one about other staff replaces currentStaff.
        model.loginsEnabled = true;
        model.currentStaff = head;
        library.store->setUndoActor(head.id);
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
    }
    void TearDown() override {
        // Work still under way gets its chance to end while the fixture exists. The observer is
        // removed after that because it captures this fixture.
        settle();
        ui::setBeepObserver({});
    }
    // Until the page is no longer busy.
    void settle() {
        // Waits at most 1000 times 5 ms, about five seconds plus the time the events take. Running
        // out of time is no failure here; the expectations that follow then meet the unfinished
        // state. The last processEvents handles what was queued as the work ended.
        for (int i = 0; i < 1000 && model.importState.peek().isWorking; ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ui::Application::shared().processEvents();
    }
    void read(const std::string& name) {
        model.readImportFile(madeFiles().file(name));
        settle();
    }
    void check() {
        model.checkImport();
        settle();
    }
    const ImportState& state() { return model.importState.peek(); }
    std::vector<std::string> mappingIDs() {
        std::vector<std::string> ids;
        for (const ImportField& f : state().mapping) ids.push_back(f.id);
        return ids;
    }
};

TEST_F(ImportPageTest, TheSameFileAsCsvXlsxAndOdsReadsAlike) {
    for (const std::string ext : {"csv", "xlsx", "ods"}) {
        read("books." + ext);
        EXPECT_EQ(state().status, "60 rows found.") << "the heading row is no record: " << ext;
        EXPECT_EQ(state().fileName, "books." + ext);
        EXPECT_EQ(mappingIDs(),
                  (std::vector<std::string>{"book.barcode", "book.title", "book.authors", "book.isbn", "book.notes"}))
            << ext;
        EXPECT_EQ(state().columnTitle(2), "Author") << ext;
        EXPECT_EQ(state().sampleValues(1), "Book 1  ·  Book 2  ·  Book 3") << ext;
        EXPECT_EQ(state().sampleValues(4), "") << "the notes start after the first 40 rows: " << ext;
        EXPECT_EQ(state().sampleValues(3), "") << "an empty column: " << ext;

        // The target is still books, so only the number of rows is compared for the pupils: 149
        // without the heading row.
        read("pupils." + ext);
        EXPECT_EQ(state().status, "149 rows found.") << ext;
    }
}

TEST_F(ImportPageTest, AFileWithoutRowsOrThatCantBeReadKeepsWhatCameBefore) {
    // An empty file counts as read: it gives one sheet without rows or columns, not the message
    // for a file that can't be read.
    read("empty.csv");
    EXPECT_EQ(state().status, "0 rows found.");
    EXPECT_EQ(state().sheets.size(), 1u);
    EXPECT_TRUE(state().mapping.empty());
    EXPECT_EQ(state().columnCount(), 0);

    read("books.csv");
    // Calls the model directly, not read(), because read() settles and the busy state would be
    // over before it could be checked.
    model.readImportFile(madeFiles().file("gone.xlsx"));
    EXPECT_EQ(state().status, "Reading gone.xlsx…");
    EXPECT_TRUE(state().isWorking);
    settle();
    EXPECT_TRUE(state().status.starts_with("That file couldn't be read: ")) << state().status;
    EXPECT_EQ(state().fileName, "books.csv") << "the file read before stays";
    EXPECT_EQ(state().mapping.size(), 5u);
    EXPECT_FALSE(state().isWorking);
}

TEST_F(ImportPageTest, TheMappingFollowsTargetHeadingsAndColumns) {
    read("books.xlsx");
    model.importState.modify([](ImportState& s) { s.existing = ExistingPolicy::addCopy; });
    model.setImportTarget(ImportTarget::students);
    EXPECT_EQ(state().existing, ExistingPolicy::skip) << "another copy is for books only";
    model.setImportTarget(ImportTarget::books);

    // A copy, because the next call empties column 1 while the field is still needed for columns 3
    // and 5.
    const ImportField title = state().mapping[1];
    model.setImportField(3, title);
    EXPECT_EQ(state().mapping[3], title);
    EXPECT_EQ(state().mapping[1], ImportField::dontImport()) << "a field fills one column";
    model.setImportField(0, ImportField::dontImport());
    EXPECT_EQ(state().mapping[0], ImportField::dontImport()) << "several columns may be left out";
    // Five columns have the indices 0 to 4, so 5 is the first one outside. Had the call been
    // accepted, the title would have moved away from column 3.
    model.setImportField(5, title);
    EXPECT_EQ(state().mapping[3], title) << "a column outside the mapping changes nothing";

    // Changing the flag in the state proposes nothing by itself here, so the mapping is asked for
    // again, as when the heading choice changes.
    model.importState.modify([](ImportState& s) { s.hasHeaderRow = false; });
    model.suggestImportMapping();
    EXPECT_EQ(state().columnTitle(0), "Column 1");
    EXPECT_EQ(state().columnTitle(4), "Column 5");
    EXPECT_EQ(state().sampleValues(0), "Barcode  ·  B1  ·  B2") << "the heading row is data now";
}

TEST_F(ImportPageTest, ACancelledCheckShowsNoPreviewAndTheNextStartsAtTheFirstRow) {
    // Open Library on loopback, holding its answers until the test lets them go.
    vvtest::BookServiceFake catalogue(vvtest::BookServiceFake::Kind::openLibrary);
    for (const char* isbn : {"9780261103344", "9780306406157", "9780140328721"})
        catalogue.add({.isbn = isbn, .title = "Found"});
    // Holding the answers keeps the check at its first look-up, so the test can cancel at a known
    // point.
    catalogue.hold = true;
    model.lookup = catalogue.lookup(10);
    // The rows have an ISBN and nothing else, so with lookupMissing set each of them needs a
    // look-up.
    std::ofstream(library.folder.path / "isbns.csv") << "ISBN\n9780261103344\n9780306406157\n9780140328721\n";
    model.readImportFile(library.folder.path / "isbns.csv");
    settle();
    model.importState.modify([](ImportState& s) { s.lookupMissing = true; });
    model.checkImport();
    EXPECT_EQ(state().status, "Checking…");
    model.checkImport();  // a second check can't start meanwhile
    // Waits up to about three seconds for the first request to arrive. Events aren't processed in
    // this loop, so the progress text appears with the call after it.
    for (int i = 0; i < 300 && catalogue.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ui::Application::shared().processEvents();
    EXPECT_EQ(state().status, "Checking row 0 of 3…");
    // The order matters: cancel first, then release the answer. Released first, the check could go
    // on to its second row, and the count of one request would no longer be certain.
    model.cancelImportCheck();
    catalogue.hold = false;
    settle();
    EXPECT_EQ(state().status, "Cancelled.");
    EXPECT_FALSE(state().preview);
    EXPECT_EQ(catalogue.recordRequests(), 1) << "stopped before its next row";

    // A new check covers all three rows again. The first record has row number 2, since the
    // heading row is counted.
    check();
    ASSERT_TRUE(state().preview);
    EXPECT_EQ(state().preview->records.size(), 3u);
    EXPECT_EQ(state().preview->records.front().rowNumber, 2);
    EXPECT_EQ(state().status, "");
    model.cancelImportCheck();  // after the end: nothing
    EXPECT_TRUE(state().preview);
}

TEST_F(ImportPageTest, ImportingCuesItsFailuresAndLogsOnlyWhatSucceeded) {
    read("books.ods");
    check();
    ASSERT_TRUE(state().preview);
    EXPECT_EQ(state().preview->count(ImportAction::failed), 1);
    model.runImport();
    ASSERT_TRUE(state().result);
    EXPECT_FALSE(state().preview);
    // Sixty rows less the one without a title. The failed row doesn't hold back the others, and
    // the run gives one error beep, where a run without failures gives the information beep.
    EXPECT_EQ(state().result->created, 59);
    ASSERT_EQ(state().result->failures.size(), 1u);
    EXPECT_EQ(state().result->failures[0].row, 6);
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::error});
    EXPECT_EQ(library.store->recentActivity(1).at(0).action, "Imported books");
    EXPECT_EQ(library.store->recentActivity(1).at(0).detail, "books.ods");
    EXPECT_EQ(model.books.peek().size(), 40u) << "the lists reloaded";

    beeps.clear();
    // The target changes before the file is read, so that the headings are matched to student
    // fields.
    model.setImportTarget(ImportTarget::students);
    read("pupils.xlsx");
    check();
    model.runImport();
    EXPECT_EQ(state().result->created, 149);
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::information});

    // A library on a server can't be imported into: refused, and nothing logged.
    const int64_t logged = int64_t(library.store->recentActivity(-1).size());
    read("pupils.csv");
    check();
    // The preview is made while the store is still local. Only then does the model get a store
    // that reaches the same library through a backend, so the refusal comes from runImport and not
    // from the check.
    auto remote = std::make_shared<LibraryStore>(std::make_shared<InProcessBackend>(library.store));
    model.store = remote;
    model.runImport();
    EXPECT_TRUE(model.alertMessage.peek());
    EXPECT_TRUE(state().preview) << "the preview stays for another try";
    EXPECT_EQ(int64_t(library.store->recentActivity(-1).size()), logged);
}

TEST_F(ImportPageTest, NobodyButAnAdministratorImports) {
    read("books.csv");
    check();
    // The file is read and checked as the administrator and the librarian signed in afterwards, so
    // it is runImport itself that has to refuse.
    model.currentStaff = library.store->addStaff("helper", "Helper", "second horse", StaffRole::librarian);
    model.runImport();
    EXPECT_FALSE(state().result);
    EXPECT_TRUE(library.store->searchBooks("").empty());
}

TEST_F(ImportPageTest, UndoThroughTheWindowsQuestionPutsTheLibraryBack) {
    // A book from before the import shows that undoing brings back the earlier library instead of
    // emptying it. The 60 books counted below are this one and the 59 imported.
    library.store->saveBook(Book{.barcode = "KEEP", .title = "Kept"});
    read("books.xlsx");
    check();
    model.runImport();
    ASSERT_EQ(library.store->searchBooks("", std::nullopt).size(), 60u);
    model.settingsTab = SettingsTab::importData;
    TestWindow w([this] { return ui::AnyView(SettingsWindow(model)); }, ui::Size{1000, 1400});
    // The click only raises the question. The window has to update before the alert can be found
    // and its button clicked.
    ASSERT_TRUE(w.click("import.undo"));
    w.update();
    ASSERT_TRUE(w.alert());
    ASSERT_TRUE(w.click("Undo Import"));
    w.update();
    EXPECT_FALSE(model.confirmUndoImport.peek());
    // The status names the safety backup the restore made, a file among the backups.
    const std::string status = state().status, start = "The import was undone. What was there before is saved as ";
    ASSERT_TRUE(status.starts_with(start) && status.ends_with(".")) << status;
    // Cuts out the name between the fixed beginning and the closing full stop, which is the 1
    // taken off. The assertion above makes sure that both are there.
    const std::string named = status.substr(start.size(), status.size() - start.size() - 1);
    bool listed = false;
    for (const BackupInfo& b : library.store->backups()) listed = listed || b.url.filename() == named;
    EXPECT_TRUE(listed) << named;
    auto left = library.store->searchBooks("", std::nullopt);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].barcode, "KEEP");
    EXPECT_FALSE(state().result);
    EXPECT_EQ(library.store->recentActivity(1).at(0).action, "Undid the last import");
    EXPECT_FALSE(w.find("import.undo")) << "nothing left to undo";
}

TEST_F(ImportPageTest, TheTemplateReadsBackWithItsHeadings) {
    struct Case {
        ImportTarget target;
        std::vector<std::string> headings;
    };
    const Case cases[] = {
        {ImportTarget::books,
         {"Barcode", "ISBN", "Title", "Author(s)", "Publisher", "Published", "Pages", "Dewey", "Subjects", "Price",
          "Notes", "Reading level", "Age from", "Age to"}},
        {ImportTarget::students,
         {"Student ID", "First name", "Last name", "Full name (first and last)", "Year group", "Form / class", "Email",
          "Notes"}},
    };
    const std::filesystem::path file = library.folder.path / "Template.csv";
    // A file already at the path shows that saving replaces it: anything left of the old text
    // would disturb the headings or the count of two rows.
    std::ofstream(file) << "an older file, replaced whole";
    for (const Case& c : cases) {
        // The target decides which headings the template gets, so it is set before each save to
        // the same path.
        model.setImportTarget(c.target);
        model.saveImportTemplate(file);
        const auto sheets = readers::TabularFile::read(file);
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_EQ(sheets[0].rows.size(), 2u);
        EXPECT_EQ(sheets[0].rows[0], c.headings);
    }
    // The parent folder doesn't exist, so the file can't be opened for writing.
    model.saveImportTemplate(library.folder.path / "no such folder" / "Template.csv");
    EXPECT_TRUE(model.alertMessage.peek()) << "a failed write is an alert";
}

}  // namespace
