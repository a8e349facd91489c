#pragma once

// The staff accounts page: GET /settings/staff and its add, role, password and disable posts.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The whole page in the staff frame. Called inside withStore.
std::string staffAccountsPage(LibraryStore& store, const Req& req);

void registerStaffAccountRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
