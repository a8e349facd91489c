/*
 * Drives the desktop model's work on single records, from opening, saving, copying and deleting to
 * covers, undo, ISBN look-ups and photo import, against an encrypted library file. The fixture
 * gives the model its store directly and signs an administrator in; tests then set the model's
 * fields, call its methods and read its messages, drafts and baselines. The same store object
 * serves the model and the tests, so a separate connection from other() is used where it matters
 * that a change reached the file. Look-ups go to a loopback service and need the event loop turned
 * by hand until they end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/BookServices.hpp"
#include "VevuvezKit/tests/Support/Pictures.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// An encrypted library whose key the test keeps, so a second connection can see what the model
// wrote; a librarian and an administrator, the administrator signed in.
struct RecordTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::TempFolder files;
    std::string path = (files.path / "Library.sqlite").string();
    Bytes key = LibraryKey::random().bytes;
    // Members are initialised in the order they are declared, so the folder, path and key must
    // stay above the store that is opened with them.
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(path, key);
    AppModel model{environment()};
    StaffMember head, helper;

    void SetUp() override {
        store->setOnboardingDone();
        head = vvtest::addAdministrator(*store);
        helper = store->addStaff("helper", "Library Helper", "second horse", StaffRole::librarian);
        // Assigned without adopt(), so the login state and the signed-in staff member are set by
        // hand below, once both accounts exist.
        model.store = store;
        model.loginsEnabled = store->loginsEnabled();
        model.currentStaff = head;
        // Matches currentStaff. A test that later signs in the helper changes the model's field
        // and leaves this actor as it is.
        store->setUndoActor(head.id);
        // Real time, taken once: the clock then stands still, so the loans, returns and undos of a
        // test share one moment.
        clock = Date::now();
    }
    // Opens a new connection on each call, with the same path and key, and so sees what was
    // written to the file and not what the model merely holds.
    LibraryStore other() { return LibraryStore(path, key); }
    // Writes the given first bytes and pads with zeros up to `size`, but doesn't cut the head: a
    // size of 3 with a six-byte head gives six bytes. The result looks like a picture by its start
    // only. The parameter hides the staff member of the same name.
    std::filesystem::path picture(const std::string& name, const std::string& head, size_t size) {
        std::string bytes = head;
        bytes.resize(std::max(size, head.size()), '\0');
        return files.write(name, bytes);
    }
    // Returns the book as stored, with its id. The author is the same for each one, which the
    // duplicate test relies on.
    Book saved(const std::string& barcode, const std::string& title, const std::string& isbn = "") {
        Book b{.barcode = barcode, .isbn = isbn, .title = title, .authors = "Louis Sachar"};
        return store->saveBook(b);
    }
    // Turns the event loop by hand, as no loop runs in a test, for at most 400 rounds of 10 ms,
    // about four seconds plus the time spent on events. The final check makes a look-up that hangs
    // a failure.
    void waitForLookup() {
        for (int i = 0; i < 400 && model.isLookingUp.peek(); ++i) {
            ui::Application::shared().processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(model.isLookingUp.peek());
    }
};

// Must stay above pngHead, which is built from it; within one source file such constants are
// initialised from top to bottom.
const Bytes pngHeader = vevuvez::testing::pictureHeader("png");
const std::string pngHead(pngHeader.begin(), pngHeader.end());

TEST_F(RecordTest, OpeningABookReadsItAgainButAStudentIsTakenAsGiven) {
    Book book = saved("B1", "Holes");
    int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    // Read before the other connection renames her, so this copy is out of date when it is handed
    // to the model.
    Student given = *store->student(ada);
    {
        // The block closes the second connection before the model reads.
        LibraryStore elsewhere = other();
        Book changed = book;
        changed.title = "Holes (new edition)";
        elsewhere.saveBook(changed);
        Student renamed = given;
        renamed.firstName = "Augusta";
        elsewhere.saveStudent(renamed);
    }
    model.selectBook(book);
    // The new title is in the draft and the baseline alike, so the fresh reading doesn't look like
    // an unsaved edit.
    EXPECT_EQ(model.bookDraft.peek().title, "Holes (new edition)");
    EXPECT_EQ(model.bookBaseline.title, "Holes (new edition)");
    EXPECT_EQ(model.selectedBookID.peek(), book.id);
    model.selectStudent(given);
    // The file says Augusta by now; Ada shows that selectStudent() used the record it was given.
    EXPECT_EQ(model.studentDraft.peek().firstName, "Ada");
}

TEST_F(RecordTest, ANewBookFormKeepsTheReservationsList) {
    Book book = saved("B1", "Holes");
    int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    int64_t ben = vvtest::addStudent(*store, "S2", "Ben", "Ng");
    // Ada takes the only copy first, so that Ben has something to wait for and the book has both a
    // loan and a reservation.
    store->checkOut(book.id, ada, {}, clock);
    store->reserve(book.id, ben, clock);
    model.selectBook(book);
    ASSERT_EQ(model.bookReservations.peek().size(), 1u);
    ASSERT_TRUE(model.bookLoan.peek());
    // Clears the selection and the loan but leaves bookReservations as selectBook() filled it,
    // with Ben's one entry.
    model.resetBookDraft();
    EXPECT_FALSE(model.selectedBookID.peek());
    EXPECT_FALSE(model.bookLoan.peek());
    EXPECT_EQ(model.bookReservations.peek().size(), 1u);
}

TEST_F(RecordTest, ALikelyDuplicateBookIsAskedAboutOnceThenSaved) {
    saved("B1", "Holes");
    model.resetBookDraft();
    // Differs from the stored book in barcode, ISBN and the capital of its title, so the match has
    // to come from title and author, whatever the case.
    model.bookDraft = Book{.barcode = "B2", .isbn = "9780261103344", .title = "holes", .authors = "Louis Sachar"};
    model.saveBook();
    ASSERT_TRUE(model.duplicateWarning.peek());
    EXPECT_EQ(model.duplicateWarning.peek()->target, BulkTarget::books);
    EXPECT_EQ(model.duplicateWarning.peek()->text,
              "There is already a book called “Holes” (Louis Sachar · B1) that isn't entered as a copy of this one. "
              "Add it anyway?");
    EXPECT_EQ(store->searchBooks("").size(), 1u) << "nothing is stored before the answer";

    // Does by hand what the answer to the question does: the warning goes and the confirmation is
    // set, after which the same save goes through.
    model.duplicateWarning = std::nullopt;
    model.duplicateConfirmed = true;  // "Add Anyway"
    model.saveBook();
    // The save uses the confirmation up, so it doesn't carry over to the next likely duplicate.
    EXPECT_FALSE(model.duplicateConfirmed);
    EXPECT_EQ(store->searchBooks("").size(), 2u);
    EXPECT_EQ(model.bookStatus.peek(), "Saved.");
    EXPECT_NE(model.selectedBookID.peek().value_or(0), 0);
}

TEST_F(RecordTest, AddingCopiesSaysWhatWasMadeOrWhatTheStoreRefused) {
    Book book = saved("B1", "Holes");
    model.selectBook(book);
    model.addCopiesCount = 1;
    model.addCopies();
    EXPECT_TRUE(model.copiesMessage.peek().starts_with("Added 1 copy: ")) << model.copiesMessage.peek();
    EXPECT_TRUE(model.copiesMessage.peek().ends_with(
        ". Print its label from Labels & Cards (books added in the last 30 days)."));
    // The list includes the original: 1 + 1 = 2 here, and 2 + 3 = 5 after the next call.
    EXPECT_EQ(model.bookCopies.peek().size(), 2u);

    model.addCopiesCount = 3;
    model.addCopies();
    // A reference to the live message, not a copy. It has to be used before the next addCopies()
    // replaces the text.
    const std::string& three = model.copiesMessage.peek();
    EXPECT_TRUE(three.starts_with("Added 3 copies: ")) << three;
    // Three barcodes are joined by two commas, so the rest of the sentence may not contain one.
    EXPECT_EQ(std::count(three.begin(), three.end(), ','), 2) << three;
    EXPECT_EQ(model.bookCopies.peek().size(), 5u);

    // The nearest counts outside the range on either side.
    for (int64_t count : {0, 201}) {
        model.addCopiesCount = count;
        model.addCopies();
        EXPECT_EQ(model.copiesMessage.peek(), "A number of copies from 1 to 200 is required.") << count;
    }
}

TEST_F(RecordTest, CoversAreCheckedByKindAndSizeAndStoredAtOnceForASavedBook) {
    Book book = saved("B1", "Holes");
    model.selectBook(book);
    struct Case {
        std::string name, head;
        size_t size;
        std::optional<std::string> alert;
    };
    // The limit itself is allowed: 5,000,000 bytes pass and one more is refused. huge.gif breaks
    // both rules and gets the message about the kind, so that is the one reported first. The
    // accepted picture stays last, because the checks after the loop read what it left behind.
    const Case cases[] = {
        {"big.png", pngHead, 5'000'001, "That picture is too big. Choose one under 5 MB."},
        {"anim.gif", "GIF89a", 100, "Choose a PNG, JPEG or WebP picture."},
        {"huge.gif", "GIF89a", 6'000'000, "Choose a PNG, JPEG or WebP picture."},
        {"just.png", pngHead, 5'000'000, std::nullopt},
    };
    for (const Case& c : cases) {
        // Cleared each time, so the accepted picture is seen to raise no alert of its own.
        model.alertMessage = std::nullopt;
        model.setCover(picture(c.name, c.head, c.size));
        EXPECT_EQ(model.alertMessage.peek(), c.alert) << c.name;
    }
    EXPECT_EQ(model.bookStatus.peek(), "Cover changed.");
    EXPECT_TRUE(model.bookDraft.peek().hasCover);
    EXPECT_TRUE(model.bookBaseline.hasCover) << "a stored cover is no unsaved edit";
    // Nothing called saveBook(), yet the second connection finds the cover at its full length.
    EXPECT_EQ(other().bookCover(book.id).value_or(Bytes{}).size(), 5'000'000u);

    model.removeCover();
    EXPECT_EQ(model.bookStatus.peek(), "Cover removed.");
    EXPECT_FALSE(other().bookCover(book.id));

    // With no saved book open there is no record to store a cover on, so it stays in the draft and
    // counts as an unsaved edit.
    model.resetBookDraft();
    model.setCover(picture("new.png", pngHead, 64));
    EXPECT_TRUE(model.bookDraft.peek().hasCover);
    EXPECT_FALSE(model.bookBaseline.hasCover) << "a new book's cover waits for its save";
}

TEST_F(RecordTest, OnlyAnAdministratorDeletesAndTheLogNamesOnlyWhatWasDeleted) {
    Book book = saved("B1", "Holes");
    int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    model.selectBook(book);
    // The helper's attempt ends quietly: the book stays and no alert appears. That differs from
    // the store's refusal further down, which does raise one.
    model.currentStaff = helper;
    model.deleteBook();
    EXPECT_TRUE(store->book(book.id)) << "a librarian deletes nothing";
    EXPECT_FALSE(model.alertMessage.peek());

    model.currentStaff = head;
    store->checkOut(book.id, ada, {}, clock);
    model.deleteBook();
    EXPECT_TRUE(model.alertMessage.peek()) << "the store refuses a book on loan";
    // The refused deletion must not be in the log either, so the entry is written after the store
    // has agreed.
    for (const ActivityEntry& e : store->recentActivity(10)) EXPECT_NE(e.action, "Deleted a book");

    store->checkIn(book.id, false, clock);
    // The refusal's alert is cleared and the book is back, so nothing stands in the way of the
    // second attempt.
    model.alertMessage = std::nullopt;
    model.deleteBook();
    EXPECT_FALSE(store->book(book.id));
    EXPECT_FALSE(model.selectedBookID.peek());
    auto log = store->recentActivity(10);
    ASSERT_FALSE(log.empty());
    // The log has the newest entry first.
    EXPECT_EQ(log[0].action, "Deleted a book");
    EXPECT_EQ(log[0].detail, "Holes");

    model.selectStudent(*store->student(ada));
    // The same student is put on the desk as well as in the form, to show that deleting her clears
    // both.
    model.deskStudent = store->student(ada);
    model.deleteStudent();
    EXPECT_FALSE(store->student(ada));
    EXPECT_FALSE(model.deskStudent.peek()) << "the desk's borrower went with the record";
    EXPECT_EQ(store->recentActivity(1)[0].action, "Deleted a student");
}

TEST_F(RecordTest, TheShelfLineFollowsTheCopy) {
    Book book = saved("B1", "Holes");
    int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    int64_t ben = vvtest::addStudent(*store, "S2", "Ben", "Ng");
    EXPECT_EQ(model.shelfStatus(book), "On the shelf");
    Loan loan = store->checkOut(book.id, ada, {}, clock);
    // `book` was read before the loan, so the model has to ask the store for the copy's state. The
    // due date comes from the loan itself, and the test doesn't depend on the loan's length.
    EXPECT_EQ(model.shelfStatus(book), "Out until " + AppFormat::dateText(loan.dueAt));
    store->reserve(book.id, ben, clock);
    store->checkIn(book.id, false, clock);
    // Ada's return doesn't put the copy back on the shelf, because Ben's reservation now holds it.
    EXPECT_EQ(model.shelfStatus(book), "Kept for a reservation");
    // Without a store there is nothing to ask, and the line falls back to its plain answer.
    model.store = nullptr;
    EXPECT_EQ(model.shelfStatus(book), "On the shelf");
}

TEST_F(RecordTest, UndoBringsBackASavedBookAndADeletedStudent) {
    int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    model.resetBookDraft();
    model.bookDraft = Book{.barcode = "B9", .title = "Wonder"};
    model.saveBook();
    const int64_t bookID = model.selectedBookID.peek().value_or(0);
    ASSERT_NE(bookID, 0);
    // Edits the draft in place, so it keeps the id from the first save and the second save changes
    // that record instead of adding one.
    model.bookDraft.modify([](Book& b) { b.title = "Wonder (signed)"; });
    model.saveBook();
    model.reloadUndoItems();
    ASSERT_FALSE(model.undoItems.peek().empty());
    // The newest step comes first, here the change of title. Undoing it returns to the first save
    // and doesn't remove the book.
    store->undo(model.undoItems.peek().front().id, clock);
    EXPECT_EQ(other().book(bookID)->title, "Wonder");

    model.selectStudent(*store->student(ada));
    model.deleteStudent();
    ASSERT_FALSE(other().student(ada));
    // The list is a snapshot; without a reload its front would not be the deletion.
    model.reloadUndoItems();
    store->undo(model.undoItems.peek().front().id, clock);
    // The student is back under her old id, so what refers to her by id finds her again.
    ASSERT_TRUE(other().student(ada));
    EXPECT_EQ(other().student(ada)->firstName, "Ada");
}

// Google Books on loopback with the school's key: one ISBN with a cover, one answered late.
struct LookupTest : RecordTest {
    vvtest::BookServiceFake service{vvtest::BookServiceFake::Kind::googleBooks, "k"};
    // Hides the base SetUp(), so it has to call it. The model's look-up is then replaced by one
    // that asks the loopback service.
    void SetUp() override {
        RecordTest::SetUp();
        service.add({.isbn = "9780261103344",
                     .title = "The Hobbit",
                     .authors = {"J. R. R. Tolkien"},
                     .cover = vvtest::madePicture("png", 60, 90),
                     .coverType = "image/png"});
        service.add({.isbn = "0306406152", .title = "Late"});
        model.lookup = service.lookup();
    }
};

TEST_F(LookupTest, AFoundBookFillsTheDraftButKeepsItsBarcodeAndNotes) {
    // The hyphens are dropped before the search, as the status below shows: 978-0-261-10334-4
    // becomes 9780261103344.
    model.bookDraft = Book{.barcode = "B1", .isbn = "978-0-261-10334-4", .notes = "Donated"};
    model.lookUpBook();
    EXPECT_EQ(model.bookStatus.peek(), "Looking up 9780261103344…");
    model.lookUpBook();  // a second press while the first runs does nothing
    waitForLookup();
    EXPECT_EQ(model.bookStatus.peek(), "Found “The Hobbit” with a cover. Check the details, then Save.");
    EXPECT_EQ(model.bookDraft.peek().title, "The Hobbit");
    EXPECT_EQ(model.bookDraft.peek().barcode, "B1");
    EXPECT_EQ(model.bookDraft.peek().notes, "Donated");
    EXPECT_TRUE(model.bookBaseline.title.empty()) << "the filled-in values are unsaved edits";

    // An ISBN the service was not given, for the answer that nothing was found.
    model.bookDraft = Book{.isbn = "9780141036144"};
    model.lookUpBook();
    waitForLookup();
    EXPECT_EQ(model.bookStatus.peek(), "No details found for that ISBN. You can type them in.");

    model.settings.modify([](LibrarySettings& s) { s.onlineBookLookup = false; });
    // A planted status: with look-ups switched off in the settings the call must start nothing and
    // leave the line alone.
    model.bookStatus = std::string("kept");
    model.lookUpBook();
    EXPECT_FALSE(model.isLookingUp.peek());
    EXPECT_EQ(model.bookStatus.peek(), "kept");
}

TEST_F(LookupTest, AnAnswerForARecordNoLongerOpenIsDropped) {
    Book other = saved("B7", "Wonder");
    model.bookDraft = Book{.isbn = "0306406152"};
    // Holds the answer back until another book has been opened, so it is certain to arrive too
    // late.
    service.hold = true;
    model.lookUpBook();
    model.selectBook(other);
    service.hold = false;
    waitForLookup();
    // Wonder was saved without an ISBN, so an empty one here shows that no part of the late answer
    // got into the draft.
    EXPECT_EQ(model.bookDraft.peek().title, "Wonder");
    EXPECT_EQ(model.bookDraft.peek().isbn, "");
}

TEST_F(RecordTest, PhotosComeFromTheFolderAndTheMessageNamesWhatWasSkipped) {
    if (!vevuvez::testing::programExists("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    for (const char* id : {"S1", "S2", "S3"}) vvtest::addStudent(*store, id, "Pupil", id);
    std::filesystem::path folder = files.path / "photos";
    std::filesystem::create_directories(folder / "Old");
    // A named lambda without a return value, as ASSERT_EQ needs in order to leave it early.
    auto make = [&](const std::string& name) {
        auto r = vevuvez::testing::runProgram({"convert", "-size", "8x8", "xc:#3366cc", (folder / name).string()});
        ASSERT_EQ(r.status, 0) << r.err;
    };
    make("S1.png");
    make("S2.jpg");
    make("S3.webp");
    // Seven files without a student and the unreadable Z9 make the 8 skipped. The message names
    // the first five in order and ends with an ellipsis. The hidden file and the subfolder are not
    // counted.
    for (const char* unknown : {"U1", "U2", "U3", "U4", "U5", "U6", "U7"}) make(std::string(unknown) + ".png");
    std::ofstream(folder / ".DS_Store") << "x";
    std::ofstream(folder / "Old" / "S1.png") << "x";
    // Unreadable even to root: reading this file fails at once.
    std::filesystem::create_symlink("/proc/self/mem", folder / "Z9.png");

    // The first student added to the new library, S1, has id 1. She is open during the import, so
    // the photo shown in her form must be refreshed too.
    model.selectStudent(*store->student(1));
    model.importStudentPhotos(folder);
    EXPECT_EQ(model.labelMessage.peek(),
              "3 photos added. 8 skipped (no student with that ID, or not a PNG/JPEG/WebP under 3 MB): U1.png, U2.png, "
              "U3.png, U4.png, U5.png…");
    EXPECT_TRUE(other().studentPhoto(1));
    EXPECT_TRUE(model.studentPhoto.peek());

    std::filesystem::path single = files.path / "one";
    std::filesystem::create_directories(single);
    // S2 already has a photo from the first import; the second one counts as added again. One file
    // also checks the singular wording.
    std::filesystem::copy_file(folder / "S2.jpg", single / "S2.jpg");
    model.importStudentPhotos(single);
    EXPECT_EQ(model.labelMessage.peek(), "1 photo added.");
}

}  // namespace

TEST_F(RecordTest, AStudentsEmailThatIsNoAddressIsRefusedOnSave) {
    int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    model.selectStudent(*store->student(ada));
    // There is no @ in it. The save is refused with the field's label in the message, and the
    // second connection confirms that the stored address hasn't changed.
    model.studentDraft.modify([](Student& s) { s.parentEmail = "mum at home.example"; });
    model.saveStudent();
    EXPECT_EQ(model.alertMessage.peek(), "“mum at home.example” isn't a valid value for Parent or carer's email.");
    EXPECT_EQ(other().student(ada)->parentEmail, "");

    // Cleared by hand, so that finding no alert below says something about the second save.
    model.alertMessage = std::nullopt;
    model.studentDraft.modify([](Student& s) { s.parentEmail = "mum@home.example"; });
    model.saveStudent();
    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_EQ(other().student(ada)->parentEmail, "mum@home.example");
}
