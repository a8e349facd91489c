// The Reports screen's operations on the model: running the chosen built-in or custom report,
// reading typed dates, printing and saving reports and stocktake sheets, and keeping custom
// report definitions.

#include <memory>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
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

constexpr double pdfMargin = 14;

Paper paperFor(RegionStyle region) {
    if (region == RegionStyle::us) return {215.9, 279.4};
    return {210, 297};
}

std::string pageOf(const Report& shown, const LibrarySettings& settings, const std::optional<Bytes>& logo) {
    return ReportRenderer::html(shown, settings.schoolName, logo, false, std::nullopt);
}

// The PDF is made off this thread; the answer names the file, or says it couldn't be written.
void savePagePDF(const std::string& html, const std::string& title, const std::filesystem::path& to, RegionStyle region,
                 AppModel::MessageCallback message) {
    const Paper paper = paperFor(region);
    const std::string name = to.filename().string();
    PagePrinter::savePDF(html, paper.width, paper.height, pdfMargin, title, to,
                         [message = std::move(message), name](bool saved) {
                             message(saved ? tr("Saved “%@”.", {name}) : tr("The PDF couldn't be saved."));
                         });
}

std::error_code writeText(const std::filesystem::path& to, const std::string& text) {
    return platform::writeFileAtomically(to, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace

void AppModel::runReport() {
    if (!store) return;
    reportPage = 0;
    if (const auto& draft = customDraft.peek()) {
        try {
            report = store->customReport(*draft, now());
            reportMessage = std::string();
        } catch (const std::exception& error) {
            report = std::nullopt;
            reportMessage = describe(error);
        }
        return;
    }
    const ReportKind kind = reportKind.peek();
    ReportOptions options{.period = reportPeriod.peek(), .group = reportGroup.peek()};
    if (Reports::usesPeriod(kind) && options.period == ReportPeriod::custom) {
        bool failed = false;
        options.from = parseReportDate(reportFromText.peek(), failed);
        options.to = parseReportDate(reportToText.peek(), failed);
        if (failed) {
            reportMessage = tr("Type dates like 25/12/2026.");
            return;
        }
    }
    try {
        report = store->report(kind, options, now());
        reportMessage = std::string();
    } catch (const std::exception& error) {
        reportMessage = describe(error);
    }
}

std::optional<Date> AppModel::parseReportDate(const std::string& typed, bool& failed) const {
    const std::string text = text::trimmedSpacesAndTabs(typed);
    if (text.empty()) return std::nullopt;
    std::optional<Date> day = CustomReports::parseDate(text);
    if (!day) failed = true;
    return day;
}

void AppModel::printReport(const Report& shown, MessageCallback message) {
    const std::string html = pageOf(shown, settings.peek(), logoData.peek());
    // The page sets no paper of its own, so it is laid out on the region's, as its PDF is.
    const Paper paper = paperFor(settings.peek().region);
    ui::post([html, paper, title = shown.title, message = std::move(message)] {
        PagePrinter::print(html, paper.width, paper.height, pdfMargin, title, std::nullopt, [message](bool sent) {
            if (sent && message) message(tr("Sent to the printer."));
        });
    });
}

void AppModel::saveReportPDF(const std::filesystem::path& to) {
    const auto& shown = report.peek();
    if (!shown) return;
    const std::string html = pageOf(*shown, settings.peek(), logoData.peek());
    reportMessage = tr("Saving…");
    savePagePDF(html, shown->title, to, settings.peek().region, reportMessageCallback());
}

void AppModel::saveReportCSV(const std::filesystem::path& to) {
    const auto& shown = report.peek();
    if (!shown) return;
    if (std::error_code failed = writeText(to, ReportRenderer::csv(*shown)))
        reportMessage = failed.message();
    else
        reportMessage = tr("Saved %@.", {to.filename().string()});
}

void AppModel::setReportMessage(const std::string& text) { reportMessage = text; }

void AppModel::saveCustomReport() {
    if (!store || !customDraft.peek()) return;
    const CustomReportDefinition draft = *customDraft.peek();
    try {
        store->saveCustomReport(draft);
        customReports = store->customReports();
    } catch (const std::exception& error) {
        reportMessage = describe(error);
        return;
    }
    reportMessage = tr("Saved “%@”.", {text::trimmed(draft.name)});
}

void AppModel::deleteCustomReport() {
    if (!store || !customDraft.peek()) return;
    try {
        store->deleteCustomReport(customDraft.peek()->id);
        customReports = store->customReports();
    } catch (const std::exception& error) {
        reportMessage = describe(error);
        return;
    }
    customDraft = std::nullopt;
    summaryMode = false;
    reportKind = ReportKind::overdue;
    runReport();
}

bool AppModel::customDraftIsSaved() const {
    const auto& draft = customDraft.get();
    if (!draft) return false;
    for (const CustomReportDefinition& saved : customReports.get())
        if (saved.id == draft->id) return true;
    return false;
}

void AppModel::saveStocktakePDF(const std::filesystem::path& to) {
    if (!store || !stocktakeResult.peek()) return;
    Report sheet;
    try {
        sheet = store->stocktakeSheet(stocktakeResult.peek()->stocktake.id, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    const std::string html = pageOf(sheet, settings.peek(), logoData.peek());
    setStocktakeMessage(tr("Saving…"));
    savePagePDF(html, sheet.title, to, settings.peek().region, stocktakeMessageCallback());
}

void AppModel::exportStocktake(const std::filesystem::path& to) {
    if (!store || !stocktakeResult.peek()) return;
    try {
        const Report sheet = store->stocktakeSheet(stocktakeResult.peek()->stocktake.id, now());
        if (std::error_code failed = writeText(to, ReportRenderer::csv(sheet))) throw std::system_error(failed);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    stocktakeMessage = tr("Saved %@.", {to.filename().string()});
    stocktakeMessageIsError = false;
}

void AppModel::setStocktakeMessage(const std::string& text) {
    stocktakeMessage = text;
    stocktakeMessageIsError = false;
}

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
