#pragma once

// The slip or page handed to a student at the desk. JSON: keys equal to the field names, times as
// seconds since 2001; "holdEnds" only when present.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez {

struct Receipt {
    // One book out.
    struct Line {
        std::string title;
        std::string barcode;  // carried, never printed
        Date dueAt;
        bool overdue = false;
        bool isNew = false;  // lent just now
        friend bool operator==(const Line&, const Line&) = default;
    };
    // One waiting or ready reservation.
    struct Held {
        std::string title;
        bool ready = false;
        std::optional<Date> holdEnds;
        friend bool operator==(const Held&, const Held&) = default;
    };

    std::string schoolName;
    std::string studentName;
    std::string studentClass;  // the form, else the year group
    std::string admissionNumber;
    Date printedAt;
    std::vector<Line> loans;  // earliest due first
    std::vector<Held> reservations;
    int64_t fineBalance = 0;  // minor units; 0 with fines off
    std::string currencySymbol;
    std::string footer;

    // The test print's receipt, made without the store.
    static Receipt sample(const LibrarySettings& settings, Date now);

    Json toJson() const;
    static Receipt fromJson(const Json& json);
    friend bool operator==(const Receipt&, const Receipt&) = default;
};

}  // namespace vevuvez
