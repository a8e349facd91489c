#pragma once

// A student's receipt and the sample receipt as the printable documents themselves, and the
// receipt settings page with its two saves.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The body of the settings page. Called inside withStore.
std::string receiptSettingsPage(LibraryStore& store, const Req& req);
// Reads the posted form into the settings and saves them. Called inside withStore.
void saveReceiptSettings(LibraryStore& store, const Req& req);

// GET /receipt is open to every staff member; the other four are behind the administrator gate.
void registerReceiptRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
