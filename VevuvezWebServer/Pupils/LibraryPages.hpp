#pragma once

// The pupils' library: home, search, a page per book and the one action that borrows, gives back
// or reserves for whoever types their ID. Nothing about the pupil is kept between requests.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Records/BookListing.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

enum class KidAction { borrow, giveBack, reserve };
// Exactly "borrow", "giveBack" or "reserve".
std::optional<KidAction> kidAction(std::string_view rawValue);
std::string_view rawValue(KidAction action);

// What the settings let a pupil do with the title now, in the order the page offers them.
std::vector<KidAction> allowedKidActions(const BookListing& listing, const LibrarySettings& settings);

// The pupil's words for a refusal; any error but the lending refusals they can act on is "ask a
// librarian".
std::string kidMessage(const std::exception& error);

// The listing of the book's whole title, shown through the copy the title's listing picks.
std::optional<BookListing> listingForBook(LibraryStore& store, int64_t bookID);

std::string bookDetailsCard(const BookListing& listing, bool showAbout);

// GET /library, POST /library/home, GET /library/search, GET /library/book/:id and
// POST /library/act; registered only while the configuration's publicLibrary is on.
void registerLibraryRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
