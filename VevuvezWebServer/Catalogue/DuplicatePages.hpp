#pragma once

// Possible duplicate students and books at "/duplicates": merging students into the one kept,
// and making books entered as separate titles copies of one title.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Ids separated by ","; empty pieces and pieces that are no whole number are dropped.
std::vector<int64_t> idList(std::string_view text);

// GET "/duplicates": the whole page, inside withStore.
std::string duplicatesPage(const Req& req, LibraryStore& store);

void registerDuplicateRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
