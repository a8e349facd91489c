/*
 * Draws the duplicates state held by the model, and nothing at all while the model has none. The
 * body puts a heading, an optional message and the groups in a column; groupCard draws one group
 * and calls memberRow for each record in it. Nothing is changed here: each button passes copies of
 * the member or the whole group to the model, and the panel shows whatever state the model then
 * holds. Which buttons a group gets depends on its own target, on who is logged in and on the
 * ISBNs its members have.
 */
#include "Vevuvez/Screens/Catalogue/DuplicatesPanel.hpp"

#include <algorithm>

#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// One record of a group: its title and detail line on the left, its buttons on the right. Open is
// offered for books and students alike.
AnyView memberRow(AppModel* m, const DuplicateGroup& group, const DuplicateMember& member) {
    const std::string title = member.hasLeft ? member.title + " · " + tr("left school") : member.title;
    Views row{VStack(HorizontalAlignment::leading, 2,
                     {
                         Text(title).fixedSize(false, true),
                         Text(DuplicatesPanel::memberLine(member))
                             .foregroundColor(Theme::secondaryText())
                             .fixedSize(false, true),
                     }),
              Spacer(), AnyView(Button(tr("Open"), [m, member, target = group.target] {
                            // The press comes long after this function has returned, so the action
                            // holds its own copies of the member and the target instead of the
                            // references passed in.
                            m->openDuplicate(member, target);
                        })).id("duplicates.open")};
    // Merging needs the whole group, so the action takes all the members along with the one to
    // keep. Book groups have no such button on their rows; theirs acts on the group and is added
    // by groupCard.
    if (group.target == BulkTarget::students && m->isAdministrator())
        row.push_back(
            AnyView(Button(tr("Keep This One"),
                           [m, member, members = group.members] { m->keepDuplicateStudent(member, members); }))
                .help(tr("Merges the other records in this group into this one."))
                .id("duplicates.keep"));
    return AnyView(HStack(VerticalAlignment::center, 8, std::move(row)))
        .id("duplicates.member." + std::to_string(member.id));
}

// The reason comes first, then one row per member in the group's order, then the button for the
// whole group where it applies.
AnyView groupCard(AppModel* m, const DuplicateGroup& group) {
    Views lines{Text(group.reason).font(Font::system(13, Font::Weight::semibold)).fixedSize(false, true)};
    for (const DuplicateMember& member : group.members) lines.push_back(memberRow(m, group, member));
    // One member with an ISBN is enough. Of three books where only the second has one, the button
    // is shown; where all three are blank it is left out, as there is no ISBN to share.
    const bool anyISBN = std::any_of(group.members.begin(), group.members.end(),
                                     [](const DuplicateMember& member) { return !member.isbn.empty(); });
    if (group.target == BulkTarget::books && anyISBN)
        lines.push_back(AnyView(Button(tr("Make Copies of One Title"),
                                       [m, members = group.members] { m->makeDuplicateCopies(members); }))
                            .help(tr("Gives them all the same ISBN so they are copies of one title."))
                            .id("duplicates.makeCopies"));
    return AnyView(VStack(HorizontalAlignment::leading, 6, std::move(lines))
                       .padding(10)
                       .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                       .background(AnyView(RoundedRectangle(8).fill(Theme::cardBackground()))))
        .id("duplicates.group." + group.id);
}

}  // namespace

// A part that doesn't apply is passed as an empty text, while the loan count is passed even when
// it is zero. A member with the detail 7B, no ISBN, 3 loans and none out now reads "7B · 3 loans"
// in English.
std::string DuplicatesPanel::memberLine(const DuplicateMember& member) {
    return joinedDetail({
        member.detail,
        member.isbn.empty() ? "" : tr("ISBN %@", {member.isbn}),
        VevuvezLocalisation::plural(member.loanCount, "1 loan", "%@ loans"),
        member.loansOut > 0 ? VevuvezLocalisation::plural(member.loansOut, "one|%@ out now", "%@ out now") : "",
    });
}

AnyView DuplicatesPanel::body() const {
    AppModel* m = model;
    // A reference into the model's own value, good for this call only; the button actions
    // therefore capture m and never the state.
    const std::optional<DuplicatesState>& shown = m->duplicates.get();
    if (!shown) return EmptyView();
    const DuplicatesState& state = *shown;
    // Who may keep a record can change while the panel is shown.
    m->loginsEnabled.get();
    // Both values are dropped on purpose: reading them is what ties the panel to them, and
    // memberRow gets the actual answer from isAdministrator().
    m->currentStaff.get();
    // The headings and the explanation follow the target of the whole state, while the buttons on
    // the cards follow the target of each group.
    const bool books = state.target == BulkTarget::books;
    Views parts{Text(books ? tr("Possible duplicate books") : tr("Possible duplicate students"))
                    .font(Font::system(18, Font::Weight::bold))};
    if (!state.message.empty())
        parts.push_back(AnyView(Text(state.message).foregroundColor(Theme::secondaryText()).fixedSize(false, true))
                            .id("duplicates.message"));
    // The message above doesn't depend on this, so it can stand over an empty list.
    if (state.groups.empty()) {
        parts.push_back(Text(tr("No duplicates found.")).foregroundColor(Theme::secondaryText()));
    } else {
        parts.push_back(Text(books ? tr("Books with the same title and author that aren't entered as copies of one "
                                        "title. Make Copies gives them all the same ISBN, so they are treated as "
                                        "copies.")
                                   : tr("Records with the same name. Open one to check it. Keep This One moves the "
                                        "loans, fines, ratings and anything the kept record lacks across, and "
                                        "removes the others."))
                            .foregroundColor(Theme::secondaryText())
                            .fixedSize(false, true));
        // The group's id tells the cards apart from one drawing to the next, so it has to be
        // unique within the list.
        parts.push_back(ForEach(
            state.groups, [](const DuplicateGroup& g) { return g.id; },
            [m](const DuplicateGroup& g) { return groupCard(m, g); }));
    }
    parts.push_back(AnyView(Button(tr("Close"), [m] { m->closeDuplicates(); })).id("duplicates.close"));
    return VStack(HorizontalAlignment::leading, 12, std::move(parts))
        .frame({.maxWidth = 620, .alignment = Alignment::topLeading()});
}

}  // namespace vevuvez::desktop
