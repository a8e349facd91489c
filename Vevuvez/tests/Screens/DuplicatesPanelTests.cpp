/*
 * Drives the search for duplicate books and students, from the warning on adding a record to the
 * panel that sorts out those already stored. Each test puts records in the store, has the model
 * search with findDuplicates, and then works the panel in a window. The panel draws the groups the
 * model found, and its buttons change the store through the model. Results are therefore checked
 * in the store, in the model's lists and on the screen. Records added after a search show up only
 * once findDuplicates is called again.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "Vevuvez/Screens/Catalogue/DuplicatesPanel.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

constexpr double day = 86400;

// An administrator is signed in by default, since merging students is refused to a librarian while
// logins are on. Tests that need another role replace model.currentStaff.
struct DuplicatesTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    StaffMember head;
    void SetUp() override {
        head = vvtest::addAdministrator(*library.store);
        model.loginsEnabled = true;
        model.currentStaff = head;
        // The store calls in these tests name no staff member, so the store is told separately who
        // is acting. It is the same person the model has signed in.
        library.store->setUndoActor(head.id);
    }
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(DuplicatesPanel(model)).padding(24); },
                                            ui::Size{720, 800}, scheme);
    }
    // Title and author are the same unless a title is given, so two calls with different ISBNs
    // already make a group. The saved record is returned because the tests need its id.
    Book book(const std::string& barcode, const std::string& isbn, const std::string& title = "Holes") {
        return library.store->saveBook(
            Book{.barcode = barcode, .isbn = isbn, .title = title, .authors = "Louis Sachar"});
    }
    // The default name makes any two students from this helper look like duplicates; only the
    // number sets them apart. The form and year appear in the texts expected below.
    int64_t student(const std::string& number, const std::string& first = "Sam", const std::string& last = "Jones") {
        return vvtest::addStudent(*library.store, number, first, last, "7A", "Year 7");
    }
};

TEST_F(DuplicatesTest, OnlyANewRecordLikeAnotherIsAskedAbout) {
    const Book holes = book("H1", "9780439244190");
    const int64_t sam = student("S1");
    // The student is stored first and then saved again with a leaving date, so the warning has to
    // look beyond the current students.
    Student leaver = *library.store->student(student("S2", "Lee", "Hart"));
    leaver.leftAt = vvdesktop::fixedNow;
    library.store->saveStudent(leaver);
    // The warn functions return true when there is nothing to ask and false when they have put up
    // a question. Each check turns that round, so it reads as "was a question asked" and can be
    // compared with asks.
    struct Case {
        std::string what;
        std::function<bool()> check;
        bool asks;
    };
    const Case cases[] = {
        {"an edit with another's title",
         [&] { return !model.warnDuplicateBook(Book{.id = 99, .title = "HOLES", .authors = "Louis Sachar"}); }, false},
        {"the same title and ISBN: a copy",
         [&] {
             return !model.warnDuplicateBook(Book{.isbn = holes.isbn, .title = "Holes", .authors = "Louis Sachar"});
         },
         false},
        {"the same title, another ISBN",
         [&] {
             // The title differs from the stored one in its capital letter and still counts as the
             // same. With the other ISBN it is no further copy, so the question is asked.
             return !model.warnDuplicateBook(
                 Book{.isbn = "9780261103344", .title = "holes", .authors = "Louis Sachar"});
         },
         true},
        {"an edit of a student", [&] { return !model.warnDuplicateStudent(*library.store->student(sam)); }, false},
        {"a new student of another name",
         [&] { return !model.warnDuplicateStudent(Student{.firstName = "Ann", .lastName = "Hart"}); }, false},
        {"a new student with a leaver's name",
         [&] { return !model.warnDuplicateStudent(Student{.firstName = "lee", .lastName = "HART"}); }, true},
    };
    for (const Case& c : cases) {
        // Cleared for every case, or a question raised by one would still be there when the next
        // expects none.
        model.duplicateWarning = std::nullopt;
        EXPECT_EQ(c.check(), c.asks) << c.what;
        EXPECT_EQ(model.duplicateWarning.peek().has_value(), c.asks) << c.what;
    }
    // The leaver is the last case, so her warning is the one still standing after the loop; a case
    // added behind it would break this check. The text uses the stored spelling "Lee Hart", not
    // the typed "lee HART".
    EXPECT_EQ(model.duplicateWarning.peek()->text,
              "There is already a student called Lee Hart (S2 · Year 7 · 7A). Add "
              "another one?");
}

TEST_F(DuplicatesTest, MembersShowTheirLoansAndAGroupOfBooksBecomesCopiesUnderTheCommonestISBN) {
    // A1 and its two copies share one ISBN and B1 has another. That makes a group of four in which
    // the first ISBN leads by three to one, and it is the one all four must end up with.
    const Book a1 = book("A1", "9780439244190");
    library.store->addCopies(a1.id, 2, vvdesktop::fixedNow);
    const Book b1 = book("B1", "9780747532743");
    const int64_t ada = student("S9", "Ada", "Lovelace");
    // A1 was lent and returned, B1 is still out. Their rows therefore read "1 loan" and "1 loan ·
    // 1 out now", while the copy A1-2 shows 0 loans.
    library.store->checkOut(a1.id, ada, {}, vvdesktop::fixedNow.adding(-9 * day));
    library.store->checkIn(a1.id, false, vvdesktop::fixedNow.adding(-8 * day));
    library.store->checkOut(b1.id, ada, {}, vvdesktop::fixedNow.adding(-1 * day));

    model.findDuplicates(BulkTarget::books);
    auto w = window();
    EXPECT_TRUE(vvdesktop::shows(*w, "Possible duplicate books"));
    ASSERT_EQ(model.duplicates.peek()->groups.size(), 1u);
    const DuplicateGroup group = model.duplicates.peek()->groups[0];
    ASSERT_EQ(group.members.size(), 4u);
    EXPECT_TRUE(vvdesktop::shows(*w, "Same title and author, but not entered as copies of one title"));
    EXPECT_TRUE(vvdesktop::shows(*w, "Louis Sachar · A1 · ISBN 9780439244190 · 1 loan"));
    EXPECT_TRUE(vvdesktop::shows(*w, "Louis Sachar · B1 · ISBN 9780747532743 · 1 loan · 1 out now"));
    EXPECT_TRUE(vvdesktop::showsStarting(*w, "Louis Sachar · A1-2 · ISBN 9780439244190 · 0 loans"));
    EXPECT_FALSE(w->find("duplicates.keep")) << "books are not merged";

    ASSERT_TRUE(w->click("duplicates.makeCopies"));
    // B1 must have taken over the other ISBN. Its list of copies, checked next, counts the book
    // itself and so comes to four.
    for (const Book& b : library.store->searchBooks("Holes", std::nullopt))
        EXPECT_EQ(b.isbn, "9780439244190") << b.barcode;
    EXPECT_EQ(library.store->copies(b1.id).size(), 4u);
    EXPECT_TRUE(model.duplicates.peek()->groups.empty());
    EXPECT_TRUE(vvdesktop::shows(*w, "They are now copies of one title. Edit › Undo Last Change can take it back."));
    EXPECT_TRUE(vvdesktop::shows(*w, "No duplicates found."));
    EXPECT_EQ(library.store->recentActivity(1).at(0).action, "Made duplicate books into copies");
    EXPECT_EQ(library.store->recentActivity(1).at(0).detail, "Holes");
    ASSERT_FALSE(model.undoItems.peek().empty()) << "the undo list reloaded";
    EXPECT_EQ(model.undoItems.peek().front().title, "Make 4 copies of one title");
}

TEST_F(DuplicatesTest, KeepingOneOfThreeMergesTheOtherTwoIntoIt) {
    const int64_t first = student("S1"), second = student("S2"), third = student("S3");
    const Book holes = book("H1", "");
    // The loan belongs to a record that is about to be merged away, so it can be followed to the
    // one that is kept.
    library.store->checkOut(holes.id, third, {}, vvdesktop::fixedNow);
    // The second student is open while she is merged away. The selection has to be dropped, or it
    // would name a student who no longer exists.
    model.selectStudent(*library.store->student(second));
    model.findDuplicates(BulkTarget::students);
    auto w = window();
    EXPECT_TRUE(vvdesktop::shows(*w, "Possible duplicate students"));
    EXPECT_TRUE(vvdesktop::shows(*w, "S3 · Year 7 · 7A · 1 loan · 1 out now"));
    EXPECT_FALSE(w->find("duplicates.makeCopies"));

    // Every member's row has the same button, so the click is confined to the row carrying the
    // first student's id.
    ASSERT_TRUE(vvdesktop::clickInside(*w, "duplicates.member." + std::to_string(first), "Keep This One"));
    EXPECT_TRUE(library.store->student(first));
    EXPECT_FALSE(library.store->student(second));
    EXPECT_FALSE(library.store->student(third));
    EXPECT_EQ(library.store->currentLoans(first).size(), 1u) << "the loan moved across";
    EXPECT_TRUE(vvdesktop::shows(*w, "Merged into Sam Jones. Edit › Undo Last Change can split them again."));
    EXPECT_TRUE(model.duplicates.peek()->groups.empty());
    EXPECT_FALSE(model.selectedStudentID.peek()) << "the open student closed";
    int merges = 0;
    // Each comparison adds 1 or 0. Three records become one in two merges, and each has its own
    // entry in the undo list.
    for (const UndoItem& item : model.undoItems.peek()) merges += item.title.starts_with("Merge ");
    EXPECT_EQ(merges, 2);
    EXPECT_EQ(library.store->recentActivity(1).at(0).action, "Merged duplicate students");
    EXPECT_EQ(library.store->recentActivity(1).at(0).detail, "Sam Jones");
}

TEST_F(DuplicatesTest, OnlyAnAdministratorMayKeepOne) {
    const int64_t first = student("S1");
    student("S2");
    const StaffMember helper = library.store->addStaff("helper", "Helper", "second horse", StaffRole::librarian);
    model.currentStaff = helper;
    model.findDuplicates(BulkTarget::students);
    auto w = window();
    EXPECT_FALSE(w->find("duplicates.keep"));
    const DuplicateGroup group = model.duplicates.peek()->groups.at(0);
    // Calls the model directly, past the button the librarian cannot see. The refusal must hold in
    // the model as well, not only on the screen.
    model.keepDuplicateStudent(group.members[0], group.members);
    EXPECT_EQ(library.store->searchStudents("Jones", std::nullopt, true).size(), 2u) << "nothing merged";

    model.loginsEnabled = false;  // anyone may, with logins off
    w->update();
    EXPECT_TRUE(w->find("duplicates.keep"));
    ASSERT_TRUE(vvdesktop::clickInside(*w, "duplicates.member." + std::to_string(first), "Keep This One"));
    EXPECT_EQ(library.store->searchStudents("Jones", std::nullopt, true).size(), 1u);
}

TEST_F(DuplicatesTest, OpenShowsTheRecordInThePanelsPlace) {
    const Book a = book("A1", "9780439244190");
    book("B1", "");
    // This window shows the whole books screen, because the panel has to give way to the book's
    // own record there. It opens before the search, so the panel appears only at the update.
    TestWindow w([this] { return ui::AnyView(BooksView(model)); }, ui::Size{1100, 900});
    model.section = Section::books;
    model.findDuplicates(BulkTarget::books);
    w.update();
    ASSERT_TRUE(w.find("books.duplicatesPanel"));
    ASSERT_TRUE(vvdesktop::clickInside(w, "duplicates.member." + std::to_string(a.id), "Open"));
    EXPECT_FALSE(w.find("books.duplicatesPanel"));
    EXPECT_EQ(model.selectedBookID.peek(), a.id);
    // Opening a book took the panel away, so the search is run again to have one to close. Closing
    // empties the model's result altogether, which is different from a result with no groups.
    model.findDuplicates(BulkTarget::books);
    w.update();
    ASSERT_TRUE(w.click("duplicates.close"));
    EXPECT_FALSE(model.duplicates.peek());
}

TEST_F(DuplicatesTest, Pictures) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        // The suffix also goes into the barcodes and student numbers, because both passes add
        // records to the same library and the codes must differ.
        const std::string suffix = vvdesktop::appearanceName(scheme);
        model.findDuplicates(BulkTarget::books);
        auto w = window(scheme);
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("duplicates-empty-" + suffix)));
        const Book a = book("A" + suffix, "9780439244190");
        library.store->addCopies(a.id, 1, vvdesktop::fixedNow);
        // The dark pass needs an ISBN of its own: the light pass has already turned its books into
        // copies under 9780439244190, and a book with that same number would be one more copy, not
        // a duplicate.
        book("B" + suffix, scheme == ui::ColorScheme::light ? "9780747532743" : "9780261103344");
        model.findDuplicates(BulkTarget::books);
        w->update();
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("duplicates-books-" + suffix)));
        // The books are settled before the students are searched, which also lets the next pass
        // begin with no duplicate books for its empty picture.
        w->click("duplicates.makeCopies");
        const int64_t kept = student("K" + suffix);
        student("L" + suffix);
        library.store->checkOut(a.id, kept, {}, vvdesktop::fixedNow);
        model.findDuplicates(BulkTarget::students);
        w->update();
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("duplicates-students-" + suffix)));
        vvdesktop::clickInside(*w, "duplicates.member." + std::to_string(kept), "Keep This One");
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("duplicates-merged-" + suffix)));
    }
}

}  // namespace
