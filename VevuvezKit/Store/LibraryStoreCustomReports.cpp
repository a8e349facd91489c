#include <algorithm>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Reports/DayTexts.hpp"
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

std::vector<CustomReports::Row> LibraryStore::customReportRows(ReportSubject subject, Date now) {
    std::vector<CustomReports::Row> rows;
    switch (subject) {
        case ReportSubject::loans:
            for (const auto& r : db_.query(
                     "SELECT TRIM(students.first_name || ' ' || students.last_name)\n"
                     "AS student, students.admission_number AS sid, students.year_group AS year, students.form AS "
                     "form,\n"
                     "books.title, books.authors, books.barcode, loans.loaned_at, loans.due_at, loans.returned_at\n"
                     "FROM loans JOIN books ON books.id = loans.book_id JOIN students ON students.id = "
                     "loans.student_id"))
                rows.push_back(CustomReports::loanRow(r, now));
            break;
        case ReportSubject::books:
            for (const auto& r : db_.query(
                     "SELECT books.title, books.authors, books.barcode, books.isbn, books.publisher, books.added_at,\n"
                     "(SELECT TRIM(s.first_name || ' ' || s.last_name) FROM loans l JOIN students s ON s.id = "
                     "l.student_id WHERE l.book_id = books.id AND l.returned_at IS NULL) AS borrower,\n"
                     "(SELECT COUNT(*) FROM loans WHERE loans.book_id = books.id) AS times,\n"
                     "(SELECT MAX(loaned_at) FROM loans WHERE loans.book_id = books.id) AS last\n"
                     "FROM books"))
                rows.push_back(CustomReports::bookRow(r));
            break;
        case ReportSubject::students:
            // The moment is bound, like every value that reaches a statement.
            for (const auto& r : db_.query(
                     "SELECT TRIM(students.first_name || ' ' || students.last_name)\n"
                     "AS name, students.admission_number AS sid, students.year_group AS year, students.form AS form, "
                     "students.left_at,\n"
                     "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id AND loans.returned_at IS "
                     "NULL) AS out,\n"
                     "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id AND loans.returned_at IS NULL "
                     "AND loans.due_at < ?1) AS overdue,\n"
                     "(SELECT COALESCE(SUM(amount), 0) FROM fines WHERE fines.student_id = students.id AND "
                     "fines.state = 'owed') AS owed,\n"
                     "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id) AS times,\n"
                     "(SELECT MAX(loaned_at) FROM loans WHERE loans.student_id = students.id) AS last\n"
                     "FROM students",
                     {SQLiteValue(now.databaseValue())}))
                rows.push_back(CustomReports::studentRow(r));
            break;
    }
    return rows;
}

Report LibraryStore::customReport(const CustomReportDefinition& definition, Date now) {
    if (remote_) return remoteCall(calls::customReport, definition);
    for (const auto& rule : definition.rules)
        if (auto problem = CustomReports::problem(rule, definition.subject))
            throw LibraryError::invalidReportRule(*problem);
    std::vector<const ReportField*> shown;
    for (const auto& name : definition.shownColumns())
        if (const auto* f = CustomReports::field(name, definition.subject)) shown.push_back(f);
    if (shown.empty()) throw LibraryError::missingField(tr("at least one column"));
    const LibrarySettings settings = this->settings();
    auto rows = customReportRows(definition.subject, now);

    if (!definition.rules.empty()) {
        std::vector<const ReportField*> ruleFields;
        for (const auto& rule : definition.rules)
            ruleFields.push_back(CustomReports::field(rule.field, definition.subject));
        std::erase_if(rows, [&](const CustomReports::Row& row) {
            bool all = true, any = false;
            for (size_t i = 0; i < definition.rules.size(); ++i) {
                bool holds = CustomReports::matches(definition.rules[i], *ruleFields[i], row, now);
                all = all && holds;
                any = any || holds;
            }
            return !(definition.matchAll ? all : any);
        });
    }

    const bool namedSort = CustomReports::field(definition.sortField, definition.subject) != nullptr;
    const std::string sortBy = namedSort ? definition.sortField
                               : definition.subject == ReportSubject::loans
                                   ? std::string("Out since")
                                   : CustomReports::fields(definition.subject).front().name;
    const bool descending =
        definition.sortField.empty() ? definition.subject == ReportSubject::loans : definition.descending;
    // Keys made once per row rather than once per comparison.
    std::vector<std::pair<CustomReports::SortKey, size_t>> order;
    order.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        auto it = rows[i].find(sortBy);
        order.emplace_back(CustomReports::sortKey(it == rows[i].end() ? nullptr : &it->second), i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto& a, const auto& b) { return descending ? b.first < a.first : a.first < b.first; });

    Report report{.title = definition.name.empty() ? CustomReports::title(definition.subject) : definition.name,
                  .generatedAt = now};
    const auto& fields = CustomReports::fields(definition.subject);
    for (size_t i = 0; i < definition.rules.size(); ++i)
        report.subtitle += (i ? tr(definition.matchAll ? " and " : " or ") : "") +
                           CustomReports::ruleText(definition.rules[i], fields);
    if (definition.rules.empty()) report.subtitle = tr("No rules: everything");
    for (const auto* f : shown) report.columns.push_back(CustomReports::fieldTitle(f->name));
    DayTexts dates;
    report.rows.reserve(order.size());
    for (const auto& [key, index] : order) {
        std::vector<std::string> cells;
        cells.reserve(shown.size());
        for (const auto* f : shown) {
            auto it = rows[index].find(f->name);
            cells.push_back(CustomReports::cellText(it == rows[index].end() ? nullptr : &it->second, *f,
                                                    settings.currencySymbol, dates));
        }
        report.rows.push_back(std::move(cells));
    }
    const auto count = int64_t(report.rows.size());
    switch (definition.subject) {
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
    return report;
}

}  // namespace vevuvez
