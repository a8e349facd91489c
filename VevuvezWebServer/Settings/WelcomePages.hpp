#pragma once

// The first-run welcome: GET /welcome and its save, save-and-import and skip posts, all public.

#include <optional>
#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The whole welcome page in the plain frame; with a refusal, as posted with the reason shown.
// Called inside withStore.
std::string welcomePage(LibraryStore& store, const Req& req, const std::optional<std::string>& refusal = {});

void registerWelcomeRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
