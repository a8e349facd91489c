#include "VevuvezWebServer/Api/ApiRoutes.hpp"
#include "VevuvezWebServer/Assets/AssetRoutes.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"

namespace vevuvez::web {

http::Router AppState::makeRouter() {
    // The switches (api, publicLibrary, maxPhotoUploadMB) are read by the groups now, once.
    http::Router router;
    registerSignInRoutes(router);
    registerDeskRoutes(router);
    registerBookRoutes(router);
    registerStudentRoutes(router);
    registerCirculationListRoutes(router);
    registerSettingsRoutes(router);
    registerSchoolSystemRoutes(router);
    registerFeedbackRoutes(router);
    router.add("GET", "/appearance", pageRoute(*this, "GET", 0, true, true, AppearanceRoutes::setAppearance));
    registerCustomReportRoutes(router);
    registerStaffAccountRoutes(router);
    registerWelcomeRoutes(router);
    registerBackupRoutes(router);
    // PENDING (web settings pages): GET /settings/dataprotection, the data-protection page, staff only.
    registerUndoRoutes(router);
    registerBulkEditRoutes(router);
    registerSummaryReportRoutes(router);
    registerFastDeskRoutes(router);
    registerDuplicateRoutes(router);
    registerImportRoutes(router);
    registerYearEndRoutes(router);
    registerLabelRoutes(router);
    registerCustomFieldRoutes(router);
    registerMailRoutes(router);
    registerReceiptRoutes(router);
    if (WebConfig::current().api) {
        registerApiRoutes(router);
    } else {
        router.setUnmatched(answerWithoutAPI);
    }
    registerReadingRoutes(router);
    registerStocktakeRoutes(router);
    registerOfflineDeskRoutes(router);
    registerFamilyRoutes(router);
    registerChallengeRoutes(router);
    registerHomePageRoutes(router);
    if (WebConfig::current().publicLibrary) registerLibraryRoutes(router);
    registerAssetRoutes(router);
    return router;
}

}  // namespace vevuvez::web
