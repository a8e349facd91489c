#pragma once

// "/stocktake": counting the shelves by scanning, with the results as a page, a printable sheet
// and CSV; "/classset": lending or taking back a whole set of books for one borrower.

#include <string>
#include <vector>

#include "VevuvezKit/Catalogue/Stocktake.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// One titled list of books; empty when the list is.
std::string stocktakeItemTable(std::string_view title, const std::vector<StocktakeItem>& items, std::string_view note);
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
