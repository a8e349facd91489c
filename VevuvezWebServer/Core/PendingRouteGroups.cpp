/*
 * Adds no routes: the router given comes back as it was.
 */
#include "VevuvezWebServer/Core/PendingRouteGroups.hpp"

namespace vevuvez::web {

void registerSummaryReportRoutes(AppState&, http::Router&) {}

}  // namespace vevuvez::web
