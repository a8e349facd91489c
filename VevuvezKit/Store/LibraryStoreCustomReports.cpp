/*
 * Keeps the custom report definitions as one JSON array in a settings row, and runs a definition
 * as a report either whole or a page at a time. Plan resolves a definition against its subject's
 * fields for both ways, and both turn rows into cells through the same Source reader. The whole
 * report tests and sorts those cells in memory; the page has ReportInSql turn the rules and the
 * order into SQL and reads only the rows it shows. The two have to agree on each test, sort key
 * and tie, or paging would show other rows than the whole report. When remote_ is set, the public
 * methods pass the call on before touching the local database.
 */
#include <algorithm>
#include <cmath>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Reports/DayTexts.hpp"
#include "VevuvezKit/Reports/ReportDays.hpp"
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
    // Holds the whole stored text when it isn't an array, and stays unset for a missing setting,
    // so a first save sets nothing aside.
    std::optional<std::string> notAList;

    static StoredList read(const std::optional<std::string>& text) {
        StoredList list;
        if (!text) return list;
        // With exceptions turned off, malformed text parses to a discarded value for which
        // is_array() is false, so broken JSON and a valid non-list such as {} take the same path.
        Json parsed = Json::parse(*text, nullptr, false);
        if (!parsed.is_array()) {
            list.notAList = *text;
            return list;
        }
        for (const auto& entry : parsed) {
            // The try stands inside the loop so that one bad entry costs only itself: of three
            // entries with the second unreadable, two become definitions and one is kept as raw
            // JSON.
            try {
                list.definitions.push_back(CustomReportDefinition::fromJson(entry));
            } catch (const std::exception&) {
                list.unreadable.push_back(entry);
            }
        }
        return list;
    }

    // Definitions come first and unreadable entries after them, so an unreadable entry that stood
    // between two definitions moves to the end at the next write. Within each group the order
    // stays.
    std::string text() const {
        Json out = Json::array();
        for (const auto& d : definitions) out.push_back(d.toJson());
        for (const auto& e : unreadable) out.push_back(e);
        return out.dump();
    }
};

}  // namespace

// Shows only what could be read: unreadable entries, or a value that isn't a list, are passed over
// here without an error, and the stored text is left as it was. A remote call that yields no value
// gives an empty list too.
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
        // A missing row becomes nullopt, which reads as an empty list, so the first save needs no
        // row made beforehand.
        auto list = StoredList::read(rows.empty() ? std::nullopt : std::optional(rows.front().string("value")));
        // The change runs before either write, so when it throws, as for a duplicate name, nothing
        // has been written.
        change(list);
        const char* write =
            "INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = "
            "excluded.value";
        // The set-aside copy goes in the same transaction as the new list, so the old text can't
        // be replaced without being kept. A later set-aside overwrites an earlier one, as the key
        // holds one value.
        if (list.notAList) db.query(write, {SQLiteValue(setAsideKey), SQLiteValue(*list.notAList)});
        db.query(write, {SQLiteValue(storedKey), SQLiteValue(list.text())});
    });
}

}  // namespace

// Trims and checks a copy, then adds it or replaces the definition with the same id. The checks
// come before the transaction, so a bad definition takes no write lock; the duplicate name test
// needs the stored list and so waits until inside it. A remote call gets the definition untrimmed.
void LibraryStore::saveCustomReport(const CustomReportDefinition& definition) {
    if (remote_) return remoteCall(calls::saveCustomReport, definition);
    CustomReportDefinition saved = definition;
    saved.name = text::trimmed(definition.name);
    // Tested after trimming, so a name of spaces alone counts as missing.
    if (saved.name.empty()) throw LibraryError::missingField(tr("Name"));
    textBounds::check(saved.name, textBounds::name, "Name", "name");
    for (const auto& rule : saved.rules) {
        textBounds::check(rule.field, textBounds::name, "Columns", "rules");
        textBounds::check(rule.value, textBounds::line, "Value", "rules");
    }
    for (const auto& column : saved.columns) textBounds::check(column, textBounds::name, "Columns", "columns");
    textBounds::check(saved.sortField, textBounds::name, "Columns", "sortField");
    changeStoredList(db_, [&](StoredList& list) {
        // The definition's own id is left out of the comparison, so "late books" can be saved
        // again as "Late Books", while another id with either spelling is refused.
        for (const auto& other : list.definitions)
            if (other.id != saved.id && text::caseFolded(other.name) == text::caseFolded(saved.name))
                throw LibraryError::duplicateReportName(other.name);
        // An existing definition is replaced where it stands and keeps its place in the list; a
        // new id goes to the end.
        auto same = std::find_if(list.definitions.begin(), list.definitions.end(),
                                 [&](const CustomReportDefinition& d) { return d.id == saved.id; });
        if (same != list.definitions.end())
            *same = saved;
        else
            list.definitions.push_back(saved);
    });
}

