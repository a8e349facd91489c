/*
 * Draws the report screen from the model's state and hands the user's choices back to it: menu
 * entries and fields write model values, a run follows where the report must change, and the body
 * draws whatever report the model then holds. What is on screen is decided in a fixed order:
 * summaryMode first, then customDraft, and reportKind only when neither is set. The menu actions
 * therefore have to set or clear the first two along with the kind. The paging helpers at the top
 * are shared by the page buttons and the table, so both agree on which rows belong to a page.
 */
#include "Vevuvez/Reports/ReportsView.hpp"

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/PreviewViews.hpp"
#include "Vevuvez/Reports/CustomReportBuilder.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/Report.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

int64_t reportPageCount(int64_t rows) {
    // Even an empty report has one page. This keeps pages - 1 at 0 or above, which shownReportPage
    // relies on.
    if (rows <= 0) return 1;
    // Integer division rounded up: 25 rows give 49 / 25 = 1 page, 26 rows give 50 / 25 = 2.
    return (rows + reportRowsPerPage - 1) / reportRowsPerPage;
}

// Pages count from 0, so a stored 7 in a report of 3 pages shows page 2; the stored number itself
// is left as it is. pages must be at least 1, because std::clamp is undefined when its upper bound
// lies below its lower one.
int64_t shownReportPage(int64_t stored, int64_t pages) { return std::clamp<int64_t>(stored, 0, pages - 1); }

namespace {

// Only spaces and tabs count as blanks; an empty text finds nothing and gives false.
bool holdsMoreThanBlanks(const std::string& text) { return text.find_first_not_of(" \t") != std::string::npos; }

// The test only picks between name and fallback; a name that passes is returned exactly as typed,
// outer spaces included.
std::string draftTitle(const CustomReportDefinition& draft) {
    return holdsMoreThanBlanks(draft.name) ? draft.name : tr("New custom report");
}

}  // namespace

std::string selectedReportTitle(const AppModel& model) {
    // Same precedence as in ReportsView::body, so the menu button names what the controls below it
    // belong to.
    if (model.summaryMode.get()) return tr("Reading Summaries");
    if (const auto& draft = model.customDraft.get()) return draftTitle(*draft);
    return Reports::title(model.reportKind.get());
}

// summaryMode plays no part here, since the save buttons aren't drawn in that mode. A draft
// without a name falls back to the title of its subject.
std::string suggestedReportFileName(const AppModel& model, const std::string& extension) {
    std::string name;
    if (const auto& draft = model.customDraft.peek())
        name = !draft->name.empty() ? draft->name : CustomReports::title(draft->subject);
    else
        name = Reports::title(model.reportKind.peek());
    return name + extension;
}

