#pragma once

// "/reports/custom": the editor of one custom report with its result below, and the form's
// buttons. The page has no script: the whole definition being edited travels in the form, and
// nothing is stored until it is saved.

#include <string>

#include "VevuvezKit/Reports/CustomReports.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The definition the posted editor describes, with the edit its button asks for applied.
CustomReportDefinition customReportDraft(const Req& req, std::string_view action);

// The form, then the result of running it at `now` (at most its first 300 rows). Inside withStore.
std::string customReportEditor(LibraryStore& store, const Req& req, const CustomReportDefinition& definition,
                               bool isSaved, Date now);
std::string customReportCheckbox(std::string_view name, std::string_view label, bool checked);

// GET and POST "/reports/custom".
void registerCustomReportRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
