/*
 * Draws the form that sets one detail to the same value on a whole group of books or students. The
 * choices are passed to the model through chooseBulkField and setBulkValue, and the panel shows
 * the error and preview it finds in the model's BulkEditState. The apply button opens only when
 * that preview counts at least one change, so the path runs from detail to value to preview to
 * applyBulkEdit.
 */
#include "Vevuvez/Screens/Catalogue/BulkEditPanel.hpp"

#include "Vevuvez/Screens/ChangeHistoryPanel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// Shared by the detail menu and both kinds of value editor, so the control keeps its width when
// another field is chosen.
constexpr double editorWidth = 260;

// The fixed label width makes the controls of successive rows start at the same place.
AnyView labelled(const std::string& label, AnyView control) {
    return HStack(VerticalAlignment::center, 10,
                  {Text(label).frame({.width = 90, .alignment = Alignment::leading()}), std::move(control)});
}

// A field with a list of choices gets a menu, any other a text box. In both an empty value means
// clearing the detail, which the menu shows as "(none)".
AnyView valueEditor(AppModel* m, const BulkEditState& state) {
    const BulkField& field = state.field;
    if (!field.choices.empty()) {
        std::vector<toolkit::PopupEntry> entries{{tr("(none)"), [m] { m->setBulkValue(""); }}};
        for (const std::string& choice : field.choices)
            entries.emplace_back(choice, [m, choice] { m->setBulkValue(choice); });
        return AnyView(toolkit::PopupMenu(state.value.empty() ? tr("(none)") : state.value, std::move(entries),
                                          editorWidth))
            .id("bulk.value");
    }
    // The getter looks the state up again and doesn't use the state parameter, since it can be
    // called after the bulk edit has been closed. It then gives empty text.
    Binding<std::string> value([m] { return m->bulkEdit.get() ? m->bulkEdit.get()->value : std::string(); },
                               [m](std::string text) { m->setBulkValue(text); });
    // Being numeric changes only the hint here. The text goes to setBulkValue just as typed.
    return AnyView(toolkit::TextInput(
                       field.isNumeric() ? tr("A number, or leave blank to clear") : tr("Leave blank to clear"), value,
                       editorWidth))
        .id("bulk.value");
}

// With 12 of 30 records changing and 5 samples, this shows "12 of 30 would change.", the five
// samples, then "…and 7 more".
AnyView previewBlock(const BulkEditPreview& preview) {
    Views lines{AnyView(Text(preview.changing > 0 ? tr("%@ of %@ would change.", {std::to_string(preview.changing),
                                                                                  std::to_string(preview.total)})
                                                  : tr("Nothing would change."))
                            .font(Font::system(13, Font::Weight::semibold)))
                    .id("bulk.summary")};
    if (preview.locked >= 1)
        lines.push_back(
            Text(VevuvezLocalisation::plural(
                     preview.locked, "%@ student is kept up to date by the school's system and is left alone.",
                     "%@ students are kept up to date by the school's system and are left alone."))
                .foregroundColor(Theme::orange())
                .fixedSize(false, true));
    // Borrows the change history's wording, so a change reads the same before and after it is
    // made.
    for (const BulkEditPreview::Sample& sample : preview.samples)
        lines.push_back(Text(ChangeHistoryPanel::changeText({sample.name, sample.from, sample.to}))
                            .foregroundColor(Theme::secondaryText()));
    // The size is cast to a signed type so that the comparison and the subtraction are both done
    // in signed numbers.
    if (int64_t(preview.samples.size()) < preview.changing)
        lines.push_back(Text(tr("…and %@ more", {std::to_string(preview.changing - int64_t(preview.samples.size()))}))
                            .foregroundColor(Theme::secondaryText()));
    return VStack(HorizontalAlignment::leading, 4, std::move(lines));
}

}  // namespace

AnyView BulkEditPanel::body() const {
    AppModel* m = model;
    const std::optional<BulkEditState>& bulk = m->bulkEdit.get();
    // Everything below refers into the optional, so this check has to come first.
    if (!bulk) return EmptyView();
    const BulkEditState& state = *bulk;
    const bool students = state.target == BulkTarget::students;
    const std::string count = std::to_string(state.ids.size());

    std::vector<toolkit::PopupEntry> details;
    // Each action holds a copy of its field, not a reference into state.fields, which may be gone
    // by the time the entry is picked.
    for (const BulkField& field : state.fields)
        details.emplace_back(field.title, [m, field] { m->chooseBulkField(field); });

    // The heading counts all the ids in the group, while the button further down counts just those
    // that would change: 30 and 12 in the same panel is normal.
    Views parts{
        Text(students ? VevuvezLocalisation::pluralOf(int64_t(state.ids.size()),
                                                      "Change a detail for the %@ student in the list",
                                                      "Change a detail for all %@ students in the list", {count})
                      : VevuvezLocalisation::pluralOf(int64_t(state.ids.size()),
                                                      "Change a detail for the %@ book in the list",
                                                      "Change a detail for all %@ books in the list", {count}))
            .font(Font::system(18, Font::Weight::bold))
            .fixedSize(false, true),
        Text(tr("This changes everyone the search and filters find, not only the ones shown. Search or filter first "
                "to pick the group, check the preview, then change them. You can undo it afterwards from Edit › Undo "
                "Last Change."))
            .foregroundColor(Theme::secondaryText())
            .fixedSize(false, true),
        labelled(tr("Detail"),
                 AnyView(toolkit::PopupMenu(state.field.title, std::move(details), editorWidth)).id("bulk.field")),
        labelled(tr("New value"), valueEditor(m, state)),
    };
    // Error and preview are tested separately, so either, both or neither can appear.
    if (!state.error.empty())
        parts.push_back(
            AnyView(Text(state.error).foregroundColor(Theme::red()).fixedSize(false, true)).id("bulk.error"));
    if (state.preview) parts.push_back(previewBlock(*state.preview));
    // No preview counts as no changes, so the button reads "Change 0 Books" and stays disabled.
    // Cancel is available either way.
    const int64_t changing = state.preview ? state.preview->changing : 0;
    const std::string n = std::to_string(changing);
    parts.push_back(HStack(VerticalAlignment::center, 8,
                           {
                               AnyView(Button(students ? tr("Change %@ Students", {n}) : tr("Change %@ Books", {n}),
                                              [m] { m->applyBulkEdit(); }))
                                   .disabled(changing == 0)
                                   .id("bulk.apply"),
                               AnyView(Button(tr("Cancel"), [m] { m->cancelBulkEdit(); })).id("bulk.cancel"),
                           }));
    return VStack(HorizontalAlignment::leading, 12, std::move(parts))
        .frame({.maxWidth = 620, .alignment = Alignment::topLeading()});
}

}  // namespace vevuvez::desktop