namespace {

// Cells share the row's width equally and sit at its leading edge.
// A row of the preview as a screen reader's table row: the headings' cells are column headers.
ui::AnyView tableRow(const std::vector<std::string>& cells, const ui::Font& font, const ui::Color& colour,
                     double vertical, bool headings) {
    using Role = ui::Accessibility::Role;
    ui::Views views;
    for (const std::string& cell : cells)
        views.push_back(ui::Text(cell)
                            .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
                            .accessibility({.role = headings ? Role::columnHeader : Role::tableCell}));
    ui::AnyView row = ui::HStack(ui::VerticalAlignment::top, 10, std::move(views))
                          .font(font)
                          .foregroundColor(colour)
                          .padding(ui::EdgeInsets{vertical, 10, vertical, 10});
    // Heading rows end here, without the tap handler and the joined name that data rows get.
    if (headings) return row.accessibility({.role = Role::tableRow});
    // Each row a stop of its own, so the keyboard reads the table through row by row.
    std::string name;
    for (const std::string& cell : cells) {
        // Empty cells are left out of the spoken name so it has no doubled commas: "Ann", "", "3"
        // reads as "Ann, 3".
        if (cell.empty()) continue;
        if (!name.empty()) name += ", ";
        name += cell;
    }
    return row.onTapGesture([] {}).accessibility({.label = name, .role = Role::tableRow});
}

// The actions run after this function has returned, so they capture the model pointer and their
// own values by copy, never a local by reference.
std::vector<toolkit::PopupEntry> reportMenu(AppModel* m) {
    std::vector<toolkit::PopupEntry> entries;
    for (ReportKind kind : Reports::allKinds)
        entries.emplace_back(Reports::title(kind), [m, kind] {
            // A draft outranks reportKind when the title and controls are chosen, so it has to be
            // cleared or the builder would stay on screen. All of the state is set before the run,
            // which takes no arguments.
            m->customDraft = std::nullopt;
            m->summaryMode = false;
            m->reportKind = kind;
            m->runReport();
        });
    const auto& draft = m->customDraft.get();
    // A saved draft already appears in the list of custom reports, so only an unsaved one needs an
    // entry of its own.
    const bool unsaved = draft && !m->customDraftIsSaved();
    if (!m->customReports.get().empty() || unsaved) {
        entries.push_back(toolkit::PopupEntry::separator());
        // Each action holds a copy of its definition, so it doesn't depend on the list staying
        // unchanged while the menu is open.
        for (const CustomReportDefinition& saved : m->customReports.get())
            entries.emplace_back(saved.name, [m, saved] {
                m->customDraft = saved;
                m->summaryMode = false;
                m->runReport();
            });
        // Puts back the draft as it was when the menu was built, without a new run. summaryMode
        // needs no reset, because the Reading Summaries entry clears the draft whenever it turns
        // that mode on.
        if (unsaved) entries.emplace_back(draftTitle(*draft), [m, snapshot = *draft] { m->customDraft = snapshot; });
    }
    entries.push_back(toolkit::PopupEntry::separator());
    entries.emplace_back(tr("Reading Summaries"), [m] {
        m->customDraft = std::nullopt;
        m->summaryMode = true;
        // No report is run for the summaries; their own loader is called instead, and an empty
        // std::function would throw if called untested.
        if (ReadingSummaryHooks::load) ReadingSummaryHooks::load(*m);
    });
    entries.emplace_back(tr("New Custom Report…"), [m] {
        m->customDraft = CustomReportDefinition::make();
        m->summaryMode = false;
        m->runReport();
    });
    return entries;
}

// A 240-point field whose every change is stored and runs the report.
ui::AnyView reportField(AppModel* m, const std::string& placeholder, Observed<std::string> AppModel::*field,
                        const std::string& id) {
    return toolkit::TextInput(placeholder,
                              ui::Binding<std::string>([m, field] { return (m->*field).peek(); },
                                                       [m, field](std::string text) {
                                                           // Stored before the run, because runReport takes no
                                                           // arguments and can only work from what the model
                                                           // holds.
                                                           m->*field = std::move(text);
                                                           m->runReport();
                                                       }),
                              240)
        .id(id);
}

// The row builders capture locals by reference, so FormRow has to call them before this function
// returns. The menu actions inside live longer and capture by value.
ui::Views builtInControls(AppModel* m) {
    const ReportKind kind = m->reportKind.get();
    const ReportPeriod period = m->reportPeriod.get();
    ui::Views rows;
    if (Reports::usesPeriod(kind)) {
        rows.push_back(toolkit::FormRow(tr("Period"), [&] {
            std::vector<toolkit::PopupEntry> periods;
            for (ReportPeriod each : {ReportPeriod::week, ReportPeriod::month, ReportPeriod::term, ReportPeriod::year,
                                      ReportPeriod::all, ReportPeriod::custom})
                periods.emplace_back(Reports::title(each), [m, each] {
                    m->reportPeriod = each;
                    m->runReport();
                });
            return ui::AnyView(
                toolkit::PopupMenu(Reports::title(period), std::move(periods), 240).id("reports.period"));
        }));
        // Nested under usesPeriod on purpose: a custom period left over from another kind brings
        // up no date fields for a report that has no period.
        if (period == ReportPeriod::custom) {
            rows.push_back(toolkit::FormRow(tr("From"), [&] {
                return reportField(m, tr("dd/mm/yyyy, or empty for the start"), &AppModel::reportFromText,
                                   "reports.from");
            }));
            rows.push_back(toolkit::FormRow(tr("To"), [&] {
                return reportField(m, tr("dd/mm/yyyy, or empty for today"), &AppModel::reportToText, "reports.to");
            }));
        }
    }
    if (Reports::usesGroup(kind)) {
        const std::string hint = tr("Leave empty for everyone, or type a year group or form.");
        rows.push_back(toolkit::FormRow(tr("Year or form"), [&] {
                           return reportField(m, tr("Everyone"), &AppModel::reportGroup, "reports.group")
                               .accessibility({.label = tr("Year or form"), .hint = hint});
                       }).help(hint));
    }
    rows.push_back(toolkit::SettingsNote(Reports::summary(kind)));
    return rows;
}

void chooseAndSave(AppModel* m, const ChooseFile& chooseSave, const std::string& extension) {
    ui::FileDialogOptions options;
    options.kind = ui::FileDialogOptions::Kind::saveFile;
    options.title = tr("Save the report");
    options.defaultButton = "Save";
    options.suggestedName = suggestedReportFileName(*m, extension);
    // The answer arrives through a callback that may run after this function has ended, hence the
    // copied extension.
    chooseSave(options, [m, extension](std::optional<std::filesystem::path> chosen) {
        // No path means no file was chosen, and nothing is saved.
        if (!chosen) return;
        // The format follows the button pressed, not the name chosen: a path ending in .pdf still
        // gets CSV when the CSV button opened the dialog.
        if (extension == ".csv")
            m->saveReportCSV(*chosen);
        else
            m->saveReportPDF(*chosen);
    });
}

ui::AnyView buttonRow(AppModel* m, const ChooseFile& chooseSave) {
    return ui::HStack(
        ui::VerticalAlignment::center, 8,
        {
            ui::Button(tr("Print"),
                       [m] {
                           // Looked up at the press rather than at drawing, so the current report
                           // is printed; without one the button does nothing.
                           if (const auto& shown = m->report.peek()) m->printReport(*shown, m->reportMessageCallback());
                       })
                .help(tr("Opens the print dialog for the whole report.")),
            ui::Button(tr("Save as CSV…"), [m, chooseSave] { chooseAndSave(m, chooseSave, ".csv"); })
                .help(tr("Saves this report as a CSV file that opens in a spreadsheet.")),
            ui::Button(tr("Save as PDF…"), [m, chooseSave] { chooseAndSave(m, chooseSave, ".pdf"); })
                .help(tr("Saves this report as a PDF file, ready to share or print later.")),
            ui::Text(m->reportMessage.get()).foregroundColor(Theme::secondaryText()).id("reports.message"),
        });
}

}  // namespace

