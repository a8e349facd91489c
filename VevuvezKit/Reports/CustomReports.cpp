/*
 * Keeps the catalogue of reportable fields for loans, books and students, edits and stores report
 * definitions built from it, and judges rows against their rules. Field names, choices and test
 * names are English texts that double as stored keys and as keys for translation. A rule passes
 * through problem(), which explains in words why it can't run, and through RuleTest, which reads
 * the rule's value once when built and then judges cells. The two read values with the same
 * helpers, so what one accepts the other can use. Cells that pass on to display go through sortKey
 * for ordering and cellText for wording.
 */
#include "VevuvezKit/Reports/CustomReports.hpp"

#include <algorithm>
#include <cmath>

#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Records/DateParsing.hpp"
#include "VevuvezKit/Reports/DayTexts.hpp"
#include "VevuvezKit/Reports/ReportDays.hpp"
#include "VevuvezKit/Reports/ReportRuleTest.hpp"

namespace vevuvez {

namespace {

using Kind = ReportFieldKind::Kind;
using enum ReportTest;

// The name is more than a label: rules, columns, the sort field and row cells all refer to a field
// by this exact text.
ReportField textField(const char* name, bool shown) { return {name, {Kind::text, {}}, shown}; }
ReportField numberField(const char* name, bool shown) { return {name, {Kind::number, {}}, shown}; }
ReportField moneyField(const char* name, bool shown) { return {name, {Kind::money, {}}, shown}; }
ReportField dateField(const char* name, bool shown) { return {name, {Kind::date, {}}, shown}; }
// The first value matters, because a new rule on the field, or a rule moved to it, starts with
// that choice.
ReportField choiceField(const char* name, std::vector<std::string> values, bool shown) {
    return {name, {Kind::choice, std::move(values)}, shown};
}

// The value as rules read it: trimmed of spaces and tabs, line breaks kept.
std::string ruleValue(const ReportRule& rule) { return text::trimmedSpacesAndTabs(rule.value); }

// Zero is a valid count. It puts the cutoff at `now` itself, so "in the last" then accepts only a
// time equal to `now`.
std::optional<int64_t> dayCount(std::string_view value) {
    auto n = text::wholeNumber(value);
    if (!n || *n < 0) return std::nullopt;
    return n;
}

}  // namespace

// Order counts here: addRule takes the first test, and setRuleField falls back to it when the old
// test doesn't suit the new kind. The lists are static, so the returned reference outlives the
// field kind it was asked of.
const std::vector<ReportTest>& ReportFieldKind::tests() const {
    static const std::vector<ReportTest> textTests{equals,     notEquals, contains,  notContains,
                                                   startsWith, isEmpty,   isNotEmpty};
    static const std::vector<ReportTest> numberTests{equals, notEquals, moreThan, lessThan, atLeast, atMost};
    static const std::vector<ReportTest> dateTests{on, before, after, inLast, notInLast, isEmpty, isNotEmpty};
    static const std::vector<ReportTest> choiceTests{equals, notEquals};
    switch (kind) {
        case Kind::text:
            return textTests;
        case Kind::number:
        case Kind::money:
            return numberTests;
        case Kind::date:
            return dateTests;
        case Kind::choice:
            return choiceTests;
    }
    // Reached only by a kind outside the enum, since the switch returns for each named one.
    return textTests;
}

bool ReportFieldKind::allows(ReportTest test) const {
    const auto& all = tests();
    return std::find(all.begin(), all.end(), test) != all.end();
}

Json ReportRule::toJson() const { return {{"field", field}, {"test", json::fromRawEnum(test)}, {"value", value}}; }

// The field name isn't looked up here, so a rule on an unknown field still loads and problem()
// reports it later.
ReportRule ReportRule::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {read<std::string>(j, "field"), readRawEnum<ReportTest>(j, "test"), read<std::string>(j, "value")};
}

Json CustomReportDefinition::toJson() const {
    Json ruleList = Json::array();
    for (const auto& r : rules) ruleList.push_back(r.toJson());
    return {{"id", id},
            {"name", name},
            {"subject", json::fromRawEnum(subject)},
            {"matchAll", matchAll},
            {"rules", ruleList},
            {"columns", columns},
            {"sortField", sortField},
            {"descending", descending}};
}

