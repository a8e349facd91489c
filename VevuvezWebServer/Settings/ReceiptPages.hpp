#pragma once

// A student's receipt and the sample receipt as the printable documents themselves, and the
// receipt settings page with its two saves.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The body of the settings page, showing these settings (the stored, or a refused save's as typed).
std::string receiptSettingsPage(const Req& req, const LibrarySettings& shown);
// The settings with the posted form read into them.
LibrarySettings postedReceiptSettings(LibrarySettings settings, const Req& req);

// GET /receipt is open to every staff member; the other four are behind the administrator gate.
void registerReceiptRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
