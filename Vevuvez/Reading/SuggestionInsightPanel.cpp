/*
 * Draws a button that opens and closes the reasons behind a student's book suggestions, and the
 * reasons themselves while open. The open flag and the insight both live in the model: the button
 * flips the flag and asks for a reload, and body() shows what the model then holds. pickCard()
 * draws one suggested book.
 */
#include "Vevuvez/Reading/SuggestionInsightPanel.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

// One card: the title, then a line for each reason; a pick without details is a title alone.
ui::AnyView pickCard(const BookSuggestion& pick) {
    ui::Views lines{ui::Text(pick.book.title).font(ui::Font::system(12, ui::Font::Weight::semibold))};
    for (const std::string& detail : pick.details)
        lines.push_back(ui::Text(detail).foregroundColor(Theme::secondaryText()));
    return ui::VStack(ui::HorizontalAlignment::leading, 3, lines)
        .padding({.top = 6, .leading = 10, .bottom = 6, .trailing = 10})
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .background(ui::AnyView(ui::RoundedRectangle(7).fill(Theme::cardBackground())));
}

}  // namespace

ui::AnyView SuggestionInsightPanel::body() const {
    // The button's handler keeps this pointer, not the panel, so it doesn't depend on the panel
    // object that drew it.
    AppModel* m = model;
    const bool open = m->showSuggestionInsight.get();
    ui::Views parts{ui::Button(open ? tr("Hide Why These Suggestions") : tr("Why These Suggestions?"),
                               [m] {
                                   // Flipped before the reload, so the reload runs with the new
                                   // state.
                                   m->showSuggestionInsight = !m->showSuggestionInsight.peek();
                                   m->reloadSuggestionInsight();
                               })
                        .help(tr("Shows what this student's book suggestions are based on."))
                        .id("insight.toggle")};
    // Open with no insight loaded shows the button alone.
    if (const std::optional<SuggestionInsight>& insight = m->suggestionInsight.get(); open && insight) {
        ui::Views profile;
        for (const std::string& line : insight->profile)
            profile.push_back(ui::Text(line).foregroundColor(Theme::secondaryText()));
        parts.push_back(ui::AnyView(ui::VStack(ui::HorizontalAlignment::leading, 4, profile)).id("insight.profile"));
        // An insight without picks still shows its profile, with a note in place of the cards.
        if (insight->picks.empty())
            parts.push_back(
                ui::AnyView(toolkit::SettingsNote(tr("Nothing on the shelf scores well for this student yet.")))
                    .id("insight.nothing"));
        // Ids go by position, so the first card is insight.pick.0.
        for (size_t i = 0; i < insight->picks.size(); ++i)
            parts.push_back(ui::AnyView(pickCard(insight->picks[i])).id("insight.pick." + std::to_string(i)));
        parts.push_back(
            toolkit::SettingsNote(tr("Only the library's own records are used. Setting a reading level or "
                                     "reading age on the student's record changes these.")));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 6, parts)
        .padding(ui::Edges::top, 6)
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()});
}

}  // namespace vevuvez::desktop
