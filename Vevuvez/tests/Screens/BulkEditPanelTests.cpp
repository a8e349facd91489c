/*
 * Opens the bulk-edit panel over a temporary library and checks a change from the choice of detail
 * to the saved rows. The usual path is to fill the store, call openBulkEdit, build a window, pick
 * a detail, type a value, read the preview and press apply. The fixture's model is shared by the
 * panel and the test, so a test can act through the window or call the model directly, and reads
 * the result from the window, from model.bulkEdit or from the store. Records have to be saved
 * before openBulkEdit, because the panel works on the matches it found when it opened.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "Vevuvez/Screens/Catalogue/BulkEditPanel.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// Joins the library fixture with a signed-in administrator and a record of the beeps. The helpers
// find controls by their "bulk." identifiers, so renaming one in the panel breaks them.
struct BulkPanelTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    std::vector<ui::Beep> beeps;
    StaffMember head;

    // The same administrator goes to the model as current staff and to the store as undo actor, so
    // that the change and the undo list read later belong to one person.
    void SetUp() override {
        head = vvtest::addAdministrator(*library.store);
        model.loginsEnabled = true;
        model.currentStaff = head;
        library.store->setUndoActor(head.id);
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
    }
    // The observer captures this fixture, so it has to be removed before the fixture is destroyed;
    // a beep in a later test would otherwise write to a dead vector.
    void TearDown() override { ui::setBeepObserver({}); }
    // The view is built from the fixture's model, so a window made once can follow a second
    // openBulkEdit after update(). It refers to the fixture and must not outlive it.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(BulkEditPanel(model)).padding(24); },
                                            ui::Size{700, 700}, scheme);
    }
    // Books "Book 01"…, each with the publisher given.
    void addBooks(int count, const std::string& publisher) {
        // The number is padded in the title but not in the barcode: the first book is "Book 01"
        // with barcode "B1". Padding keeps the order by title the same as the order by number,
        // which the sample rows rely on.
        for (int i = 1; i <= count; ++i) {
            Book b{.barcode = "B" + std::to_string(i),
                   .title = (i < 10 ? "Book 0" : "Book ") + std::to_string(i),
                   .publisher = publisher};
            // A known starting age lets a test foresee both a real change (7 to blank) and an
            // empty one (7 to 7).
            b.ageFrom = 7;
            library.store->saveBook(b);
        }
    }
    // Picks a detail by the label in its menu. A failed ASSERT leaves this helper but not the
    // calling test, so the checks after it still run.
    void choose(TestWindow& w, const std::string& detail) {
        ASSERT_TRUE(w.click("bulk.field"));
        ASSERT_TRUE(w.chooseMenuItem({detail}));
        w.update();
    }
    // Types into the field without emptying it first. Callers that replace an earlier entry clear
    // it with replaceText, otherwise "-1" after "20" would be added to the old text.
    void typeValue(TestWindow& w, const std::string& text) {
        w.focus("bulk.value");
        w.type(text);
        w.update();
    }
    // Searches the button's node and what lies under it for a disabled one. A missing button also
    // gives false, which is why some tests assert that it exists before asking.
    bool applyDisabled(TestWindow& w) {
        auto node = w.inspect("bulk.apply");
        return node && node->first([](const ui::testing::ViewNode& v) { return v.disabled; }).has_value();
    }
};

TEST_F(BulkPanelTest, ASearchFindingNothingOffersNoChange) {
    addBooks(2, "Puffin");
    // The search has to be set before the panel opens, since it decides which books the edit
    // covers; here it leaves none of the two.
    model.bookSearch = std::string("no such title");
    model.openBulkEdit(BulkTarget::books);
    auto w = window();
    EXPECT_TRUE(vvdesktop::shows(*w, "Change a detail for all 0 books in the list"));
    EXPECT_TRUE(vvdesktop::shows(*w, "Nothing would change."));
    ASSERT_TRUE(w->find("bulk.apply"));
    EXPECT_EQ(w->find("bulk.apply")->text, "Change 0 Books");
    EXPECT_TRUE(applyDisabled(*w));
}

TEST_F(BulkPanelTest, ANumberOutOfRangeIsRefusedAndABlankClears) {
    addBooks(3, "Puffin");
    model.openBulkEdit(BulkTarget::books);
    auto w = window();
    ASSERT_TRUE(w->find("bulk.field"));
    EXPECT_EQ(w->find("bulk.field")->text, "Reading level") << "the first detail";
    choose(*w, "Age from");
    ASSERT_TRUE(w->inspect("bulk.value"));
    EXPECT_EQ(found(w->inspect("bulk.value")->first([](const auto& v) { return !v.placeholder.empty(); })).placeholder,
              "A number, or leave blank to clear");
    // One entry above the range, one below it and one that is no number. Each goes through the
    // same refusal: the message quotes the entry, no preview is kept, and so the button counts 0.
    for (const std::string typed : {"20", "-1", "ten"}) {
        w->replaceText("bulk.value", "");
        typeValue(*w, typed);
        ASSERT_TRUE(w->find("bulk.error"));
        EXPECT_EQ(w->find("bulk.error")->text, "“" + typed + "” isn't a valid value for Age from.") << typed;
        // A refused value must leave no preview behind, or the button could still apply an earlier
        // one.
        EXPECT_FALSE(model.bulkEdit.peek()->preview) << typed;
        ASSERT_TRUE(w->find("bulk.apply"));
        EXPECT_EQ(w->find("bulk.apply")->text, "Change 0 Books");
        EXPECT_TRUE(applyDisabled(*w)) << typed;
    }
    // Blank is a value in its own right here. It clears the age, so all three books go from 7 to
    // blank and the preview returns.
    w->replaceText("bulk.value", "");
    w->update();
    EXPECT_FALSE(w->find("bulk.error")) << "corrected: the message goes";
    EXPECT_TRUE(vvdesktop::shows(*w, "3 of 3 would change."));
    EXPECT_TRUE(vvdesktop::shows(*w, "Book 01: 7 → (blank)"));
    // The books still hold 7 because nothing was applied. Typing 7 is valid but alters no book, so
    // the button stays disabled for a different reason than after a refusal.
    typeValue(*w, "7");
    EXPECT_TRUE(vvdesktop::shows(*w, "Nothing would change.")) << "what every book already has";
    EXPECT_TRUE(applyDisabled(*w));
}

TEST_F(BulkPanelTest, TheChangeCoversEveryMatchBeyondTheFirstPageAsOneUndoableStep) {
    addBooks(45, "Puffin");
    // Forty is the page size, so 5 of the 45 books are outside the loaded list. The count of 45 in
    // the panel shows that the edit takes its books from the search and not from the visible page.
    model.bookPage = 40;
    model.reloadBooks();
    ASSERT_EQ(model.books.peek().size(), 40u) << "the list shows a page";
    model.openBulkEdit(BulkTarget::books);
    auto w = window();
    EXPECT_TRUE(vvdesktop::shows(*w, "Change a detail for all 45 books in the list"));
    choose(*w, "Publisher");
    ASSERT_TRUE(w->inspect("bulk.value"));
    EXPECT_EQ(found(w->inspect("bulk.value")->first([](const auto& v) { return !v.placeholder.empty(); })).placeholder,
              "Leave blank to clear");
    typeValue(*w, "Walker");
    EXPECT_TRUE(vvdesktop::shows(*w, "45 of 45 would change."));
    // Book 06 is the last of the six samples and Book 07 the first left out, which leaves 45 - 6 =
    // 39 for the closing line.
    EXPECT_TRUE(vvdesktop::shows(*w, "Book 06: Puffin → Walker"));
    EXPECT_FALSE(vvdesktop::shows(*w, "Book 07: Puffin → Walker")) << "six samples";
    EXPECT_TRUE(vvdesktop::shows(*w, "…and 39 more"));

    // A book added after the panel opened is not taken in.
    library.store->saveBook(Book{.barcode = "LATE", .title = "Late", .publisher = "Puffin"});
    // Beeps from the steps before are dropped, so the comparison below sees just what the click on
    // apply gives.
    beeps.clear();
    ASSERT_TRUE(w->click("bulk.apply"));
    EXPECT_FALSE(model.bulkEdit.peek()) << "closed";
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::information});
    // Read from the store by title, so the five books beyond the page are checked too. The late
    // book has no "Book" in its title and is looked up by barcode.
    for (const Book& b : library.store->searchBooks("Book", std::nullopt)) EXPECT_EQ(b.publisher, "Walker") << b.title;
    EXPECT_EQ(library.store->bookByBarcode("LATE")->publisher, "Puffin");
    // The newest activity entry speaks for all 45 books, so the change is logged once and not once
    // for each book.
    EXPECT_EQ(library.store->recentActivity(1).at(0).action, "Changed Publisher for 45 books");
    EXPECT_EQ(library.store->recentActivity(1).at(0).detail, "");

    ASSERT_FALSE(model.undoItems.peek().empty()) << "the undo list reloaded";
    EXPECT_EQ(model.undoItems.peek().front().title, "Change Publisher for 45");
    // A single call takes back the whole change, so the 45 saves must form one undo step; the loop
    // below would otherwise find books still at Walker.
    model.undoLastChange();
    for (const Book& b : library.store->searchBooks("Book", std::nullopt)) EXPECT_EQ(b.publisher, "Puffin") << b.title;
}

// Starts from books without a publisher, so the old value is written as (blank). Six samples and 3
// more make the 9 on the button.
TEST_F(BulkPanelTest, NineChangesShowSixSamplesAndTheRestCounted) {
    addBooks(9, "");
    model.openBulkEdit(BulkTarget::books);
    auto w = window();
    choose(*w, "Publisher");
    typeValue(*w, "Puffin");
    EXPECT_TRUE(vvdesktop::shows(*w, "Book 01: (blank) → Puffin"));
    EXPECT_TRUE(vvdesktop::shows(*w, "…and 3 more"));
    ASSERT_TRUE(w->find("bulk.apply"));
    EXPECT_EQ(w->find("bulk.apply")->text, "Change 9 Books");
}

TEST_F(BulkPanelTest, StudentsKeptBySyncAreLeftAloneForTheirFormOnly) {
    std::vector<int64_t> ids;
    for (int i = 1; i <= 4; ++i)
        ids.push_back(vvtest::addStudent(*library.store, "S" + std::to_string(i), "Pupil", std::to_string(i), "7A"));
    // The first three students are marked in the database as coming from an outside system, each
    // with its own external id. The fourth stays a local record, so it is the one whose form may
    // change.
    for (int i = 0; i < 3; ++i)
        LibraryStore::Internals(*library.store)
            .db_.query("UPDATE students SET external_source = 'wonde', external_id = ? WHERE id = ?",
                       {"MIS-" + std::to_string(i), ids[size_t(i)]});
    // Opens the local student before the edit, to check later that the open form takes up the new
    // value and does not keep the stale 7A.
    model.selectStudent(*library.store->student(ids[3]));
    model.openBulkEdit(BulkTarget::students);
    auto w = window();
    EXPECT_TRUE(vvdesktop::shows(*w, "Change a detail for all 4 students in the list"));
    choose(*w, "Form / class");
    typeValue(*w, "8B");
    // Four students match and three are held back, so one change is left. The skipped ones are
    // still counted in the 4.
    EXPECT_TRUE(vvdesktop::shows(*w, "1 of 4 would change."));
    EXPECT_TRUE(vvdesktop::shows(*w, "3 students are kept up to date by the school's system and are left alone."));
    ASSERT_TRUE(w->click("bulk.apply"));
    EXPECT_EQ(library.store->student(ids[0])->form, "7A");
    EXPECT_EQ(library.store->student(ids[3])->form, "8B");
    EXPECT_EQ(model.studentDraft.peek().form, "8B") << "the open student is opened again";
    EXPECT_EQ(library.store->recentActivity(1).at(0).action, "Changed Form / class for 1 students");

    // Applying closed the panel, so it is opened again in the same window. The reading level is
    // not held back for the same three students, so all four change and the notice must be absent.
    model.openBulkEdit(BulkTarget::students);
    w->update();
    choose(*w, "Reading level");
    typeValue(*w, "Gold");
    EXPECT_TRUE(vvdesktop::shows(*w, "4 of 4 would change."));
    EXPECT_FALSE(vvdesktop::showsStarting(*w, "3 students"));
}

TEST_F(BulkPanelTest, AChoiceFieldOffersItsChoicesAndNone) {
    // The field is saved before the panel opens, so that it can be offered among the details.
    const CustomField house = library.store->saveCustomField(CustomField{.entity = CustomFieldEntity::book,
                                                                         .name = "House",
                                                                         .kind = CustomFieldKind::choice,
                                                                         .choices = {"Red", "Blue"}});
    addBooks(2, "");
    model.openBulkEdit(BulkTarget::books);
    auto w = window();
    choose(*w, "House");
    ASSERT_TRUE(w->find("bulk.value"));
    // A choice field starts at (none) and takes its value from a menu, so this test clicks where
    // the others type.
    EXPECT_EQ(w->find("bulk.value")->text, "(none)");
    ASSERT_TRUE(w->click("bulk.value"));
    ASSERT_TRUE(w->chooseMenuItem({"Blue"}));
    w->update();
    EXPECT_EQ(w->find("bulk.value")->text, "Blue");
    EXPECT_TRUE(vvdesktop::shows(*w, "2 of 2 would change."));
    ASSERT_TRUE(w->click("bulk.apply"));
    EXPECT_EQ(library.store->bookByBarcode("B1")->custom.at(house.id), "Blue");
}

// Works on the model without a window. The preview has to be made while the store still answers;
// only then is the store replaced by one that fails, so that the error comes from applying.
TEST_F(BulkPanelTest, AFailedChangeKeepsThePanelWithItsMessage) {
    addBooks(2, "Puffin");
    model.openBulkEdit(BulkTarget::books);
    // The detail is taken by position, so a new field placed before Publisher in the list would
    // make this choose another one.
    model.chooseBulkField(model.bulkEdit.peek()->fields.at(5));  // Publisher
    model.setBulkValue("Walker");
    // The failing backend wraps the real store and stops the first counted call. The fixture keeps
    // its own store, so the check that B1 is unchanged reads past the failure.
    auto backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
    backend->counting = true;
    backend->failAt = 1;
    model.store = std::make_shared<LibraryStore>(backend);
    model.applyBulkEdit();
    ASSERT_TRUE(model.bulkEdit.peek());
    EXPECT_EQ(model.bulkEdit.peek()->error, "The library couldn't be read.");
    EXPECT_TRUE(model.bulkEdit.peek()->preview) << "the preview stays";
    EXPECT_EQ(library.store->bookByBarcode("B1")->publisher, "Puffin");
}

// The model holds one bulk edit for whichever screen asked for it. The books screen therefore has
// to look at the target, and not just at whether an edit is open, before it gives up its form.
TEST_F(BulkPanelTest, ABulkEditFromStudentsLeavesTheBooksForm) {
    vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    model.openBulkEdit(BulkTarget::students);
    ASSERT_TRUE(model.bulkEdit.peek());
    TestWindow w([this] { return ui::AnyView(BooksView(model)); }, ui::Size{1100, 900});
    EXPECT_FALSE(w.find("books.bulkPanel"));
    EXPECT_TRUE(w.find("book.save")) << "the book form stays";
    model.openBulkEdit(BulkTarget::books);
    w.update();
    EXPECT_TRUE(w.find("books.bulkPanel"));
}

// Writes a set of pictures for each appearance: an empty search, a refused age, a preview and the
// books screen afterwards.
TEST_F(BulkPanelTest, Pictures) {
    addBooks(9, "Puffin");
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = vvdesktop::appearanceName(scheme);
        model.bookSearch = std::string("nothing like it");
        model.openBulkEdit(BulkTarget::books);
        auto w = window(scheme);
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("bulk-edit-empty-" + suffix)));
        // The search is cleared before the panel is opened again, so that this edit covers the
        // nine books.
        model.bookSearch = std::string();
        model.openBulkEdit(BulkTarget::books);
        w->update();
        choose(*w, "Age to");
        typeValue(*w, "20");
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("bulk-edit-refused-" + suffix)));
        choose(*w, "Publisher");
        // The appearance's name is part of the value because the first round is really applied.
        // With the same publisher in both rounds, the second would have nothing to change and no
        // preview to draw.
        typeValue(*w, "Walker " + suffix);
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("bulk-edit-preview-" + suffix)));
        w->click("bulk.apply");
        TestWindow books([this] { return ui::AnyView(BooksView(model)); }, ui::Size{1100, 700}, scheme);
        EXPECT_TRUE(std::filesystem::exists(books.writePNG("bulk-edit-applied-" + suffix)));
    }
}

}  // namespace
