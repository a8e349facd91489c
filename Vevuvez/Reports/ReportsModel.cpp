// The Reports screen's operations on the model: running the chosen built-in or custom report,
// reading typed dates, printing and saving reports and stocktake sheets, and keeping custom
// report definitions.

#include <algorithm>
#include <functional>
#include <memory>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/Reports/ReportsView.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reports/ReportRenderer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace vevuvez::desktop {

namespace {

struct Paper {
    double width, height;
};

// In the unit of the Paper sizes and passed beside them for printing and PDF alike, so both leave
// the same edge.
constexpr double pdfMargin = 14;

// In millimetres: US Letter for the US region, A4 for the others.
Paper paperFor(RegionStyle region) {
    if (region == RegionStyle::us) return {215.9, 279.4};
    return {210, 297};
}

// Printing and both PDF savers build their page here, so they carry the same school name and logo.
std::string pageOf(const Report& shown, const LibrarySettings& settings, const std::optional<Bytes>& logo) {
    return ReportRenderer::html(shown, settings.schoolName, logo, false, std::nullopt);
}

// The PDF is made off this thread; the answer names the file, or says it couldn't be written.
void savePagePDF(const std::string& html, const std::string& title, const std::filesystem::path& to, RegionStyle region,
                 AppModel::MessageCallback message) {
    const Paper paper = paperFor(region);
    // Copied into the answer, which can come after this function has returned. Only the last part
    // of the path is shown: reports/late.pdf is named as late.pdf.
    const std::string name = to.filename().string();
    PagePrinter::savePDF(html, paper.width, paper.height, pdfMargin, title, to,
                         [message = std::move(message), name](bool saved) {
                             message(saved ? tr("Saved “%@”.", {name}) : tr("The PDF couldn't be saved."));
                         });
}

// One run's answer: the report, or why it couldn't be made.
struct ReportRun {
    std::optional<Report> made;
    std::string failure;
    bool overtaken = false;  // a newer run had started before this one began
};

using ReportMaker = std::function<Report(LibraryStore&)>;

// An error derived from std::exception becomes text in the answer, so a failed run comes back from
// a worker by the same road as a made one.
ReportRun makeReport(LibraryStore& from, const ReportMaker& make) {
    try {
        return {.made = make(from)};
    } catch (const std::exception& error) {
        return {.failure = describe(error)};
    }
}

// A custom report that fails leaves nothing to preview; a built-in one keeps its last table.
void showRun(AppModel& m, bool custom, ReportRun run) {
    // makeReport() fills either made or failure. A report that arrives also clears the message
    // left by an earlier failure.
    if (run.made) {
        m.report = std::move(*run.made);
        m.reportMessage = std::string();
        return;
    }
    if (custom) m.report = std::nullopt;
    m.reportMessage = run.failure;
}

// The code returned tests true on failure, which is what the CSV savers branch on.
std::error_code writeText(const std::filesystem::path& to, const std::string& text) {
    return platform::writeFileAtomically(to, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace

// The worker that reads reports from a local library through a reader of its own, made at the
// first need and kept. Null when no library is open, when it is remote or keeps nothing on disk,
// or when no reader could be had; startReportRun() and withWholeReport() then read from the
// model's store themselves.
std::shared_ptr<LabelWorker> AppModel::reportWorkerIfLocal() {
    if (!store || store->isRemote() || store->keepsNothingOnDisk()) return nullptr;
    // A worker belongs to one library: after another is opened the identities differ and a new
    // worker is made.
    if (!reportWorker || reportWorkerOwner != store->identity()) {
        reportWorker.reset();  // the old library's worker and its reader go first
        std::shared_ptr<LibraryStore> reader = workerStore(store);
        if (!reader) return nullptr;
        reportWorker = std::make_shared<LabelWorker>([reader] { return reader; });
        reportWorkerOwner = store->identity();
    }
    return reportWorker;
}

// Starts a run from the screen's current choices. It fixes the moment, packs copies of the choices
// into a maker, records what was asked for turnReportPage() and withWholeReport(), and hands over
// to startReportRun(). The maker may run on another thread, so it must not read the model.
void AppModel::runReport() {
    if (!store) return;
    reportPage = 0;
    // Taken before the dates are read: a run refused for its dates also outdates the one under way.
    const int64_t ticket = ++*reportTicket;
    // One moment for the whole report. It is kept in reportAsked or customAskedAt, so a page
    // turned after midnight still agrees with the first.
    const Date at = now();
    const bool custom = customDraft.peek().has_value();
    ReportMaker make;
    if (custom) {
        make = [draft = *customDraft.peek(), at](LibraryStore& from) {
            return from.customReportPage(draft, 0, reportRowsPerPage, at);
        };
    } else {
        const ReportKind kind = reportKind.peek();
        ReportOptions options{.period = reportPeriod.peek(), .group = reportGroup.peek()};
        // Typed dates count only with the custom period; otherwise from and to stay unset,
        // whatever the boxes hold.
        if (Reports::usesPeriod(kind) && options.period == ReportPeriod::custom) {
            bool failed = false;
            options.from = parseReportDate(reportFromText.peek(), failed);
            options.to = parseReportDate(reportToText.peek(), failed);
            // Refused before what was asked is recorded, so the table on the screen keeps the
            // record it was made from.
            if (failed) {
                reportMessage = tr("Type dates like 25/12/2026.");
                return;
            }
        }
        // The screen shows a page; a report that can be read by the page reads only that one.
        options.limit = reportRowsPerPage;
        // Kept with its limit, so turning a page changes only the offset.
        reportAsked = ReportAsked{kind, options, at};
        make = [kind, options, at](LibraryStore& from) { return from.report(kind, options, at); };
    }
    // Once a run starts, just one of reportAsked and customAsked is set, and the paging and
    // whole-report code picks its way by that.
    if (custom) reportAsked = std::nullopt;
    // Another report's table is not this one's while it is read.
    const std::optional<ReportKind> asking = custom ? std::nullopt : std::optional(reportKind.peek());
    // Two optionals deep: the outer is empty before the first run, the inner stands empty for a
    // custom report. Going from a built-in report to a custom one clears the table, while an
    // edited draft keeps the old rows until its answer comes.
    if (reportAskedKind_ && *reportAskedKind_ != asking) report = std::nullopt;
    reportAskedKind_ = asking;
    customAsked = custom ? customDraft.peek() : std::nullopt;
    customAskedAt = at;
    startReportRun(ticket, custom, std::move(make));
}

void AppModel::turnReportPage(int64_t page) {
    // Set before the checks, so a report without allRows still turns its page, with nothing read.
    reportPage = page;
    const auto& shown = report.peek();
    if (!store || !shown || !shown->allRows || (!reportAsked && !customAsked)) return;
    // Rounds up, and counts an empty report as one page. If a page held 50 rows, 101 rows would
    // give (101 + 49) / 50 = 3 pages; asking for page 7 would then be held at page 2, whose first
    // row is 100.
    const int64_t pages = (std::max<int64_t>(*shown->allRows, 1) + reportRowsPerPage - 1) / reportRowsPerPage;
    const int64_t first = std::clamp<int64_t>(page, 0, pages - 1) * reportRowsPerPage;
    // The table already starts at that row, so no run is started.
    if (first == shown->firstRow) return;
    if (customAsked) {
        // Takes a ticket like any run, so of several pages turned quickly only the last is shown.
        startReportRun(++*reportTicket, true, [asked = *customAsked, first, at = customAskedAt](LibraryStore& from) {
            return from.customReportPage(asked, first, reportRowsPerPage, at);
        });
        return;
    }
    reportAsked->options.offset = first;
    const ReportAsked asked = *reportAsked;
    startReportRun(++*reportTicket, false,
                   [asked](LibraryStore& from) { return from.report(asked.kind, asked.options, asked.at); });
}

// Gives `use` the full report where the screen holds only a page of it. `use` may run before this
// returns or later from a worker's answer, so it must own what it needs. If the read fails it is
// not called, and reportMessage says why.
void AppModel::withWholeReport(const Report& shown, std::function<void(const Report&)> use) {
    // 40 rows in hand of 40 are whole, 50 of 120 are not. With no record of what was asked there
    // is nothing to read again, so the rows in hand are used.
    if (!store || !shown.allRows || *shown.allRows <= int64_t(shown.rows.size()) || (!reportAsked && !customAsked)) {
        use(shown);
        return;
    }
    ReportMaker make;
    if (customAsked) {
        make = [asked = *customAsked, at = customAskedAt](LibraryStore& from) { return from.customReport(asked, at); };
    } else {
        ReportAsked asked = *reportAsked;
        // Changed on a copy, so the record of the page on the screen stays as it is.
        asked.options.offset = 0;
        asked.options.limit = std::nullopt;
        make = [asked](LibraryStore& from) { return from.report(asked.kind, asked.options, asked.at); };
    }
    auto finish = [use = std::move(use)](AppModel& m, const ReportRun& run) {
        if (run.made)
            use(*run.made);
        else
            m.reportMessage = run.failure;
    };
    if (deskWorksInBackground()) {
        // Over a server read on the desk's worker; printed or saved here once it is in.
        readAtDesk([this, make, finish](LibraryStore& on) -> DeskApply {
            return [this, finish, run = makeReport(on, make)] { finish(*this, run); };
        });
        return;
    }
    std::shared_ptr<LabelWorker> worker = reportWorkerIfLocal();
    if (!worker) {
        finish(*this, makeReport(*store, make));
        return;
    }
    // No ticket is taken or compared: a print or save already asked for goes on when a newer run
    // starts.
    worker->run<ReportRun>(
        [make](LibraryStore& own) { return makeReport(own, make); },
        [weak = std::weak_ptr<AppModel*>(self_), finish, library = store->identity()](std::optional<ReportRun> run) {
            auto model = weak.lock();
            if (!model || !run) return;
            AppModel& m = **model;
            // An answer from a library that has been closed or changed meanwhile is dropped.
            if (!m.store || m.store->identity() != library) return;
            finish(m, *run);
        });
}

// Makes the report on a worker where there is one and shows it only while its ticket is the
// newest. The ticket is compared before reading, to skip work nobody will see, and again before
// showing, since a newer run can start during the read. The store must be open.
void AppModel::startReportRun(int64_t ticket, bool custom, std::function<Report(LibraryStore&)> make) {
    if (deskWorksInBackground()) {
        // Over a server on the desk's worker, in turn with its scans; a newer run has the last word.
        readAtDesk([this, make, ticket, custom, newest = reportTicket](LibraryStore& on) -> DeskApply {
            if (newest->load() != ticket) return {};
            return [this, ticket, custom, run = makeReport(on, make)] {
                if (reportTicket->load() != ticket) return;
                // Records which run the table answers. edit() compares it with the newest ticket
                // before it keeps the rows for a new name.
                reportShownTicket = ticket;
                showRun(*this, custom, run);
            };
        });
        return;
    }
    std::shared_ptr<LabelWorker> worker = reportWorkerIfLocal();
    if (!worker) {
        // The report is made before this returns, so there is no later answer to compare tickets
        // for.
        reportShownTicket = ticket;
        showRun(*this, custom, makeReport(*store, make));
        return;
    }
    worker->run<ReportRun>(
        [make, ticket, newest = reportTicket](LibraryStore& own) {
            // Keys typed quickly queue runs; only the last one is worth making.
            if (newest->load() != ticket) return ReportRun{.overtaken = true};
            return makeReport(own, make);
        },
        [weak = std::weak_ptr<AppModel*>(self_), ticket, custom,
         library = store->identity()](std::optional<ReportRun> run) {
            auto model = weak.lock();
            if (!model || !run || run->overtaken) return;
            AppModel& m = **model;
            // The ticket drops a run overtaken by a newer one; the identity drops one whose
            // library is no longer open.
            if (m.reportTicket->load() != ticket || !m.store || m.store->identity() != library) return;
            m.reportShownTicket = ticket;
            showRun(m, custom, std::move(*run));
        });
}

// A blank box is no date and no failure. The flag is raised but never lowered here, so the caller
// starts it at false and can use one flag for both dates.
std::optional<Date> AppModel::parseReportDate(const std::string& typed, bool& failed) const {
    const std::string text = text::trimmedSpacesAndTabs(typed);
    if (text.empty()) return std::nullopt;
    std::optional<Date> day = CustomReports::parseDate(text);
    if (!day) failed = true;
    return day;
}

void AppModel::printReport(const Report& shown, MessageCallback message) {
    withWholeReport(shown, [this, message = std::move(message)](const Report& whole) {
        const std::string html = pageOf(whole, settings.peek(), logoData.peek());
        // The page sets no paper of its own, so it is laid out on the region's, as its PDF is.
        const Paper paper = paperFor(settings.peek().region);
        // Everything is copied into the posted call, because `whole` may be gone when it runs.
        ui::post([html, paper, title = whole.title, message] {
            PagePrinter::print(html, paper.width, paper.height, pdfMargin, title, std::nullopt, [message](bool sent) {
                // The callback may be empty, and a print that was not sent reports nothing.
                if (sent && message) message(tr("Sent to the printer."));
            });
        });
    });
}

void AppModel::saveReportPDF(const std::filesystem::path& to) {
    const auto& shown = report.peek();
    if (!shown) return;
    // Set first, because the report may be made and handed on within the next call, and the result
    // must replace this text, not the other way round.
    reportMessage = tr("Saving…");
    withWholeReport(*shown, [this, to](const Report& whole) {
        const std::string html = pageOf(whole, settings.peek(), logoData.peek());
        savePagePDF(html, whole.title, to, settings.peek().region, reportMessageCallback());
    });
}

void AppModel::saveReportCSV(const std::filesystem::path& to) {
    const auto& shown = report.peek();
    if (!shown) return;
    withWholeReport(*shown, [this, to](const Report& whole) {
        if (std::error_code failed = writeText(to, ReportRenderer::csv(whole)))
            reportMessage = failed.message();
        else
            reportMessage = tr("Saved %@.", {to.filename().string()});
    });
}

void AppModel::setReportMessage(const std::string& text) { reportMessage = text; }

void AppModel::saveCustomReport() {
    if (!store || !customDraft.peek()) return;
    storeWork(
        [this, draft = *customDraft.peek()](LibraryStore& on) -> DeskApply {
            on.saveCustomReport(draft);
            // Read in the same job after the save, so the list already holds the draft just
            // written. The trimmed name is for the message only.
            return [this, name = text::trimmed(draft.name), saved = on.customReports()] {
                customReports = saved;
                reportMessage = tr("Saved “%@”.", {name});
            };
        },
        [this](const std::exception& error) { reportMessage = describe(error); });
}

void AppModel::deleteCustomReport() {
    if (!store || !customDraft.peek()) return;
    // The id is copied now, so the report deleted is the one shown at the click, even if another
    // draft is chosen before the work runs.
    storeWork(
        [this, id = customDraft.peek()->id](LibraryStore& on) -> DeskApply {
            on.deleteCustomReport(id);
            return [this, id, saved = on.customReports()] {
                customReports = saved;
                // Another report chosen meanwhile stays.
                if (!customDraft.peek() || customDraft.peek()->id != id) return;
                // Cleared before runReport(), which would run a draft ahead of reportKind. The
                // screen falls back to the overdue report.
                customDraft = std::nullopt;
                summaryMode = false;
                reportKind = ReportKind::overdue;
                runReport();
            };
        },
        [this](const std::exception& error) { reportMessage = describe(error); });
}

// Compares ids alone, so a saved report with edits not yet stored still counts as saved.
bool AppModel::customDraftIsSaved() const {
    const auto& draft = customDraft.get();
    if (!draft) return false;
    for (const CustomReportDefinition& saved : customReports.get())
        if (saved.id == draft->id) return true;
    return false;
}

// Reads the sheet of the stocktake on the screen at the time of the call and hands it to `use`
// once it is in. Without a result nothing happens; a failed read goes to showError() and `use` is
// not called.
void AppModel::withStocktakeSheet(std::function<void(const Report&)> use) {
    if (!store || !stocktakeResult.peek()) return;
    storeWork([use = std::move(use), id = stocktakeResult.peek()->stocktake.id, at = now()](
                  LibraryStore& on) -> DeskApply { return [use, sheet = on.stocktakeSheet(id, at)] { use(sheet); }; },
              [this](const std::exception& error) { showError(error); });
}

void AppModel::printStocktakeSheet() {
    // Goes on through withWholeReport(), which passes a sheet straight on when allRows is unset or
    // no more than the rows it holds.
    withStocktakeSheet([this](const Report& sheet) { printReport(sheet, stocktakeMessageCallback()); });
}

void AppModel::saveStocktakePDF(const std::filesystem::path& to) {
    withStocktakeSheet([this, to](const Report& sheet) {
        const std::string html = pageOf(sheet, settings.peek(), logoData.peek());
        // Set before the PDF is started, so the answer from savePagePDF() takes its place.
        setStocktakeMessage(tr("Saving…"));
        savePagePDF(html, sheet.title, to, settings.peek().region, stocktakeMessageCallback());
    });
}

void AppModel::exportStocktake(const std::filesystem::path& to) {
    withStocktakeSheet([this, to](const Report& sheet) {
        // The failure is shown as an error and the stocktake message keeps its earlier text.
        if (std::error_code failed = writeText(to, ReportRenderer::csv(sheet))) {
            showError(std::system_error(failed));
            return;
        }
        stocktakeMessage = tr("Saved %@.", {to.filename().string()});
        stocktakeMessageIsError = false;
    });
}

void AppModel::setStocktakeMessage(const std::string& text) {
    stocktakeMessage = text;
    // Cleared with each new text, so the mark of an earlier error doesn't stay on it.
    stocktakeMessageIsError = false;
}

// The callback may outlive the model, so it holds self_ weakly and does nothing once that is gone.
AppModel::MessageCallback AppModel::reportMessageCallback() {
    return [weak = std::weak_ptr<AppModel*>(self_)](const std::string& text) {
        if (auto model = weak.lock()) (*model)->setReportMessage(text);
    };
}

AppModel::MessageCallback AppModel::stocktakeMessageCallback() {
    return [weak = std::weak_ptr<AppModel*>(self_)](const std::string& text) {
        if (auto model = weak.lock()) (*model)->setStocktakeMessage(text);
    };
}

}  // namespace vevuvez::desktop
