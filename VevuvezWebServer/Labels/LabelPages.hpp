#pragma once

// "/labels": choosing the book labels or student cards to print, the printable
// document itself (the label renderer's, answered as it is) and giving students
// their photos from a folder.

#include <cstdint>
#include <string>
#include <vector>

#include "VevuvezKit/Printing/LabelSheet.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// What to print, read from the form or the query; anything out of range or
// unreadable is corrected here, never refused.
struct LabelRequest {
    bool isCards = false;
    int64_t sheetIndex = 0;
    std::string scope = "all";  // "all", "recent" or "search"
    std::string search;
    int64_t skip = 0;  // as asked; the sheet may hold fewer empty places
    std::string group;
    bool hideClass = false;

    explicit LabelRequest(const Req& req);

    const LabelSheet& sheet() const;
    // The skipped places the first sheet can hold.
    int64_t usableSkip() const;
    // The books of the scope; none when the library can't say.
    std::vector<Book> books(LibraryStore& store, Date now = Date::now()) const;
    // The card preview's query: kind, sheet, and for cards the group and
    // hideClass.
    std::string query() const;
};

// "3 labels on 1 page", each half translated by itself.
std::string labelSummary(bool cards, int64_t items, int64_t pages);

// "N photos added." and, when files were passed over, how many and the first
// five names.
std::string photoImportMessage(int64_t matched, const std::vector<std::string>& skipped);

// GET "/labels", POST "/labels/photos" (its body bounded by maxPhotoUploadMB,
// read now) and GET
// "/labels/print".
void registerLabelRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
