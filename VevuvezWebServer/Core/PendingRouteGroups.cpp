#include "VevuvezWebServer/Core/PendingRouteGroups.hpp"

namespace vevuvez::web {

void registerBookRoutes(AppState&, http::Router&) {}
void registerStudentRoutes(AppState&, http::Router&) {}
void registerSchoolSystemRoutes(AppState&, http::Router&) {}
void registerCustomReportRoutes(AppState&, http::Router&) {}
void registerBulkEditRoutes(AppState&, http::Router&) {}
void registerSummaryReportRoutes(AppState&, http::Router&) {}
void registerDuplicateRoutes(AppState&, http::Router&) {}
void registerImportRoutes(AppState&, http::Router&) {}
void registerLabelRoutes(AppState&, http::Router&) {}
void registerCustomFieldRoutes(AppState&, http::Router&) {}
void registerMailRoutes(AppState&, http::Router&) {}
void registerReadingRoutes(AppState&, http::Router&) {}
void registerStocktakeRoutes(AppState&, http::Router&) {}
void registerOfflineDeskRoutes(AppState&, http::Router&) {}
void registerFamilyRoutes(AppState&, http::Router&) {}
void registerChallengeRoutes(AppState&, http::Router&) {}
void registerHomePageRoutes(AppState&, http::Router&) {}
void registerLibraryRoutes(AppState&, http::Router&) {}

}  // namespace vevuvez::web
