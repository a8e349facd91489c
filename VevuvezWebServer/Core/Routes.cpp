/*
 * Puts together the server's whole routing table. Each page group adds its routes to one router,
 * the API and public library groups only when their switches are on. The finished table is then
 * wrapped for the log, and the wrapped router gets the answer for paths that match no route.
 */
#include "VevuvezWebServer/Api/ApiRoutes.hpp"
#include "VevuvezWebServer/Assets/AssetRoutes.hpp"
#include "VevuvezWebServer/Books/BookPages.hpp"
#include "VevuvezWebServer/Catalogue/BulkEditPages.hpp"
#include "VevuvezWebServer/Catalogue/DuplicatePages.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Desk/CirculationLists.hpp"
#include "VevuvezWebServer/Desk/DeskPages.hpp"
#include "VevuvezWebServer/Desk/FastDeskPages.hpp"
#include "VevuvezWebServer/Desk/OfflineDeskPages.hpp"
#include "VevuvezWebServer/Feedback/FeedbackPages.hpp"
#include "VevuvezWebServer/Import/ImportPages.hpp"
#include "VevuvezWebServer/Labels/LabelPages.hpp"
#include "VevuvezWebServer/Mail/MailPages.hpp"
#include "VevuvezWebServer/Pupils/FamilyPages.hpp"
#include "VevuvezWebServer/Pupils/LibraryPages.hpp"
#include "VevuvezWebServer/Pupils/ReadingPages.hpp"
#include "VevuvezWebServer/Reports/CustomReportPages.hpp"
#include "VevuvezWebServer/Reports/SummaryReportPages.hpp"
#include "VevuvezWebServer/Settings/BackupPages.hpp"
#include "VevuvezWebServer/Settings/ChallengePages.hpp"
#include "VevuvezWebServer/Settings/CustomFieldPages.hpp"
#include "VevuvezWebServer/Settings/HomePages.hpp"
#include "VevuvezWebServer/Settings/ReceiptPages.hpp"
#include "VevuvezWebServer/Settings/SchoolSystemPages.hpp"
#include "VevuvezWebServer/Settings/SettingsPages.hpp"
#include "VevuvezWebServer/Settings/SignInPages.hpp"
#include "VevuvezWebServer/Settings/StaffPages.hpp"
#include "VevuvezWebServer/Settings/WelcomePages.hpp"
#include "VevuvezWebServer/Settings/YearEndPages.hpp"
#include "VevuvezWebServer/Stocktake/StocktakePages.hpp"
#include "VevuvezWebServer/Students/StudentPages.hpp"
#include "VevuvezWebServer/Undo/UndoPages.hpp"

namespace vevuvez::web {

// The groups and the closure below are given this AppState by reference or pointer, so it has to
// outlive the router. A change of the api or publicLibrary switch doesn't alter a router already
// made.
http::Router AppState::makeRouter() {
    // The switches (api, publicLibrary, maxPhotoUploadMB) are read by the groups now, once.
    http::Router router;
    registerSignInRoutes(*this, router);
    registerDeskRoutes(*this, router);
    registerBookRoutes(*this, router);
    registerStudentRoutes(*this, router);
    registerCirculationListRoutes(*this, router);
    registerSettingsRoutes(*this, router);
    registerSchoolSystemRoutes(*this, router);
    registerFeedbackRoutes(*this, router);
    // Public, so visitors can choose an appearance without signing in. The 0 is not a limit in
    // force: with the default limit chosen, uploadLimit is never read.
    router.add("GET", "/appearance", pageRoute(*this, "GET", 0, true, true, AppearanceRoutes::setAppearance));
    registerCustomReportRoutes(*this, router);
    registerStaffAccountRoutes(*this, router);
    registerWelcomeRoutes(*this, router);
    registerBackupRoutes(*this, router);
    router.add("GET", "/settings/dataprotection", pageRoute(*this, "GET", 0, true, false, dataProtectionRoute));
    registerUndoRoutes(*this, router);
    registerBulkEditRoutes(*this, router);
    registerSummaryReportRoutes(*this, router);
    registerFastDeskRoutes(*this, router);
    registerDuplicateRoutes(*this, router);
    registerImportRoutes(*this, router);
    registerYearEndRoutes(*this, router);
    registerLabelRoutes(*this, router);
    registerCustomFieldRoutes(*this, router);
    registerMailRoutes(*this, router);
    registerReceiptRoutes(*this, router);
    // Kept in a local so that the unmatched answer below goes by the same value as the table, even
    // if the configuration changes later.
    bool api = WebConfig::current().api;
    if (api) registerApiRoutes(*this, router);
    registerReadingRoutes(*this, router);
    registerStocktakeRoutes(*this, router);
    registerOfflineDeskRoutes(*this, router);
    registerFamilyRoutes(*this, router);
    registerChallengeRoutes(*this, router);
    registerHomePageRoutes(*this, router);
    if (WebConfig::current().publicLibrary) registerLibraryRoutes(*this, router);
    registerAssetRoutes(*this, router);
    // Has to follow the last registration: the wrapped router is made from the routes present now,
    // and one added to the first router afterwards would not be in it.
    http::Router logged = loggedRoutes(router, logger);
    // A page that isn't there is told in the library's language as it stands now.
    logged.setUnmatched([this, api](const http::Request& request) {
        // An unmatched path never reaches AppState::handle(), which sets the language for pages,
        // so it is done here, before pageNotFound() translates its texts.
        withStore([this](LibraryStore& s) { followLanguage(s); });
        if (!api) return answerWithoutAPI(request);
        std::string_view path = request.path;
        // With the API on, /api/nothing gets the short plain answer, while /apis or /api without a
        // final slash gets the page.
        return path.starts_with("/api/") ? http::Response(404, "Not Found") : pageNotFound();
    });
    return logged;
}

}  // namespace vevuvez::web
