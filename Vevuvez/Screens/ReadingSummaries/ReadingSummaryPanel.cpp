/*
 * Builds the reading-summary choices, their actions and the cards of the loaded summaries, all on
 * the model's state. A change of period, date or group is stored in the model first and then
 * loadReadingSummaries is called, and the list draws what the model holds in summaries. The e-mail
 * goes out in two steps: one button flips summaryConfirmEmail, which makes the panel add a
 * question row, and Send in that row starts the mailing. installReadingSummaryHooks hands the
 * panel, the list and the loader to the Reports screen.
 */
#include "Vevuvez/Screens/ReadingSummaries/ReadingSummaryPanel.hpp"

#include <memory>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Reports/ReportsView.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

// A field bound to one of the model's texts; `reload` loads the summaries after every change.
ui::AnyView summaryField(AppModel* m, const std::string& placeholder, Observed<std::string> AppModel::*field,
                         double width, bool reload, const std::string& id) {
    // The field is passed as a pointer to member, so one function serves both dates, the group and
    // the note. The closures copy that pointer and the model's, and so hold nothing that ends with
    // this call.
    return toolkit::TextInput(placeholder,
                              ui::Binding<std::string>([m, field] { return (m->*field).peek(); },
                                                       [m, field, reload](std::string text) {
                                                           // Stored before the reload: loadReadingSummaries
                                                           // takes no argument, so it must find the new text in
                                                           // the model.
                                                           m->*field = std::move(text);
                                                           if (reload) m->loadReadingSummaries();
                                                       }),
                              width)
        .id(id);
}

// Each entry stores its period and then reloads, in that order for the same reason as in
// summaryField. Choosing custom also brings up the date fields, because the body tests the same
// value.
std::vector<toolkit::PopupEntry> periodEntries(AppModel* m) {
    std::vector<toolkit::PopupEntry> entries;
    for (ReportPeriod period : {ReportPeriod::week, ReportPeriod::month, ReportPeriod::term, ReportPeriod::year,
                                ReportPeriod::all, ReportPeriod::custom})
        entries.emplace_back(Reports::title(period), [m, period] {
            m->summaryPeriod = period;
            m->loadReadingSummaries();
        });
    return entries;
}

// Print and Save need at least one loaded summary. The e-mail button has its own test, because a
// list can hold summaries without any that can be mailed.
ui::AnyView actionRow(const ReadingSummaryPanel& panel, AppModel* m) {
    const bool none = m->summaries.get().empty();
    // The Save closure takes the panel by value, so a later click has its own copy of the model
    // pointer and of chooseSave after this body call has ended.
    ui::Views row{
        ui::Button(tr("Print Summaries"), [m] { m->printReadingSummaries(); })
            .disabled(none)
            .help(tr("Prints a page for each student listed."))
            .id("summaries.print"),
        ui::Button(tr("Save as PDF…"), [panel] { panel.saveSummaries(); })
            .disabled(none)
            .help(tr("Saves a page for each student listed as one PDF file."))
            .id("summaries.save"),
    };
    // While the model asks for a sign-in the e-mail button is left out altogether, not shown
    // disabled.
    if (!m->needsSignIn()) {
        // One button opens and closes the question: with the flag set it reads Cancel, and a click
        // flips the flag back.
        const bool asking = m->summaryConfirmEmail.get();
        // Also disabled while a mailing is running, so a second one can't be begun from this
        // button meanwhile.
        const bool disabled = m->emailableSummaries().empty() || m->isEmailingSummaries.get();
        row.push_back(ui::Button(asking ? tr("Cancel") : tr("Email Parents…"),
                                 [m] { m->summaryConfirmEmail = !m->summaryConfirmEmail.peek(); })
                          .disabled(disabled)
                          .help(tr("Emails each summary to the student's parent or carer."))
                          .id("summaries.email"));
    }
    row.push_back(ui::Text(m->summaryMessage.get()).foregroundColor(Theme::secondaryText()).id("summaries.message"));
    return ui::HStack(ui::VerticalAlignment::center, 8, std::move(row));
}

