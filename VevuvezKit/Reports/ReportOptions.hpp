#pragma once

#include <array>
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

    Json toJson() const;
    // "period" and "group" required; "from" and "to" may be missing or null.
    static ReportOptions fromJson(const Json& json);
    friend bool operator==(const ReportOptions&, const ReportOptions&) = default;
};

}  // namespace vevuvez
