/*
 * Serves the reports page and the built-in reports behind its form. One address gives three
 * results: a screen page with links to its neighbours, a full print view, or a CSV file.
 * reportViewResponse picks among them from the query and asks the store for a limited read only
 * for the screen; pagedReport then works out the paging and cuts the rows where the store did not.
 * The printable view and the CSV download are also used by the custom reports.
 */
#include "VevuvezWebServer/Reports/ReportPages.hpp"

#include <limits>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"
#include "VevuvezKit/Reports/ReportRenderer.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"

namespace vevuvez::web {

namespace {

// Translation comes before escaping, so the translated text is what gets escaped; do not escape
// the result again.
std::string text(std::string_view english) { return htmlEscape(tr(english)); }

// The heading is translated and escaped here, while inner is inserted as finished HTML.
std::string card(std::string_view heading, std::string_view inner) {
    return "<div class=\"card\"><h2 style=\"margin-top:0\">" + text(heading) + "</h2>" + std::string(inner) + "</div>";
}

}  // namespace

// The form is a plain GET, so its choices end up in the address. The first button has no name and
// asks for the screen view; the other two add csv=1 or pdf=1, which reportViewResponse looks for.
std::string reportsPageBody(LibraryStore& store) {
    std::string html = "<form method=\"get\" action=\"/reports/view\" class=\"card\" target=\"_blank\">";
    html += "<label for=\"kind\">" + text("Report") + "</label><select id=\"kind\" name=\"kind\">";
    for (auto kind : Reports::allKinds) html += optionTag(rawValue(kind), Reports::title(kind), false);
    html += "</select><label for=\"period\">" + text("Period") + "</label><select id=\"period\" name=\"period\">";
    for (auto period : allCases<ReportPeriod>())
        html += optionTag(rawValue(period), Reports::title(period), period == ReportPeriod::month);
    html += "</select><label for=\"group\">" + text("Year or form") +
            "</label><input id=\"group\" type=\"text\" name=\"group\" placeholder=\"" +
            text("Leave empty for everyone, or type a year or form.") + "\">";
    html += "<p class=\"row\"><button>" + text("Report") +
            "</button><button class=\"plain\" name=\"csv\" value=\"1\">" + text("Save as CSV…") +
            "</button><button class=\"plain\" name=\"pdf\" value=\"1\" title=\"" +
            text("Opens the print window: choose “Save as PDF” as the destination.") + "\">" + text("Save as PDF…") +
            "</button></p><p class=\"muted\">" +
            text(
                "Choose a period or your own dates, narrow it to a year or form, then read it on screen, print it, "
                "or save it as a CSV file for a spreadsheet.") +
            "</p></form>";

    std::string custom;
    for (const auto& definition : store.customReports()) {
        // The id is percent-encoded for the query and then escaped for the attribute; the two
        // steps guard different layers and keep this order.
        custom += "<p><a href=\"/reports/custom?id=" + htmlEscape(percentEncoded(definition.id)) + "\">" +
                  htmlEscape(definition.name) + "</a></p>";
    }
    custom += "<p><a class=\"button plain\" href=\"/reports/custom\">" + text("New Custom Report…") + "</a></p>";
    html += card("Custom reports", custom);
    html += card("Reading Summaries",
                 "<p class=\"muted\">" +
                     text("A termly summary of each student's reading, to print or email to their parents.") +
                     "</p><p><a class=\"button plain\" href=\"/reports/summaries\">" + text("Reading Summaries") +
                     "</a></p>");
    return html;
}

std::string printableReport(LibraryStore& store, const Report& report, bool autoPrint,
                            const std::optional<std::string>& csvLink,
                            const std::optional<ReportRenderer::ReportPaging>& paging) {
    return ReportRenderer::html(report, store.settings().schoolName, store.schoolLogo(), autoPrint, csvLink, paging);
}

// A report read by the page (Loan History) holds only the page asked for; others are cut to it here.
std::optional<ReportRenderer::ReportPaging> pagedReport(Report& report, const Req& req, const std::string& address) {
    // A set allRows means the store has already cut the rows, so report.rows holds one page and
    // its size is not the total.
    const bool readByPage = report.allRows.has_value();
    const size_t total = readByPage ? size_t(*report.allRows) : report.rows.size();
    // A report that fits on one page gets no paging and keeps its rows as they are.
    if (total <= reportPageRows) return std::nullopt;
    // Rounds up. If a page held 100 rows, 250 rows would give (250 + 99) / 100 = 3 pages, and 200
    // would give 2.
    const size_t pages = (total + reportPageRows - 1) / reportPageRows;
    // A report already cut tells its page through its first row: with 100 to a page, row 200 is
    // page 3. For the others the number comes from the request and has to lie between 1 and pages,
    // because it is used below to step into the rows.
    const size_t page =
        readByPage ? size_t(report.firstRow) / reportPageRows + 1 : size_t(req.int_("page", 1, int64_t(pages), 1));
    ReportRenderer::ReportPaging paging{.first = (page - 1) * reportPageRows, .total = total};
    // Joins with "&", so the address must already have a query.
    auto link = [&](size_t to) { return address + "&page=" + std::to_string(to); };
    if (page > 1) paging.previousLink = link(page - 1);
    if (page < pages) paging.nextLink = link(page + 1);
    // Carries no page number, as the print view shows the whole report.
    paging.printLink = address + "&pdf=1";
    if (readByPage) return paging;
    const size_t end = std::min(total, paging.first + reportPageRows);
    // The wanted rows are moved into a new vector before it replaces the old one, which spares
    // copying their text.
    report.rows = std::vector<std::vector<std::string>>(std::make_move_iterator(report.rows.begin() + paging.first),
                                                        std::make_move_iterator(report.rows.begin() + end));
    return paging;
}

// Takes the name by value because it changes it: "Late books" is offered as "Late-books.csv".
http::Response reportCSVDownload(const Report& report, std::string name) {
    std::replace(name.begin(), name.end(), ' ', '-');
    return downloadResponse(ReportRenderer::csv(report), "text/csv; charset=utf-8", name + ".csv");
}

// An unknown kind leads back to the reports page, while an unknown period falls back to the month.
// If both csv and pdf are asked for, the CSV wins.
http::Response reportViewResponse(LibraryStore& store, const Req& req) {
    auto kind = fromRawValue<ReportKind>(req.value("kind"));
    if (!kind) return redirectResponse("/reports");
    ReportOptions options{.period = fromRawValue<ReportPeriod>(req.value("period")).value_or(ReportPeriod::month),
                          .group = req.value("group")};
    const bool csv = req.value("csv") == "1", print = req.value("pdf") == "1";
    // The print and the file keep every row; the screen shows a page of them.
    if (!csv && !print) {
        options.limit = int64_t(reportPageRows);
        // The total is not known before the report is read, so the page number has only a wide
        // upper bound here. With 100 rows to a page, page 3 starts at offset 200.
        options.offset = (req.int_("page", 1, std::numeric_limits<int32_t>::max(), 1) - 1) * int64_t(reportPageRows);
    }
    Report report = store.report(*kind, options, Date::now());
    if (csv) return reportCSVDownload(report, std::string(rawValue(*kind)));
    // Built from the options in force, so a period that fell back to the month appears as such in
    // the links. Page, csv and pdf are left out because each link adds its own.
    const std::string address = "/reports/view?kind=" + percentEncoded(rawValue(*kind)) +
                                "&period=" + percentEncoded(rawValue(options.period)) +
                                "&group=" + percentEncoded(options.group);
    // Has to run before the report is drawn, since it may cut the rows. A print skips it and so
    // keeps them all.
    auto paging = print ? std::nullopt : pagedReport(report, req, address);
    return htmlResponse(printableReport(store, report, print, address + "&csv=1", paging));
}

void registerReportPageRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/reports", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       return staffPage(tr("Reports"), "/reports", reportsPageBody(store), store, req);
                   }));
               }));
    router.add("GET", "/reports/view", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return app.withStore([&](LibraryStore& store) { return reportViewResponse(store, req); });
               }));
}

}  // namespace vevuvez::web
