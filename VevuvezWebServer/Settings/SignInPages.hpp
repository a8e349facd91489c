#pragma once

// Staff sign-in and sign-out in the browser: GET /login, POST /login, POST /logout.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Where the browser goes after signing in: a path on this site that begins with one "/" and holds
// no backslash and no control character; "/" for anything else or nothing.
std::string signInReturnPath(std::optional<std::string_view> next);

// The whole sign-in page; shows and clears the session's flash. Called inside withStore.
std::string signInPage(LibraryStore& store, const Req& req, const std::string& next);

// GET /login, POST /login and POST /logout.
void registerSignInRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
