/*
 * Draws the Year End pane: returning all books at once, and a rollover that is planned, adjusted
 * and then confirmed. The model's optional rolloverPlan decides what the rollover half shows:
 * without a plan, the button that makes one and perhaps an undo; with one, the editor. Edits pass
 * through editPlan, which changes the plan and then refreshes the preview that the counts and
 * change rows are read from. Return, apply and undo do no work here; their buttons only raise a
 * confirm flag on the model.
 */
#include "Vevuvez/Screens/Settings/YearEndSettings.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Roster/YearEndTexts.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

// Limits the change rows drawn for a large school. With 55 changes, 40 rows are shown, followed by
// "… and 15 more"; the counts above them still cover every change.
constexpr size_t changesListed = 40;
// Fixed widths make the separate row stacks line up as columns, in the year table and the form
// table alike.
constexpr double labelColumn = 170;
constexpr double inputWidth = 110;
constexpr double leavesColumn = 100;
constexpr double countColumn = 40;
constexpr double nameColumn = 150;

AnyView secondary(const std::string& text) { return Text(text).foregroundColor(Theme::secondaryText()); }
AnyView warning(const std::string& text) { return Text(text).foregroundColor(Theme::orange()); }
AnyView heading(const std::string& text) { return Text(text).font(Theme::smallBoldFont()); }

// Every edit lands in the plan and the preview follows at once.
void editPlan(AppModel& m, const std::function<void(RolloverPlan&)>& change) {
    // A field's setter can run after the plan has been dropped, and the next line dereferences it,
    // so an edit without a plan is ignored.
    if (!m.rolloverPlan.peek()) return;
    // The plan has to change before the refresh, or the preview would lag one edit behind.
    m.rolloverPlan.modify([&](std::optional<RolloverPlan>& plan) { change(*plan); });
    m.refreshRolloverPreview();
}

// The two ticks write straight to model fields, so the choices are already there when the return
// is confirmed. With no active loans the button is disabled, since there would be nothing to
// return.
AnyView returnAllSection(AppModel& m) {
    const size_t out = m.activeLoans.get().size();
    return VStack(
        HorizontalAlignment::leading, 8,
        {
            Text(out == 0 ? tr("No books are out.")
                          : VevuvezLocalisation::plural(int64_t(out), "%@ book is out.", "%@ books are out.")),
            toolkit::CheckRow(tr("Charge late fines for them"), m.returnAllChargeFines.binding()),
            toolkit::CheckRow(tr("Cancel all reservations"), m.returnAllCancelReservations.binding()),
            toolkit::guideTarget(Button(tr("Return All Books…"), [&m] { m.confirmReturnAll = true; })
                                     .help(tr("Returns every book that is out."))
                                     .disabled(out == 0)
                                     .id("returnAll"),
                                 "yearEnd.returnAll"),
            SettingsNote(tr("For the end of term or year. Fines are not charged unless you tick the box. "
                            "Reservations are kept unless you cancel them; a returned book is then kept for the first "
                            "student waiting for it.")),
        });
}