// Shown while summaryConfirmEmail is set. The count is of the summaries that can be mailed, so
// with 30 cards and 22 of them mailable it asks about 22.
ui::AnyView question(AppModel* m) {
    const size_t count = m->emailableSummaries().size();
    return ui::HStack(ui::VerticalAlignment::center, 8,
                      {
                          ui::Text(VevuvezLocalisation::plural(int64_t(count), "Send %@ email to parents?",
                                                               "Send %@ emails to parents?")),
                          ui::Button(tr("Send"), [m] { m->emailReadingSummaries(); }).id("summaries.send"),
                          ui::Button(tr("Cancel"), [m] { m->summaryConfirmEmail = false; }).id("summaries.cancel"),
                      })
        .id("summaries.question");
}

// "7A · 3 books finished · 1 out now", leaving out what is empty.
std::string countsLine(const SummaryCounts& summary) {
    std::vector<std::string> pieces;
    if (!summary.group.empty()) pieces.push_back(summary.group);
    const auto finished = summary.finished;
    // Pushed even at zero, unlike the group and the books out now, so a student with no group and
    // no loans still gets a line.
    pieces.push_back(VevuvezLocalisation::plural(int64_t(finished), "1 book finished", "%@ books finished"));
    if (summary.readingNow > 0)
        pieces.push_back(VevuvezLocalisation::plural(int64_t(summary.readingNow), "one|%@ out now", "%@ out now"));
    std::string line;
    // The separator goes before every piece but the first, since the line is still empty then; one
    // piece alone gets none.
    for (const std::string& piece : pieces) line += (line.empty() ? "" : " · ") + piece;
    return line;
}

// One student's row: name and counts on the left, the e-mail status and a Print button on the
// right. Print passes the student's id alone and stays enabled whatever the e-mail status is.
ui::AnyView card(AppModel* m, const SummaryCounts& summary) {
    const bool usable = isValidEmailAddress(summary.parentEmail);
    // Opting out is tested first, so an unsubscribed parent with a valid address shows as
    // unsubscribed and the address isn't displayed. An address that fails the check reads the same
    // as a missing one.
    const std::string status = summary.optedOut ? tr("Unsubscribed")
                               : usable         ? summary.parentEmail
                                                : tr("No parent email");
    // Orange marks both reasons, opted out or no usable address; otherwise the address is in the
    // secondary colour.
    const bool warn = summary.optedOut || !usable;
    return ui::HStack(
               ui::VerticalAlignment::center, 8,
               {
                   ui::VStack(ui::HorizontalAlignment::leading, 2,
                              {
                                  ui::Text(summary.studentName).font(ui::Font::system(12, ui::Font::Weight::semibold)),
                                  ui::Text(countsLine(summary)).foregroundColor(Theme::secondaryText()),
                              }),
                   ui::Spacer(),
                   ui::Text(status)
                       .foregroundColor(warn ? Theme::orange() : Theme::secondaryText())
                       .id("summaries.status." + std::to_string(summary.studentID)),
                   ui::Button(tr("Print"), [m, id = summary.studentID] { m->printReadingSummary(id); })
                       .id("summaries.printOne." + std::to_string(summary.studentID)),
               })
        .padding(ui::EdgeInsets{6, 10, 6, 10})
        .background(ui::AnyView(ui::RoundedRectangle(7).fill(Theme::cardBackground())))
        .id("summaries.card." + std::to_string(summary.studentID));
}

}  // namespace

