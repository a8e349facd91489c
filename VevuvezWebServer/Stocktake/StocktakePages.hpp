#pragma once

// "/stocktake": counting the shelves by scanning, with the results as a page, a printable sheet
// and CSV; "/classset": lending or taking back a whole set of books for one borrower.

#include <string>
#include <vector>

#include "VevuvezKit/Catalogue/Stocktake.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// One titled list of books; empty when the list is.
// `total` (when above the items' count) is the heading's count of a list shown a page at a time.
std::string stocktakeItemTable(std::string_view title, const std::vector<StocktakeItem>& items, std::string_view note,
                               size_t total = 0);
// The rows a long list of the stocktake page shows at a time; its print and CSV keep every row.
constexpr size_t stocktakePageRows = 300;
// The list a page at a time, the page the request's "page" names, its links to `address`.
std::string pagedItemTable(std::string_view title, const std::vector<StocktakeItem>& items, const Req& req,
                           const std::string& address);
// The message, whether it needs attention, and its cue.
struct StocktakeScanMessage {
    std::string text;
    bool bad = false;
    SoundCue cue = SoundCue::checkedIn;
};
StocktakeScanMessage stocktakeScanMessage(const StocktakeScan& scan);
// A class set's codes: split at every line break, empty lines dropped.
std::vector<std::string> classSetCodes(std::string_view field);

// The stocktake and class-set routes.
void registerStocktakeRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
