/*
 * Draws the button that shows or hides a record's change history and, while it is shown, one card
 * per entry with a note on how many are kept. The flag and the entries both live in the model: a
 * press flips the flag and asks the model to refresh, and the body reads both again when it is
 * next drawn. The functions that turn an entry into text and a card are static and work from the
 * entry alone.
 */
#include "Vevuvez/Screens/ChangeHistoryPanel.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// Used for the wording of the note under the list. Nothing here cuts the list to this length, so
// changing it changes only what the note says.
constexpr int64_t changesKept = 200;

}  // namespace

// The field's name goes through shownHistoryText to be displayed, but the two values are shown as
// they were stored. A field Title that went from empty to Emma gives "Title: (blank) → Emma" in
// English.
std::string ChangeHistoryPanel::changeText(const RecordChange& change) {
    const std::string blank = tr("(blank)");
    return storedTexts::shownHistoryText(change.field) + ": " + (change.from.empty() ? blank : change.from) + " → " +
           (change.to.empty() ? blank : change.to);
}

// The separator is added only when both parts are there. With neither, the result is empty,
// because the first check returns the empty time.
std::string ChangeHistoryPanel::whoAndWhen(const HistoryEntry& entry) {
    const std::string when = AppFormat::dateTimeText(entry.at, AppFormat::interfaceLanguageCode());
    if (entry.who.empty()) return when;
    if (when.empty()) return entry.who;
    return entry.who + " · " + when;
}

// The heading line holds the summary and who made the change, followed by a line for each changed
// field. An entry without field changes is just its heading.
AnyView ChangeHistoryPanel::entryRow(const HistoryEntry& entry) {
    Views lines;
    lines.push_back(HStack(VerticalAlignment::center, 8,
                           {
                               Text(storedTexts::shownHistoryText(entry.summary))
                                   .font(Font::system(12, Font::Weight::semibold))
                                   .fixedSize(false, true),
                               Spacer(),
                               Text(whoAndWhen(entry)).foregroundColor(Theme::secondaryText()).fixedSize(false, true),
                           }));
    for (const RecordChange& change : entry.changes)
        lines.push_back(Text(changeText(change)).foregroundColor(Theme::secondaryText()).fixedSize(false, true));
    return VStack(HorizontalAlignment::leading, 3, std::move(lines))
        .padding(EdgeInsets{6, 10, 6, 10})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(7).fill(Theme::cardBackground()));
}

AnyView ChangeHistoryPanel::body() const {
    AppModel& m = *model;
    const bool shown = m.showHistory.get();
    Views parts;
    parts.push_back(AnyView(Button(shown ? tr("Hide Change History") : tr("Show Change History"),
                                   [&m] {
                                       // The flag is read again at the press instead of using the
                                       // value the button was drawn with, so two quick presses
                                       // cancel out even without a redraw between them. It is set
                                       // before the refresh, which therefore finds the new value;
                                       // the refresh is asked for when hiding too.
                                       m.showHistory = !m.showHistory.peek();
                                       m.refreshHistory();
                                   }))
                        .help(tr("Shows what has been changed on this record, when, and by whom."))
                        .id("history.toggle"));
    if (shown) {
        const auto& history = m.recordHistory.get();
        if (history.empty()) {
            parts.push_back(
                toolkit::SettingsNote(tr("Nothing has been changed on this record since changes were first kept.")));
        } else {
            // The entries are drawn in the order the model holds them. Nothing is sorted here, so
            // the note's "newest first" depends on that order.
            parts.push_back(ForEach(
                history, [](const HistoryEntry& e) { return e.id; },
                [](const HistoryEntry& e) { return entryRow(e); }));
            parts.push_back(toolkit::SettingsNote(
                VevuvezLocalisation::plural(int64_t(changesKept), "The last %@ change is kept for each record.",
                                            "The last %@ changes are kept for each record, newest first.")));
        }
    }
    return VStack(HorizontalAlignment::leading, 6, std::move(parts))
        .padding(Edges::top, 6)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
}

}  // namespace vevuvez::desktop
