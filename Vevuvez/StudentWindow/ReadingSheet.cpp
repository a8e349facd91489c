/*
 * Builds a pupil's reading page from the kiosk model. Without an identified pupil it shows an ID
 * form; once the model holds a student, the next build gives a greeting and a column of cards
 * chosen by the model's data and the library settings. The card builders are free functions that
 * return views and keep no state, so typing and button presses go straight to the model through
 * bindings and calls. The kiosk is held by reference in the handlers and so must outlive the
 * views. Goal and level wording lives in separate functions that take plain data.
 */
#include "Vevuvez/StudentWindow/ReadingSheet.hpp"

#include <algorithm>

#include "Vevuvez/Mascot/MascotView.hpp"
#include "Vevuvez/StudentWindow/HomeTab.hpp"
#include "Vevuvez/StudentWindow/KioskPalette.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

FrameSpec fullWidth(Alignment alignment) {
    FrameSpec spec;
    spec.maxWidth = infinity;
    spec.alignment = alignment;
    return spec;
}

// The order of the modifiers matters: the padding and the full-width frame come before the
// background, so the rounded rectangle is drawn behind both and cards of different content line up
// at one width. The id goes on last and names the finished card.
AnyView card(Views content, const std::string& id) {
    return VStack(HorizontalAlignment::leading, 10, std::move(content))
        .padding(18)
        .frame(fullWidth(Alignment::leading()))
        .background(RoundedRectangle(20).fill(Theme::cardBackground()))
        .id(id);
}

// The first step of the page. The text field writes into the model's readingCode, and a problem
// text set by the model appears under it; an empty problem shows nothing. The form doesn't switch
// pages itself: ReadingSheet::body leaves it once readingStudent is filled.
AnyView identificationForm(KioskModel& kiosk, bool embedded) {
    // One callback serves both the text field and the "Show Me" button, so the two ways of
    // submitting can't drift apart.
    auto identify = [&kiosk] { kiosk.identifyReader(); };
    const std::string problem = *kiosk.readingProblem;
    const AnyView field = toolkit::TextInput(tr("Your ID"), kiosk.readingCode.binding(), 360, 28, true, false, identify)
                              .help(tr("Type or scan your student ID."))
                              .id("readingCode");
    FrameSpec frame = fullWidth(Alignment::center());
    FrameSpec outer;
    // Inside a tab the form takes all the room it is given; as a sheet it stops at 560 wide and
    // has no height limit of its own. The "Back" button below follows the same flag, since a tab
    // has nothing to close.
    if (embedded) {
        outer.maxWidth = infinity;
        outer.maxHeight = infinity;
    } else {
        outer.maxWidth = 560;
    }
    outer.alignment = Alignment::top();
    return VStack(HorizontalAlignment::center, 14,
                  {
                      Wibbet{WibbetPose::reading, 170},
                      Text(tr("Type or scan your ID"))
                          .font(Font::system(28, Font::Weight::bold))
                          .foregroundColor(Theme::text()),
                      toolkit::accessibleLabel(field, tr("Your student ID"), tr("Type or scan your student ID.")),
                      when(!problem.empty(), Text(problem).foregroundColor(kioskRed()).fixedSize(false, true)),
                      HStack(VerticalAlignment::center, 12,
                             {
                                 when(!embedded,
                                      BigButton(tr("Back"), Theme::secondaryText(), [&kiosk] { kiosk.closeReading(); })
                                          .id("back")),
                                 BigButton(tr("Show Me"), kioskGreen(), identify).id("showMe"),
                             })
                          .padding(Edges::top, 4),
                  })
        .frame(frame)
        .padding(Edges::top, 20)
        .padding(28)
        .frame(outer);
}

// Shows the level with its bar, and a streak line only from one week on, so a pupil with a streak
// of 0 sees no line at all. With no booksToNext there is no higher level, and the bar is drawn
// full whatever progress says.
AnyView levelCard(const ReadingJourney& journey) {
    const ReadingLevel& level = journey.level;
    const int64_t streak = journey.streakWeeks;
    const std::string streakText = VevuvezLocalisation::plural(streak, "1 week reading", "%@ weeks in a row!");
    return card(
        {HStack(VerticalAlignment::center, 14,
                {
                    Text(level.symbol).font(Font::system(60)),
                    VStack(HorizontalAlignment::leading, 6,
                           {
                               Text(level.title).font(Font::system(22, Font::Weight::bold)),
                               ProgressBar(level.booksToNext ? level.progress : 1.0, kioskGreen()).id("levelBar"),
                               Text(levelLine(journey)).foregroundColor(Theme::secondaryText()).fixedSize(false, true),
                           }),
                }),
         when(streak >= 1,
              Text("\U0001F525 " + streakText).font(Font::system(18, Font::Weight::semibold)).id("streak"))},
        "levelCard");
}

