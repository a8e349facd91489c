#pragma once

// Reports a school defines itself: a subject (loans, books or students), rules over a fixed
// catalogue of fields, the columns shown and one field to order by. All names stored are the
// English texts, translated only when shown.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

class DayTexts;

enum class ReportSubject { loans, books, students };
template <>
struct RawValues<ReportSubject> {
    static constexpr std::array<std::string_view, 3> texts{"Loans", "Books", "Students"};
};

enum class ReportTest {
    equals,
    notEquals,
    contains,
    notContains,
    startsWith,
    moreThan,
    lessThan,
    atLeast,
    atMost,
    on,
    before,
    after,
    inLast,
    notInLast,
    isEmpty,
    isNotEmpty,
};
template <>
struct RawValues<ReportTest> {
    static constexpr std::array<std::string_view, 16> texts{"is",
                                                            "is not",
                                                            "contains",
                                                            "doesn't contain",
                                                            "starts with",
                                                            "is more than",
                                                            "is less than",
                                                            "is at least",
                                                            "is at most",
                                                            "is on",
                                                            "is before",
                                                            "is after",
                                                            "is in the last (days)",
                                                            "is not in the last (days)",
                                                            "is empty",
                                                            "is not empty"};
};

struct ReportFieldKind {
    enum class Kind { choice, text, number, money, date };
    Kind kind = Kind::text;
    std::vector<std::string> choices;  // a choice field's values, in display order

    bool isChoice() const { return kind == Kind::choice; }
    // The tests this kind allows; the first is a new rule's.
    const std::vector<ReportTest>& tests() const;
    bool allows(ReportTest test) const;
    friend bool operator==(const ReportFieldKind&, const ReportFieldKind&) = default;
};

struct ReportField {
    std::string name;
    ReportFieldKind kind;
    bool isDefaultColumn = false;
    friend bool operator==(const ReportField&, const ReportField&) = default;
};

struct ReportRule {
    std::string field;
    ReportTest test = ReportTest::equals;
    std::string value;  // as typed; unused by the emptiness tests

    Json toJson() const;
    static ReportRule fromJson(const Json& json);
    friend bool operator==(const ReportRule&, const ReportRule&) = default;
};

// One saved custom report. JSON: every member required; subject and test as their raw values.
struct CustomReportDefinition {
    std::string id;
    std::string name;
    ReportSubject subject = ReportSubject::loans;
    bool matchAll = true;
    std::vector<ReportRule> rules;
    std::vector<std::string> columns;  // empty: the subject's default columns
    std::string sortField;             // empty: the subject's default order
    bool descending = false;

    // A new draft: a fresh id, the overdue loans, the latest loan first.
    static CustomReportDefinition make();

    std::vector<std::string> shownColumns() const;
    const struct ReportField& sortingField() const;
    void useDefaultSort();
    void setSubject(ReportSubject subject);
    void addRule();
    void setRuleField(int64_t index, const std::string& field);
    void setColumn(const std::string& field, bool shown);

    Json toJson() const;
    static CustomReportDefinition fromJson(const Json& json);
    friend bool operator==(const CustomReportDefinition&, const CustomReportDefinition&) = default;
};

namespace CustomReports {

// The fixed catalogue, in table order.
const std::vector<ReportField>& fields(ReportSubject subject);
const ReportField* field(std::string_view name, ReportSubject subject);
std::string fieldTitle(std::string_view name);
std::string choiceTitle(std::string_view value);
std::string title(ReportSubject subject);
std::string title(ReportTest test);
bool needsValue(ReportTest test);

// One field's value in one row before it becomes text. A date may be empty.
struct Cell {
    std::variant<std::string, double, std::optional<Date>> value;
    static Cell text(std::string t) { return {std::move(t)}; }
    static Cell number(double n) { return {n}; }
    static Cell date(std::optional<Date> d) { return {d}; }
    friend bool operator==(const Cell&, const Cell&) = default;
};
using Row = std::map<std::string, Cell, std::less<>>;

// The user-facing problem of a rule (translated), or none when it can run.
std::optional<std::string> problem(const ReportRule& rule, ReportSubject subject);
// A typed day as local midnight at its start, by the region's date forms; none when it isn't one.
std::optional<Date> parseDate(std::string_view text);
// Never fails: a value that doesn't read, or a cell of another kind, makes the rule false.
bool matches(const ReportRule& rule, const ReportField& field, const Row& row, Date now);
std::string ruleText(const ReportRule& rule, const std::vector<ReportField>& fields);

using SortKey = std::tuple<int, double, std::string>;  // presence, number, lower-cased text
SortKey sortKey(const Cell* cell);

// A cell as the report shows it: choices translated, numbers whole, money with the symbol.
std::string cellText(const Cell* cell, const ReportField& field, std::string_view currencySymbol, DayTexts& dates);

}  // namespace CustomReports

}  // namespace vevuvez
