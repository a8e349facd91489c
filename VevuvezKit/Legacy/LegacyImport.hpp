#pragma once

// What bringing the older library over did (LibraryStore::importLegacy).

#include <cstdint>
#include <string>
#include <vector>

namespace vevuvez {

struct LegacyImportResult {
    int64_t booksAdded = 0;
    int64_t booksSkipped = 0;  // already there by barcode, or refused
    int64_t studentsAdded = 0;
    int64_t studentsSkipped = 0;  // already there by admission number, or refused
    int64_t loansAdded = 0;
    // A line for each book or student that could not be saved and each loan that could not be
    // matched, in the order met. A loan of a book already on loan is counted nowhere.
    std::vector<std::string> problems;

    friend bool operator==(const LegacyImportResult&, const LegacyImportResult&) = default;
};

}  // namespace vevuvez
