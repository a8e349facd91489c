#pragma once

// The first-run welcome: GET /welcome and its save, save-and-import and skip posts, all public.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The whole welcome page in the plain frame. Called inside withStore.
std::string welcomePage(LibraryStore& store, const Req& req);

void registerWelcomeRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
