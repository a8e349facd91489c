#pragma once

// A family's private pages behind a signed token (the child's books, the summary e-mails' stop
// and restart, the JSON shelf) and the staff pages that make the link, e-mail it and stop or
// restart a child's summaries. Every kind of bad token looks the same to the family.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The link's base: the library's familyBaseURL without "/" and spaces at its ends, else the
// address the request came in on.
std::string familyLinkBase(const LibrarySettings& settings, const http::Request& request);

// GET /family/:token, GET and POST /family/:token/summaries, GET /family/:token/shelf.json (outside
// the request wrapper: no session, no cookie), POST /students/:id/summaries, GET
// /students/:id/family and POST /students/:id/family/email; always registered.
void registerFamilyRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