// Names in rules, columns and sortField are taken as stored, without a look at the catalogue.
// sortingField falls back from an unknown sort name, and setColumn places unknown columns last.
// The initialisers must stay in the struct's declaration order, as C++ requires of designated
// ones.
CustomReportDefinition CustomReportDefinition::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.id = read<std::string>(j, "id"),
            .name = read<std::string>(j, "name"),
            .subject = readRawEnum<ReportSubject>(j, "subject"),
            .matchAll = read<bool>(j, "matchAll"),
            .rules = readRecords<ReportRule>(j, "rules"),
            .columns = readStrings(j, "columns"),
            .sortField = read<std::string>(j, "sortField"),
            .descending = read<bool>(j, "descending")};
}

// "Status", "Overdue" and "Out since" must match the loans catalogue letter for letter. Columns
// stay empty, so the draft shows the default ones.
CustomReportDefinition CustomReportDefinition::make() {
    return {.id = UUID::random().uuidString(),
            .subject = ReportSubject::loans,
            .matchAll = true,
            .rules = {{"Status", equals, "Overdue"}},
            .sortField = "Out since",
            .descending = true};
}

std::vector<std::string> CustomReportDefinition::shownColumns() const {
    if (!columns.empty()) return columns;
    std::vector<std::string> shown;
    for (const auto& f : CustomReports::fields(subject))
        if (f.isDefaultColumn) shown.push_back(f.name);
    return shown;
}

// The result refers into the static catalogue, not into this definition, so it stays valid when
// sortField or subject changes afterwards. The fallback for loans is dereferenced without a null
// check and relies on "Out since" being in that catalogue.
const ReportField& CustomReportDefinition::sortingField() const {
    if (const auto* f = CustomReports::field(sortField, subject)) return *f;
    if (subject == ReportSubject::loans) return *CustomReports::field("Out since", subject);
    return CustomReports::fields(subject).front();
}

// Loans run from the latest "Out since" down; books by Title and students by Name run upwards,
// those being the first fields of their catalogues.
void CustomReportDefinition::useDefaultSort() {
    sortField = subject == ReportSubject::loans ? "Out since" : CustomReports::fields(subject).front().name;
    descending = subject == ReportSubject::loans;
}

// Choosing the current subject again returns early, so its rules, columns and sort order are kept.
void CustomReportDefinition::setSubject(ReportSubject to) {
    if (to == subject) return;
    subject = to;
    // The subject must already be the new one, as the lookup uses it. Rules survive by field name:
    // going from loans to books keeps one on Author and drops one on Due.
    std::erase_if(rules, [&](const ReportRule& r) { return !CustomReports::field(r.field, subject); });
    columns.clear();
    useDefaultSort();
}

void CustomReportDefinition::addRule() {
    const auto& first = CustomReports::fields(subject).front();
    rules.push_back(
        {first.name, first.kind.tests().front(), first.kind.choices.empty() ? "" : first.kind.choices.front()});
}

// An index out of range or a name the subject lacks leaves the rule untouched. So does picking the
// field it already has, which keeps the typed value.
void CustomReportDefinition::setRuleField(int64_t index, const std::string& name) {
    if (index < 0 || index >= int64_t(rules.size())) return;
    const auto* f = CustomReports::field(name, subject);
    auto& rule = rules[size_t(index)];
    if (!f || rule.field == name) return;
    rule.field = name;
    // The test is kept where it still makes sense. Moving from Status to Days overdue keeps "is",
    // while moving to Due changes it to "is on", the first date test.
    if (!f->kind.allows(rule.test)) rule.test = f->kind.tests().front();
    rule.value = f->kind.choices.empty() ? "" : f->kind.choices.front();
}