ui::AnyView ReadingSummaryPanel::body() const {
    AppModel* m = model;
    ui::Views parts{toolkit::FormRow(tr("Period"), [&] {
        return ui::AnyView(
            toolkit::PopupMenu(Reports::title(m->summaryPeriod.get()), periodEntries(m), 240).id("summaries.period"));
    })};
    // The two date fields exist just for the custom period. Hiding them doesn't clear their texts
    // here.
    if (m->summaryPeriod.get() == ReportPeriod::custom) {
        parts.push_back(toolkit::FormRow(tr("From"), [&] {
            return summaryField(m, tr("dd/mm/yyyy, or empty for the start"), &AppModel::summaryFromText, 240, true,
                                "summaries.from");
        }));
        parts.push_back(toolkit::FormRow(tr("To"), [&] {
            return summaryField(m, tr("dd/mm/yyyy, or empty for today"), &AppModel::summaryToText, 240, true,
                                "summaries.to");
        }));
    }
    // One text serves twice: as the row's help and as the field's accessibility hint.
    const std::string hint = tr("Leave empty for everyone, or type a year group or form.");
    parts.push_back(toolkit::FormRow(tr("Year or form"), [&] {
                        return summaryField(m, tr("Everyone"), &AppModel::summaryGroup, 240, true, "summaries.group")
                            .accessibility({.label = tr("Year or form"), .hint = hint});
                    }).help(hint));
    // Passes false for reload, so typing a note stores it without loading the summaries again at
    // each change.
    parts.push_back(toolkit::FormRow(tr("Note for families"), [&] {
        return summaryField(m, tr("Added to the bottom of every summary (optional)"), &AppModel::summaryNote, 340,
                            false, "summaries.note");
    }));
    parts.push_back(toolkit::SettingsNote(
        tr("A page for each student: the books they finished, what they are reading now, the kinds of book they "
           "explored and a few to try next. It uses only the library's records, and never compares a child to "
           "others.")));
    parts.push_back(actionRow(*this, m));
    // Comes straight after the action row whose button sets the flag, so the question appears
    // below it.
    if (m->summaryConfirmEmail.get()) parts.push_back(question(m));
    return ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(parts));
}

// The dialog is whatever chooseSave holds: the platform's file dialog unless the constructor was
// given another function.
void ReadingSummaryPanel::saveSummaries() const {
    ui::FileDialogOptions options;
    options.kind = ui::FileDialogOptions::Kind::saveFile;
    options.title = tr("Save the summaries");
    options.defaultButton = "Save";
    // The extension is added outside the translated text, so no translation can drop or change it.
    options.suggestedName = tr("Reading summaries") + ".pdf";
    // The callback captures this pointer, not the panel, so it doesn't need the panel to exist
    // still when the dialog answers. The model must.
    AppModel* m = model;
    chooseSave(options, [m](std::optional<std::filesystem::path> chosen) {
        if (chosen) m->saveReadingSummariesPDF(*chosen);
    });
}

ui::AnyView ReadingSummaryList::body() const {
    AppModel* m = model;
    const std::vector<SummaryCounts>& loaded = m->summaries.get();
    if (loaded.empty())
        return ui::Text(tr("No students to show.")).foregroundColor(Theme::secondaryText()).id("summaries.empty");
    // Built as they scroll into view: the whole school may be listed.
    auto cards = std::make_shared<const std::vector<SummaryCounts>>(loaded);
    // Both closures share the one copy made above, so an index stays valid if the model's list is
    // replaced while cards are still being built, and copying a closure doesn't copy the list.
    // Keys and card ids come from studentID, which must therefore be unique within the list.
    return ui::LazyVStack(
               cards->size(), [cards](size_t i) { return std::to_string((*cards)[i].studentID); },
               [m, cards](size_t i) { return card(m, (*cards)[i]); })
        .spacedBy(6)
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .id("summaries.list");
}

// Sets three static hooks, so it needs to run before they are used. Running it again merely
// assigns the same functions.
void installReadingSummaryHooks() {
    // No chooser is given here, so the panel saves through the default file dialog.
    ReadingSummaryHooks::panel = [](AppModel& m) { return ui::AnyView(ReadingSummaryPanel(m)); };
    ReadingSummaryHooks::list = [](AppModel& m) { return ui::AnyView(ReadingSummaryList(m)); };
    ReadingSummaryHooks::load = [](AppModel& m) { m.loadReadingSummaries(); };
}

}  // namespace vevuvez::desktop
