/*
 * Draws the model's current suggestions as a column of rows, with the highlighted one in the
 * accent colour. The list, the highlighted index and the field being typed in are all read from
 * the model when the body is built, and a chosen row goes back through pickSuggestion. The view
 * holds no selection of its own, so moving the highlight means changing the model's index.
 */
#include "Vevuvez/Screens/Desk/DeskTypeAhead.hpp"

#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

AnyView SuggestionList::body() const {
    AppModel& m = model;
    const std::vector<Suggestion>& entries = *m.suggestions;
    const int64_t highlighted = *m.suggestionIndex;
    // Decided once for the whole list, so the rows are either all books with covers or all
    // without.
    const bool books = *m.suggestionField == DeskField::book;
    Views rows;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Suggestion& entry = entries[i];
        // The index is signed, so the position is cast before comparing. An index outside the
        // list, such as -1, lights no row.
        const bool lit = int64_t(i) == highlighted;
        Views line;
        // Book rows always keep room for a cover.
        if (books) line.push_back(bookCover(m, entry.bookID, entry.hasCover, entry.title, entry.subtitle, 24, 34));
        line.push_back(
            VStack(HorizontalAlignment::leading, 1,
                   {
                       Text(entry.title)
                           .font(Font::system(12, Font::Weight::semibold))
                           .foregroundColor(lit ? Theme::onAccent() : Theme::text()),
                       Text(entry.subtitle).foregroundColor(lit ? Theme::onAccent() : Theme::secondaryText()),
                   }));
        line.push_back(Spacer());
        // The entry is captured as a copy, because the reference points into the model's list,
        // which may have been replaced by the time the row is clicked.
        auto choose = [&m, entry] { m.pickSuggestion(entry); };
        AnyView row = HStack(VerticalAlignment::center, 8, line)
                          .padding(EdgeInsets{5, 10, 5, 10})
                          .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                          // All but invisible, so a click anywhere along the row reaches it.
                          .background(lit ? Theme::accent() : Color(0, 0, 0, 0.0001))
                          .onTapGesture(choose);
        rows.push_back(
            toolkit::accessibleButton(row, entry.title + ", " + entry.subtitle, tr("Chooses this match."), choose)
                .id("suggestion." + entry.id));
    }
    // The indent of 84 is the same as the student card's.
    return VStack(HorizontalAlignment::leading, 0, rows)
        .padding(EdgeInsets{4, 0, 4, 0})
        .background(RoundedRectangle(8).fill(Theme::popupBackground()))
        .padding(Edges::leading, 84);
}

}  // namespace vevuvez::desktop
