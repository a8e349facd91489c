/*
 * Brings an older library into a current one and checks what is added, skipped or reported, and
 * that a failure undoes the whole import. The older files are written once for the suite and
 * afterwards only read; each fixture test then gets a fresh store whose few records collide with
 * them on purpose. Data travels from the files through LegacyLibrary::find and LegacyReader::read
 * into a LegacyData, which importLegacy writes to the store. Two tests fill LegacyData by hand
 * instead, and the last one checks that a store on a remote backend refuses the import.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Support/CannedBackend.hpp"
#include "../Support/OlderFiles.hpp"
#include "../Support/Pictures.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Legacy/LegacyImport.hpp"
#include "VevuvezKit/Legacy/LegacyLibrary.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;
namespace fs = std::filesystem;

namespace {

const Bytes smallHeader = pictureHeader("png");
// Built from smallHeader, which must stay above it: globals in one file are initialised in the
// order they are written.
const std::string smallPhoto = std::string(smallHeader.begin(), smallHeader.end()) + "small";

// An older library of 102 books, five students (one the library has, one it refuses for want of a
// first name, one whose photo is over 3 MB) and loans for each case of matching.
void makeOlderLibrary(const fs::path& folder) {
    fs::create_directories(folder);
    // The barcodes run from B001 to B102, so that a failure late in the import comes after more
    // than a hundred books have been written.
    makeOlderFile(folder / "lorvitems.wdf",
                  "CREATE TABLE items(itemfield0, itemfield1, itemfield2, itemfield3);\n"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 102) "
                  "INSERT INTO items(itemfield0, itemfield2) SELECT printf('B%03d', i), 'Book ' || i FROM n;");
    const fs::path bigPhoto = folder / "big.png";
    // The 8 signature bytes and 3,000,000 more come to 3,000,008, just over the limit. The content
    // is put in a file so that readfile can load it and the SQL text stays short; the file has to
    // exist until the database is made and is removed after that.
    writeFile(bigPhoto, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3'000'000, 'x'));
    makeOlderFile(folder / "lorvusers.wdf",
                  "CREATE TABLE users(userfield0, userfield2, userfield3, userfield5);\n"
                  "INSERT INTO users VALUES('S1', 'One', 'Sam', '7'), ('S2', 'Two', 'Tess', '7'), "
                  "('S3', 'Three', 'Theo', '8'), ('S5', 'Solo', '', '8');\n"
                  "CREATE TABLE Pictures(ID TEXT, Picture BLOB);\n"
                  "INSERT INTO Pictures VALUES('S1', " +
                      blobLiteral(smallPhoto) + "), ('S2', readfile('" + bigPhoto.string() + "'));",
                  {.pageSize = 65536, .reserved = 12});
    fs::remove(bigPhoto);
    // The order of the rows counts: S1 must get B001 before S2 asks for it. Times are in Unix
    // seconds.
    makeOlderFile(folder / "lorvlog.wdf",
                  "CREATE TABLE curlist(itemid, userid, seconds, duesecs);\n"
                  "INSERT INTO curlist VALUES"
                  "('B001', 'S1', 1700000000, 1701000000),"  // written
                  "('B001', 'S2', 1700000000, 1701000000),"  // the book is then on loan: passed over
                  "('B002', 'S9', 1700000000, 1701000000),"  // no such student
                  "('NOPE', 'S1', 1700000000, 1701000000),"  // no such book
                  "('LIB1', 'S2', 1700000000, 1701000000),"  // on loan in the library already
                  "('B003', 'S3', 1700000000, 1701000000);"  // the library's own student
    );
}

// The older folder is shared through a static pointer because building it is slow work that no
// test needs repeated, while the store and its folder belong to one test.
class BringingOver : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        older_ = new TempFolder;
        makeOlderLibrary(older_->path);
    }
    static void TearDownTestSuite() {
        delete older_;
        older_ = nullptr;
    }
    // Leaves two books, two students and one loan, the numbers the rollback test expects to find
    // again. " b050 " and "s3" differ from the older B050 and S3 in spaces or letter case and must
    // still be seen as the same. The lent book and its borrower are replaced by what the save
    // returns, since checkOut needs their ids.
    void SetUp() override {
        store_ = std::make_unique<LibraryStore>(folder_.file("Library.sqlite"), std::nullopt);
        Book own;
        own.barcode = " b050 ";
        own.title = "The library's own B050";
        store_->saveBook(own);
        Book lent;
        lent.barcode = "LIB1";
        lent.title = "Out already";
        lent = store_->saveBook(lent);
        Student reader;
        reader.admissionNumber = "s3";
        reader.firstName = "Theodora";
        store_->saveStudent(reader);
        Student borrower;
        borrower.admissionNumber = "L1";
        borrower.firstName = "Lee";
        borrower = store_->saveStudent(borrower);
        store_->checkOut(lent.id, borrower.id, {}, Date::now());
    }

    // The environment variable points the search at the test's folder, and it has to stay set
    // while find runs. If nothing is found, the expectation records it and value_or avoids reading
    // an empty optional.
    LegacyData olderData() {
        ScopedEnv chosen("VEVUVEZ_LEGACY_DIR", older_->path.c_str());
        auto found = LegacyLibrary::find();
        EXPECT_EQ(found, LegacyLibrary{older_->path});
        return LegacyReader::read(found.value_or(LegacyLibrary{}));
    }

    static TempFolder* older_;
    TempFolder folder_;
    std::unique_ptr<LibraryStore> store_;
};
TempFolder* BringingOver::older_ = nullptr;

// Loans passed over because the book is already out leave no line here; these two name a book or
// student that does not exist.
const std::vector<std::string> unmatched = {
    "A loan of “B002” to student S9 couldn't be matched to a book and a student.",
    "A loan of “NOPE” to student S1 couldn't be matched to a book and a student.",
};

}  // namespace

TEST_F(BringingOver, NewRecordsPhotosAndLoans) {
    LegacyData data = olderData();
    ASSERT_EQ(data.books.size(), 102u);
    ASSERT_EQ(data.studentPhotos.size(), 2u);
    // Year groups are there, and no log or reservation table: nothing to remark on.
    EXPECT_TRUE(data.notes.empty());
    std::vector<UndoItem> undoBefore = store_->undoList();
    LegacyImportResult result = store_->importLegacy(data);

    // 102 older books less the one the library has. Of the six loans, two are written, two are
    // passed over as already on loan and two cannot be matched.
    EXPECT_EQ(result.booksAdded, 101);
    EXPECT_EQ(result.booksSkipped, 1) << "B050 is the library's b050";
    EXPECT_EQ(result.studentsAdded, 2);
    EXPECT_EQ(result.studentsSkipped, 2) << "S3 is the library's s3; Solo has no first name";
    EXPECT_EQ(result.loansAdded, 2);
    ASSERT_EQ(result.problems.size(), 3u);
    EXPECT_TRUE(result.problems[0].starts_with("Solo: ")) << result.problems[0];
    EXPECT_EQ(std::vector(result.problems.begin() + 1, result.problems.end()), unmatched);

    // The library's own two books and the 101 new ones.
    EXPECT_EQ(store_->searchBooks("").size(), 103u);
    auto sam = store_->studentScanned("S1");
    auto tess = store_->studentScanned("S2");
    ASSERT_TRUE(sam && tess);
    EXPECT_EQ(store_->studentPhoto(sam->id), Bytes(smallPhoto.begin(), smallPhoto.end()));
    EXPECT_EQ(store_->studentPhoto(tess->id), std::nullopt) << "over 3 MB: the student comes without it";
    // A student the library already has keeps their own name; the older "Theo" does not replace
    // it.
    EXPECT_EQ(store_->studentScanned("s3")->firstName, "Theodora");

    auto first = store_->activeLoan(store_->bookByBarcode("B001")->id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->loan.studentID, sam->id);
    EXPECT_EQ(first->loan.loanedAt, Date(1700000000));
    EXPECT_EQ(first->loan.dueAt, Date(1701000000));
    // The loan of a skipped student is attached to the library's record of that student, so
    // skipping someone does not lose their loans.
    EXPECT_EQ(store_->activeLoan(store_->bookByBarcode("B003")->id)->loan.studentID, store_->studentScanned("s3")->id);
    EXPECT_EQ(store_->activeLoan(store_->bookByBarcode("LIB1")->id)->loan.studentID, store_->studentScanned("L1")->id);
    EXPECT_EQ(store_->currentLoans().size(), 3u);
    // An import adds no undo entries.
    EXPECT_EQ(store_->undoList().size(), undoBefore.size());

    // Again: everything is there now, and the loans' books are on loan.
    LegacyImportResult again = store_->importLegacy(data);
    EXPECT_EQ(again.booksAdded + again.studentsAdded + again.loansAdded, 0);
    EXPECT_EQ(again.booksSkipped, 102);
    // Sam and Tess are now known as well, and Solo is refused once more, which is why the first
    // problem line is left out of the comparison below.
    EXPECT_EQ(again.studentsSkipped, 4);
    EXPECT_EQ(std::vector(again.problems.begin() + 1, again.problems.end()), unmatched);
}

TEST_F(BringingOver, AFailureAfterAHundredBooksLeavesNothing) {
    LegacyData data = olderData();
    std::vector<UndoItem> undoBefore = store_->undoList();
    {
        // A second connection plants a trigger that makes any new loan fail. The block closes it
        // before the import starts.
        SQLiteDatabase other(folder_.file("Library.sqlite"), std::nullopt);
        other.execute("CREATE TRIGGER no_loans BEFORE INSERT ON loans BEGIN SELECT RAISE(ABORT, 'no new loans'); END");
    }
    try {
        // Loans can be written only after their books and students, so by the time the trigger
        // fires there are rows to roll back.
        store_->importLegacy(data);
        FAIL() << "brought over";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.message(), "no new loans");
    }
    // Back to the numbers from SetUp, with none of the older books left behind.
    EXPECT_EQ(store_->searchBooks("").size(), 2u);
    EXPECT_EQ(store_->searchStudents("", std::nullopt, true).size(), 2u);
    EXPECT_EQ(store_->currentLoans().size(), 1u);
    EXPECT_EQ(store_->undoList().size(), undoBefore.size()) << "no entry points at rows that were rolled back";
    EXPECT_FALSE(store_->bookByBarcode("B001"));
}

TEST_F(BringingOver, NothingToBringOver) { EXPECT_EQ(store_->importLegacy(LegacyData{}), LegacyImportResult{}); }

TEST_F(BringingOver, ALoanDateBeyondWholeSecondsIsAProblemLine) {
    LegacyData data;
    data.books.push_back(Book{.barcode = "N1", .title = "New"});
    data.students.push_back(Student{.admissionNumber = "N2", .firstName = "Nia"});
    // 1e300 seconds is far beyond a 64-bit integer. That costs the loan alone: the book and the
    // student are still added, and the loan becomes a problem line instead of an error.
    data.loans.push_back({"N1", "N2", Date(1700000000), Date(1e300)});
    LegacyImportResult result = store_->importLegacy(data);
    EXPECT_EQ(result.booksAdded, 1);
    EXPECT_EQ(result.studentsAdded, 1);
    EXPECT_EQ(result.loansAdded, 0);
    EXPECT_EQ(result.problems, std::vector<std::string>{"A loan of “N1” to student N2 has a date that can't be kept."});
    EXPECT_FALSE(store_->activeLoan(store_->bookByBarcode("N1")->id));
}

TEST(BringingOverRemotely, IsRefusedBeforeAnythingIsSent) {
    auto backend = std::make_shared<CannedBackend>();
    LibraryStore store(backend);
    // Counted after the store is made, so that calls made while opening it are not blamed on the
    // import.
    size_t sent = backend->calls.size();
    LegacyData data;
    data.books.push_back(Book{.barcode = "B1", .title = "Book"});
    EXPECT_THROW(store.importLegacy(data), InvalidArgument);
    EXPECT_EQ(backend->calls.size(), sent);
}