// Lays the stickers out in rows of five, in the order the journey gives them. Unearned ones stay
// visible but faded, and their help text is the hint on how to win them instead of the title.
AnyView stickersCard(const ReadingJourney& journey) {
    Views rows;
    const std::vector<ReadingSticker>& stickers = journey.stickers;
    // With 12 stickers, start takes 0, 5 and 10, giving rows of 5, 5 and 2 with the ids
    // stickerRow.0 to stickerRow.2. The std::min keeps the end of the last row inside the vector;
    // with no stickers the loop makes no row.
    for (size_t start = 0; start < stickers.size(); start += 5) {
        const std::vector<ReadingSticker> row(stickers.begin() + long(start),
                                              stickers.begin() + long(std::min(start + 5, stickers.size())));
        rows.push_back(HStack(VerticalAlignment::top, 8,
                              {ForEach(
                                  row, [](const ReadingSticker& s) { return s.id; },
                                  [](const ReadingSticker& s) {
                                      FrameSpec wide;
                                      wide.maxWidth = infinity;
                                      return VStack(HorizontalAlignment::center, 2,
                                                    {
                                                        Text(s.symbol).font(Font::system(36)),
                                                        Text(s.title).font(Font::system(11)).lineLimit(2).frame(wide),
                                                    })
                                          .padding(8)
                                          .frame(104, std::nullopt)
                                          .background(RoundedRectangle(16).fill(s.earned ? Theme::accent().opacity(0.18)
                                                                                         : Color::grey(0.5, 0.08)))
                                          .opacity(s.earned ? 1 : 0.4)
                                          .help(s.earned ? s.title : s.hint)
                                          .id("sticker." + s.id);
                                  })})
                           .id("stickerRow." + std::to_string(start / 5)));
    }
    return card({Text(tr("My stickers")).font(Font::system(18, Font::Weight::bold)),
                 VStack(HorizontalAlignment::leading, 8, rows),
                 Text(tr("Faded stickers are still to win.")).foregroundColor(Theme::secondaryText())},
                "stickersCard");
}

// The bar is capped but the numbers are not: 12 books towards a target of 10 fill the bar and
// still read "12 / 10". The goal's id is part of the card's id, which keeps several goal cards
// apart.
AnyView goalCard(const GoalProgress& progress, Date now) {
    const ReadingGoal& goal = progress.goal;
    // A target below 1 counts as reached, which also avoids dividing by zero and agrees with
    // goalLine for counts of 0 or more. The casts matter, as integer division would turn 3 of 10
    // into 0 instead of 0.3.
    const double fraction = goal.target < 1 ? 1.0 : std::min(1.0, double(progress.count) / double(goal.target));
    return card({HStack(VerticalAlignment::center, 10,
                        {
                            Text(goal.name).font(Font::system(16, Font::Weight::bold)),
                            Spacer(),
                            Text(std::to_string(progress.count) + " / " + std::to_string(goal.target)),
                        }),
                 ProgressBar(fraction, kioskGreen()).id("goalBar"),
                 Text(goalLine(progress, now)).foregroundColor(Theme::secondaryText())},
                "goal." + std::to_string(goal.id));
}

// The rows are keyed by book id, so the picks must not hold the same book twice. The author line
// is left out when the book has none, so that no blank line stands between title and reason.
AnyView picksCard(const KioskModel& kiosk) {
    return card(
        {Text(tr("Try one of these next")).font(Font::system(18, Font::Weight::bold)),
         ForEach(
             *kiosk.readingPicks, [](const BookSuggestion& s) { return s.book.id; },
             [&kiosk](const BookSuggestion& s) {
                 return HStack(
                     VerticalAlignment::center, 12,
                     {
                         kioskCover(kiosk, s.book, 40, 56, false),
                         VStack(HorizontalAlignment::leading, 2,
                                {
                                    Text(s.book.title).font(Font::system(14, Font::Weight::bold)).lineLimit(2),
                                    when(!s.book.authors.empty(),
                                         Text(s.book.authors).foregroundColor(Theme::secondaryText()).lineLimit(1)),
                                    Text(s.reason).font(Font::system(13)).fixedSize(false, true),
                                }),
                         Spacer(),
                     });
             })},
        "picksCard");
}

// Both text fields and the button share one callback, so a request can be sent from any of them.
// The model's askNote appears beside the button when it isn't empty; this card does no checking of
// its own.
AnyView askCard(KioskModel& kiosk) {
    auto ask = [&kiosk] { kiosk.askForBook(); };
    const std::string note = *kiosk.askNote;
    return card(
        {Text(tr("Ask for a book")).font(Font::system(18, Font::Weight::bold)),
         Text(tr("Can't find a book you want? Tell the librarian.")).foregroundColor(Theme::secondaryText()),
         toolkit::TextInput(tr("Title"), kiosk.askTitle.binding(), std::nullopt, std::nullopt, false, false, ask)
             .id("askTitle"),
         toolkit::TextInput(tr("Author(s)"), kiosk.askAuthors.binding(), std::nullopt, std::nullopt, false, false, ask)
             .id("askAuthors"),
         HStack(VerticalAlignment::center, 12,
                {
                    BigButton(tr("Ask"), kioskBlue(), ask).id("ask"),
                    when(!note.empty(), Text(note).font(Font::system(14)).fixedSize(false, true)),
                })},
        "askCard");
}

}  // namespace

