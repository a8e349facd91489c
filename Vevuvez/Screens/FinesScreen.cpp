/*
 * Turns the model's lists of owed and settled fines into the Fines page, and provides the text
 * field used for amounts of money. The page groups the owed fines by student, draws a card for
 * each group and sends each settlement back to the model, by student or by single fine. Totals are
 * worked out again whenever the body is built, so they follow the lists and are not stored. The
 * money field stands apart from the page: it keeps the typed text and the integer amount in step,
 * in both directions.
 */
#include "Vevuvez/Screens/FinesScreen.hpp"

#include <algorithm>
#include <map>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

// The sentence is built from clauses in a fixed order, each bringing its own leading comma, and
// the last one brings the full stop. With 2 grace days and no limit it ends "late, after 2 days'
// grace. A fine is charged when the late book is returned."
std::string fineRuleText(const LibrarySettings& settings) {
    if (!settings.finesEnabled) return tr("Late fees are switched off. Turn them on in Settings › Loans.");
    const std::string& symbol = settings.currencySymbol;
    std::string rule = tr("%@ a day for each day a book is late", {Money::shown(settings.finePerDay, symbol)});
    // A grace period or a limit below 1 counts as not set, and its clause is left out.
    if (settings.fineGraceDays >= 1)
        rule += VevuvezLocalisation::plural(settings.fineGraceDays, ", after %@ day's grace", ", after %@ days' grace");
    if (settings.fineMaxPerLoan >= 1) rule += tr(", up to %@ a book", {Money::shown(settings.fineMaxPerLoan, symbol)});
    rule += tr(". A fine is charged when the late book is returned.");
    return rule;
}

std::string daysLateText(int64_t days) { return VevuvezLocalisation::plural(days, "%@ day late", "%@ days late"); }

// Fines are gathered by student id, not by name, so two students with the same name get separate
// groups. Fines of 100 for student 7, 250 for student 3 and 50 for student 7 give totals of 150
// and 250, and student 3 comes first.
std::vector<FineGroup> fineGroups(const std::vector<FineDetail>& fines) {
    std::map<int64_t, FineGroup> byStudent;
    for (const FineDetail& fine : fines) {
        FineGroup& group = byStudent[fine.fine.studentID];
        // Looking up a new id creates an empty group, so having no fines yet marks the first
        // visit. The id and name are filled in then, which is why this test must come before the
        // push below.
        if (group.fines.empty()) {
            group.studentID = fine.fine.studentID;
            group.studentName = fine.studentName;
        }
        group.total += fine.fine.amount;
        group.fines.push_back(fine);
    }
    std::vector<FineGroup> groups;
    // The groups can be moved out because the map is local and not read again.
    for (auto& [id, group] : byStudent) groups.push_back(std::move(group));
    // The ids differ between groups, so no two compare as equal and the order is fully settled
    // even though std::sort is not stable.
    std::sort(groups.begin(), groups.end(), [](const FineGroup& a, const FineGroup& b) {
        if (a.total != b.total) return a.total > b.total;
        if (a.studentName != b.studentName) return a.studentName < b.studentName;
        return a.studentID < b.studentID;
    });
    return groups;
}

namespace {

// The handlers outlive this call, so they capture the model pointer and copies of the id or the
// fine, never the group reference.
ui::AnyView fineCard(AppModel* m, const FineGroup& group, const std::string& symbol, bool administrator) {
    ui::Views header{
        ui::Text(group.studentName).font(ui::Font::system(14, ui::Font::Weight::bold)),
        ui::Text(Money::shown(group.total, symbol))
            .font(ui::Font::system(14, ui::Font::Weight::bold))
            .foregroundColor(Theme::red()),
        ui::Spacer(),
        ui::Button(tr("Mark All Paid"), [m, id = group.studentID] { m->settleStudentFines(id, FineState::paid); })
            .help(tr("Marks all of this student's fines as paid."))
            .id("fines.payAll." + std::to_string(group.studentID)),
    };
    // The waive buttons, here and on each row, are added for administrators only; the paid buttons
    // are there for everyone.
    if (administrator)
        header.push_back(
            ui::Button(tr("Waive All"), [m, id = group.studentID] { m->settleStudentFines(id, FineState::waived); })
                .help(tr("Writes off all of this student's fines without taking "
                         "payment."))
                .id("fines.waiveAll." + std::to_string(group.studentID)));

    ui::Views rows{ui::HStack(header)};
    // Each row settles its own fine through settleFine, while the header's buttons settle by
    // student id. The fine's id goes into the row and button ids, which keeps them distinct when a
    // student has several fines.
    for (const FineDetail& fine : group.fines) {
        const std::string id = std::to_string(fine.fine.id);
        ui::Views row{
            ui::VStack(ui::HorizontalAlignment::leading, 1,
                       {
                           ui::Text(fine.bookTitle).font(ui::Font::system(12, ui::Font::Weight::semibold)),
                           ui::Text(daysLateText(fine.fine.daysLate) + " · " +
                                    tr("returned %@", {AppFormat::dateText(fine.fine.createdAt)}))
                               .foregroundColor(Theme::secondaryText()),
                       }),
            ui::Spacer(),
            ui::Text(Money::shown(fine.fine.amount, symbol)).font(ui::Font::system(12, ui::Font::Weight::semibold)),
            ui::Button(tr("Paid"), [m, fine] { m->settleFine(fine, FineState::paid); })
                .help(tr("Marks the fine as paid."))
                .id("fines.paid." + id),
        };
        if (administrator)
            row.push_back(ui::Button(tr("Waive"), [m, fine] { m->settleFine(fine, FineState::waived); })
                              .help(tr("Writes off the fine without taking payment."))
                              .id("fines.waive." + id));
        rows.push_back(ui::HStack(row).id("fine." + id));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 6, rows)
        .padding(14)
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .background(ui::AnyView(ui::RoundedRectangle(10).fill(Theme::cardBackground())));
}

}  // namespace

