#pragma once

// The collapsible change history of one book or student record, drawn by the book page and the
// student page.

#include <cstdint>
#include <string>

#include "VevuvezKit/Catalogue/History.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::web {

// The newest 100 changes, newest first; a failed read draws the card as for a record never
// changed. Called inside withStore.
std::string historyCard(HistoryKind kind, int64_t recordID, LibraryStore& store);

}  // namespace vevuvez::web
