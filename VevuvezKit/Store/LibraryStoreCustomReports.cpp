#include <algorithm>
#include <cmath>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Reports/DayTexts.hpp"
#include "VevuvezKit/Reports/ReportRuleTest.hpp"
#include "VevuvezKit/Store/Calls/Printing.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

constexpr const char* storedKey = "customReports";
// Where a stored value that isn't a list at all goes before a new list takes its place.
constexpr const char* setAsideKey = "customReportsUnreadable";

// The stored list as read: the definitions, and the entries that aren't, kept to be written back.
struct StoredList {
    std::vector<CustomReportDefinition> definitions;
    std::vector<Json> unreadable;
    std::optional<std::string> notAList;

    static StoredList read(const std::optional<std::string>& text) {
        StoredList list;
        if (!text) return list;
        Json parsed = Json::parse(*text, nullptr, false);
        if (!parsed.is_array()) {
            list.notAList = *text;
            return list;
        }
        for (const auto& entry : parsed) {
            try {
                list.definitions.push_back(CustomReportDefinition::fromJson(entry));
            } catch (const std::exception&) {
                list.unreadable.push_back(entry);
            }
        }
        return list;
    }

    std::string text() const {
        Json out = Json::array();
        for (const auto& d : definitions) out.push_back(d.toJson());
        for (const auto& e : unreadable) out.push_back(e);
        return out.dump();
    }
};

}  // namespace

std::vector<CustomReportDefinition> LibraryStore::customReports() {
    if (remote_)
        return remoteCallOptional<std::vector<CustomReportDefinition>>(calls::customReports)
            .value_or(std::vector<CustomReportDefinition>{});
    return StoredList::read(setting(storedKey)).definitions;
}

namespace {

// The list read and written back in one write transaction, so two stores saving at once can't
// lose each other's definitions; reading and writing fail loudly here.
template <class Change>
void changeStoredList(SQLiteDatabase& db, Change&& change) {
    db.transaction([&] {
        auto rows = db.query("SELECT value FROM settings WHERE key = ?", {SQLiteValue(storedKey)});
        auto list = StoredList::read(rows.empty() ? std::nullopt : std::optional(rows.front().string("value")));
        change(list);
        const char* write =
            "INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = "
            "excluded.value";
        if (list.notAList) db.query(write, {SQLiteValue(setAsideKey), SQLiteValue(*list.notAList)});
        db.query(write, {SQLiteValue(storedKey), SQLiteValue(list.text())});
    });
}

}  // namespace

void LibraryStore::saveCustomReport(const CustomReportDefinition& definition) {
    if (remote_) return remoteCall(calls::saveCustomReport, definition);
    CustomReportDefinition saved = definition;
    saved.name = text::trimmed(definition.name);
    if (saved.name.empty()) throw LibraryError::missingField(tr("Name"));
    textBounds::check(saved.name, textBounds::name, "Name", "name");
    for (const auto& rule : saved.rules) {
        textBounds::check(rule.field, textBounds::name, "Columns", "rules");
        textBounds::check(rule.value, textBounds::line, "Value", "rules");
    }
    for (const auto& column : saved.columns) textBounds::check(column, textBounds::name, "Columns", "columns");
    textBounds::check(saved.sortField, textBounds::name, "Columns", "sortField");
    changeStoredList(db_, [&](StoredList& list) {
        for (const auto& other : list.definitions)
            if (other.id != saved.id && text::caseFolded(other.name) == text::caseFolded(saved.name))
                throw LibraryError::duplicateReportName(other.name);
        auto same = std::find_if(list.definitions.begin(), list.definitions.end(),
                                 [&](const CustomReportDefinition& d) { return d.id == saved.id; });
        if (same != list.definitions.end())
            *same = saved;
        else
            list.definitions.push_back(saved);
    });
}

