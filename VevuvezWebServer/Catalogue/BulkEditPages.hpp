#pragma once

// "/bulk": one detail changed for every book or student that a list's search and filters find,
// previewed first, applied as one undoable change.

#include <cstdint>
#include <string>
#include <vector>

#include "VevuvezKit/Catalogue/Duplicates.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Books only for "target" exactly "books".
BulkTarget bulkTarget(const Req& req);
// The ids that the request's search and filters find, in the search's order.
std::vector<int64_t> bulkSelection(const Req& req, LibraryStore& store, BulkTarget target);
// GET "/bulk": the page body, inside withStore.
std::string bulkPage(const Req& req, LibraryStore& store);
// POST "/bulk": the number of records changed, inside withStore; 0 and nothing logged for an
// unknown field.
int64_t applyBulkChange(const Req& req, LibraryStore& store, BulkTarget target);

void registerBulkEditRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