// The report is held by pointer and not copied, so it must still exist when this runs. page counts
// from 0 and must not be negative.
ui::AnyView ReportTable::body() const {
    ui::Views rows{
        tableRow(report->columns, ui::Font::system(11, ui::Font::Weight::semibold), Theme::secondaryText(), 8, true)};
    const auto total = static_cast<int64_t>(report->rows.size());
    const int64_t first = page * reportRowsPerPage;
    // With 60 rows, page 2 runs from 50 to min(60, 75), so rows 50 to 59. The id uses the index
    // within the report's held rows, not the position on the page.
    for (int64_t i = first; i < std::min(total, first + reportRowsPerPage); ++i)
        rows.push_back(tableRow(report->rows[static_cast<size_t>(i)], ui::Font::system(12), Theme::text(), 6, false)
                           .id("reports.row." + std::to_string(i)));
    if (total == 0)
        rows.push_back(ui::Text(tr("Nothing to show.")).foregroundColor(Theme::secondaryText()).padding(10));
    return ui::VStack(ui::HorizontalAlignment::leading, 0, std::move(rows))
        .background(Theme::panelBackground())
        .cornerRadius(10)
        .accessibility({.label = report->title, .role = ui::Accessibility::Role::table})
        .id("reports.table");
}

ui::AnyView ReportsView::body() const {
    AppModel* m = model;
    const bool summaries = m->summaryMode.get();
    ui::Views card{toolkit::FormRow(tr("Report"), [&] {
        return ui::AnyView(toolkit::PopupMenu(selectedReportTitle(*m), reportMenu(m), 240).id("reports.menu"));
    })};
    if (summaries) {
        if (ReadingSummaryHooks::panel) card.push_back(ReadingSummaryHooks::panel(*m));
    } else if (m->customDraft.get()) {
        card.push_back(CustomReportBuilder(*m));
    } else {
        for (ui::AnyView& row : builtInControls(m)) card.push_back(std::move(row));
    }
    // Printing and saving work on the model's report, which the summaries don't show.
    if (!summaries) card.push_back(buttonRow(m, chooseSave));

    ui::Views parts{ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(card))
                        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
                        .padding(14)
                        .background(Theme::panelBackground())
                        .cornerRadius(10)};
    if (summaries) {
        if (ReadingSummaryHooks::list) parts.push_back(ReadingSummaryHooks::list(*m));
    } else if (const auto& shown = m->report.get()) {
        // A report read by the page holds only the page it was asked for.
        const bool paged = shown->allRows.has_value();
        // A paged report tells its full length in allRows: 60 there with 25 rows held gives 3
        // pages, where counting the held rows would give 1.
        const int64_t pages = reportPageCount(paged ? *shown->allRows : static_cast<int64_t>(shown->rows.size()));
        const int64_t page = shownReportPage(m->reportPage.get(), pages);
        if (pages >= 2)
            parts.push_back(ui::HStack(ui::VerticalAlignment::center, 10,
                                       {ui::Text(tr("Preview")).font(Theme::smallFont()), ui::Spacer(),
                                        PageButtons(page, pages, [m](int64_t chosen) { m->turnReportPage(chosen); })}));
        // The held rows of a paged report start at index 0 whichever page they are, so the table
        // is told page 0. Passing page 2 would make it start at row 50 of a 25-row list and draw
        // nothing.
        parts.push_back(ReportTable(*shown, paged ? 0 : page));
        parts.push_back(ui::Text(shown->summary).font(ui::Font::system(13, ui::Font::Weight::semibold)));
    }
    return ScreenPage(*m, tr("Reports"), 14, {}, std::move(parts));
}

}  // namespace vevuvez::desktop
