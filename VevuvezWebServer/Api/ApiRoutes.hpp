#pragma once

// The JSON API another computer's desktop uses to reach a library this server shares: the server
// description, sign-in with bearer tokens, sign-out, and library calls by name. These routes bypass
// the page wrapper: no session, no form token, no redirects.

#include <optional>
#include <string>

#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezWebServer/HTTP/Router.hpp"

namespace vevuvez::web {

// The body as JSON, never cached.
http::Response jsonResponse(std::string body, int status = 200);
// {"error": {"message": …, "library": …}}, "library" only for a library error.
http::Response apiError(int status, const std::string& message,
                        const std::optional<LibraryError>& library = std::nullopt);
// What follows "Bearer " (exactly so) in the Authorization header, trimmed of spaces and tabs;
// none without one or for any other scheme.
std::optional<std::string> bearerToken(const http::Request& request);

inline constexpr size_t loginBodyLimit = 65536;

class AppState;

// GET api/v1/info, POST api/v1/login, POST api/v1/logout and POST api/v1/call/:method.
void registerApiRoutes(AppState& app, http::Router& router);
// POST /api/v1/call/:method.
http::Response apiCall(AppState& app, const http::Request& request);

// What a server with its API off answers where no route matches: 404 with an empty body on every
// API path, which clients read as a server without the API, and the plain "Not Found" elsewhere.
http::Response answerWithoutAPI(const http::Request& request);

}  // namespace vevuvez::web
