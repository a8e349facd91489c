#pragma once

// The staff's reading settings page: the programme's switches, the book of the week, the top
// readers and the extra boards (saved through /settings/save, section "reading"), the class
// reading goals and the two actions on every family link; and the book page's book-of-the-week
// answer.

#include <cstdint>
#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// GET /settings/reading. Called inside withStore.
std::string readingSettingsPage(LibraryStore& store, const Req& req);
// The page showing these settings (a refused save's, as typed).
std::string readingSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& shown);

// The posted reading section applied to the settings just read: unknown choice texts keep their
// settings; the extra boards are the first lbCount stored ones, less those marked for removal,
// then the new one when lbNewAdd is ticked.
void applyReadingSection(LibrarySettings& settings, const Req& req);

// The POSTs, each called inside withStore; a store's LibraryError goes to the request wrapper.
http::Response addReadingGoal(LibraryStore& store, const Req& req);
http::Response removeReadingGoal(LibraryStore& store, const Req& req);
http::Response emailFamilyLinks(LibraryStore& store, const Req& req);
http::Response stopFamilyLinks(LibraryStore& store, const Req& req);
http::Response bookOfTheWeekAction(LibraryStore& store, const Req& req);

// What queueing every family's link did, as one flash.
std::string familyLinkMessage(int64_t queued, int64_t noAddress);

}  // namespace vevuvez::web
