#include "VevuvezWebServer/Core/PendingRouteGroups.hpp"

namespace vevuvez::web {

void registerSchoolSystemRoutes(AppState&, http::Router&) {}
void registerSummaryReportRoutes(AppState&, http::Router&) {}
void registerYearEndRoutes(AppState&, http::Router&) {}
void registerChallengeRoutes(AppState&, http::Router&) {}
void registerHomePageRoutes(AppState&, http::Router&) {}

}  // namespace vevuvez::web
