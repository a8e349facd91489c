/*
 * Builds the Fields pane from the model alone: the views here keep no state, so what shows follows
 * fieldDraft, fieldChoicesText and the model's lists of custom fields. While fieldDraft holds a
 * field, an editor group stands above the book and student groups. Edit and Add fill fieldDraft
 * and fieldChoicesText together, since the editor takes the choices from the text and the rest
 * from the draft. Save Field calls saveCustomField(), Cancel empties the draft, and Delete only
 * puts the field in fieldToDelete.
 */
#include "Vevuvez/Screens/Settings/FieldSettings.hpp"

#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

constexpr double rowButtonWidth = 64;
constexpr double editorButtonWidth = 100;
constexpr double kindMenuWidth = 200;
constexpr double editorIndent = 84;
// The Type menu lists the kinds in this order, and a kind left out here can't be picked there.
constexpr CustomFieldKind kinds[] = {CustomFieldKind::text, CustomFieldKind::number, CustomFieldKind::date,
                                     CustomFieldKind::choice, CustomFieldKind::checkbox};

// Puts ", " before a piece only once there is text: {"Easy", "Hard"} gives "Easy, Hard", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += (text.empty() ? "" : ", ") + piece;
    return text;
}

// Needs a draft: fieldDraft is dereferenced without a test, and body() adds the editor's group
// only while there is one.
AnyView editor(AppModel& m) {
    const CustomField& draft = *m.fieldDraft.get();
    // Both ends look at fieldDraft again on each use, because Cancel can empty it: reading then
    // gives an empty name and writing does nothing.
    Binding<std::string> name([&m] { return m.fieldDraft.get() ? m.fieldDraft.get()->name : std::string(); },
                              [&m](std::string text) {
                                  m.fieldDraft.modify([&](std::optional<CustomField>& f) {
                                      if (f) f->name = std::move(text);
                                  });
                              });
    std::vector<toolkit::PopupEntry> entries;
    // Picking a kind changes only the draft's kind. The text in fieldChoicesText stays, so going
    // from choice to number and back shows the typed choices again.
    for (CustomFieldKind kind : kinds)
        entries.emplace_back(CustomFieldKinds::title(kind), [&m, kind] {
            m.fieldDraft.modify([&](std::optional<CustomField>& f) {
                if (f) f->kind = kind;
            });
        });
    Views rows{
        FormRow(tr("For"), [&draft] { return Text(CustomFieldEntities::title(draft.entity)); }),
        FormRow(tr("Name"),
                [name] { return toolkit::TextInput(tr("For example Reading level"), name).id("fieldName"); }),
        FormRow(
            tr("Type"),
            [&draft, entries] {
                return toolkit::PopupMenu(CustomFieldKinds::title(draft.kind), entries, kindMenuWidth).id("fieldKind");
            }),
    };
    // The choices are edited as one string beside the draft; typing here doesn't touch
    // draft.choices.
    if (draft.kind == CustomFieldKind::choice) {
        rows.push_back(FormRow(tr("Choices"), [&m] {
            return toolkit::TextInput(tr("Easy, Medium, Hard"), m.fieldChoicesText.binding()).id("fieldChoices");
        }));
        rows.push_back(AnyView(SettingsNote(tr("Separate the choices with commas."))));
    }
    // Cancel leaves fieldChoicesText as it is, because Edit and Add both overwrite it when they
    // start the next draft.
    rows.push_back(
        HStack(VerticalAlignment::center, 8,
               {
                   Button(fixedWidthLabel("Save Field", editorButtonWidth), [&m] { m.saveCustomField(); })
                       .help(tr("Saves this custom field.")),
                   Button(fixedWidthLabel("Cancel", editorButtonWidth), [&m] { m.fieldDraft = std::nullopt; }),
               })
            .padding(Edges::leading, editorIndent));
    return VStack(HorizontalAlignment::leading, 8, rows);
}

// The buttons hold their own copy of the field, because entityGroup() passes one from a local list
// that is gone once the group's content is built.
AnyView fieldRow(AppModel& m, const CustomField& field) {
    return HStack(VerticalAlignment::center, 8,
                  {
                      VStack(HorizontalAlignment::leading, 2,
                             {
                                 Text(field.name).font(Font::system(12, Font::Weight::semibold)),
                                 Text(fieldKindLine(field)).foregroundColor(Theme::secondaryText()),
                             }),
                      Spacer(),
                      Button(fixedWidthLabel("Edit", rowButtonWidth),
                             [&m, field] {
                                 m.fieldDraft = field;
                                 m.fieldChoicesText = joined(field.choices);
                             })
                          .help(tr("Edits this field."))
                          .id("editField." + std::to_string(field.id)),
                      Button(fixedWidthLabel("Delete", rowButtonWidth), [&m, field] { m.fieldToDelete = field; })
                          .help(tr("Deletes this field and everything entered in it."))
                          .id("deleteField." + std::to_string(field.id)),
                  })
        .id("field." + std::to_string(field.id));
}

// The books flag picks the list, the wording and the ids, and also serves as the divider flag: the
// student group comes last in the pane and has none. Add is disabled in both groups while a draft
// is open, so it can't replace the one being edited.
AnyView entityGroup(AppModel& m, CustomFieldEntity entity) {
    const bool books = entity == CustomFieldEntity::book;
    return SettingsGroup(books ? tr("Book fields") : tr("Student fields"), books, [&m, entity, books] {
        Views rows;
        const std::vector<CustomField> fields = books ? m.bookCustomFields() : m.studentCustomFields();
        if (fields.empty()) rows.push_back(Text(tr("None yet.")).foregroundColor(Theme::secondaryText()));
        for (const CustomField& field : fields) rows.push_back(fieldRow(m, field));
        // The entity's word is part of the button's own text, so it isn't translated on its own.
        rows.push_back(Button(tr("Add %@ Field", {books ? "Book" : "Student"}),
                              [&m, entity] {
                                  // Only the entity is set, so the id keeps its default; body()
                                  // titles a draft with id 0 "New field". Clearing the text keeps
                                  // the choices of the last edited field out of the new one.
                                  m.fieldDraft = CustomField{.entity = entity};
                                  m.fieldChoicesText = std::string();
                              })
                           .disabled(m.fieldDraft.get().has_value())
                           .id(books ? "addBookField" : "addStudentField"));
        // The note speaks for both entities, so it is added once, under the last group.
        if (!books)
            rows.push_back(
                AnyView(SettingsNote(tr("Your own fields show at the bottom of each book's or student's "
                                        "details, are searchable, and can be filled from an import."))));
        return VStack(HorizontalAlignment::leading, 8, rows);
    });
}

}  // namespace

// Only the prefix is translated; the choices appear as they were entered, so {"Easy", "Hard"}
// reads "Choice: Easy, Hard" in English.
std::string fieldKindLine(const CustomField& field) {
    if (field.kind == CustomFieldKind::choice) return tr("Choice: ") + joined(field.choices);
    return CustomFieldKinds::title(field.kind);
}

AnyView FieldSettings::body() const {
    AppModel& m = *model;
    Views groups;
    // An id other than 0 marks a draft made from an existing field. Here it decides only the
    // title.
    if (const std::optional<CustomField>& draft = m.fieldDraft.get())
        groups.push_back(
            SettingsGroup(draft->id != 0 ? tr("Edit field") : tr("New field"), true, [&m] { return editor(m); }));
    groups.push_back(entityGroup(m, CustomFieldEntity::book));
    groups.push_back(entityGroup(m, CustomFieldEntity::student));
    return VStack(HorizontalAlignment::leading, 0, groups);
}

}  // namespace vevuvez::desktop
