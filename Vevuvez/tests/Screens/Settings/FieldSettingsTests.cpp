/*
 * Tests the settings pane for a library's own book and student fields, from typing in the editor
 * to what the store holds afterwards. Text goes into a draft in the model, Save Field passes it to
 * the store, and a refusal comes back as the model's alert with the draft kept. Fields written
 * straight to the store reach the pane only after the model reloads, so tests that prepare data
 * that way call reloadAll() before they open a window.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Screens/Settings/FieldSettings.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/SettingsPaneSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::isDisabled;
using vvdesktop::shows;

namespace {

// Offers two ways to make a field: `saved` goes round the screen for preparing data, and
// `typeField` goes through the editor for testing it.
struct FieldPaneTest : ::testing::Test, vvdesktop::SettingsPaneFixture {
    // Returns the field as the store gave it back, with the id that the tests use for button names
    // and for a book's values. The model isn't told, so reloadAll() has to follow before a window
    // can show the field.
    CustomField saved(CustomFieldEntity entity, const std::string& name, CustomFieldKind kind,
                      std::vector<std::string> choices = {}) {
        return store->saveCustomField(
            CustomField{.entity = entity, .name = name, .kind = kind, .choices = std::move(choices)});
    }
    // Opens the editor for a new field of `entity` and types its name, kind and choices.
    void typeField(TestWindow& w, CustomFieldEntity entity, const std::string& name, const std::string& kind,
                   const std::string& choices = "") {
        // The add buttons are disabled while an editor is open, so a draft left by an earlier step
        // must be saved or cancelled before this is called.
        ASSERT_TRUE(w.click(entity == CustomFieldEntity::book ? "addBookField" : "addStudentField"));
        w.update();
        ASSERT_TRUE(w.replaceText("fieldName", name));
        ASSERT_TRUE(w.click("fieldKind"));
        // `kind` is the menu's own wording, such as "Yes / No", and not the name of the enum
        // value.
        ASSERT_TRUE(w.chooseMenuItem({kind}));
        // The choices input depends on the kind just picked, so the tree is updated before it is
        // looked for.
        w.update();
        // Kinds without choices leave the argument empty, and the input is then not touched.
        if (!choices.empty()) {
            ASSERT_TRUE(w.replaceText("fieldChoices", choices));
        }
    }
};

TEST_F(FieldPaneTest, ChoicesAreCutAtCommasAndLineFeedsOnlyAndTheStoreTrimsThem) {
    // Five pieces come out of the cutting: "a", " b", "", "c" and "d". The empty one is dropped,
    // but the space before b stays, because trimming is left to the store.
    EXPECT_EQ(AppModel::choicePieces("a, b,,c\nd"), (std::vector<std::string>{"a", " b", "c", "d"}));
    // Separators alone give empty pieces only, and so an empty list.
    EXPECT_EQ(AppModel::choicePieces(",\n,"), (std::vector<std::string>{}));

    auto w = window(SettingsTab::fields);
    typeField(*w, CustomFieldEntity::book, "Level", "Choice from a list", "a, b,,c\nd");
    ASSERT_TRUE(w->click("Save Field"));
    ASSERT_FALSE(model->alertMessage.peek()) << *model->alertMessage.peek();
    EXPECT_FALSE(model->fieldDraft.peek()) << "the editor closes";
    const std::vector<CustomField> fields = store->customFields(CustomFieldEntity::book);
    ASSERT_EQ(fields.size(), 1u);
    // The same text after the store has had it: " b" has become "b".
    EXPECT_EQ(fields[0].choices, (std::vector<std::string>{"a", "b", "c", "d"}));
    w->update();
    EXPECT_TRUE(shows(*w, "Choice: a, b, c, d"));

    // Editing shows the choices joined; saving unchanged keeps them.
    ASSERT_TRUE(w->click("editField." + std::to_string(fields[0].id)));
    // The joined text has a space after each comma. Cutting it again gives "a", " b", " c" and "
    // d", and the store's trimming restores the four choices, so an unchanged save loses nothing.
    EXPECT_EQ(model->fieldChoicesText.peek(), "a, b, c, d");
    w->update();
    EXPECT_TRUE(shows(*w, "Edit field"));
    ASSERT_TRUE(w->click("Save Field"));
    EXPECT_EQ(store->customFields(CustomFieldEntity::book)[0].choices, fields[0].choices);

    // Only commas and spaces: no choice at all.
    typeField(*w, CustomFieldEntity::student, "House", "Choice from a list", " , ,, ");
    // Cutting " , ,, " leaves three pieces made of one space each, so the list isn't empty yet.
    // The refusal therefore has to count the choices after trimming.
    ASSERT_TRUE(w->click("Save Field"));
    EXPECT_EQ(model->alertMessage.peek(), "At least one choice is required.");
    // A refused save must keep the draft, so that the user can mend the text instead of starting
    // again.
    ASSERT_TRUE(model->fieldDraft.peek()) << "the editor stays as typed";
    EXPECT_EQ(model->fieldDraft.peek()->name, "House");
    EXPECT_TRUE(store->customFields(CustomFieldEntity::student).empty());
}

TEST_F(FieldPaneTest, ANameIsUniqueWithinItsEntityWhateverItsCapitals) {
    saved(CustomFieldEntity::book, "Colour", CustomFieldKind::text);
    model->reloadAll();
    auto w = window(SettingsTab::fields);
    typeField(*w, CustomFieldEntity::book, "colour", "Text");
    ASSERT_TRUE(w->click("Save Field"));
    // The message names the field as it was typed, "colour", and not as the existing one is
    // spelled.
    EXPECT_EQ(model->alertMessage.peek(), "There is already a field called colour.");
    EXPECT_EQ(store->customFields(CustomFieldEntity::book).size(), 1u);

    // The alert stays in the model until it is cleared. Left alone, it would make the check after
    // the next save fail.
    model->alertMessage = std::nullopt;
    ASSERT_TRUE(w->click("Cancel"));
    // The same name on the other entity is accepted, since book and student fields are compared
    // separately.
    typeField(*w, CustomFieldEntity::student, "colour", "Yes / No");
    ASSERT_TRUE(w->click("Save Field"));
    EXPECT_FALSE(model->alertMessage.peek());
    ASSERT_EQ(store->customFields(CustomFieldEntity::student).size(), 1u);
    w->update();
    EXPECT_TRUE(shows(*w, "Yes / No"));
}

TEST_F(FieldPaneTest, AnEmptyPaneOffersBothButtonsWhichWaitWhileTheEditorIsOpen) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        auto w = window(SettingsTab::fields, scheme, 700);
        const std::vector<std::string> texts = w->texts();
        // Counted instead of merely found: books and students each have their own empty list, and
        // both must say so.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "None yet."), 2);
        EXPECT_TRUE(shows(*w, "Add Book Field"));
        EXPECT_TRUE(shows(*w, "Add Student Field"));
        EXPECT_TRUE(shows(*w,
                          "Your own fields show at the bottom of each book's or student's details, are "
                          "searchable, and can be filled from an import."));
        EXPECT_FALSE(isDisabled(*w, "addBookField"));
        w->writePNG("settings-fields-empty-" + vvdesktop::appearanceName(scheme));
    }
    saved(CustomFieldEntity::book, "Level", CustomFieldKind::choice, {"Easy", "Hard"});
    // The name contains markup characters, so the pictures below also cover a label that has to be
    // drawn as plain text.
    saved(CustomFieldEntity::student, "Shelf <b>", CustomFieldKind::number);
    model->reloadAll();
    auto w = window(SettingsTab::fields);
    ASSERT_TRUE(w->click("addStudentField"));
    w->update();
    EXPECT_TRUE(shows(*w, "New field"));
    EXPECT_TRUE(shows(*w, "Students"));
    // Both buttons wait although the editor is for a student field: the model has one draft, and a
    // second editor would overwrite it.
    EXPECT_TRUE(isDisabled(*w, "addBookField"));
    EXPECT_TRUE(isDisabled(*w, "addStudentField"));
    w->writePNG("settings-fields-editor-light");
    // The draft lives in the model and not in a window, so this new window shows the open editor
    // as well.
    window(SettingsTab::fields, ui::ColorScheme::dark, 700)->writePNG("settings-fields-editor-dark");
    ASSERT_TRUE(w->click("Cancel"));
    EXPECT_FALSE(model->fieldDraft.peek());
}

TEST_F(FieldPaneTest, DeletingThroughTheWindowsQuestionTakesTheValueOutOfTheOpenBook) {
    const CustomField shelf = saved(CustomFieldEntity::book, "Shelf", CustomFieldKind::text);
    const CustomField level = saved(CustomFieldEntity::book, "Level", CustomFieldKind::text);
    Book book;
    book.barcode = "B1";
    book.title = "Holes";
    // Two values, so that the checks below can tell removing one from emptying the whole set.
    book.custom = {{shelf.id, "Top"}, {level.id, "Gold"}};
    book = store->saveBook(book);
    model->reloadAll();
    model->selectBook(book);
    // Without this the later comparison could pass on a draft that never held the value.
    ASSERT_EQ(model->bookDraft.peek().custom.count(shelf.id), 1u);

    auto w = window(SettingsTab::fields);
    std::optional<ui::testing::ViewNode> button = w->inspect("deleteField." + std::to_string(shelf.id));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->first([](const ui::testing::ViewNode& v) {
        return v.tooltip == "Deletes this field and everything entered in it.";
    })) << "the button speaks of the field, not of records";
    ASSERT_TRUE(w->click("deleteField." + std::to_string(shelf.id)));
    EXPECT_EQ(asked(*w), "Delete the field “Shelf”? Everything entered in it will be deleted.");
    ASSERT_TRUE(w->click("Delete Field"));
    // "(none)" is what the fixture's helper gives when no question is on the screen.
    EXPECT_EQ(asked(*w), "(none)");
    EXPECT_FALSE(model->fieldToDelete.peek());
    EXPECT_EQ(model->bookDraft.peek().custom, (CustomValues{{level.id, "Gold"}}));
    // The value has to leave the baseline as well as the draft. If it left just one of them, the
    // open book would count as edited although nobody typed anything.
    EXPECT_EQ(model->bookDraft.peek(), model->bookBaseline) << "nobody changed the book";
    EXPECT_EQ(store->customFields(CustomFieldEntity::book), (std::vector<CustomField>{level}));
    // The stored book is read again, since the checks above see only the model's copy.
    EXPECT_EQ(store->book(book.id)->custom, (CustomValues{{level.id, "Gold"}}));
    w->update();
    EXPECT_FALSE(shows(*w, "Shelf"));
}

}  // namespace
