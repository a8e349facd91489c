#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// The range a report or a mailing of reading summaries covers. JSON: the raw value.
enum class ReportPeriod { week, month, term, year, all, custom };

template <>
struct RawValues<ReportPeriod> {
    static constexpr std::array<std::string_view, 6> texts{"Last 7 days",    "Last 30 days", "Last 90 days",
                                                           "Last 12 months", "All time",     "Custom dates…"};
};

// The period and class of one report run.
struct ReportOptions {
    ReportPeriod period = ReportPeriod::month;
    std::string group;         // a year group or form; empty for everyone
    std::optional<Date> from;  // read only for the custom period
    std::optional<Date> to;
    // A page of rows for a screen: at most `limit` rows from `offset`. Loan History, whose rows grow
    // with the loan history, reads only that page and counts the rest; other reports give every row.
    // Without a limit every report gives every row, as print, CSV and PDF need.
    int64_t offset = 0;
    std::optional<int64_t> limit;

    Json toJson() const;
    // "period" and "group" required; "from", "to", "offset" and "limit" may be missing or null.
    static ReportOptions fromJson(const Json& json);
    friend bool operator==(const ReportOptions&, const ReportOptions&) = default;
};

}  // namespace vevuvez
