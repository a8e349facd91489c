/*
 * Draws one record's change history as a collapsed details block, with a table row for each entry
 * and a line in it for each changed field. Entries come from the store through orNothing, so a
 * failed read and an empty history both end in the short card without a table. Summaries and field
 * names pass through shownHistoryText before escaping, while old and new values are shown as
 * stored.
 */
#include "VevuvezWebServer/Books/HistoryCard.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"

namespace vevuvez::web {

namespace {

// The word for an empty value is chosen before escaping, so the translated text is escaped like
// any stored value.
std::string shownValue(const std::string& value) { return htmlEscape(value.empty() ? tr("(blank)") : value); }

}  // namespace

std::string historyCard(HistoryKind kind, int64_t recordID, LibraryStore& store) {
    auto entries = orNothing([&] { return store.recordHistory(kind, recordID, 100); });
    std::string html = "<details class=\"card\"><summary><b>" + htmlEscape(tr("Change History")) + "</b></summary>";
    if (entries.empty()) {
        return html + "<p class=\"muted\">" +
               htmlEscape(tr("Nothing has been changed on this record since changes were first kept.")) +
               "</p></details>";
    }
    html += "<table>";
    for (const auto& entry : entries) {
        html += "<tr><td><b>" + htmlEscape(storedTexts::shownHistoryText(entry.summary)) + "</b>";
        for (const auto& change : entry.changes) {
            html += "<br><span class=\"muted\">" + htmlEscape(storedTexts::shownHistoryText(change.field)) + ": " +
                    shownValue(change.from) + " → " + shownValue(change.to) + "</span>";
        }
        std::string when = AppFormat::dateTimeText(entry.at);
        // The dot appears only between two filled parts: "Office" and "3 May" give "Office · 3
        // May", one alone stands by itself, and two empty ones leave the cell blank.
        std::string byAndWhen = entry.who.empty() ? when : when.empty() ? entry.who : entry.who + " · " + when;
        html += "</td><td class=\"muted\">" + htmlEscape(byAndWhen) + "</td></tr>";
    }
    return html + "</table><p class=\"muted\">" +
           htmlEscape(VevuvezLocalisation::plural(200, "The last %@ change is kept for each record.",
                                                  "The last %@ changes are kept for each record, newest first.")) +
           "</p></details>";
}

}  // namespace vevuvez::web
