/*
 * Draws what the book sheet shows after a pupil has chosen an action, and the board of top
 * readers. EnterID binds its field to the model's studentCode and calls perform; Finished shows
 * the outcome that the model's step carries, with a question about the book after a success and a
 * way back after a failure. The leaders' sheet stands apart from these steps and only reads the
 * model's leaderBoards.
 */
#include "Vevuvez/StudentWindow/PupilSheets.hpp"

#include "Vevuvez/Mascot/MascotView.hpp"
#include "Vevuvez/Screens/Desk/DeskStudentCard.hpp"
#include "Vevuvez/StudentWindow/KioskPalette.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// The switch has no default, so a compiler that checks enum switches can point out an action
// without a pose.
WibbetPose poseFor(KioskAction action) {
    switch (action) {
        case KioskAction::borrow:
            return WibbetPose::checkout;
        case KioskAction::giveBack:
            return WibbetPose::checkin;
        case KioskAction::reserve:
            return WibbetPose::search;
    }
    // Not reached by the three named actions. An enum can hold other values, and the function must
    // return something for them too.
    return WibbetPose::search;
}

// Shared by Back and Try again. The typed code is dropped so that the next attempt begins with an
// empty field; the selected book is not touched, so the sheet stays on the same title.
void backToDetails(KioskModel& kiosk) {
    kiosk.studentCode = std::string();
    kiosk.step = KioskStep::details();
}

FrameSpec fullWidthLeading() {
    FrameSpec spec;
    spec.maxWidth = infinity;
    spec.alignment = Alignment::leading();
    return spec;
}

}  // namespace

// An empty view unless the model is waiting, so a sheet can place it without a condition of its
// own. BookSheet puts it last, below whichever step is showing.
AnyView WaitingForServer(const KioskModel& kiosk) {
    return when(*kiosk.waitsForServer, Text(tr("Waiting for the server…"))
                                           .font(Font::system(16, Font::Weight::semibold))
                                           .foregroundColor(Theme::secondaryText())
                                           .id("waitsForServer"));
}

// Ranks 1 to 3 become medals and any other number is written out, so 4 gives "4". The rank comes
// from the entry and not from its place in the list: two entries of rank 1 would both get the
// first medal.
std::string rankBadge(int64_t rank) {
    switch (rank) {
        case 1:
            return "\U0001F947";
        case 2:
            return "\U0001F948";
        case 3:
            return "\U0001F949";
        default:
            return std::to_string(rank);
    }
}

// `action` only words the green button and picks the mascot's pose. What is carried out rests on
// the model's own state, since perform is called without arguments.
AnyView EnterID::body() const {
    KioskModel& k = kiosk;
    // Given to both the field and the green button, so the two end in the same call.
    auto perform = [&k] { k.perform(); };
    const AnyView field =
        toolkit::TextInput(tr("Your student ID"), kiosk.studentCode.binding(), std::nullopt, 20, true, false, perform)
            .help(tr("Type or scan your student ID."))
            .id("studentCode");
    return HStack(
        VerticalAlignment::bottom, 16,
        {
            VStack(HorizontalAlignment::leading, 12,
                   {
                       Text(tr("Scan your card or type your ID")).font(Font::system(18, Font::Weight::bold)),
                       toolkit::accessibleLabel(field, tr("Your student ID"), tr("Type or scan your student ID.")),
                       HStack(VerticalAlignment::center, 12,
                              {
                                  BigButton(title(action), kioskGreen(), perform).id("perform"),
                                  BigButton(tr("Back"), Theme::secondaryText(), [&k] { backToDetails(k); }).id("back"),
                              }),
                   }),
            AnyView(Wibbet{poseFor(action), 150}).id("mascot"),
        });
}

// Asks at the tap whether the model still wants a rating, since the faces may come from an earlier
// drawing. Without a prompt the tap is dropped.
void Finished::rate(BookRating rating) const {
    if (!kiosk.ratingFor.peek()) return;
    kiosk.rate(rating);
}