void LibraryStore::deleteCustomReport(const std::string& id) {
    if (remote_) return remoteCall(calls::deleteCustomReport, id);
    changeStoredList(db_, [&](StoredList& list) {
        std::erase_if(list.definitions, [&](const CustomReportDefinition& d) { return d.id == id; });
        // An unreadable entry that still names the id goes with it.
        std::erase_if(list.unreadable, [&](const Json& e) {
            return e.is_object() && e.contains("id") && e["id"].is_string() && e["id"].get<std::string>() == id;
        });
    });
}

namespace {

using CustomReports::Cell;
using Row = SQLiteDatabase::RowView;

Cell optionalDate(const Row& r, int column) {
    return Cell::date(r.isNull(column) ? std::nullopt : std::optional(Date::fromDatabase(r.int_(column))));
}

// Each subject's statement, and the cell of each of its fields (by place in the subject's fields)
// from one row of it.
struct Source {
    const char* sql;
    bool bindsNow;
    Cell (*cell)(const Row& r, size_t field, Date now);
};

// Kept as a string: the page reads the same statement with its rules and order after it.
const std::string loansSql =
    "SELECT TRIM(students.first_name || ' ' || students.last_name), students.admission_number, students.year_group, "
    "students.form, books.title, books.authors, books.barcode, loans.loaned_at, loans.due_at, loans.returned_at\n"
    "FROM loans JOIN books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id";

const Source loans{
    loansSql.c_str(), false, [](const Row& r, size_t field, Date now) {
        if (field <= 6) return Cell::text(r.text(int(field)));  // Student … Barcode
        const int64_t due = r.int_(8);
        const bool returned = !r.isNull(9), overdue = !returned && due < now.databaseValue();
        switch (field) {
            case 7:
                return Cell::date(Date::fromDatabase(r.int_(7)));
            case 8:
                return Cell::date(Date::fromDatabase(due));
            case 9:
                return optionalDate(r, 9);
            case 10:
                return Cell::text(returned ? "Returned" : overdue ? "Overdue" : "Out");
            default:
                return Cell::number(
                    overdue ? std::max(1.0, std::ceil(now.secondsSince(Date::fromDatabase(due)) / 86'400)) : 0.0);
        }
    }};

const Source books{
    "SELECT books.title, books.authors, books.barcode, books.isbn, books.publisher, books.added_at,\n"
    "(SELECT TRIM(s.first_name || ' ' || s.last_name) FROM loans l JOIN students s ON s.id = "
    "l.student_id WHERE l.book_id = books.id AND l.returned_at IS NULL),\n"
    "(SELECT COUNT(*) FROM loans WHERE loans.book_id = books.id),\n"
    "(SELECT MAX(loaned_at) FROM loans WHERE loans.book_id = books.id)\n"
    "FROM books",
    false, [](const Row& r, size_t field, Date) {
        if (field <= 4) return Cell::text(r.text(int(field)));  // Title … Publisher
        switch (field) {
            case 5:
                return Cell::date(Date::fromDatabase(r.int_(5)));
            case 6:
                return Cell::text(r.isNull(6) ? "On the shelf" : "On loan");
            case 7:
                return Cell::text(r.text(6));
            case 8:
                return Cell::number(double(r.int_(7)));
            default:
                return optionalDate(r, 8);
        }
    }};

// The moment is bound, like every value that reaches a statement.
const Source students{
    "SELECT TRIM(students.first_name || ' ' || students.last_name), students.admission_number, students.year_group, "
    "students.form, students.left_at,\n"
    "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id AND loans.returned_at IS NULL),\n"
    "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id AND loans.returned_at IS NULL "
    "AND loans.due_at < ?1),\n"
    "(SELECT COALESCE(SUM(amount), 0) FROM fines WHERE fines.student_id = students.id AND fines.state = 'owed'),\n"
    "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id),\n"
    "(SELECT MAX(loaned_at) FROM loans WHERE loans.student_id = students.id)\n"
    "FROM students",
    true, [](const Row& r, size_t field, Date) {
        if (field <= 3) return Cell::text(r.text(int(field)));  // Name … Form
        switch (field) {
            case 8:
                return optionalDate(r, 9);
            case 9:
                return Cell::text(r.isNull(4) ? "No" : "Yes");
            default:  // the counts and the fines, one column on
                return Cell::number(double(r.int_(int(field) + 1)));
        }
    }};

const Source& source(ReportSubject subject) {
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

// A definition resolved against its subject's fields: which cells the rules test, which are shown,
// which sorts, and the report around the rows.
struct Plan {
    const std::vector<ReportField>& fields;
    std::vector<size_t> shown;
    std::vector<std::pair<size_t, CustomReports::RuleTest>> rules;
    size_t sortBy = 0;
    bool descending = false;
    Report report;

    Plan(const CustomReportDefinition& definition, Date now) : fields(CustomReports::fields(definition.subject)) {
        for (const auto& rule : definition.rules)
            if (auto problem = CustomReports::problem(rule, definition.subject))
                throw LibraryError::invalidReportRule(*problem);
        auto place = [&](const ReportField* f) { return size_t(f - fields.data()); };
        for (const auto& name : definition.shownColumns())
            if (const auto* f = CustomReports::field(name, definition.subject)) shown.push_back(place(f));
        if (shown.empty()) throw LibraryError::missingField(tr("at least one column"));
        for (const auto& rule : definition.rules) {
            const auto* f = CustomReports::field(rule.field, definition.subject);
            rules.emplace_back(place(f), CustomReports::RuleTest(rule, *f));
        }
        const ReportField* named = CustomReports::field(definition.sortField, definition.subject);
        sortBy = named ? place(named)
                 : definition.subject == ReportSubject::loans
                     ? place(CustomReports::field("Out since", definition.subject))
                     : 0;
        descending = definition.sortField.empty() ? definition.subject == ReportSubject::loans : definition.descending;
        report = Report{.title = definition.name.empty() ? CustomReports::title(definition.subject) : definition.name,
                        .generatedAt = now};
        for (size_t i = 0; i < definition.rules.size(); ++i)
            report.subtitle += (i ? tr(definition.matchAll ? " and " : " or ") : "") +
                               CustomReports::ruleText(definition.rules[i], fields);
        if (definition.rules.empty()) report.subtitle = tr("No rules: everything");
        for (size_t at : shown) report.columns.push_back(CustomReports::fieldTitle(fields[at].name));
    }

    std::vector<std::string> texts(const std::vector<Cell>& cells, std::string_view currency, DayTexts& dates) const {
        std::vector<std::string> out;
        out.reserve(shown.size());
        for (size_t at : shown) out.push_back(CustomReports::cellText(&cells[at], fields[at], currency, dates));
        return out;
    }

    void summarise(ReportSubject subject, int64_t count) {
        switch (subject) {
            case ReportSubject::loans:
                report.summary = VevuvezLocalisation::plural(count, "%@ loan", "%@ loans");
                break;
            case ReportSubject::books:
                report.summary = VevuvezLocalisation::plural(count, "%@ book", "%@ books");
                break;
            case ReportSubject::students:
                report.summary = VevuvezLocalisation::plural(count, "%@ student", "%@ students");
                break;
        }
    }
};

// A loans report whose every rule and order SQL gives exactly as the cells would: the status and
// the three dates. Text, which the cells fold by Unicode, and the days overdue stay in C++.
struct LoansInSql {
    std::string where, order;
    std::vector<SQLiteValue> whereValues, orderValues;

    static std::optional<LoansInSql> make(const CustomReportDefinition& definition, const Plan& plan, Date now) {
        if (definition.subject != ReportSubject::loans) return std::nullopt;
        LoansInSql sql;
        const int64_t nowValue = now.databaseValue();
        // The status as its sort key orders it: out, overdue, returned.
        auto status = [](std::vector<SQLiteValue>& values, int64_t at) {
            values.emplace_back(at);
            return std::string(
                "(CASE WHEN loans.returned_at IS NOT NULL THEN 2 WHEN loans.due_at < ? THEN 1 ELSE 0 END)");
        };
        auto column = [](size_t field) -> const char* {
            switch (field) {
                case 7:
                    return "loans.loaned_at";
                case 8:
                    return "loans.due_at";
                case 9:
                    return "loans.returned_at";
            }
            return nullptr;
        };
        for (const auto& [field, test] : plan.rules) {
            std::string condition;
            if (field == 10) {
                static const std::vector<std::string> states{"Out", "Overdue", "Returned"};
                auto state = std::find(states.begin(), states.end(), test.value());
                if (state == states.end()) return std::nullopt;
                const auto code = std::to_string(state - states.begin());
                const bool equals = test.test() == ReportTest::equals;
                // Returned alone is the return time's, which its index counts.
                if (*state == "Returned" && (equals || test.test() == ReportTest::notEquals))
                    condition = equals ? "loans.returned_at IS NOT NULL" : "loans.returned_at IS NULL";
                else if (equals)
                    condition = status(sql.whereValues, nowValue) + " = " + code;
                else if (test.test() == ReportTest::notEquals)
                    condition = status(sql.whereValues, nowValue) + " <> " + code;
                else
                    return std::nullopt;
            } else if (const char* c = column(field)) {
                const std::string col = c;
                switch (test.test()) {
                    case ReportTest::isEmpty:
                        condition = col + " IS NULL";
                        break;
                    case ReportTest::isNotEmpty:
                        condition = col + " IS NOT NULL";
                        break;
                    case ReportTest::before:
                        if (!test.day()) return std::nullopt;
                        condition = "(" + col + " IS NOT NULL AND " + col + " < ?)";
                        sql.whereValues.emplace_back(test.day()->secondsSince1970);
                        break;
                    case ReportTest::after:
                        if (!test.day()) return std::nullopt;
                        condition = "(" + col + " IS NOT NULL AND " + col + " >= ?)";
                        sql.whereValues.emplace_back(test.day()->adding(86'400).secondsSince1970);
                        break;
                    case ReportTest::inLast:
                    case ReportTest::notInLast: {
                        if (!test.days()) return std::nullopt;
                        const double cutoff = now.adding(-double(*test.days()) * 86'400).secondsSince1970;
                        condition = (test.test() == ReportTest::inLast ? "" : "NOT ") + ("(" + col + " >= ? AND ") +
                                    col + " <= ?) AND " + col + " IS NOT NULL";
                        sql.whereValues.emplace_back(cutoff);
                        sql.whereValues.emplace_back(now.secondsSince1970);
                        break;
                    }
                    default:
                        return std::nullopt;
                }
            } else {
                return std::nullopt;
            }
            // Every condition is false, never unknown, on an empty date, as the cells are.
            sql.where += (sql.where.empty() ? "" : definition.matchAll ? " AND " : " OR ") + ("(" + condition + ")");
        }
        const char* direction = plan.descending ? " DESC" : "";
        if (plan.sortBy == 10)
            sql.order = status(sql.orderValues, nowValue) + direction;
        else if (plan.sortBy == 9)
            sql.order = std::string("(loans.returned_at IS NOT NULL)") + direction + ", loans.returned_at" + direction;
        else if (const char* c = column(plan.sortBy))
            sql.order = c + std::string(direction);
        else
            return std::nullopt;
        // Equal keys keep the order the whole report reads them in.
        sql.order += ", loans.id";
        return sql;
    }
};

Report wholeReport(SQLiteDatabase& db, const CustomReportDefinition& definition, Plan plan, Date now,
                   std::string_view currency) {
    const auto& fields = plan.fields;
    const auto& rules = plan.rules;
    const size_t sortBy = plan.sortBy;
    const bool descending = plan.descending;
    std::vector<char> tested(fields.size());
    for (const auto& [at, test] : rules) tested[at] = 1;
    std::vector<size_t> rest;  // what a kept row needs beyond the tested cells
    for (size_t at : plan.shown)
        if (!tested[at]) rest.push_back(at);
    if (!tested[sortBy]) rest.push_back(sortBy);
    std::sort(rest.begin(), rest.end());
    rest.erase(std::unique(rest.begin(), rest.end()), rest.end());

    Report& report = plan.report;
    const Source& from = source(definition.subject);
    std::vector<Cell> cells(fields.size());
    // Keys made once per row rather than once per comparison.
    std::vector<std::pair<CustomReports::SortKey, size_t>> order;
    std::vector<std::vector<std::string>> rows;
    DayTexts dates;
    db.forEachRow(from.sql, from.bindsNow ? std::vector<SQLiteValue>{now.databaseValue()} : std::vector<SQLiteValue>{},
                  [&](const Row& r) {
                      if (!rules.empty()) {
                          bool all = true, any = false;
                          for (const auto& [at, test] : rules) {
                              cells[at] = from.cell(r, at, now);
                              bool holds = test(cells[at], now);
                              all = all && holds;
                              any = any || holds;
                          }
                          if (!(definition.matchAll ? all : any)) return;
                      }
                      for (size_t at : rest) cells[at] = from.cell(r, at, now);
                      order.emplace_back(CustomReports::sortKey(&cells[sortBy]), rows.size());
                      rows.push_back(plan.texts(cells, currency, dates));
                  });
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto& a, const auto& b) { return descending ? b.first < a.first : a.first < b.first; });
    report.rows.reserve(order.size());
    for (const auto& [key, index] : order) report.rows.push_back(std::move(rows[index]));
    plan.summarise(definition.subject, int64_t(report.rows.size()));
    return std::move(report);
}

}  // namespace

Report LibraryStore::customReport(const CustomReportDefinition& definition, Date now) {
    if (remote_) return remoteCall(calls::customReport, definition);
    Plan plan(definition, now);
    return wholeReport(db_, definition, std::move(plan), now, settings().currencySymbol);
}

Report LibraryStore::customReportPage(const CustomReportDefinition& definition, int64_t limit, Date now) {
    limit = std::max<int64_t>(limit, 0);
    auto slice = [&](Report whole) {
        whole.allRows = int64_t(whole.rows.size());
        if (int64_t(whole.rows.size()) > limit) whole.rows.resize(size_t(limit));
        return whole;
    };
    if (remote_) return slice(customReport(definition, now));
    Plan plan(definition, now);
    auto sql = LoansInSql::make(definition, plan, now);
    if (!sql) return slice(wholeReport(db_, definition, std::move(plan), now, settings().currencySymbol));

    const std::string where = sql->where.empty() ? "" : "\nWHERE " + sql->where;
    // The rules test only the loan, and every loan has its book and pupil (the keys are enforced),
    // so the count needs neither join.
    int64_t count = 0;
    db_.forEachRow("SELECT count(*) FROM loans" + where, sql->whereValues, [&](const Row& r) { count = r.int_(0); });
    std::vector<SQLiteValue> values = sql->whereValues;
    values.insert(values.end(), sql->orderValues.begin(), sql->orderValues.end());
    values.emplace_back(limit);
    const std::string currency = settings().currencySymbol;
    std::vector<Cell> cells(plan.fields.size());
    DayTexts dates;
    db_.forEachRow(loansSql + where + "\nORDER BY " + sql->order + "\nLIMIT ?", values, [&](const Row& r) {
        for (size_t at : plan.shown) cells[at] = loans.cell(r, at, now);
        plan.report.rows.push_back(plan.texts(cells, currency, dates));
    });
    plan.summarise(definition.subject, count);
    plan.report.allRows = count;
    return std::move(plan.report);
}

}  // namespace vevuvez
