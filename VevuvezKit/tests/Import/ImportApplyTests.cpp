/*
 * Imports rows into a library file in a temporary folder, undoes the import, and compares the
 * library's contents before and after. Rows come from a real file through previewOf or are written
 * in the test; Importer::preview decides what each row will do, Importer::apply carries that out,
 * and undoLastImport takes it back. Because apply works from a preview made earlier, some tests
 * change the library between the two so that a save fails. The closing tests cover a store that
 * sits on a server and a pupil whose fields are locked.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "../Support/Refusal.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Import/ImportApply.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "shared-readers/TabularFile.hpp"

using namespace vevuvez;
using vevuvez::testing::runProgram;
using vevuvez::testing::TempFolder;
using vevuvez::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// A fixed moment, so results do not depend on the clock. Later steps add to it, as in march3 + 30,
// to keep their order plain.
constexpr double march3 = 1741010709;

// Keeps the type visible, so a value that comes back as another type shows up as a difference: the
// number 7 prints as 7, the text as '7'. A blob is shown by its size alone.
std::string valueText(const SQLiteValue& v) {
    if (auto i = v.ifInt()) return std::to_string(*i);
    if (auto d = v.ifDouble()) return std::to_string(*d);
    if (auto t = v.ifText()) return "'" + *t + "'";
    if (auto b = v.ifBlob()) return "blob" + std::to_string(b->size());
    return "NULL";
}

// Members are built in this order and destroyed in reverse. The store needs path and key, and path
// needs folder, so store has to stay last; it is then also gone before its folder.
struct Library {
    TempFolder folder;
    Bytes key = LibraryKey::random().bytes;
    std::string path = folder.file("Library.sqlite");
    LibraryStore store{path, key};

    Library() {
        // Keeps the backups an import makes inside the temporary folder, beside the library they
        // belong to.
        store.updateSettings([&](LibrarySettings& s) { s.backupFolder = (folder.path / "Backups").string(); });
        for (int i = 0; i < 3; ++i)
            store.saveBook(Book{.barcode = "OLD" + std::to_string(i), .title = "Old " + std::to_string(i)});
        // P1 and the books OLD0 to OLD2 are the rows that imports meet as already existing.
        store.saveStudent(Student{.admissionNumber = "P1", .firstName = "Pat", .lastName = "Lee"});
    }

    // Every row of the tables an import or its undo touches, read through a connection of its own.
    std::string dump() {
        // A second connection sees only what the store has committed to the file, not what it may
        // hold in memory.
        SQLiteDatabase db(path, key);
        std::string out;
        for (const char* table : {"books", "students", "custom_values", "record_history", "loans"}) {
            for (const auto& row : db.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid")) {
                out += table;
                for (const auto& [column, value] : row.values) out += " " + column + "=" + valueText(value);
                out += "\n";
            }
        }
        // The lastImport settings are the import's own bookkeeping. They are left out so that a
        // library can equal its earlier self after an import and its undo.
        for (const auto& row :
             db.query("SELECT key, value FROM settings WHERE key NOT LIKE 'lastImport%' ORDER BY key"))
            out += "setting " + row.string("key") + "=" + row.string("value") + "\n";
        return out;
    }
};

// Reads the first sheet only and takes its first row as headings, from which the columns are
// matched to fields. Rows that match an existing record update it.
ImportPreview previewOf(const fs::path& file, ImportTarget target, LibraryStore& store) {
    auto sheets = readers::TabularFile::read(file);
    const auto& rows = sheets.front().rows;
    ImportOptions options{.target = target,
                          .mapping = Importer::suggestedMapping(rows, true, target, store.customFields(std::nullopt)),
                          .hasHeaderRow = true,
                          .existing = ExistingPolicy::update};
    return Importer::preview(rows, options, store, nullptr);
}

// Gives "none" when nothing was refused, so a comparison with an expected message fails readably.
std::string message(const std::function<void()>& run) {
    auto error = vevuvez::testing::refusal(run);
    return error ? error->description() : "none";
}

}  // namespace

TEST(ImportApply, AStudentsCSVOf5000RowsIsImportedAndUndoneExactly) {
    Library lib;
    std::string csv = "Student ID,Forename,Surname,Year,Class\n";
    // Row i = 6, for example, is X10006,Pupil6,Family6,8,8R. The ids run from X10000 to X14999 and
    // none of them is P1, so all 5000 rows create.
    for (int i = 0; i < 5000; ++i)
        csv += "X" + std::to_string(10000 + i) + ",Pupil" + std::to_string(i) + ",Family" + std::to_string(i % 97) +
               "," + std::to_string(7 + i % 5) + "," + std::to_string(7 + i % 5) + "R\n";
    csv += "P1,Patricia,Lee,11,11A\n";  // an update
    writeFile(lib.folder.path / "students.csv", csv);
    std::string before = lib.dump();

    auto preview = previewOf(lib.folder.path / "students.csv", ImportTarget::students, lib.store);
    ASSERT_EQ(preview.importableCount(), 5001);
    // Taken before the import, because the check below is that the list of undoable steps does not
    // grow: an import is undone as a whole through its backup, not save by save.
    size_t undoable = lib.store.undoList().size();
    auto result = Importer::apply(preview, lib.store, Date(march3));
    // 5000 created, 1 updated, none skipped, no failures. The library still ends with 5001
    // students, not 5002, as P1 was there before.
    EXPECT_EQ(result, (ImportResult{5000, 1, 0, {}}));
    EXPECT_EQ(lib.store.searchStudents("", std::nullopt, true).size(), 5001u);
    EXPECT_EQ(lib.store.studentScanned("P1")->firstName, "Patricia");
    EXPECT_EQ(lib.store.undoList().size(), undoable);  // the saves journaled nothing
    auto history = lib.store.recordHistory(HistoryKind::student, lib.store.studentScanned("X10000")->id);
    ASSERT_FALSE(history.empty());
    EXPECT_NE(history.front().who.find("by import"), std::string::npos) << history.front().who;

    auto last = Importer::lastImport(lib.store);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->created, 5000);
    EXPECT_EQ(last->updated, 1);
    EXPECT_EQ(last->date, Date(std::floor(march3)));
    // Stored as created, then updated.
    EXPECT_EQ(lib.store.setting("lastImportCounts"), "5000,1");

    // Undo returns the path of a file that must exist afterwards. The dump then has to match to
    // the last row, with Pat's first name back and the history rows of the import gone.
    fs::path safety = Importer::undoLastImport(lib.store, Date(march3 + 30));
    EXPECT_TRUE(fs::exists(safety));
    EXPECT_EQ(lib.dump(), before);
    // The first undo also cleared the record of the import, so a second one is refused and cannot
    // restore the same backup again.
    EXPECT_EQ(message([&] { Importer::undoLastImport(lib.store, Date(march3 + 31)); }),
              "This backup can't be restored: there is no import to undo.");
}

TEST(ImportApply, ABookWorkbookOf20000RowsMadeByLibreOfficeAndItsBackupGone) {
    // A machine without soffice fails this test; it is not skipped.
    ASSERT_TRUE(vevuvez::testing::programExists("soffice"));
    Library lib;
    std::string csv = "Barcode,Title,Author,Pages,Year published,Genre,Price\n";
    for (int i = 0; i < 20000; ++i)
        csv += "W" + std::to_string(100000 + i) + ",Title " + std::to_string(i) + ",Author " + std::to_string(i % 997) +
               "," + std::to_string(100 + i % 400) + " pages," + std::to_string(1950 + i % 70) + ",Genre " +
               std::to_string(i % 12) + "," + std::to_string(1 + i % 20) + ".99\n";
    writeFile(lib.folder.path / "books.csv", csv);
    // The profile folder of its own keeps the conversion apart from the user's office settings and
    // from an instance already running. The result is books.xlsx beside the CSV.
    auto converted =
        runProgram({"soffice", "--headless", "-env:UserInstallation=file://" + lib.folder.file("profile"),
                    "--convert-to", "xlsx", "--outdir", lib.folder.path.string(), lib.folder.file("books.csv")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::string before = lib.dump();

    auto preview = previewOf(lib.folder.path / "books.xlsx", ImportTarget::books, lib.store);
    auto result = Importer::apply(preview, lib.store, Date(march3));
    EXPECT_EQ(result.created, 20000);
    EXPECT_EQ(result.failures, std::vector<ImportResult::Failure>{});
    // Row i = 123: the cell "223 pages" (100 + 123 % 400) must be read as the number 223, and 123
    // % 997 gives Author 123.
    auto w = lib.store.bookByBarcode("W100123");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->pageCount, 223);
    EXPECT_EQ(w->authors, "Author 123");

    auto last = Importer::lastImport(lib.store);
    ASSERT_TRUE(last);
    // The settings still name the import, but without its backup there is nothing to restore.
    // lastImport therefore reports none, undo is refused, and the imported books stay.
    fs::remove(last->backup);
    EXPECT_FALSE(Importer::lastImport(lib.store));
    EXPECT_EQ(message([&] { Importer::undoLastImport(lib.store, Date(march3 + 1)); }),
              "This backup can't be restored: there is no import to undo.");
    EXPECT_NE(lib.dump(), before);
}

TEST(ImportApply, AFailedSaveLeavesNothingOfItselfAndTheOthersAreKept) {
    Library lib;
    // The field's id is known only once it is saved, and the mapping below needs it for its
    // "custom." key.
    auto shelf = lib.store.saveCustomField(CustomField{.entity = CustomFieldEntity::book, .name = "Shelf"});
    Importer::Rows rows = {
        {"Barcode", "Title", "Shelf"}, {"K1", "Kept", "A"}, {"K2", "Broken", "boom"}, {"K3", "Also kept", "C"}};
    ImportOptions options{
        .target = ImportTarget::books,
        .mapping = {{"book.barcode", ""}, {"book.title", ""}, {"custom." + std::to_string(shelf.id), ""}}};
    // Must come before the trigger and the second book: all three rows look fine at this point, so
    // both failures arise in apply.
    auto preview = Importer::preview(rows, options, lib.store, nullptr);
    // The save of K2 fails after its book row is written: its custom value is refused.
    SQLiteDatabase(lib.path, lib.key)
        .execute(
            "CREATE TRIGGER refuse_boom BEFORE INSERT ON custom_values WHEN NEW.value = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // And K3's barcode is taken after the preview.
    lib.store.saveBook(Book{.barcode = "k3", .title = "Taken"});

    // The staff member and the file name passed to apply are what the activity entry checked at
    // the end is about.
    auto staff = lib.store.addStaff("head", "Head Librarian", "correct horse battery", StaffRole::admin);
    auto result = Importer::apply(preview, lib.store, Date(march3), staff, "books.csv");
    EXPECT_EQ(result.created, 1);
    ASSERT_EQ(result.failures.size(), 2u);
    // Failures carry the row number in the file, headings included: K2 is the second data row and
    // so row 3, K3 is row 4.
    EXPECT_EQ(result.failures[0].row, 3);
    EXPECT_EQ(result.failures[1].row, 4);
    EXPECT_EQ(result.failures[1].message, "Another book already uses the barcode K3.");
    // The book row and its custom values are saved as one unit, so the refused value takes the
    // book with it. K1, saved before, and the loop over later rows are not affected.
    EXPECT_FALSE(lib.store.bookByBarcode("K2"));
    EXPECT_EQ(lib.store.bookByBarcode("K1")->custom.at(shelf.id), "A");
    auto activity = lib.store.recentActivity(1);
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].action, "Imported books");
    EXPECT_EQ(activity[0].detail, "books.csv");
}

TEST(ImportApply, AnImportThatWritesNothingKeepsTheUndoOfTheOneBefore) {
    Library lib;
    // Taken before the first import, since that is the state the undo on the last line must reach.
    std::string before = lib.dump();
    Importer::Rows rows = {{"Title"}, {"Fresh"}};
    ImportOptions options{.target = ImportTarget::books, .mapping = {{"book.title", ""}}};
    Importer::apply(Importer::preview(rows, options, lib.store, nullptr), lib.store, Date(march3));
    auto first = Importer::lastImport(lib.store);
    ASSERT_TRUE(first);
    auto backups = lib.store.backups().size();

    // Every row skipped or failed: no backup made.
    Importer::Rows nothing = {{"Barcode", "Title"}, {"OLD1", "Old 1"}, {"", ""}, {"X", ""}};
    ImportOptions skipping{.target = ImportTarget::books, .mapping = {{"book.barcode", ""}, {"book.title", ""}}};
    auto result =
        Importer::apply(Importer::preview(nothing, skipping, lib.store, nullptr), lib.store, Date(march3 + 5));
    // The three data rows give one skip and one failure, and neither writes anything, so the
    // number of backups stays the same and the first import is still the one to undo.
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(lib.store.backups().size(), backups);
    EXPECT_EQ(Importer::lastImport(lib.store), first);

    // A row that would create, whose save then fails: a backup made, nothing written.
    Importer::Rows taken = {{"Barcode", "Title"}, {"NEW1", "New"}};
    auto preview = Importer::preview(taken, skipping, lib.store, nullptr);
    // The preview saw NEW1 as free, so apply makes its backup and only then meets the taken
    // barcode.
    lib.store.saveBook(Book{.barcode = "NEW1", .title = "Taken meanwhile"});
    result = Importer::apply(preview, lib.store, Date(march3 + 9));
    EXPECT_EQ(result.created, 0);
    EXPECT_EQ(result.failures.size(), 1u);
    // An import is recorded only if it wrote something. If the backup alone were enough, this
    // empty import would replace the first one and its undo would be lost.
    EXPECT_EQ(Importer::lastImport(lib.store), first);

    // Restores the backup of the first import whole, so the book saved by hand since then under
    // NEW1 goes too; otherwise the dump would differ.
    Importer::undoLastImport(lib.store, Date(march3 + 20));
    EXPECT_EQ(lib.dump(), before);
}

TEST(ImportApply, ALibraryOnAServerIsRefusedBeforeAnythingIsSent) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", Json(nullptr));
    LibraryStore desk(backend);
    // Built by hand, with row 2 as the first row under the headings, so no preview has to be
    // worked out against the server.
    ImportPreview preview{ImportTarget::books,
                          {{2, ImportAction::create, "", "Owl", Book{.title = "Owl"}, std::nullopt}}};
    // Counted after the store is set up, so only calls made by apply could raise it. lastImport is
    // asked after the comparison, so that nothing it might send can blur the count.
    size_t sent = backend->calls.size();
    EXPECT_THROW(Importer::apply(preview, desk, Date(march3)), ImportRefused);
    EXPECT_EQ(backend->calls.size(), sent);
    EXPECT_FALSE(Importer::lastImport(desk));
}

TEST(ImportApply, UpdatingAPupilTheSchoolSystemKeepsLeavesWhatItLocks) {
    struct Case {
        bool locks;
        std::string first, form;
    };
    // With the lock on, the import leaves the first name Pat and the form empty; with it off, the
    // same file sets Patricia and 11A.
    for (const Case& c : {Case{true, "Pat", ""}, Case{false, "Patricia", "11A"}}) {
        Library lib;
        lib.store.updateSettings([&](LibrarySettings& s) { s.syncLocksFields = c.locks; });
        // An external id marks the pupil as one the school system keeps. It is written straight to
        // the file before the preview, so both preview and apply see it.
        SQLiteDatabase(lib.path, lib.key)
            .query("UPDATE students SET external_id = 'MIS-1' WHERE admission_number = 'P1'");
        writeFile(lib.folder.path / "students.csv", "Student ID,Forename,Surname,Year,Class\nP1,Patricia,Lee,11,11A\n");
        auto preview = previewOf(lib.folder.path / "students.csv", ImportTarget::students, lib.store);
        Importer::apply(preview, lib.store, Date(march3));
        auto pupil = lib.store.studentScanned("P1");
        ASSERT_TRUE(pupil) << c.locks;
        EXPECT_EQ(pupil->firstName, c.first) << c.locks;
        EXPECT_EQ(pupil->form, c.form) << c.locks;
    }
}