// Draws one rule of the plan, for a year or for a form. The row's closures keep the position and
// not the rule reference: they run later, when the plan may have been replaced, so they look the
// rule up again and check the range each time.
AnyView ruleRow(AppModel& m, const RolloverRule& rule, size_t position, bool isYear) {
    // A form rule is shown with its year when it has one: year "Year 7" and form "7R" give "Year 7
    // · 7R". Year rules, and forms without a year, show just the old name.
    const std::string label = isYear || rule.year.empty() ? rule.from : rule.year + " · " + rule.from;
    Binding<std::string> to(
        [&m, position, isYear] {
            const std::optional<RolloverPlan>& plan = m.rolloverPlan.get();
            // Without a plan, or with a position past its end, the field reads as empty.
            const std::vector<RolloverRule>* rules = plan ? (isYear ? &plan->years : &plan->forms) : nullptr;
            return rules && position < rules->size() ? (*rules)[position].to : std::string();
        },
        [&m, position, isYear](std::string text) {
            editPlan(m, [&](RolloverPlan& plan) {
                std::vector<RolloverRule>& rules = isYear ? plan.years : plan.forms;
                if (position < rules.size()) rules[position].to = std::move(text);
            });
        });
    // Position 0 exists in both tables, so the prefix keeps "yearRule.0" and "formRule.0" apart.
    const std::string prefix = (isYear ? "yearRule." : "formRule.") + std::to_string(position);
    // Form rows have no Leaves tick. An empty space of the same width takes its place, so their
    // counts stay under those of the year rows.
    AnyView leaves = Spacer().frame(leavesColumn, std::nullopt);
    if (isYear) {
        Binding<bool> leaving(
            [&m, position] {
                const std::optional<RolloverPlan>& plan = m.rolloverPlan.get();
                return plan && position < plan->years.size() && plan->years[position].leaves;
            },
            [&m, position](bool on) {
                // Changes only the leaves flag. The new year typed earlier stays in the rule, so
                // this setter doesn't lose it if the tick is taken off again.
                editPlan(m, [&](RolloverPlan& plan) {
                    if (position < plan.years.size()) plan.years[position].leaves = on;
                });
            });
        leaves = toolkit::CheckRow(tr("Leaves"), leaving)
                     .frame(leavesColumn, std::nullopt, Alignment::leading())
                     .id(prefix + ".leaves");
    }
    // A year that leaves has no new year to go to, so its input is disabled while the tick is on.
    // Form inputs are never disabled here.
    return HStack(VerticalAlignment::center, 8,
                  {
                      Text(label).lineLimit(1).frame(labelColumn, std::nullopt, Alignment::leading()),
                      Text("→"),
                      toolkit::TextInput(isYear ? tr("New year") : tr("New form"), to, inputWidth)
                          .disabled(isYear && rule.leaves)
                          .id(prefix + ".to"),
                      leaves,
                      secondary(std::to_string(rule.count)).frame(countColumn, std::nullopt, Alignment::trailing()),
                  })
        .id(prefix);
}

// Someone in "Year 11", form "11B", who leaves is shown as "Year 11 11B → leaves" in the warning
// colour; anyone else gets the old and new pair in the secondary colour.
AnyView changeRow(const RolloverChange& change) {
    AnyView what =
        change.leaves
            ? warning(tr("%@ %@ → leaves", {change.oldYear, change.oldForm}))
            : secondary(change.oldYear + " " + change.oldForm + " → " + change.newYear + " " + change.newForm);
    return HStack(VerticalAlignment::center, 6,
                  {
                      Text(change.name).lineLimit(1).frame(nameColumn, std::nullopt, Alignment::leading()),
                      what.lineLimit(1),
                  });
}