ui::AnyView FinesView::body() const {
    AppModel* m = model;
    const std::vector<FineDetail>& owed = m->fines.get();
    const std::vector<FineDetail>& settled = m->settledFines.get();
    const LibrarySettings& settings = m->settings.get();
    const std::string& symbol = settings.currencySymbol;
    const bool administrator = m->isAdministrator();

    // Summed over the whole list, so this equals the card totals added together.
    int64_t sum = 0;
    for (const FineDetail& fine : owed) sum += fine.fine.amount;
    // With nothing owed the text is empty, but the element and its id remain.
    ui::AnyView trailing = ui::Text(owed.empty() ? std::string() : tr("%@ owed", {Money::shown(sum, symbol)}))
                               .font(ui::Font::system(14, ui::Font::Weight::semibold))
                               .id("fines.owed");

    ui::Views content{ui::Text(fineRuleText(settings)).id("fines.rule")};
    content.push_back(ui::when(
        owed.empty(), ui::Text(tr("Nobody owes anything.")).foregroundColor(Theme::secondaryText()).id("fines.none")));
    // Keyed by student, so a card keeps its identity when a payment changes its total and moves it
    // down the page.
    content.push_back(ui::ForEach(
        fineGroups(owed), [](const FineGroup& g) { return g.studentID; },
        [&](const FineGroup& g) { return fineCard(m, g, symbol, administrator); }));
    if (!settled.empty()) {
        content.push_back(ui::Text(tr("Recently settled"))
                              .font(ui::Font::system(14, ui::Font::Weight::bold))
                              .padding(ui::Edges::top, 10));
        content.push_back(ui::ForEach(
            settled, [](const FineDetail& f) { return f.fine.id; },
            [&](const FineDetail& f) {
                // Any state other than paid is shown as waived, so a further state in this list
                // would need its own case here.
                const std::string state = f.fine.state == FineState::paid ? tr("Paid") : tr("Waived");
                return ui::HStack({
                                      ui::Text(f.studentName + " · " + f.bookTitle).lineLimit(1),
                                      ui::Spacer(),
                                      ui::Text(state + " " + Money::shown(f.fine.amount, symbol))
                                          .foregroundColor(Theme::secondaryText()),
                                  })
                    .id("settled." + std::to_string(f.fine.id));
            }));
    }
    return ScreenPage(*m, tr("Fines"), 14, trailing, content);
}

// The typed text is held in local state beside the amount, because text such as "2." or an empty
// field may have no amount to stand for it and must still stay as typed.
ui::AnyView MoneyField::body() const {
    ui::Binding<int64_t> amount = value;
    const int64_t current = amount.get();
    ui::State<std::string> text = ui::localState(Money::format(current, ""), "text");
    ui::Binding<std::string> typed([text] { return text.get(); },
                                   [text, amount](std::string entered) {
                                       // Parsed before the next line moves the string away;
                                       // afterwards its content could not be relied on.
                                       std::optional<int64_t> read = Money::parse(entered);
                                       text.set(std::move(entered));
                                       // The text is stored first, so a change handler set off by
                                       // this finds the new text. Text that doesn't parse leaves
                                       // the amount alone, and so does text with the same meaning:
                                       // going from "2.5" to "2.50" sets nothing.
                                       if (read && *read != amount.get()) amount.set(*read);
                                   });
    return ui::AnyView(toolkit::TextInput("0.00", typed, double(width)))
        .onChange<int64_t>(current, [text](const int64_t& changed) {
            // Parsing gives an optional, and an empty one differs from every amount, so unreadable
            // text is replaced once the amount changes. After typing "2.5" the text already reads
            // as the new amount and stays, whereas an amount changed elsewhere no longer matches
            // and the text is rewritten.
            if (Money::parse(text.get()) != changed) text.set(Money::format(changed, ""));
        });
}

}  // namespace vevuvez::desktop
