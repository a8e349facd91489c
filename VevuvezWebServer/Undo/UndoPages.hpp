#pragma once

// "/undo": the acting staff member's changes of the last ten minutes, each taken back by its own
// button. The journal and its checks belong to the store; these pages only list and trigger.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The card of recent changes, inside withStore.
std::string undoPageBody(LibraryStore& store, const Req& req);

// GET and POST "/undo".
void registerUndoRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
