#pragma once

// One custom report rule with its value read once, to test many cells of its field.

#include <optional>
#include <string>

#include "VevuvezKit/Reports/CustomReports.hpp"

namespace vevuvez::CustomReports {

// Never fails: a value that doesn't read, or a cell of another kind, makes the rule false.
class RuleTest {
public:
    RuleTest(const ReportRule& rule, const ReportField& field);
    bool operator()(const Cell& cell, Date now) const;

    // The rule as read, for a store that runs it in SQL instead.
    ReportTest test() const { return test_; }
    const std::string& value() const { return value_; }
    // The value as "contains" and "starts with" compare it.
    const std::string& folded() const { return folded_; }
    const std::string& lowered() const { return lowered_; }
    std::optional<double> number() const { return number_; }
    std::optional<Date> day() const { return day_; }
    std::optional<int64_t> days() const { return days_; }

private:
    ReportTest test_;
    ReportFieldKind::Kind kind_;
    std::string value_, folded_, lowered_;
    std::optional<double> number_;
    std::optional<int64_t> days_;
    std::optional<Date> day_;
};

}  // namespace vevuvez::CustomReports