// Joins two separately translated parts with a middle dot. With 3 books read and 2 to go it gives
// "3 books read · 2 more to be a " and then the next title; a missing next title leaves that place
// empty.
std::string levelLine(const ReadingJourney& journey) {
    std::string line = VevuvezLocalisation::plural(journey.booksRead, "%@ book read", "%@ books read");
    line += " \u00B7 ";
    const ReadingLevel& level = journey.level;
    if (!level.booksToNext)
        line += tr("You are at the top. Amazing!");
    else
        line += tr("%@ more to be a %@", {std::to_string(*level.booksToNext), level.nextTitle.value_or("")});
    return line;
}

// The order of the tests is the rule: a goal that was met still says "We did it!" after its end
// date, and "Finished" is left for those that ended short of the target. Days are counted only for
// a goal still running, where now is not past endsAt.
std::string goalLine(const GoalProgress& progress, Date now) {
    if (progress.count >= progress.goal.target) return "\U0001F389 " + tr("We did it!");
    if (now > progress.goal.endsAt) return tr("Finished");
    return VevuvezLocalisation::plural(progress.goal.daysLeft(now), "%@ day left", "%@ days left");
}

// Draws the bar as an overlay on a track that fills the width on offer. The bar needs a width in
// numbers, which only layout can tell, so it starts at 0 and gets its size when the track reports
// its frame: a share of 0.3 on a 400 wide track gives 120.
AnyView ProgressBar::body() const {
    const double share = std::clamp(fraction, 0.0, 1.0);
    // The track's width, known after it is laid out.
    State<double> trackWidth = localState(0.0, "trackWidth");
    FrameSpec track;
    track.maxWidth = infinity;
    track.height = 16;
    return RoundedRectangle(8)
        .fill(Color::grey(0.5, 0.2))
        .frame(track)
        .onFrameChange([trackWidth](Rect frame) {
            // Writing only on a real change keeps a layout that ends at the same width from
            // setting the state again.
            if (frame.width != trackWidth.get()) trackWidth.set(frame.width);
        })
        .overlay(RoundedRectangle(8).fill(colour).frame(*trackWidth * share, 16).id("bar"), Alignment::leading());
}

// Chooses between the form and the journey page on each build. The cards are pushed in reading
// order, and each optional one has its own condition, so the greeting and "Done" are what remains
// when the rest is off.
AnyView ReadingSheet::body() const {
    KioskModel& k = kiosk;
    const std::optional<Student>& student = *kiosk.readingStudent;
    if (!student) return identificationForm(k, embedded);
    const std::optional<ReadingJourney>& journey = *kiosk.readingJourney;
    const LibrarySettings& settings = *kiosk.settings;
    // The journey must be loaded and also be switched on in the settings. This flag guards the
    // dereferences below, and it hides the goals together with the level and stickers.
    const bool showJourney = journey && settings.readingJourney;
    // Taken once, so the goals on the page are all judged against the same moment.
    const Date now = kiosk.now();
    Views column{
        HStack(VerticalAlignment::center, 12,
               {
                   Text(tr("Hi %@!", {student->firstName.empty() ? student->fullName() : student->firstName}))
                       .font(Font::system(34, Font::Weight::bold))
                       .foregroundColor(Theme::text())
                       .id("greeting"),
                   Spacer(),
                   Wibbet{WibbetPose::reading, 120},
               }),
    };
    if (showJourney) {
        column.push_back(levelCard(*journey));
        column.push_back(stickersCard(*journey));
        column.push_back(ForEach(
            *kiosk.readingGoals, [](const GoalProgress& g) { return g.goal.id; },
            [now](const GoalProgress& g) { return goalCard(g, now); }));
    }
    // Picks and the request form don't depend on the journey: a library with the journey turned
    // off can still offer both.
    if (!kiosk.readingPicks->empty()) column.push_back(picksCard(k));
    if (settings.studentRequests) column.push_back(askCard(k));
    column.push_back(BigButton(tr("Done"), kioskGreen(), [&k] { k.closeReading(); }).id("done"));
    FrameSpec narrow;
    narrow.maxWidth = 700;
    // The column is held to 700 and then centred in a full-width frame, so in a wide tab it stays
    // in the middle while the scroll view takes the whole width.
    const AnyView scroll = ScrollView(VStack(HorizontalAlignment::leading, 18, column)
                                          .frame(narrow)
                                          .padding(26)
                                          .frame(fullWidth(Alignment::center())));
    // A tab lets the scroll view fill its space. The stand-alone sheet is bounded to 640 by 640,
    // and longer content is reached by scrolling.
    if (embedded) return scroll;
    FrameSpec bounded;
    bounded.maxWidth = 640;
    bounded.maxHeight = 640;
    return scroll.frame(bounded);
}

}  // namespace vevuvez::desktop
