#pragma once

// The Fields settings page: the school's own fields of books and students, added, changed and
// deleted with everything entered in them.

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// GET "/settings/fields", POST "/settings/fields/save" and "/settings/fields/:id/delete", each
// behind the administrator gate.
void registerCustomFieldRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
