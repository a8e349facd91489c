#pragma once

// The reading-summaries report: the pupils of a period and class with who can be e-mailed, their
// printable summaries (a page each), and the mailing to their families.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The request's period (else "Last 90 days") and class; its dates only for the custom period.
ReportOptions summaryOptions(const Req& req);
// A typed date in one of the region's forms as the start of that day here; none otherwise.
std::optional<Date> parseDay(std::string_view text);
// The query the print link and the way back after mailing carry: the chosen period, the class and
// the request's typed dates and note as they were typed.
std::string summaryQuery(const Req& req, const ReportOptions& options);
// One pupil's row: name, class and count, then the address or why there is none.
std::string summaryRow(const SummaryCounts& summary);

// The body of the page: the pupils with their counts, no summary made. Called inside withReadStore.
std::string summariesPage(LibraryStore& store, const Req& req);
// The printable document, starting to print once loaded; throws what the summaries throw. Called
// inside withStore.
std::string summariesPrintPage(LibraryStore& store, const Req& req);

// Open to every staff member.
void registerSummaryReportRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