AnyView Finished::body() const {
    KioskModel& k = kiosk;
    const std::optional<RatePrompt> prompt = *kiosk.ratingFor;
    // Stays empty after a failure, or when the model asks for no rating. Otherwise it becomes the
    // faces, and the thanks with the pupil's first name once an answer is given.
    AnyView question;
    if (success && prompt) {
        if (*kiosk.rated) {
            question = Text(tr("Thank you, %@! Your answer is saved.", {prompt->firstName})).font(Font::system(16));
        } else {
            Views faces;
            // The faces' closures run after this call has ended, so they hold a copy of the view
            // and not `this`. The copy still refers to the same model.
            const Finished self = *this;
            for (BookRating rating : allBookRatings)
                faces.push_back(
                    RatingFace(rating, [self, rating] { self.rate(rating); }).id("rating." + std::string(key(rating))));
            question = VStack(HorizontalAlignment::leading, 14,
                              {
                                  Text(tr("Did you like it?")).font(Font::system(17, Font::Weight::bold)),
                                  HStack(VerticalAlignment::center, 10, faces),
                              });
        }
    }
    // OK is offered in both outcomes and closes the sheet, in blue after a failure so that green
    // keeps its meaning of success. Try again appears only after a failure and goes back to the
    // actions, not straight to the ID field.
    const AnyView row = HStack(
        VerticalAlignment::bottom, 16,
        {
            VStack(HorizontalAlignment::leading, 14,
                   {
                       Text(success ? tr("All done!") : tr("Oops!"))
                           .font(Font::system(22, Font::Weight::bold))
                           .foregroundColor(success ? kioskGreen() : kioskRed())
                           .id("outcome"),
                       Text(message).font(Font::system(17)).fixedSize(false, true),
                       question,
                       HStack(VerticalAlignment::center, 12,
                              {
                                  BigButton(tr("OK"), success ? kioskGreen() : kioskBlue(), [&k] { k.closeDetails(); })
                                      .id("ok"),
                                  when(!success,
                                       BigButton(tr("Try again"), Theme::secondaryText(), [&k] { backToDetails(k); })
                                           .id("tryAgain")),
                              }),
                   }),
            AnyView(Wibbet{success ? WibbetPose::celebrate : WibbetPose::search, success ? 190.0 : 150.0}).id("mascot"),
        });
    // The celebrating mascot's own confetti is the burst; a failure has none.
    return row;
}

// The icon grows from 44 to 54 under the pointer while the padding stays the same, so the whole
// face grows with it.
AnyView RatingFace::body() const {
    State<bool> hovering = localState(false, "hovering");
    const AnyView face =
        RatingIcon(rating, *hovering ? 54 : 44)
            .padding(EdgeInsets{6, 12, 6, 12})
            .background(RoundedRectangle(14).fill(*hovering ? Theme::accentTint() : Theme::cardBackground()))
            .onHover([hovering](bool inside) { hovering.set(inside); })
            .onTapGesture(action);
    return toolkit::accessibleButton(face, title(rating), tr("Saves your answer."), action);
}

AnyView LeadersSheet::body() const {
    const std::vector<LeaderboardSection>& sections = *kiosk.leaderBoards;
    Views cards;
    // Counted by index because the position makes the card's id: the first is "section.0". Two
    // sections may therefore share a heading or a measure.
    for (size_t i = 0; i < sections.size(); ++i) {
        const LeaderboardSection& section = sections[i];
        // Copied for the closure that draws the rows. The entries are alike on every board, and
        // the measure picks which of their figures is shown.
        const LeaderboardMeasure measure = section.measure;
        // The class name is read with value_or because the argument is evaluated even for a
        // section without a class, where value() would throw.
        cards.push_back(
            VStack(HorizontalAlignment::leading, 6,
                   {
                       Text(section.heading).font(Font::system(18, Font::Weight::bold)).foregroundColor(Theme::text()),
                       when(section.className.has_value(), Text(section.className.value_or(""))
                                                               .font(Font::system(14, Font::Weight::semibold))
                                                               .foregroundColor(Theme::secondaryText())
                                                               .id("className")),
                       ForEach(
                           section.rows, [](const LeaderboardEntry& e) { return e.studentID; },
                           [measure](const LeaderboardEntry& e) {
                               // The badge has a fixed width of 44, so the names start at the same
                               // place behind a medal as behind a number.
                               return HStack(VerticalAlignment::center, 12,
                                             {
                                                 Text(rankBadge(e.rank)).font(Font::system(22)).frame(44, std::nullopt),
                                                 Text(e.name).font(Font::system(18, Font::Weight::semibold)),
                                                 Spacer(),
                                                 Text(std::to_string(e.value(measure)))
                                                     .font(Font::system(18))
                                                     .foregroundColor(Theme::secondaryText()),
                                             })
                                   .id("entry." + std::to_string(e.studentID));
                           }),
                   })
                .padding(18)
                .frame(fullWidthLeading())
                .background(RoundedRectangle(20).fill(Theme::cardBackground()))
                .id("section." + std::to_string(i)));
    }
    // Without sections the invitation to be the first takes the place of the cards, and the
    // heading stays.
    const AnyView column =
        VStack(HorizontalAlignment::leading, 14,
               {
                   HStack(VerticalAlignment::center, 12,
                          {
                              Text("\U0001F3C6 " + tr("Top readers"))
                                  .font(Font::system(28, Font::Weight::bold))
                                  .foregroundColor(Theme::text()),
                              Spacer(),
                              Wibbet{WibbetPose::celebrate, 100},
                          }),
                   when(sections.empty(),
                        Text(tr("Nobody has finished a book yet this time. Be the first!")).font(Font::system(18))),
                   VStack(HorizontalAlignment::leading, 14, cards),
               })
            .padding(26);
    // An embedded board takes the room its host gives it. On its own it is held to at most 560 by
    // 600, and longer boards scroll inside that.
    if (embedded) return ScrollView(column);
    FrameSpec bounded;
    bounded.maxWidth = 560;
    bounded.maxHeight = 600;
    return ScrollView(column).frame(bounded);
}

}  // namespace vevuvez::desktop
