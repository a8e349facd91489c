#pragma once

// The backups page (back up now, the automatic backups' settings, downloads), restoring from a
// listed or uploaded backup, and the data-protection page.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// GET /settings/dataprotection, behind the administrator gate; registered by the router builder.
http::Response dataProtectionRoute(Req& req);

// The backups page, back up now, save, download, upload, and the restore's confirmation and run.
void registerBackupRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