// The plan passed in must be the one the model holds, because ruleRow uses each index from these
// loops to find the same rule in the model again.
AnyView planEditor(AppModel& m, const RolloverPlan& plan) {
    Views rows{toolkit::guideTarget(heading(tr("Year groups")), "yearEnd.years")};
    if (plan.years.empty()) rows.push_back(AnyView(SettingsNote(tr("No students have a year group yet."))));
    for (size_t i = 0; i < plan.years.size(); ++i) rows.push_back(ruleRow(m, plan.years[i], i, true));
    if (!plan.forms.empty()) {
        rows.push_back(heading(tr("Forms / classes")).padding(Edges::top, 6));
        for (size_t i = 0; i < plan.forms.size(); ++i) rows.push_back(ruleRow(m, plan.forms[i], i, false));
    }
    // The getter checks for a plan first, as it may be asked after a cancel, and reads as off
    // then.
    Binding<bool> returnBooks([&m] { return m.rolloverPlan.get() && m.rolloverPlan.get()->returnLeaversBooks; },
                              [&m](bool on) { editPlan(m, [on](RolloverPlan& p) { p.returnLeaversBooks = on; }); });
    rows.push_back(toolkit::CheckRow(tr("Return books that leavers still have out"), returnBooks).id("returnLeavers"));
    const std::optional<RolloverPreview>& preview = m.rolloverPreview.get();
    // A plan can exist without a preview. The editor then shows the rules alone, with no counts or
    // changes, and Apply is disabled.
    if (preview) {
        rows.push_back(Text(vevuvez::rolloverCounts(preview->movingUpCount(), preview->leavingCount()))
                           .font(Font::system(13, Font::Weight::semibold))
                           .padding(Edges::top, 6)
                           .id("previewCounts"));
        // The two warnings are left out at zero, so they stand only when leavers still have books
        // or owe something.
        if (int64_t books = preview->leaversBooksOut(); books >= 1)
            rows.push_back(warning(VevuvezLocalisation::plural(int64_t(books), "%@ book of leavers will be returned.",
                                                               "%@ books of leavers will be returned.")));
        if (int64_t owing = preview->leaversOwingCount(); owing >= 1)
            rows.push_back(warning(vevuvez::leaversOwingText(owing)));
        const std::vector<RolloverChange>& changes = preview->changes;
        // Rows are identified by student and not by position, so a student's row keeps its id when
        // an edit adds or removes changes above it.
        for (size_t i = 0; i < changes.size() && i < changesListed; ++i)
            rows.push_back(changeRow(changes[i]).id("change." + std::to_string(changes[i].studentID)));
        if (changes.size() > changesListed)
            rows.push_back(secondary(tr("… and %@ more", {std::to_string(changes.size() - changesListed)})));
    }
    // A preview without a single change can't be applied either, for instance when every group
    // stays where it is.
    const bool applicable = preview && !preview->changes.empty();
    rows.push_back(
        HStack(VerticalAlignment::center, 8,
               {
                   toolkit::guideTarget(Button(tr("Apply Rollover…"), [&m] { m.confirmRollover = true; })
                                            .help(tr("Moves the students up and archives the leavers, after making a "
                                                     "backup."))
                                            .disabled(!applicable)
                                            .id("applyRollover"),
                                        "yearEnd.apply"),
                   Button(tr("Cancel"),
                          [&m] {
                              // Dropping the plan brings back the starting note and its button.
                              // The preview goes with it, so that no result of the cancelled plan
                              // is left behind.
                              m.rolloverPlan = std::nullopt;
                              m.rolloverPreview = std::nullopt;
                          })
                       .id("cancelRollover"),
               })
            .padding(Edges::top, 6));
    return VStack(HorizontalAlignment::leading, 8, rows);
}

AnyView rolloverSection(AppModel& m) {
    Views parts;
    // The message below is added in either state, so the outcome of an action can be read whether
    // or not a plan is open.
    const std::optional<RolloverPlan>& plan = m.rolloverPlan.get();
    if (plan) {
        parts.push_back(planEditor(m, *plan));
    } else {
        parts.push_back(
            AnyView(SettingsNote(tr("Moves every student up a year group and updates their form, and "
                                    "archives the students who are leaving. You review every change "
                                    "before anything happens, and a backup is made first."))));
        parts.push_back(
            toolkit::guideTarget(Button(tr("Plan the Rollover…"), [&m] { m.planRollover(); })
                                     .help(tr("Works out the new year and form for each group, for you to check.")),
                                 "yearEnd.plan"));
    }
    if (!m.yearEndMessage.get().empty())
        parts.push_back(Text(m.yearEndMessage.get()).padding(Edges::top, 4).id("yearEndMessage"));
    // Undo is offered only while no plan is being edited and only on a store that isn't remote.
    // The store pointer is tested before it is used, and rolloverUndo() is asked last; if it
    // returns nothing, neither the date nor the button appears.
    if (!plan && m.store && !m.store->isRemote())
        if (std::optional<RolloverUndo> undo = m.store->rolloverUndo()) {
            parts.push_back(secondary(tr("The last rollover was run on %@.", {AppFormat::dateTimeText(undo->date)}))
                                .padding(Edges::top, 6));
            parts.push_back(
                toolkit::guideTarget(Button(tr("Undo Last Rollover…"), [&m] { m.confirmUndoRollover = true; })
                                         .help(tr("Puts the library back as it was just before the last rollover.")),
                                     "yearEnd.undo"));
        }
    return VStack(HorizontalAlignment::leading, 8, parts);
}

}  // namespace

// The builders capture the model by reference and read it when the groups run them.
AnyView YearEndSettings::body() const {
    AppModel& m = *model;
    return VStack(HorizontalAlignment::leading, 0,
                  {
                      SettingsGroup(tr("Return all books"), true, [&m] { return returnAllSection(m); }),
                      SettingsGroup(tr("Year-end rollover"), false, [&m] { return rolloverSection(m); }),
                  });
}

}  // namespace vevuvez::desktop
