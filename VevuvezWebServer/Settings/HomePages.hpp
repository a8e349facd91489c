#pragma once

// The "Student Home" settings page: library news, the automatic shelves and the reading lists,
// with their forms; and adding a book to a list from the book's page.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// A "yyyy-mm-dd" day of the local calendar read as the end of that day: its start plus 86,400
// seconds, also on a day the clocks change. None for anything that isn't three whole numbers of a
// real day.
std::optional<Date> newsExpiry(std::string_view day);
// The body of the page: news, shelves and lists read in this one call. Called inside withStore.
// `newsAsTyped`: the new item's form holds what was posted, for a save the store refused.
std::string homeSettingsPage(LibraryStore& store, const Req& req, Date now = Date::now(), bool newsAsTyped = false);

// Only saving the automatic shelves is kept from librarians (back to /settings/home); news and
// lists are open to every staff member.
void registerHomePageRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
