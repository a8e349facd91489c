#include "VevuvezWebServer/Core/PendingRouteGroups.hpp"

namespace vevuvez::web {

void registerBulkEditRoutes(AppState&, http::Router&) {}
void registerDuplicateRoutes(AppState&, http::Router&) {}

}  // namespace vevuvez::web
