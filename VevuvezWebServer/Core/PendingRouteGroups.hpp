#pragma once

// PENDING: the page groups whose pages are not built yet, each registered in its place in the
// router's order. When a group's pages are built, its function moves to a header of its own
// beside them (as registerSignInRoutes in Settings/SignInPages.hpp) and leaves this list; the
// route table test lists the routes still to come.

#include "VevuvezWebServer/HTTP/Router.hpp"

namespace vevuvez::web {

class AppState;

void registerSummaryReportRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
