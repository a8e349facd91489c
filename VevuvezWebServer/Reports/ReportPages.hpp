#pragma once

// "/reports": the form that runs a built-in report in a new window, the saved custom reports and
// the way to the reading summaries; "/reports/view": one report as a printable page, a page that
// prints itself or a CSV download.

#include <optional>
#include <string>

#include "VevuvezKit/Printing/Report.hpp"
#include "VevuvezKit/Reports/ReportRenderer.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Inside withStore.
std::string reportsPageBody(LibraryStore& store);
http::Response reportViewResponse(LibraryStore& store, const Req& req);

// The page printing itself, or with the bar linking `csvLink`; the school's name and logo on top.
std::string printableReport(LibraryStore& store, const Report& report, bool autoPrint,
                            const std::optional<std::string>& csvLink,
                            const std::optional<ReportRenderer::ReportPaging>& paging = std::nullopt);
// The rows a long report shows on screen at a time.
constexpr size_t reportPageRows = 300;
// A report of more than reportPageRows rows cut to the page the request's "page" names (1 when
// none or out of range), with its links made from `address`, the report's own query; none when it
// fits on one page.
std::optional<ReportRenderer::ReportPaging> pagedReport(Report& report, const Req& req, const std::string& address);
// The CSV download under `name` with spaces as "-" and ".csv" after it.
http::Response reportCSVDownload(const Report& report, std::string name);

// Joins the circulation lists' group, after the fines.
void registerReportPageRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
