/*
 * Builds the reading part of a student's record from state held in the AppModel: a card with the
 * level line and the family link controls, then a second card of earned badges. Two small
 * predicates decide what appears, and both showsReadingSection and the section's body go through
 * them, so the form and the section agree on when there is something to show. The string helpers
 * turn a journey, a level or a sticker into text and hold no state.
 */
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Students/StudentsView.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

// The setting alone isn't enough: studentJourney can be empty, and body() dereferences it wherever
// this returned true.
bool showsJourney(const AppModel& m) { return m.studentJourney.get() && m.settings.get().readingJourney; }

bool showsFamilyLink(const AppModel& m) {
    const Student& draft = m.studentDraft.get();
    // An id of 0 marks a draft that hasn't been saved yet, so it has no stored record a link could
    // belong to.
    return m.settings.get().familyLinks && draft.id != 0 && !draft.leftAt;
}

ui::AnyView card(ui::Views content, double spacing) {
    return ui::VStack(ui::HorizontalAlignment::leading, spacing, std::move(content))
        .padding(12)
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .background(ui::AnyView(ui::RoundedRectangle(10).fill(Theme::cardBackground())));
}

// The row grows with the model's state: the email button joins it when offersFamilyLinkEmail()
// allows, and the text once familyLinkText isn't empty. The buttons only call the model, and any
// result is read back from there.
ui::AnyView familyLinkBlock(AppModel* m) {
    ui::Views row{ui::Button(tr("Family Link"), [m] { m->familyLink(); })
                      .help(tr("Makes a private page address for this child's family showing what they have out."))
                      .id("student.familyLink")};
    if (m->offersFamilyLinkEmail())
        row.push_back(ui::Button(tr("Email Family Link to Parent"), [m] { m->queueFamilyLinkEmail(); })
                          .help(tr("Lines up an email with the link for this child's parent. It goes out from "
                                   "Reminders."))
                          .id("student.emailFamilyLink"));
    if (const std::string& text = m->familyLinkText.get(); !text.empty())
        row.push_back(ui::Text(text).foregroundColor(Theme::secondaryText()).lineLimit(2).id("student.familyLinkText"));
    return ui::VStack(ui::HorizontalAlignment::leading, 10,
                      {
                          ui::HStack(ui::VerticalAlignment::center, 8, row),
                          toolkit::SettingsNote(tr("A private page for the child's family showing what they have out "
                                                   "and when it is due. Anyone with the link can see it.")),
                      });
}

}  // namespace

bool showsReadingSection(const AppModel& m) { return showsJourney(m) || showsFamilyLink(m); }

// With 12 books and a streak of 3 weeks the line ends in "12 books read · 🔥 3 weeks in a row!". A
// streak of 0 leaves the last part out.
std::string readingLevelLine(const ReadingJourney& journey) {
    std::string line = journey.level.symbol + " " + journey.level.title + " · " +
                       VevuvezLocalisation::plural(journey.booksRead, "%@ book read", "%@ books read");
    if (journey.streakWeeks >= 1)
        line +=
            " · \U0001F525 " + VevuvezLocalisation::plural(journey.streakWeeks, "1 week reading", "%@ weeks in a row!");
    return line;
}

std::string readingLevelTooltip(const ReadingLevel& level) {
    std::string tip = level.symbol + " " + level.title;
    // The book count depends on the next title: with booksToNext at 5 the tip ends in "(+5)", but
    // without a next title the count is dropped even if it is set.
    if (level.nextTitle) {
        tip += " \u2192 " + *level.nextTitle;
        if (level.booksToNext) tip += " (+" + std::to_string(*level.booksToNext) + ")";
    }
    return tip;
}

std::string stickerTooltip(const ReadingSticker& sticker) {
    return sticker.hint.empty() ? sticker.title : sticker.title + ": " + sticker.hint;
}

ui::AnyView StudentReadingSection::body() const {
    AppModel* m = model;
    ui::Views reading;
    const bool journey = showsJourney(*m);
    if (journey) {
        const ReadingJourney& j = *m->studentJourney.get();
        reading.push_back(ui::Text(readingLevelLine(j))
                              .font(ui::Font::system(13, ui::Font::Weight::medium))
                              .help(readingLevelTooltip(j.level))
                              .id("student.levelLine"));
    }
    if (showsFamilyLink(*m)) reading.push_back(familyLinkBlock(m));
    // This card is added without checking that it has content, so body() relies on its caller
    // asking showsReadingSection first, as StudentRecordForm does.
    ui::Views section{card(std::move(reading), 10)};
    if (journey) {
        const std::vector<ReadingSticker> earned = m->studentJourney.get()->earnedStickers();
        // A journey with no earned stickers gets no second card, rather than a title above an
        // empty row.
        if (!earned.empty()) {
            ui::Views badges;
            for (const ReadingSticker& sticker : earned)
                badges.push_back(ui::Text(sticker.symbol)
                                     .font(ui::Font::system(22))
                                     .help(stickerTooltip(sticker))
                                     .id("student.badge." + sticker.id));
            section.push_back(ui::AnyView(card({ui::Text(tr("Badges earned")).foregroundColor(Theme::secondaryText()),
                                                ui::HStack(ui::VerticalAlignment::center, 8, badges)},
                                               8))
                                  .id("student.badges"));
        }
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 10, section);
}

}  // namespace vevuvez::desktop
