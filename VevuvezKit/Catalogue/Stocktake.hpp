#pragma once

// A stocktake: the books scanned on the shelves of a section (a catalogue search, empty for the
// whole library), compared with the catalogue and the open loans.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

struct Stocktake {
    int64_t id = 0;
    std::string name;
    std::string scope;  // a catalogue search; empty for the whole library
    Date startedAt;
    std::optional<Date> finishedAt;  // none while open
    int64_t scanned = 0;             // scans recorded for it

    bool isOpen() const { return !finishedAt; }

    Json toJson() const;
    static Stocktake fromJson(const Json& json);
    friend bool operator==(const Stocktake&, const Stocktake&) = default;
};

// One book of a result list.
struct StocktakeItem {
    int64_t id = 0;  // the book's
    std::string title;
    std::string authors;
    std::string barcode;
    std::string detail;  // the current borrower of a book shelved while on loan, else empty

    Json toJson() const;
    static StocktakeItem fromJson(const Json& json);
    friend bool operator==(const StocktakeItem&, const StocktakeItem&) = default;
};

struct StocktakeResult {
    Stocktake stocktake;
    int64_t expected = 0;                         // books in scope
    int64_t found = 0;                            // in scope, scanned while not on loan
    int64_t onLoan = 0;                           // in scope, not scanned, on loan now
    std::vector<StocktakeItem> missing;           // in scope, not scanned, not on loan
    std::vector<StocktakeItem> shelvedButOnLoan;  // in scope, scanned while on loan
    std::vector<StocktakeItem> outsideScope;      // scanned, not in scope

    // The books seen on the shelf as a share of those that should be there, in whole percent,
    // halves away from zero; 100 when none should be.
    int64_t percentFound() const;

    Json toJson() const;
    static StocktakeResult fromJson(const Json& json);
    friend bool operator==(const StocktakeResult&, const StocktakeResult&) = default;
};

// The answer to one scan.
struct StocktakeScan {
    enum class Outcome { found, alreadyScanned, wasOnLoan, outsideScope, notInLibrary };

    Outcome outcome = Outcome::notInLibrary;
    std::string code;  // trimmed
    std::optional<int64_t> bookID;
    std::string title;     // empty without a book
    std::string borrower;  // for wasOnLoan, else empty
    int64_t scanned = 0;   // the stocktake's scans afterwards

    Json toJson() const;
    static StocktakeScan fromJson(const Json& json);
    friend bool operator==(const StocktakeScan&, const StocktakeScan&) = default;
};

// What booking in the books shelved while on loan did.
struct ShelvedReturns {
    int64_t returned = 0;
    // Passed over: out again on a loan that began after the scan, which the shelf says nothing of.
    int64_t loanChanged = 0;

    Json toJson() const;
    static ShelvedReturns fromJson(const Json& json);
    friend bool operator==(const ShelvedReturns&, const ShelvedReturns&) = default;
};

template <>
struct RawValues<StocktakeScan::Outcome> {
    static constexpr std::array<std::string_view, 5> texts{"found", "alreadyScanned", "wasOnLoan", "outsideScope",
                                                           "notInLibrary"};
};

}  // namespace vevuvez
