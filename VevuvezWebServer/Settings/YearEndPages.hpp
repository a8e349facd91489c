#pragma once

// The Year End page: returning all books, and the rollover's plan, preview, confirmation and
// apply, whose plan travels in the forms; its undo is the backups pages' restore.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The suggested plan, or, when the posted form says it carries one ("planned" = "1"), the
// suggestion with the posted names and choices. Read from the posted form only.
RolloverPlan rolloverPlan(const Req& req, LibraryStore& store);

// GET /settings/yearend and its five posts, each behind the administrator gate.
void registerYearEndRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