// An id that matches nothing is no error: the list is written back with the same entries.
void LibraryStore::deleteCustomReport(const std::string& id) {
    if (remote_) return remoteCall(calls::deleteCustomReport, id);
    changeStoredList(db_, [&](StoredList& list) {
        std::erase_if(list.definitions, [&](const CustomReportDefinition& d) { return d.id == id; });
        // An unreadable entry that still names the id goes with it.
        std::erase_if(list.unreadable, [&](const Json& e) {
            // The type tests come before the read because an unreadable entry may be any JSON,
            // such as a bare number or an object whose id is a number. Those don't match and are
            // kept.
            return e.is_object() && e.contains("id") && e["id"].is_string() && e["id"].get<std::string>() == id;
        });
    });
}

namespace {

using CustomReports::Cell;
using Row = SQLiteDatabase::RowView;

// A NULL column becomes an empty date cell; read as a number it would pass for a real day.
Cell optionalDate(const Row& r, int column) {
    return Cell::date(r.isNull(column) ? std::nullopt : std::optional(Date::fromDatabase(r.int_(column))));
}

// The expressions the statements and the page's rules and order share.
constexpr const char* studentName = "TRIM(students.first_name || ' ' || students.last_name)";
constexpr const char* loansFrom =
    "loans JOIN books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id";
// NULL when the book has no open loan, which the books reader takes to mean it is on the shelf. As
// a single value it relies on there being at most one open loan for a book.
constexpr const char* borrowedBy =
    "(SELECT TRIM(s.first_name || ' ' || s.last_name) FROM loans l JOIN students s ON s.id = l.student_id "
    "WHERE l.book_id = books.id AND l.returned_at IS NULL)";
constexpr const char* bookTimesBorrowed = "(SELECT COUNT(*) FROM loans WHERE loans.book_id = books.id)";
// MAX over no rows is NULL, so a book never lent has an empty date here, while its count above is
// 0.
constexpr const char* bookLastBorrowed = "(SELECT MAX(loaned_at) FROM loans WHERE loans.book_id = books.id)";
// Every open loan has its pupil (the keys are enforced), so a copy is out exactly when it has an
// open loan: the copies out read once through their index rather than a lookup for every book.
// Named, as the planner left to choose walks every loan of the copies' index instead (a million at
// a large school); the index is the file's own rule of one open loan a copy, in every library.
constexpr const char* bookIsOut =
    "books.id IN (SELECT book_id FROM loans INDEXED BY one_active_loan_per_book WHERE returned_at IS NULL)";
constexpr const char* booksOut =
    "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id AND loans.returned_at IS NULL)";
// Followed by the moment, bound, and ")".
constexpr const char* overdueBooks =
    "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id AND loans.returned_at IS NULL "
    "AND loans.due_at < ";
// SUM over no rows is NULL, so COALESCE makes a pupil without owed fines read as 0, which number
// rules can then compare.
constexpr const char* finesOwed =
    "(SELECT COALESCE(SUM(amount), 0) FROM fines WHERE fines.student_id = students.id AND fines.state = 'owed')";
constexpr const char* studentTimesBorrowed = "(SELECT COUNT(*) FROM loans WHERE loans.student_id = students.id)";
constexpr const char* studentLastBorrowed = "(SELECT MAX(loaned_at) FROM loans WHERE loans.student_id = students.id)";

// Gives the name that goes straight into statement text, as the counted table and in front of
// ".id". It comes from these constants and never from a definition, since a table name can't be
// bound.
const char* table(ReportSubject subject) {
    switch (subject) {
        case ReportSubject::loans:
            return "loans";
        case ReportSubject::books:
            return "books";
        case ReportSubject::students:
            return "students";
    }
    return "loans";
}

// Each subject's statement, and the cell of each of its fields (by place in the subject's fields)
// from one row of it.
struct Source {
    std::string select;  // the rows, in no order
    bool bindsNow;       // its one value, the moment
    // The field is its place in the subject's field list, which isn't always the column's place in
    // the select, so a column added or moved means changing the reader with it.
    Cell (*cell)(const Row& r, size_t field, Date now);
};

const Source loans{
    std::string("SELECT ") + studentName +
        ", students.admission_number, students.year_group, students.form, books.title, books.authors, "
        "books.barcode, loans.loaned_at, loans.due_at, loans.returned_at\nFROM " +
        loansFrom,
    false, [](const Row& r, size_t field, Date now) {
        // Fields 0 to 9 stand at the same places in the select. Fields 10 and 11, the state and
        // the days overdue, have no column and are worked out from the due and returned dates.
        if (field <= 6) return Cell::text(r.text(int(field)));  // Student … Barcode
        const int64_t due = r.int_(8);
        // The comparison is strict: a loan due at exactly this moment is still out, and a returned
        // loan is never overdue however late it came back. fieldSql draws the same line.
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
                // Part days count as whole ones: 90,000 seconds late is 1.04 days and gives 2. The
                // lower limit of 1 keeps a loan shown as overdue from showing 0 days, and a loan
                // that isn't overdue gives 0.
                return Cell::number(
                    overdue ? std::max(1.0, std::ceil(now.secondsSince(Date::fromDatabase(due)) / 86'400)) : 0.0);
        }
    }};

const Source books{
    std::string("SELECT books.title, books.authors, books.barcode, books.isbn, books.publisher, books.added_at,\n") +
        borrowedBy + ",\n" + bookTimesBorrowed + ",\n" + bookLastBorrowed + "\nFROM books",
    false, [](const Row& r, size_t field, Date) {
        if (field <= 4) return Cell::text(r.text(int(field)));  // Title … Publisher
        // Field 6, the state, has no column of its own and is told from the borrower in column 6.
        // Fields from 7 on therefore read one column back: field 8, the times borrowed, reads
        // column 7.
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
const Source students{std::string("SELECT ") + studentName +
                          ", students.admission_number, students.year_group, students.form, students.left_at,\n" +
                          booksOut + ",\n" + overdueBooks + "?),\n" + finesOwed + ",\n" + studentTimesBorrowed + ",\n" +
                          studentLastBorrowed + "\nFROM students",
                      true, [](const Row& r, size_t field, Date) {
                          if (field <= 3) return Cell::text(r.text(int(field)));  // Name … Form
                          // left_at is column 4 but answers the last field, 9, so fields 4 to 8
                          // read one column further on: field 5, the overdue books, reads column
                          // 6.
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
    // A reference to the subject's own list, which has to outlive the Plan. The numbers in shown,
    // rules and sortBy are places in this list, and so are the places in a row's cells.
    const std::vector<ReportField>& fields;
    std::vector<size_t> shown;
    std::vector<std::pair<size_t, CustomReports::RuleTest>> rules;
    size_t sortBy = 0;
    bool descending = false;
    Report report;

    // Checks the definition as it resolves it and throws before any row is read, so whoever holds
    // a Plan has at least one column to show and a test for each rule.
    Plan(const CustomReportDefinition& definition, Date now) : fields(CustomReports::fields(definition.subject)) {
        // This runs over all the rules before any test is built, because the later loop
        // dereferences each rule's field without a null test and counts on a bad rule having
        // thrown here.
        for (const auto& rule : definition.rules)
            if (auto problem = CustomReports::problem(rule, definition.subject))
                throw LibraryError::invalidReportRule(*problem);
        // Subtracting pointers gives a place only because the lookup's pointer is into the same
        // list as fields.
        auto place = [&](const ReportField* f) { return size_t(f - fields.data()); };
        // A column name the subject doesn't have is dropped quietly, so a definition with one
        // unknown name still runs with the others. Only when none is left does it fail.
        for (const auto& name : definition.shownColumns())
            if (const auto* f = CustomReports::field(name, definition.subject)) shown.push_back(place(f));
        if (shown.empty()) throw LibraryError::missingField(tr("at least one column"));
        for (const auto& rule : definition.rules) {
            const auto* f = CustomReports::field(rule.field, definition.subject);
            rules.emplace_back(place(f), CustomReports::RuleTest(rule, *f));
        }
        const ReportField* named = CustomReports::field(definition.sortField, definition.subject);
        // An empty or unknown sort field falls back to "Out since" for loans and to the first
        // field for the other subjects.
        sortBy = named ? place(named)
                 : definition.subject == ReportSubject::loans
                     ? place(CustomReports::field("Out since", definition.subject))
                     : 0;
        // Without a sort field the direction is fixed too: loans latest first, the others
        // ascending, whatever the definition's own flag says.
        descending = definition.sortField.empty() ? definition.subject == ReportSubject::loans : definition.descending;
        report = Report{.title = definition.name.empty() ? CustomReports::title(definition.subject) : definition.name,
                        .generatedAt = now};
        // The joining word goes before each rule but the first, so three rules get two of them.
        for (size_t i = 0; i < definition.rules.size(); ++i)
            report.subtitle += (i ? tr(definition.matchAll ? " and " : " or ") : "") +
                               CustomReports::ruleText(definition.rules[i], fields);
        if (definition.rules.empty()) report.subtitle = tr("No rules: everything");
        for (size_t at : shown) report.columns.push_back(CustomReports::fieldTitle(fields[at].name));
    }

    // The cells are indexed by field place and the texts come out in the order of shown, so only
    // the shown cells need to have been filled for the current row.
    std::vector<std::string> texts(const std::vector<Cell>& cells, std::string_view currency, DayTexts& dates) const {
        std::vector<std::string> out;
        out.reserve(shown.size());
        for (size_t at : shown) out.push_back(CustomReports::cellText(&cells[at], fields[at], currency, dates));
        return out;
    }

    // The count is passed in because a page holds fewer rows than the report matches, and the
    // summary is about all the matches.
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

// A statement's text with the values its "?" take, in the order they appear.
struct Sql {
    std::string text;
    std::vector<SQLiteValue> values;

    Sql(std::string t = {}, std::vector<SQLiteValue> v = {}) : text(std::move(t)), values(std::move(v)) {}
    Sql(const char* t) : text(t) {}
    // Text and values grow together, which keeps the nth "?" paired with the nth value however
    // pieces are joined. A "?" written into plain text without its value would shift all those
    // after it.
    Sql& operator+=(const Sql& more) {
        text += more.text;
        values.insert(values.end(), more.values.begin(), more.values.end());
        return *this;
    }
    friend Sql operator+(Sql a, const Sql& b) { return a += b; }
};

Sql bound(SQLiteValue value) { return {"?", {std::move(value)}}; }

// How SQL reads one field: its value, or for a choice the condition of each of its values (in the
// field's order), each giving exactly the cell the row reader makes.
struct FieldSql {
    Sql value;
    std::vector<Sql> choices;
};

// The SQL twin of the Source readers: place by place it has to give the value the reader's cell
// holds. The vv_ functions used from here on aren't SQLite's own, so the connection has to have
// them registered.
FieldSql fieldSql(ReportSubject subject, size_t field, Date now) {
    const Sql nowValue = bound(now.databaseValue());
    switch (subject) {
        case ReportSubject::loans: {
            static const char* const columns[] = {studentName,           "students.admission_number",
                                                  "students.year_group", "students.form",
                                                  "books.title",         "books.authors",
                                                  "books.barcode",       "loans.loaned_at",
                                                  "loans.due_at",        "loans.returned_at"};
            if (field < std::size(columns)) return {columns[field]};
            // Out, overdue and returned, in that order. An open loan due at exactly the moment
            // falls in the first, as it does in the row reader, and no loan meets two of them.
            if (field == 10)
                return {{},
                        {"(loans.returned_at IS NULL AND loans.due_at >= " + nowValue + ")",
                         "(loans.returned_at IS NULL AND loans.due_at < " + nowValue + ")",
                         "loans.returned_at IS NOT NULL"}};
            // Days overdue as in the loans reader: 176,400 seconds late is 2.04 days and gives 3.
            // The database form of the moment decides whether the loan is late, and the seconds
            // since 1970 measure by how much, so two values are bound in that order.
            return {"(CASE WHEN loans.returned_at IS NULL AND loans.due_at < " + nowValue + " THEN max(1, vv_ceil((" +
                    bound(now.secondsSince1970) + " - loans.due_at) / 86400.0)) ELSE 0 END)"};
        }
        case ReportSubject::books: {
            static const char* const columns[] = {"books.title",     "books.authors",  "books.barcode", "books.isbn",
                                                  "books.publisher", "books.added_at", nullptr,         borrowedBy,
                                                  bookTimesBorrowed, bookLastBorrowed};
            // Place 6 is a null pointer in the table above, so it has to be answered before the
            // indexing. NOT binds more loosely than IN, so it turns round the whole membership
            // test.
            if (field == 6) return {{}, {Sql("NOT ") + bookIsOut, bookIsOut}};
            return {columns[field]};
        }
        case ReportSubject::students: {
            static const char* const columns[] = {
                studentName, "students.admission_number", "students.year_group", "students.form", booksOut, nullptr,
                finesOwed,   studentTimesBorrowed,        studentLastBorrowed};
            // Place 5 is null in the table because this expression carries a value: overdueBooks
            // ends in an open comparison, which the bound moment and the bracket complete.
            if (field == 5) return {overdueBooks + nowValue + ")"};
            // Yes comes first and means a leaving date is set, matching the reader, which says No
            // for NULL.
            if (field == 9) return {{}, {"students.left_at IS NOT NULL", "students.left_at IS NULL"}};
            return {columns[field]};
        }
    }
    return {};
}

// A custom report counted and paged in SQL: its rules as a condition and its order as the whole
// report sorts, each test exactly as RuleTest gives it on the cell.
struct ReportInSql {
    Sql where, order;
    bool onlyLoans = true;  // a loans report whose rules read no book or pupil

    // Builds both parts from an already checked Plan. A test that doesn't suit its field's kind
    // mostly becomes the constant 0, so it matches no row, and under "or" the other rules can
    // still let a row in.
    ReportInSql(const CustomReportDefinition& definition, const Plan& plan, Date now) {
        using enum ReportTest;
        using Kind = ReportFieldKind::Kind;
        for (const auto& [field, test] : plan.rules) {
            // Loan fields 0 to 6 come from the joined pupil and book, and those from 7 on from the
            // loan itself. For the other subjects the flag has no meaning and the caller doesn't
            // look at it.
            if (field < 7) onlyLoans = false;
            const FieldSql f = fieldSql(definition.subject, field, now);
            const Sql& v = f.value;
            Sql condition;
            switch (plan.fields[field].kind.kind) {
                case Kind::choice: {
                    const auto& choices = plan.fields[field].kind.choices;
                    auto at = std::find_if(choices.begin(), choices.end(), [&](const std::string& c) {
                        return text::equalsIgnoringCase(c, test.value());
                    });
                    // A value that is none of the field's choices equals no cell, so "equals"
                    // matches nothing and "not equals" matches all rows.
                    if (at == choices.end())
                        condition = test.test() == notEquals ? "1" : "0";
                    else
                        condition = (test.test() == notEquals ? "NOT " : "") +
                                    ("(" + f.choices[size_t(at - choices.begin())] + ")");
                    break;
                }
                case Kind::text:
                    switch (test.test()) {
                        case equals:
                        case notEquals:
                            condition = (test.test() == notEquals ? "NOT " : "") +
                                        ("vv_equals_ignoring_case(" + v + ", " + bound(test.value()) + ")");
                            break;
                        case contains:
                        case notContains:
                            // instr gives a position counted from 1, or 0 when nothing is found.
                            // The column is folded by the SQL function and the rule's text comes
                            // already folded, since both sides need the same form to meet.
                            condition = "instr(vv_search_folded(" + v + "), " + bound(test.folded()) +
                                        (test.test() == contains ? ") > 0" : ") = 0");
                            break;
                        case startsWith:
                            // Only position 1 is a start: in "maths club", "maths" is found at 1
                            // and passes, while "club" is found at 7 and fails.
                            condition = "instr(vv_lowercased(" + v + "), " + bound(test.lowered()) + ") = 1";
                            break;
                        case isEmpty:
                        case isNotEmpty:
                            // NULL counts as empty. Compared directly it would give unknown, and
                            // the row would be missed by both tests.
                            condition = "COALESCE(" + v + (test.test() == isEmpty ? ", '') = ''" : ", '') <> ''");
                            break;
                        default:
                            condition = "0";
                    }
                    break;
                case Kind::number:
                case Kind::money: {
                    const char* compare = nullptr;
                    switch (test.test()) {
                        case equals:
                            compare = " = ";
                            break;
                        case notEquals:
                            compare = " <> ";
                            break;
                        case moreThan:
                            compare = " > ";
                            break;
                        case lessThan:
                            compare = " < ";
                            break;
                        case atLeast:
                            compare = " >= ";
                            break;
                        case atMost:
                            compare = " <= ";
                            break;
                        default:
                            break;
                    }
                    // A test with no operator above, or a rule whose value gave no number, matches
                    // nothing.
                    condition = compare && test.number() ? v + compare + bound(*test.number()) : Sql("0");
                    break;
                }
                case Kind::date: {
                    // Every condition is false, never unknown, on an empty date, as the cells are.
                    const Sql given = "(" + v + " IS NOT NULL AND ";
                    // The opening bracket in given is closed by each condition that uses it. These
                    // two tests leave it out, since they ask about the empty date itself.
                    if (test.test() == isEmpty || test.test() == isNotEmpty) {
                        condition = v + (test.test() == isEmpty ? " IS NULL" : " IS NOT NULL");
                    } else if (test.test() == inLast || test.test() == notInLast) {
                        if (!test.days()) {
                            condition = "0";
                            break;
                        }
                        // Counted back in seconds from the moment and not from midnight: 7 days is
                        // 604,800 seconds, so the cutoff falls at this same time of day.
                        const Date cutoff = now.adding(-double(*test.days()) * 86'400);
                        // NOT covers the span but not the null test in front, so "not in the last"
                        // takes dates before the cutoff and dates still to come, but no empty
                        // ones.
                        condition = given + (test.test() == inLast ? "" : "NOT ") + "(" + v +
                                    " >= " + bound(cutoff.secondsSince1970) + " AND " + v +
                                    " <= " + bound(now.secondsSince1970) + "))";
                    } else if (!test.day()) {
                        condition = "0";
                    } else if (test.test() == on) {
                        // The local day's span: the next day begins wherever a day 36 hours on does.
                        const Date next = startOfLocalDay(test.day()->adding(36 * 3600));
                        // The start of the day is included and the start of the next is not, so
                        // midnight belongs to one day only. From midnight, 36 hours lands at noon
                        // of the next day, or an hour either side when the clocks change, and its
                        // start is then found.
                        condition = given + v + " >= " + bound(test.day()->secondsSince1970) + " AND " + v + " < " +
                                    bound(next.secondsSince1970) + ")";
                    } else if (test.test() == before) {
                        condition = given + v + " < " + bound(test.day()->secondsSince1970) + ")";
                    } else if (test.test() == after) {
                        // The limit is included: for a day starting at second 0, a time of 86,399
                        // fails and 86,400 passes.
                        condition = given + v + " >= " + bound(test.day()->adding(86'400).secondsSince1970) + ")";
                    } else {
                        condition = "0";
                    }
                    break;
                }
            }
            // The brackets around each condition keep an AND inside a date rule from mixing with
            // an OR between rules. With no rules the text stays empty, and the caller leaves out
            // WHERE.
            if (!where.text.empty()) where += definition.matchAll ? " AND " : " OR ";
            where += "(" + condition + ")";
        }

        // The whole report's keys: text lowercased, an empty date first, a choice by its text.
        const FieldSql sort = fieldSql(definition.subject, plan.sortBy, now);
        const auto& kind = plan.fields[plan.sortBy].kind;
        if (kind.kind == Kind::choice) {
            // A choice's rank is how many choices come before it by lowercased text, not its place
            // in the list. For "Yes" then "No" the ranks are 1 and 0, so No sorts first, as it
            // would by the cell's text.
            std::vector<size_t> ranks(kind.choices.size());
            for (size_t i = 0; i < ranks.size(); ++i)
                for (const auto& other : kind.choices)
                    if (text::lowercased(other) < text::lowercased(kind.choices[i])) ++ranks[i];
            order = "(CASE";
            for (size_t i = 0; i < ranks.size(); ++i)
                order += " WHEN " + sort.choices[i] + " THEN " + std::to_string(ranks[i]);
            order += " END)";
        } else if (kind.kind == Kind::text) {
            order = "vv_lowercased(" + sort.value + ")";
        } else {
            // SQLite sorts NULL before any value, so empty dates come first ascending and last
            // descending.
            order = sort.value;
        }
        // The direction belongs to the first key alone. The id after it stays ascending both ways,
        // which also makes the order complete, so a row can't turn up on two pages or on none
        // because of a tie.
        order += plan.descending ? " DESC" : "";
        // Equal keys keep the order the whole report reads them in.
        order += std::string(", ") + table(definition.subject) + ".id";
    }
};

// Reads the subject's whole table once, keeps the rows whose cells pass, and sorts them at the
// end. The Plan is taken by value because its report is filled here and moved out.
Report wholeReport(SQLiteDatabase& db, const CustomReportDefinition& definition, Plan plan, Date now,
                   std::string_view currency) {
    const auto& fields = plan.fields;
    const auto& rules = plan.rules;
    const size_t sortBy = plan.sortBy;
    const bool descending = plan.descending;
    // Marks the fields the rules read, so that a kept row doesn't make those cells a second time.
    std::vector<char> tested(fields.size());
    for (const auto& [at, test] : rules) tested[at] = 1;
    std::vector<size_t> rest;  // what a kept row needs beyond the tested cells
    for (size_t at : plan.shown)
        if (!tested[at]) rest.push_back(at);
    if (!tested[sortBy]) rest.push_back(sortBy);
    std::sort(rest.begin(), rest.end());
    // unique drops only neighbours that are equal, hence the sort before it. Without this a sort
    // field that is also shown would be read twice for each row.
    rest.erase(std::unique(rest.begin(), rest.end()), rest.end());

    Report& report = plan.report;
    const Source& from = source(definition.subject);
    // One set of cells serves all rows, so a cell keeps the last row's value until it is refilled.
    // Tested and rest together cover the shown fields and the sort field, which are the ones used.
    std::vector<Cell> cells(fields.size());
    // Keys made once per row rather than once per comparison.
    std::vector<std::pair<CustomReports::SortKey, size_t>> order;
    std::vector<std::vector<std::string>> rows;
    DayTexts dates;
    // In the order of the rows' ids, the order a page breaks its ties in.
    db.forEachRow(from.select + "\nORDER BY " + table(definition.subject) + ".id",
                  from.bindsNow ? std::vector<SQLiteValue>{now.databaseValue()} : std::vector<SQLiteValue>{},
                  [&](const Row& r) {
                      // Without rules the row is kept outright: any would stay false, and a
                      // definition set to match any rule would lose all its rows.
                      if (!rules.empty()) {
                          bool all = true, any = false;
                          // The loop doesn't stop once the answer is settled, because the tested
                          // cells are shown and sorted by later and have to be filled for this
                          // row.
                          for (const auto& [at, test] : rules) {
                              cells[at] = from.cell(r, at, now);
                              bool holds = test(cells[at], now);
                              all = all && holds;
                              any = any || holds;
                          }
                          if (!(definition.matchAll ? all : any)) return;
                      }
                      for (size_t at : rest) cells[at] = from.cell(r, at, now);
                      // rows.size() is the index the next line's row will get, so the key has to
                      // be added before the row.
                      order.emplace_back(CustomReports::sortKey(&cells[sortBy]), rows.size());
                      rows.push_back(plan.texts(cells, currency, dates));
                  });
    // Descending swaps the two sides and doesn't reverse the result, so rows with equal keys stay
    // in id order both ways, as in the page's SQL.
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto& a, const auto& b) { return descending ? b.first < a.first : a.first < b.first; });
    report.rows.reserve(order.size());
    for (const auto& [key, index] : order) report.rows.push_back(std::move(rows[index]));
    plan.summarise(definition.subject, int64_t(report.rows.size()));
    // report is a reference into the plan, so a plain return would copy all the rows.
    return std::move(report);
}

}  // namespace

// The moment isn't part of the remote call, so now has its effect only when the report is run
// here.
Report LibraryStore::customReport(const CustomReportDefinition& definition, Date now) {
    if (remote_) return remoteCall(calls::customReport, definition);
    Plan plan(definition, now);
    return wholeReport(db_, definition, std::move(plan), now, settings().currencySymbol);
}

// Runs a count of all the matches and then a read of the rows asked for, both with the same
// condition. The rules are already tested in SQL, so no row is dropped after reading.
Report LibraryStore::customReportPage(const CustomReportDefinition& definition, int64_t offset, int64_t limit,
                                      Date now) {
    // SQLite takes a negative LIMIT as no limit at all, so without these two lines a limit of -1
    // would read the whole report. A limit of 0 gives no rows but still the count.
    offset = std::max<int64_t>(offset, 0);
    limit = std::max<int64_t>(limit, 0);
    if (remote_) return remoteCall(calls::customReportPage, definition, offset, limit);
    Plan plan(definition, now);
    const ReportInSql sql(definition, plan, now);
    const Source& from = source(definition.subject);
    const Sql where = sql.where.text.empty() ? Sql() : "\nWHERE " + sql.where;

    // Every loan has its book and pupil (the keys are enforced), so rules on the loan alone count
    // without either join.
    const bool bare = definition.subject != ReportSubject::loans || sql.onlyLoans;
    // Loan conditions name their columns with the table in front, so the same text works with or
    // without the joins.
    const Sql count =
        Sql(std::string("SELECT count(*) FROM ") + (bare ? table(definition.subject) : loansFrom)) + where;
    int64_t all = 0;
    db_.forEachRow(count.text, count.values, [&](const Row& r) { all = r.int_(0); });

    // A book's or pupil's row has counted columns (times borrowed, last borrowed, who has it) that
    // cost lookups each: the page's rows are found by their keys alone and only those read whole. A
    // loan's row is its joins, as cheap to read whole as to find.
    const Sql rows =
        Sql(from.select, from.bindsNow ? std::vector<SQLiteValue>{now.databaseValue()} : std::vector<SQLiteValue>{});
    // The order can carry bound values too, for instance when loans are sorted by days overdue,
    // and they come before the limit and the offset.
    const Sql cut = "\nORDER BY " + sql.order + "\nLIMIT " + bound(limit) + " OFFSET " + bound(offset);
    const std::string subject = table(definition.subject), id = subject + ".id";
    // For books and pupils the inner query does the filtering, ordering and cutting and yields ids
    // only. IN keeps no order, so the outer query sorts again, and the order's text and values go
    // in twice, each at its own place.
    const Sql page = definition.subject == ReportSubject::loans
                         ? rows + where + cut
                         : rows + ("\nWHERE " + id + " IN (SELECT " + id + " FROM " + subject) + where + cut +
                               ")\nORDER BY " + sql.order;
    const std::string currency = settings().currencySymbol;
    std::vector<Cell> cells(plan.fields.size());
    DayTexts dates;
    db_.forEachRow(page.text, page.values, [&](const Row& r) {
        // Only the shown cells are made; the sort field needs none here, as SQL has already
        // sorted.
        for (size_t at : plan.shown) cells[at] = from.cell(r, at, now);
        plan.report.rows.push_back(plan.texts(cells, currency, dates));
    });
    // The summary takes the full count: offset 50 and limit 25 over 120 matches gives 25 rows,
    // firstRow 50, allRows 120 and a summary of 120. An offset past the end gives no rows and the
    // same count.
    plan.summarise(definition.subject, all);
    plan.report.firstRow = offset;
    plan.report.allRows = all;
    return std::move(plan.report);
}

}  // namespace vevuvez
