/*
 * Turns the model's custom draft into a form, and changes in the form into a new draft. body() and
 * ruleRow() draw the controls; editing() and onRule() wrap small changes to a
 * CustomReportDefinition into handlers that end in edit(). edit() stores the changed draft, then
 * either retitles the table or runs the report again. Handlers run after the drawing that made
 * them, so they hold the model pointer with a rule's position or a field's name, and look up the
 * draft afresh.
 */
#include "Vevuvez/Reports/CustomReportBuilder.hpp"

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Reports/CustomReports.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"

namespace vevuvez::desktop {

// Changes a copy and stores it whole at the end, so the old draft is there to compare with, and a
// change that throws leaves the model as it was.
void CustomReportBuilder::edit(AppModel& model, const std::function<void(CustomReportDefinition&)>& change) {
    if (!model.customDraft.peek()) return;
    CustomReportDefinition copy = *model.customDraft.peek();
    change(copy);
    // The old draft with only the new name put on it. If it equals the copy, nothing but the name
    // differs: “Late” made “Late books” compares equal, while a rule added does not.
    CustomReportDefinition renamed = *model.customDraft.peek();
    renamed.name = copy.name;
    // A new name changes only the title: the rows shown stay when they are this draft's answer and
    // no other run is still to come back.
    const bool retitle = renamed == copy && model.store && model.report.peek() &&
                         model.customAsked == model.customDraft.peek() &&
                         model.reportShownTicket == model.reportTicket->load();
    // Clearing the name gives the table the subject's own title instead of a blank one.
    const std::string title = copy.name.empty() ? CustomReports::title(copy.subject) : copy.name;
    if (retitle) {
        // customAsked has to move with the draft. Left behind, it would no longer match, so the
        // next letter typed would run the report again, and a page turned later would be asked for
        // under the old name.
        model.customAsked = copy;
        model.customDraft = std::move(copy);
        model.report.modify([&](std::optional<Report>& shown) { shown->title = title; });
    } else {
        // Stored before the run, because runReport() takes the draft from the model.
        model.customDraft = std::move(copy);
        model.runReport();
    }
}

namespace {

using Edit = std::function<void(CustomReportDefinition&)>;
// Shared by the rule rows, Add Rule and the Save row, so their left edges line up.
constexpr double ruleInset = 84;

// The change is applied to the draft as it is when the handler runs, not as it was when the
// control was drawn.
std::function<void()> editing(AppModel* m, Edit change) {
    return [m, change = std::move(change)] { CustomReportBuilder::edit(*m, change); };
}

// A change to rule `index`, dropped when the rule is gone.
Edit onRule(int64_t index, std::function<void(ReportRule&)> change) {
    // The range is tested at the time of the edit: with two rules left, index 2 changes nothing.
    // edit() still finishes its work, and as the draft is then unchanged it keeps the rows or runs
    // the report again by its usual test.
    return [index, change = std::move(change)](CustomReportDefinition& d) {
        if (index >= 0 && index < static_cast<int64_t>(d.rules.size())) change(d.rules[static_cast<size_t>(index)]);
    };
}

// The field a rule row works with: the rule's own, or the subject's first when it has none.
const ReportField& rowField(const ReportRule& rule, ReportSubject subject) {
    if (const ReportField* known = CustomReports::field(rule.field, subject)) return *known;
    // Relies on the subject having at least one field.
    return CustomReports::fields(subject).front();
}

// Choice fields don't come here, since ruleRow() gives them a menu. The text is a hint in an empty
// box and checks nothing that is typed.
std::string valuePlaceholder(ReportFieldKind::Kind kind) {
    switch (kind) {
        case ReportFieldKind::Kind::number:
        case ReportFieldKind::Kind::money:
            return tr("Number");
        case ReportFieldKind::Kind::date:
            return tr("dd/mm/yyyy");
        default:
            return tr("Value");
    }
}

// index must be within draft.rules, because the rule is read without a test; body() counts up to
// the size. The handlers made here test it again, as the draft can be shorter by the time they
// run.
ui::AnyView ruleRow(AppModel* m, const CustomReportDefinition& draft, int64_t index) {
    const ReportRule& rule = draft.rules[static_cast<size_t>(index)];
    const std::vector<ReportField>& fields = CustomReports::fields(draft.subject);
    const ReportField& field = rowField(rule, draft.subject);
    // Built from the position, so the value box of the second rule is builder.rule1.value.
    const std::string id = "builder.rule" + std::to_string(index);

    std::vector<toolkit::PopupEntry> fieldEntries;
    for (const ReportField& each : fields)
        fieldEntries.emplace_back(CustomReports::fieldTitle(each.name),
                                  editing(m, [index, name = each.name](CustomReportDefinition& d) {
                                      // setRuleField() belongs to the definition, not to the
                                      // single rule, so this change can't go through onRule() and
                                      // tests the range itself.
                                      if (index < static_cast<int64_t>(d.rules.size())) d.setRuleField(index, name);
                                  }));
    std::vector<toolkit::PopupEntry> testEntries;
    // The tests offered are those of the field shown, which is rowField()'s fallback when the
    // rule's own field is unknown.
    for (ReportTest test : field.kind.tests())
        testEntries.emplace_back(CustomReports::title(test),
                                 editing(m, onRule(index, [test](ReportRule& r) { r.test = test; })));

    ui::Views parts{
        toolkit::PopupMenu(CustomReports::fieldTitle(field.name), std::move(fieldEntries), 140).id(id + ".field"),
        toolkit::PopupMenu(CustomReports::title(rule.test), std::move(testEntries), 190).id(id + ".test"),
    };
    // Choosing a test sets only r.test. A value entered earlier therefore stays in the rule while
    // its control is hidden, and is there again when a test that needs one is chosen.
    if (CustomReports::needsValue(rule.test)) {
        if (field.kind.isChoice()) {
            std::vector<toolkit::PopupEntry> choices;
            // The menu shows each choice's title, while the rule stores the choice as the field
            // lists it.
            for (const std::string& choice : field.kind.choices)
                choices.emplace_back(CustomReports::choiceTitle(choice),
                                     editing(m, onRule(index, [choice](ReportRule& r) { r.value = choice; })));
            parts.push_back(
                toolkit::PopupMenu(CustomReports::choiceTitle(rule.value), std::move(choices), 150).id(id + ".value"));
        } else {
            parts.push_back(toolkit::TextInput(valuePlaceholder(field.kind.kind),
                                               ui::Binding<std::string>(
                                                   [m, index] {
                                                       // Read from the live draft, not the one drawn, so
                                                       // the box follows what has been typed since. A rule
                                                       // removed meanwhile reads as empty.
                                                       const auto& d = m->customDraft.peek();
                                                       return d && index < static_cast<int64_t>(d->rules.size())
                                                                  ? d->rules[static_cast<size_t>(index)].value
                                                                  : std::string();
                                                   },
                                                   [m, index](std::string typed) {
                                                       // The text is held by reference, which works because
                                                       // edit() applies the change before it returns.
                                                       CustomReportBuilder::edit(
                                                           *m, onRule(index, [&](ReportRule& r) { r.value = typed; }));
                                                   }),
                                               150)
                                .id(id + ".value"));
        }
    }
    parts.push_back(ui::Button(tr("Remove"), editing(m,
                                                     [index](CustomReportDefinition& d) {
                                                         // The rules after this one move up a place: with
                                                         // three rules, removing index 1 makes the old index
                                                         // 2 the new builder.rule1. The test keeps erase()
                                                         // from the end of the list if the handler for the
                                                         // last rule runs twice.
                                                         if (index < static_cast<int64_t>(d.rules.size()))
                                                             d.rules.erase(d.rules.begin() + index);
                                                     }))
                        .help(tr("Removes this rule."))
                        .id(id + ".remove"));
    return ui::HStack(ui::VerticalAlignment::center, 8, std::move(parts)).padding(ui::Edges::leading, ruleInset);
}

// One width for Save Report and Delete, whatever the length of their translated texts.
ui::AnyView fixedLabel(const std::string& text) { return ui::Text(text).frame(110, std::nullopt); }

}  // namespace

ui::AnyView CustomReportBuilder::body() const {
    AppModel* m = model;
    const auto& shown = m->customDraft.get();
    // Without a draft nothing is drawn, as after deleteCustomReport() has cleared it.
    if (!shown) return ui::EmptyView();
    const CustomReportDefinition draft = *shown;
    const std::vector<ReportField>& fields = CustomReports::fields(draft.subject);

    ui::Views items;
    items.push_back(toolkit::FormRow(tr("Name"), [&] {
        return toolkit::TextInput(
                   tr("For example Late books in Year 8"),
                   ui::Binding<std::string>(
                       [m] { return m->customDraft.peek() ? m->customDraft.peek()->name : ""; },
                       [m](std::string typed) { edit(*m, [&](CustomReportDefinition& d) { d.name = typed; }); }),
                   240)
            .id("builder.name");
    }));
    items.push_back(toolkit::FormRow(tr("List"), [&] {
        std::vector<toolkit::PopupEntry> subjects;
        for (ReportSubject subject : {ReportSubject::loans, ReportSubject::books, ReportSubject::students})
            subjects.emplace_back(CustomReports::title(subject),
                                  editing(m, [subject](CustomReportDefinition& d) { d.setSubject(subject); }));
        return ui::AnyView(
            toolkit::PopupMenu(CustomReports::title(draft.subject), std::move(subjects), 240).id("builder.subject"));
    }));
    items.push_back(toolkit::FormRow(tr("Show rows where"), [&] {
        const std::string all = tr("all of these are true"), any = tr("any of these is true");
        return ui::AnyView(
            toolkit::PopupMenu(
                draft.matchAll ? all : any,
                {toolkit::PopupEntry(all, editing(m, [](CustomReportDefinition& d) { d.matchAll = true; })),
                 toolkit::PopupEntry(any, editing(m, [](CustomReportDefinition& d) { d.matchAll = false; }))},
                240)
                .id("builder.match"));
    }));
    // Rows are drawn by position, the same index their handlers use to find the rule again.
    for (int64_t i = 0; i < static_cast<int64_t>(draft.rules.size()); ++i) items.push_back(ruleRow(m, draft, i));
    items.push_back(ui::HStack(ui::VerticalAlignment::center, 8,
                               {ui::Button(tr("Add Rule"), editing(m, [](CustomReportDefinition& d) { d.addRule(); }))
                                    .help(tr("Adds another test that rows must pass."))})
                        .padding(ui::Edges::leading, ruleInset));
    items.push_back(toolkit::FormRow(tr("Order by"), [&] {
        std::vector<toolkit::PopupEntry> orderFields;
        for (const ReportField& each : fields)
            orderFields.emplace_back(CustomReports::fieldTitle(each.name),
                                     editing(m, [name = each.name](CustomReportDefinition& d) { d.sortField = name; }));
        auto direction = [m](bool descending) {
            return editing(m, [descending](CustomReportDefinition& d) {
                // A draft with no sort field still has a sortingField(), the one the menu shows.
                // Choosing a direction writes that name into the draft, so the direction is stored
                // together with the field it was chosen for.
                if (d.sortField.empty()) d.sortField = d.sortingField().name;
                d.descending = descending;
            });
        };
        const std::string lowest = tr("Lowest first"), highest = tr("Highest first");
        return ui::AnyView(ui::HStack(
            ui::VerticalAlignment::center, 8,
            {toolkit::PopupMenu(CustomReports::fieldTitle(draft.sortingField().name), std::move(orderFields), 160)
                 .id("builder.order"),
             toolkit::PopupMenu(
                 draft.descending ? highest : lowest,
                 {toolkit::PopupEntry(lowest, direction(false)), toolkit::PopupEntry(highest, direction(true))}, 160)
                 .id("builder.direction")}));
    }));
    items.push_back(toolkit::FormRow(tr("Columns"), [&] {
        const std::vector<std::string> shownColumns = draft.shownColumns();
        ui::Views boxes;
        for (const ReportField& each : fields) {
            // Fixed for this drawing: the box's getter returns this value. A click changes the
            // draft through setColumn(), and the new tick appears when the form is drawn from that
            // draft.
            const bool ticked = std::find(shownColumns.begin(), shownColumns.end(), each.name) != shownColumns.end();
            boxes.push_back(toolkit::CheckRow(CustomReports::fieldTitle(each.name),
                                              ui::Binding<bool>([ticked] { return ticked; },
                                                                [m, name = each.name](bool on) {
                                                                    edit(*m, [&](CustomReportDefinition& d) {
                                                                        d.setColumn(name, on);
                                                                    });
                                                                }))
                                .id("builder.column." + each.name));
        }
        return ui::AnyView(ui::VStack(ui::HorizontalAlignment::leading, 4, std::move(boxes)));
    }));
    // Save and Delete go to the model directly, not through edit(), because they act on the stored
    // reports and don't alter the draft's contents.
    ui::Views buttons{ui::Button(fixedLabel(tr("Save Report")), [m] {
                          m->saveCustomReport();
                      }).help(tr("Keeps this report in the Report list for next time."))};
    // A draft whose id is not among the saved reports has nothing to delete, so it gets Save
    // alone.
    if (m->customDraftIsSaved())
        buttons.push_back(ui::Button(fixedLabel(tr("Delete")), [m] {
                              m->deleteCustomReport();
                          }).help(tr("Removes this report from the list.")));
    items.push_back(
        ui::HStack(ui::VerticalAlignment::center, 8, std::move(buttons)).padding(ui::Edges::leading, ruleInset));
    items.push_back(
        toolkit::SettingsNote(tr("Choose what to list, then add rules to keep only the rows you want. The "
                                 "table below updates as you go. Save the report to use it again.")));
    return ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(items));
}

}  // namespace vevuvez::desktop
