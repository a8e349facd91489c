// PENDING: the page groups whose pages are not built yet. Each body moves to its own pages' file
// when they are; the route table test lists the routes still to come.

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

void AppState::registerDeskRoutes(http::Router&) {}
void AppState::registerBookRoutes(http::Router&) {}
void AppState::registerStudentRoutes(http::Router&) {}
void AppState::registerCirculationListRoutes(http::Router&) {}
void AppState::registerSettingsRoutes(http::Router&) {}
void AppState::registerSchoolSystemRoutes(http::Router&) {}
void AppState::registerFeedbackRoutes(http::Router&) {}
void AppState::registerCustomReportRoutes(http::Router&) {}
void AppState::registerStaffAccountRoutes(http::Router&) {}
void AppState::registerWelcomeRoutes(http::Router&) {}
void AppState::registerBackupRoutes(http::Router&) {}
void AppState::registerUndoRoutes(http::Router&) {}
void AppState::registerBulkEditRoutes(http::Router&) {}
void AppState::registerSummaryReportRoutes(http::Router&) {}
void AppState::registerFastDeskRoutes(http::Router&) {}
void AppState::registerDuplicateRoutes(http::Router&) {}
void AppState::registerImportRoutes(http::Router&) {}
void AppState::registerYearEndRoutes(http::Router&) {}
void AppState::registerLabelRoutes(http::Router&) {}
void AppState::registerCustomFieldRoutes(http::Router&) {}
void AppState::registerMailRoutes(http::Router&) {}
void AppState::registerReceiptRoutes(http::Router&) {}
void AppState::registerReadingRoutes(http::Router&) {}
void AppState::registerStocktakeRoutes(http::Router&) {}
void AppState::registerOfflineDeskRoutes(http::Router&) {}
void AppState::registerFamilyRoutes(http::Router&) {}
void AppState::registerChallengeRoutes(http::Router&) {}
void AppState::registerHomePageRoutes(http::Router&) {}
void AppState::registerLibraryRoutes(http::Router&) {}

}  // namespace vevuvez::web