// Starts from the columns in effect, so the first change turns the implied defaults into an
// explicit list. Hiding Due on a fresh loans report stores Student, Form, Book, Out since,
// Returned and Status.
void CustomReportDefinition::setColumn(const std::string& name, bool shown) {
    auto list = shownColumns();
    if (shown) {
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    } else {
        std::erase(list, name);
    }
    const auto& all = CustomReports::fields(subject);
    auto place = [&](const std::string& n) {
        auto it = std::find_if(all.begin(), all.end(), [&](const ReportField& f) { return f.name == n; });
        return size_t(it - all.begin());  // names of no field go last
    };
    // Columns follow catalogue order whatever order they were switched on in. Names without a
    // field share one place, and the stable sort keeps them in their previous order.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return place(a) < place(b); });
    columns = std::move(list);
}

namespace CustomReports {

// Saved reports refer to these names, so renaming a field or a choice cuts them off from it. Order
// matters too: it is the column order, and the first field is the one a new rule gets. The vectors
// are never changed after they are built, which keeps the pointers from field() valid.
const std::vector<ReportField>& fields(ReportSubject subject) {
    static const std::vector<ReportField> loans{textField("Student", true),
                                                textField("Student ID", false),
                                                textField("Year", false),
                                                textField("Form", true),
                                                textField("Book", true),
                                                textField("Author", false),
                                                textField("Barcode", false),
                                                dateField("Out since", true),
                                                dateField("Due", true),
                                                dateField("Returned", true),
                                                choiceField("Status", {"Out", "Overdue", "Returned"}, true),
                                                numberField("Days overdue", false)};
    static const std::vector<ReportField> books{textField("Title", true),
                                                textField("Author", true),
                                                textField("Barcode", true),
                                                textField("ISBN", false),
                                                textField("Publisher", false),
                                                dateField("Added", true),
                                                choiceField("Status", {"On the shelf", "On loan"}, true),
                                                textField("Borrowed by", false),
                                                numberField("Times borrowed", true),
                                                dateField("Last borrowed", true)};
    static const std::vector<ReportField> students{
        textField("Name", true),          textField("Student ID", true),
        textField("Year", true),          textField("Form", true),
        numberField("Books out", true),   numberField("Overdue books", true),
        moneyField("Fines owed", true),   numberField("Times borrowed", true),
        dateField("Last borrowed", true), choiceField("Left school", {"Yes", "No"}, false)};
    switch (subject) {
        case ReportSubject::loans:
            return loans;
        case ReportSubject::books:
            return books;
        case ReportSubject::students:
            return students;
    }
    return loans;
}

// The match is exact, including case, and on the English name rather than the translated title.
// Null means the subject has no such field.
const ReportField* field(std::string_view name, ReportSubject subject) {
    for (const auto& f : fields(subject))
        if (f.name == name) return &f;
    return nullptr;
}

std::string fieldTitle(std::string_view name) { return tr(name); }
std::string choiceTitle(std::string_view value) { return tr(value); }
std::string title(ReportSubject subject) { return tr(rawValue(subject)); }
std::string title(ReportTest test) { return tr(rawValue(test)); }
bool needsValue(ReportTest test) { return test != isEmpty && test != isNotEmpty; }

// The checks go from field to test to value, because each later one relies on the earlier: the
// kind comes from the field found, and the value's form depends on kind and test. Text takes any
// value, even an empty one.
std::optional<std::string> problem(const ReportRule& rule, ReportSubject subject) {
    const auto* f = field(rule.field, subject);
    if (!f) return tr("“%@” isn't something this report can be filtered by.", {rule.field});
    if (!f->kind.allows(rule.test))
        return tr("“%@” can't be tested with “%@”.", {fieldTitle(f->name), title(rule.test)});
    if (!needsValue(rule.test)) return std::nullopt;
    // Trimmed just as RuleTest trims it, so " 7 " is judged here as it will be when the rule runs.
    const auto value = ruleValue(rule);
    switch (f->kind.kind) {
        case Kind::text:
            return std::nullopt;
        case Kind::number:
            if (text::realNumber(value)) return std::nullopt;
            return tr("%@ needs a number.", {fieldTitle(f->name)});
        case Kind::money:
            if (Money::parse(value)) return std::nullopt;
            return tr("%@ needs an amount like 2.50.", {fieldTitle(f->name)});
        case Kind::date:
            if (rule.test == inLast || rule.test == notInLast) {
                if (dayCount(value)) return std::nullopt;
                return tr("%@ needs a number of days.", {fieldTitle(f->name)});
            }
            if (parseDate(value)) return std::nullopt;
            return tr("Type dates like 25/12/2026.");
        // The value is compared with the stored English choices, but the message lists their
        // translated titles.
        case Kind::choice: {
            if (std::find(f->kind.choices.begin(), f->kind.choices.end(), value) != f->kind.choices.end())
                return std::nullopt;
            std::string listed;
            for (const auto& c : f->kind.choices) listed += (listed.empty() ? "" : ", ") + choiceTitle(c);
            return tr("%@ needs one of: %@.", {fieldTitle(f->name), listed});
        }
    }
    return std::nullopt;
}

// Trims for itself, so callers can pass text just as it was typed.
std::optional<Date> parseDate(std::string_view typed) {
    auto day = DateParsing::isoDate(text::trimmedSpacesAndTabs(typed));
    if (!day) return std::nullopt;
    return localMidnight(*day);
}

// Does the reading of the value up front, so one RuleTest can judge many rows without parsing
// again. A value that can't be read leaves its optional empty, and the call operator then answers
// false.
RuleTest::RuleTest(const ReportRule& rule, const ReportField& f)
    : test_(rule.test), kind_(f.kind.kind), value_(ruleValue(rule)) {
    switch (kind_) {
        case Kind::text:
        case Kind::choice:
            // "Contains" compares search-folded texts, while "starts with" only lower-cases both
            // sides. Each prepared form must match what the call operator applies to the cell.
            if (test_ == contains || test_ == notContains) folded_ = text::searchFolded(value_);
            if (test_ == startsWith) lowered_ = text::lowercased(value_);
            break;
        case Kind::number:
            number_ = text::realNumber(value_);
            break;
        case Kind::money:
            // Money is compared as plain doubles, so a money cell must hold the same unit
            // Money::parse returns. cellText expects that unit as well when it passes the cell to
            // Money::format.
            if (auto minor = Money::parse(value_)) number_ = double(*minor);
            break;
        case Kind::date:
            // The "last days" tests take a count and the other valued tests a calendar day, so the
            // same text is read differently depending on the test.
            if (test_ == inLast || test_ == notInLast)
                days_ = dayCount(value_);
            else if (test_ != isEmpty && test_ != isNotEmpty)
                day_ = parseDate(value_);
            break;
    }
}

// A cell of the wrong type gives false for negative tests too, so "is not" is no plain inverse of
// "is". `now` matters only to the two "last days" tests.
bool RuleTest::operator()(const Cell& cell, Date now) const {
    switch (kind_) {
        case Kind::text:
        case Kind::choice: {
            const auto* t = std::get_if<std::string>(&cell.value);
            if (!t) return false;
            switch (test_) {
                case equals:
                    return text::equalsIgnoringCase(*t, value_);
                case notEquals:
                    return !text::equalsIgnoringCase(*t, value_);
                // An empty folded_ is found in any text, so "contains" is then true and "doesn't
                // contain" false.
                case contains:
                    return text::searchFolded(*t).find(folded_) != std::string::npos;
                case notContains:
                    return text::searchFolded(*t).find(folded_) == std::string::npos;
                case startsWith:
                    return text::lowercased(*t).starts_with(lowered_);
                case isEmpty:
                    return t->empty();
                case isNotEmpty:
                    return !t->empty();
                default:
                    return false;
            }
        }
        case Kind::number:
        case Kind::money: {
            const auto* n = std::get_if<double>(&cell.value);
            if (!n || !number_) return false;
            const double v = *number_;
            switch (test_) {
                case equals:
                    return *n == v;
                case notEquals:
                    return *n != v;
                case moreThan:
                    return *n > v;
                case lessThan:
                    return *n < v;
                case atLeast:
                    return *n >= v;
                case atMost:
                    return *n <= v;
                default:
                    return false;
            }
        }
        case Kind::date: {
            const auto* d = std::get_if<std::optional<Date>>(&cell.value);
            if (!d) return false;
            // The emptiness tests come before the check for a missing date, which would otherwise
            // answer false for both. Past that check a missing date fails the remaining tests, "is
            // not in the last" included.
            if (test_ == isEmpty) return !d->has_value();
            if (test_ == isNotEmpty) return d->has_value();
            if (!*d) return false;
            const Date at = **d;
            if (test_ == inLast || test_ == notInLast) {
                if (!days_) return false;
                // The window is counted back in seconds from `now`, not from midnight, and both
                // ends belong to it. With 7 days and `now` at 1,000,000 seconds, the cutoff is
                // 1,000,000 − 604,800 = 395,200. A time later than `now` is outside, so "is not in
                // the last" holds for it.
                Date cutoff = now.adding(-double(*days_) * 86'400);
                bool inside = cutoff <= at && at <= now;
                return test_ == inLast ? inside : !inside;
            }
            if (!day_) return false;
            switch (test_) {
                case on:
                    // The cell may carry a time of day, so it is brought to its local midnight
                    // before being compared with the typed day, which is one already.
                    return startOfLocalDay(at) == *day_;
                case before:
                    return at < *day_;
                case after:
                    // Adding 86,400 seconds keeps later hours of the typed day from counting as
                    // after it: 18:00 is 64,800 seconds past midnight and fails.
                    return at >= day_->adding(86'400);
                default:
                    return false;
            }
        }
    }
    return false;
}

// A field missing from the row counts as empty text. For text fields "is empty" is then true, but
// number and date fields see a cell of the wrong type and give false. The rule is parsed anew on
// each call, so for many rows it is cheaper to build one RuleTest and reuse it.
bool matches(const ReportRule& rule, const ReportField& f, const Row& row, Date now) {
    static const Cell emptyText = Cell::text("");
    auto found = row.find(f.name);
    return RuleTest(rule, f)(found == row.end() ? emptyText : found->second, now);
}

// The value appears as typed, untrimmed; only a choice is translated, which needs the field to be
// found in `all`.
std::string ruleText(const ReportRule& rule, const std::vector<ReportField>& all) {
    std::string phrase = fieldTitle(rule.field) + " " + title(rule.test);
    if (!needsValue(rule.test)) return phrase;
    auto f = std::find_if(all.begin(), all.end(), [&](const ReportField& x) { return x.name == rule.field; });
    return phrase + " " + (f != all.end() && f->kind.isChoice() ? choiceTitle(rule.value) : rule.value);
}

// Keys compare by presence first, so missing cells and empty dates come before everything else in
// ascending order. An empty text still counts as present. Numbers and dates share the second slot,
// and texts leave it at 0 so that the third decides.
SortKey sortKey(const Cell* cell) {
    if (!cell) return {0, 0, ""};
    if (const auto* t = std::get_if<std::string>(&cell->value)) return {1, 0, text::lowercased(*t)};
    if (const auto* n = std::get_if<double>(&cell->value)) return {1, *n, ""};
    const auto& d = std::get<std::optional<Date>>(cell->value);
    if (d) return {1, d->secondsSince1970, ""};
    return {0, 0, ""};
}

// The cell's type picks the branch and the field's kind the wording; where number or date cells
// don't fit the kind, the text is empty.
std::string cellText(const Cell* cell, const ReportField& f, std::string_view currencySymbol, DayTexts& dates) {
    if (!cell) return "";
    if (const auto* t = std::get_if<std::string>(&cell->value)) return f.kind.isChoice() ? choiceTitle(*t) : *t;
    if (const auto* n = std::get_if<double>(&cell->value)) {
        // Cuts towards zero rather than rounding: 3.9 shows as 3 and −3.9 as −3.
        if (f.kind.kind == Kind::number) return std::to_string(int64_t(std::trunc(*n)));
        if (f.kind.kind == Kind::money) return Money::format(int64_t(*n), currencySymbol);
        return "";
    }
    const auto& d = std::get<std::optional<Date>>(cell->value);
    // `dates` remembers the texts it has made, so passing the same object for a whole report saves
    // formatting repeated times again.
    return f.kind.kind == Kind::date && d ? dates(*d) : "";
}

}  // namespace CustomReports

}  // namespace vevuvez
