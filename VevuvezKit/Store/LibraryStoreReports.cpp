/*
 * Builds the library's tabular reports and a student's receipt from the database. A remote store
 * hands the whole job on; otherwise report() reads the settings, works out the period and group,
 * and one case of its switch fills the rows, columns and summary. Cells and column titles are tied
 * by position alone, so a change to one list needs the same change in the other. The Query helper
 * grows SQL text and bound values together, so pieces must be appended in the order their
 * placeholders stand in the statement.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reports/DayTexts.hpp"
#include "VevuvezKit/Store/Calls/Printing.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// TRIM takes off the space that would be left over when one of the two names is empty.
const std::string studentName = "TRIM(students.first_name || ' ' || students.last_name)";
// The form wins and the year group fills in when the form is empty. A NULL form also falls to the
// ELSE branch, as the comparison is then not true. The fines report and the receipt repeat this
// choice in C++ for students loaded as objects.
const std::string studentClass = "CASE WHEN students.form != '' THEN students.form ELSE students.year_group END";
const std::string loanJoin =
    "FROM loans JOIN books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id";

using VevuvezLocalisation::plural;

std::string count(int64_t n) { return std::to_string(n); }

// The SQL of one report and the values it binds, built side by side.
struct Query {
    std::string sql;
    // Holds one value for each plain placeholder, in the order the placeholders appear in the
    // text.
    std::vector<SQLiteValue> values;

    // Both ends are inclusive, and an end that isn't set adds no condition. The text starts with
    // AND, so the statement must already have a WHERE; that is why several queries carry "WHERE 1
    // = 1". The loans table must be in reach at that point.
    Query& period(const Reports::Range& range) {
        if (range.start) {
            sql += " AND loans.loaned_at >= ?";
            values.emplace_back(range.start->databaseValue());
        }
        if (range.end) {
            sql += " AND loans.loaned_at <= ?";
            values.emplace_back(range.end->databaseValue());
        }
        return *this;
    }
    // The group may name either a form or a year group, compared without regard to ASCII case, so
    // the one value is bound twice. A blank group, or a kind of report that has no use for one,
    // leaves the query as it is. The statement must have the students table joined in.
    Query& group(ReportKind kind, const std::string& group) {
        if (!Reports::usesGroup(kind) || group.empty()) return *this;
        sql += " AND (students.form = ? COLLATE NOCASE OR students.year_group = ? COLLATE NOCASE)";
        values.emplace_back(group);
        values.emplace_back(group);
        return *this;
    }
    // Adds text only. When that text holds a placeholder, the caller has to push its value next,
    // before another piece is appended.
    Query& operator+=(const std::string& more) {
        sql += more;
        return *this;
    }
};

// Takes a fraction, so 0.125 becomes "13%". Rounding each share by itself means a column need not
// add up to 100: three equal shares show as 33% each.
std::string percent(double share) { return std::to_string(int64_t(std::round(share * 100))) + "%"; }

// Gives one decimal, so 7 loans among 2 students read "3.5". The dash stands in when there are no
// students to divide by.
std::string perStudent(int64_t loans, int64_t students) {
    if (students == 0) return "–";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", double(loans) / double(students));
    return buffer;
}

}  // namespace

Report LibraryStore::report(ReportKind kind, const ReportOptions& options, Date now) {
    // The remote gets the kind and the options but not now, so the caller's time has no effect on
    // a remote report.
    if (remote_) return remoteCall(calls::report, kind, options);
    const LibrarySettings settings = this->settings();
    const std::string group = Reports::trimmedGroup(options);
    const Reports::Range range = Reports::range(kind, options, now);
    Report report = Reports::start(kind, options, now);
    DayTexts day;
    auto money = [&](int64_t amount) { return Money::format(amount, settings.currencySymbol); };
    // The sentence under the table is read, so it is written the language's way; cells stay as
    // a spreadsheet takes them.
    auto spoken = [&](int64_t amount) { return Money::shown(amount, settings.currencySymbol); };
    auto& rows = report.rows;

    switch (kind) {
        case ReportKind::overdue:
        case ReportKind::booksOut: {
            // Both kinds list loans not yet returned and share the start of the query. The overdue
            // one adds the due time limit, swaps the loan date for the days late, and may add a
            // fine column.
            const bool overdue = kind == ReportKind::overdue;
            Query q{"SELECT " + studentName + " AS student, " + studentClass +
                    " AS class, books.title, loans.due_at, loans.loaned_at " + loanJoin +
                    " WHERE loans.returned_at IS NULL"};
            if (overdue) {
                q += " AND loans.due_at < ?";
                // Bound before group() is called, because this placeholder comes before those of
                // the group. The comparison is strict: a loan due exactly now isn't overdue yet.
                q.values.emplace_back(now.databaseValue());
            }
            // group() returns q itself, so the ordering lands after the group condition, whether
            // or not one was added.
            q.group(kind, group) += " ORDER BY loans.due_at, student";
            const bool fineColumn = overdue && settings.finesEnabled;
            int64_t accruing = 0;
            for (const auto& row : db_.query(q.sql, q.values)) {
                Date due = row.date("due_at");
                if (overdue) {
                    // A day that has begun counts as a whole one: 25 hours late gives 2. The lower
                    // bound of 1 keeps a listed loan from showing 0 days.
                    auto days = std::max<int64_t>(1, int64_t(std::ceil(now.secondsSince(due) / 86'400)));
                    rows.push_back(
                        {row.string("student"), row.string("class"), row.string("title"), day(due), count(days)});
                    if (fineColumn) {
                        auto fine = settings.lateFine(due, now).amount;
                        accruing += fine;
                        // Extends the row just pushed, so it must come after that push. The
                        // matching column title is added below under the same flag, which keeps
                        // rows and titles the same length.
                        rows.back().push_back(money(fine));
                    }
                } else {
                    rows.push_back({row.string("student"), row.string("class"), row.string("title"),
                                    day(row.date("loaned_at")), day(due)});
                }
            }
            if (overdue) {
                report.columns = {tr("Student"), tr("Class"), tr("Book"), tr("Due"), tr("Days overdue")};
                if (fineColumn) report.columns.push_back(tr("Fine so far"));
                report.summary = plural(int64_t(rows.size()), "%@ book overdue", "%@ books overdue");
                if (fineColumn && accruing >= 1) report.summary += tr(" · %@ in fines accruing", {spoken(accruing)});
            } else {
                report.columns = {tr("Student"), tr("Class"), tr("Book"), tr("Out since"), tr("Due")};
                report.summary = plural(int64_t(rows.size()), "%@ book on loan", "%@ books on loan");
            }
            break;
        }
        case ReportKind::history: {
            Query q{"SELECT " + studentName + " AS student, " + studentClass +
                    " AS class, books.title, loans.loaned_at, loans.due_at, loans.returned_at " + loanJoin +
                    " WHERE 1 = 1"};
            // The loan id settles loans made at the same moment. Without it their order could
            // differ between two queries, and a loan could turn up on two pages or on none.
            q.period(range).group(kind, group) += " ORDER BY loans.loaned_at DESC, loans.id DESC";
            if (options.limit) {
                // A screen's page: the count comes from the loans alone (every loan has its book and
                // pupil), the rows from that page only.
                Query all{group.empty() ? "SELECT COUNT(*) AS n FROM loans WHERE 1 = 1"
                                        : "SELECT COUNT(*) AS n FROM loans JOIN students ON students.id = "
                                          "loans.student_id WHERE 1 = 1"};
                // Takes the same period and group as the row query, so that the total and the
                // pages speak of the same loans.
                all.period(range).group(kind, group);
                // With nothing to test there is no WHERE, so that SQLite counts the smallest index
                // without stepping its entries.
                if (all.values.empty()) all.sql = "SELECT COUNT(*) AS n FROM loans";
                const int64_t total = db_.query(all.sql, all.values).at(0).int_("n");
                const int64_t limit = std::clamp<int64_t>(*options.limit, 1, 1000);
                // Start of the last page that has rows. With 95 loans and a limit of 20 it is 94 /
                // 20 * 20 = 80; with 100 loans it is also 80, as 100 would open an empty page. An
                // offset beyond it is pulled back to it, so asking for row 200 shows the last
                // page, and a negative offset becomes 0. The offset actually used is reported in
                // firstRow.
                const int64_t lastPage = total == 0 ? 0 : (total - 1) / limit * limit;
                report.firstRow = std::clamp<int64_t>(options.offset, 0, lastPage);
                report.allRows = total;
                // LIMIT must follow the ORDER BY already in the text, and its two values come
                // after those of the period and group.
                q += " LIMIT ? OFFSET ?";
                q.values.emplace_back(limit);
                q.values.emplace_back(report.firstRow);
            }
            const std::string stillOut = tr("Still out");
            // Columns are read by number here, in the order of the SELECT list above: student,
            // class, title, loaned, due, returned. Reordering that list means changing these
            // numbers too.
            db_.forEachRow(q.sql, q.values, [&](const SQLiteDatabase::RowView& row) {
                rows.push_back({day(Date::fromDatabase(row.int_(3))), row.text(0), row.text(1), row.text(2),
                                day(Date::fromDatabase(row.int_(4))),
                                row.isNull(5) ? stillOut : day(Date::fromDatabase(row.int_(5)))});
            });
            report.columns = {tr("Out"), tr("Student"), tr("Class"), tr("Book"), tr("Due"), tr("Returned")};
            // A paged report holds one page of rows, so its summary takes the full total; an
            // unpaged one counts its rows.
            report.summary = plural(report.allRows.value_or(int64_t(rows.size())), "%@ loan", "%@ loans");
            break;
        }
        case ReportKind::popularBooks:
        case ReportKind::topReaders: {
            const bool books = kind == ReportKind::popularBooks;
            // The plain count takes each loan, the DISTINCT one each different reader or copy. A
            // student who borrowed the same book three times adds 3 to the first and 1 to the
            // second.
            Query q{books ? "SELECT books.title, books.authors, COUNT(*) AS n, COUNT(DISTINCT loans.student_id) AS "
                            "readers " +
                                loanJoin + " WHERE 1 = 1"
                          : "SELECT " + studentName + " AS student, " + studentClass +
                                " AS class, COUNT(*) AS n, COUNT(DISTINCT loans.book_id) AS titles " + loanJoin +
                                " WHERE 1 = 1"};
            q.period(range).group(kind, group);
            // Books are grouped by title_key, so copies sharing a key make one line with their
            // loans added up. The title and authors shown then come from one of those copies, as
            // SQLite allows for columns outside the GROUP BY.
            q += books ? " GROUP BY books.title_key ORDER BY n DESC, books.title LIMIT 50"
                       : " GROUP BY students.id ORDER BY n DESC, student LIMIT 50";
            for (const auto& row : db_.query(q.sql, q.values)) {
                // The place is simply the next row number, so titles or students with equal counts
                // still get successive places.
                auto place = count(int64_t(rows.size()) + 1);
                if (books)
                    rows.push_back({place, row.string("title"), row.string("authors"), count(row.int_("n")),
                                    count(row.int_("readers"))});
                else
                    rows.push_back({place, row.string("student"), row.string("class"), count(row.int_("n")),
                                    count(row.int_("titles"))});
            }
            report.columns = books ? std::vector<std::string>{tr("#"), tr("Book"), tr("Author"), tr("Times borrowed"),
                                                              tr("Different readers")}
                                   : std::vector<std::string>{tr("#"), tr("Student"), tr("Class"), tr("Books borrowed"),
                                                              tr("Different books")};
            // At 50 rows the LIMIT has been reached, so the row count would no longer tell how
            // many there are in the period.
            if (rows.size() == 50)
                report.summary = tr("Top 50 shown.");
            else
                report.summary = books ? plural(int64_t(rows.size()), "%@ book borrowed", "%@ books borrowed")
                                       : plural(int64_t(rows.size()), "%@ student borrowed", "%@ students borrowed");
            break;
        }
        case ReportKind::byClass: {
            // The period's loans counted by pupil once, before the join: joined loan by loan (or
            // grouped in pupil order, which the planner prefers to spare a sort), every loan of
            // every pupil is read to test its time.
            Query q{
                "WITH lent AS MATERIALIZED (SELECT loans.student_id AS student_id, COUNT(*) AS n FROM loans "
                "WHERE 1 = 1"};
            // The unary plus keeps SQLite from using an index on student_id for the grouping,
            // which would bring back the pupil order described above. The LEFT JOIN keeps pupils
            // without loans: they count as students but not as borrowers, since COUNT skips NULL.
            // COALESCE gives 0 rather than NULL for a class where nobody borrowed.
            q.period(range) +=
                " GROUP BY +loans.student_id)\n"
                "SELECT students.year_group AS year, students.form AS form, COUNT(*) AS students,\n"
                "       COUNT(lent.student_id) AS borrowers, COALESCE(SUM(lent.n), 0) AS loans\n"
                "FROM students LEFT JOIN lent ON lent.student_id = students.id\n"
                "WHERE students.left_at IS NULL\n"
                "GROUP BY students.year_group, students.form ORDER BY students.year_group, "
                "students.form";
            int64_t total = 0;
            for (const auto& row : db_.query(q.sql, q.values)) {
                auto students = row.int_("students"), loans = row.int_("loans");
                // Sums the class lines, so loans by pupils who have left are not in the total,
                // just as they are not in the table.
                total += loans;
                rows.push_back({row.string("year"), row.string("form"), count(students), count(row.int_("borrowers")),
                                count(loans), perStudent(loans, students)});
            }
            report.columns = {tr("Year"), tr("Form"), tr("Students"), tr("Borrowed"), tr("Loans"), tr("Per student")};
            report.summary = plural(total, "%@ loan in total", "%@ loans in total");
            break;
        }
        case ReportKind::unborrowed: {
            // The copies lent in the period found once through the loan time's index, rather than
            // every loan of each book read to test its time.
            Query q{
                "SELECT books.title, books.authors, books.barcode, books.added_at FROM books\n"
                "WHERE books.id NOT IN (SELECT loans.book_id FROM loans WHERE 1 = 1"};
            // The period belongs inside the NOT IN list, so the bracket is closed after it. The
            // list relies on loans having a book_id, because a single NULL in it would make the
            // test fail for every book. The second condition also drops a copy lent before the
            // period that is still out.
            q.period(range) +=
                ")\n  AND NOT EXISTS (SELECT 1 FROM loans WHERE loans.book_id = books.id AND "
                "loans.returned_at IS NULL)\nORDER BY books.title";
            db_.forEachRow(q.sql, q.values, [&](const SQLiteDatabase::RowView& row) {
                rows.push_back({row.text(0), row.text(1), row.text(2), day(Date::fromDatabase(row.int_(3)))});
            });
            report.columns = {tr("Book"), tr("Author"), tr("Barcode"), tr("Added")};
            report.summary = plural(int64_t(rows.size()), "%@ book", "%@ books");
            break;
        }
        case ReportKind::fines: {
            // One student's line. Here charged is the sum of fines in the owed state and accruing
            // is what loans still out would cost now. Both sources add to books: one for each owed
            // fine and one for each late loan.
            struct Owing {
                std::string name, cls;
                int64_t books = 0, charged = 0, accruing = 0;
            };
            std::unordered_map<int64_t, Owing> owing;
            Query q{"SELECT students.id AS id, " + studentName + " AS student, " + studentClass +
                    " AS class, COUNT(*) AS n, SUM(fines.amount) AS total\n"
                    "FROM fines JOIN students ON students.id = fines.student_id\n"
                    "WHERE fines.state = 'owed'"};
            q.group(kind, group) += " GROUP BY students.id";
            // The values fill Owing by position: name, class, books, charged, and accruing
            // starting at 0 for the loop below to raise.
            for (const auto& row : db_.query(q.sql, q.values))
                owing[row.int_("id")] = {row.string("student"), row.string("class"), row.int_("n"), row.int_("total"),
                                         0};
            // With fines switched off, amounts already charged are still listed, but late loans
            // add nothing.
            if (settings.finesEnabled) {
                // Mirrors the caseless group condition of the query, since these loans are
                // filtered in C++ and not in SQL.
                const auto lowerGroup = text::lowercased(group);
                // Students already looked at and passed over, so each is read once.
                std::unordered_set<int64_t> passedOver;
                for (const auto& loan : currentLoans()) {
                    if (!(loan.loan.dueAt < now)) continue;
                    auto amount = settings.lateFine(loan.loan.dueAt, now).amount;
                    // A late loan that costs nothing so far is skipped whole, so it doesn't raise
                    // the count of late books either.
                    if (amount < 1) continue;
                    // Students found by the fines query have already passed the group condition
                    // and go straight to the adding. The test for having left applies only to
                    // students not yet in the map: a leaver with a charged fine stays listed and
                    // gathers accruing amounts, while one with late loans alone is passed over.
                    auto found = owing.find(loan.loan.studentID);
                    if (found == owing.end()) {
                        if (passedOver.contains(loan.loan.studentID)) continue;
                        auto student = this->student(loan.loan.studentID);
                        if (!student || student->hasLeft() ||
                            (!group.empty() && text::lowercased(student->form) != lowerGroup &&
                             text::lowercased(student->yearGroup) != lowerGroup)) {
                            passedOver.insert(loan.loan.studentID);
                            continue;
                        }
                        found = owing
                                    .emplace(loan.loan.studentID,
                                             Owing{student->fullName(),
                                                   student->form.empty() ? student->yearGroup : student->form})
                                    .first;
                    }
                    found->second.accruing += amount;
                    found->second.books += 1;
                }
            }
            std::vector<Owing> lines;
            for (auto& [id, line] : owing) lines.push_back(std::move(line));
            // The map has no useful order, so the sort sets it: largest total first, then by name.
            // Someone with 300 charged and 200 accruing comes before someone with 400 charged.
            std::sort(lines.begin(), lines.end(), [](const Owing& a, const Owing& b) {
                auto ta = a.charged + a.accruing, tb = b.charged + b.accruing;
                return ta != tb ? ta > tb : a.name < b.name;
            });
            int64_t charged = 0, accruing = 0;
            for (const auto& line : lines) {
                charged += line.charged;
                accruing += line.accruing;
                rows.push_back({line.name, line.cls, count(line.books), money(line.charged), money(line.accruing),
                                money(line.charged + line.accruing)});
            }
            report.columns = {tr("Student"), tr("Class"), tr("Late books"), tr("Charged"), tr("Accruing (still out)"),
                              tr("Total")};
            if (lines.empty()) {
                report.summary = tr("Nobody owes anything.");
            } else {
                report.summary = tr("%@ charged", {spoken(charged)});
                // Left out when nothing accrues, so the sentence doesn't speak of a zero amount.
                if (accruing >= 1) report.summary += tr(" + %@ accruing on books still out", {spoken(accruing)});
                report.summary += " · " + plural(int64_t(lines.size()), "%@ student", "%@ students");
            }
            break;
        }
        case ReportKind::reservations: {
            for (const auto& r : reservations()) {
                std::string status, place;
                if (r.reservation.state == ReservationState::ready) {
                    status = tr("Ready to collect");
                    // The date is added only when holdEnds gives one; otherwise the status stays
                    // at "Ready to collect".
                    if (auto ends = r.reservation.holdEnds(settings.reservationHoldDays))
                        status += tr(" until %@", {day(*ends)});
                    // A copy that is ready has left the waiting line, so a dash takes the place of
                    // a queue number.
                    place = "–";
                } else {
                    status = tr("Waiting");
                    place = count(r.position);
                }
                rows.push_back({r.bookTitle, r.studentName, status, day(r.reservation.reservedAt), place});
            }
            report.columns = {tr("Book"), tr("Student"), tr("Status"), tr("Reserved"), tr("Place in queue")};
            report.summary = plural(int64_t(rows.size()), "%@ reservation", "%@ reservations");
            break;
        }
        case ReportKind::dormantStock: {
            const std::string never = tr("Never");
            // The cutoff is 63,072,000 seconds before now, which is 730 days of 86,400 seconds. It
            // is bound once and used twice through ?1. A book must have been added before the
            // cutoff, have no loan from it onwards and not be out now. The count and the last loan
            // cover the book's whole past. Sorting on "last IS NOT NULL" puts books that were
            // never lent first, followed by those with the oldest last loan.
            db_.forEachRow(
                "SELECT books.title, books.authors, books.barcode, books.added_at, books.price,\n"
                "       (SELECT COUNT(*) FROM loans WHERE loans.book_id = books.id) AS times,\n"
                "       (SELECT MAX(loaned_at) FROM loans WHERE loans.book_id = books.id) AS last\n"
                "FROM books\n"
                "WHERE books.added_at < ?1\n"
                "  AND NOT EXISTS (SELECT 1 FROM loans WHERE loans.book_id = books.id AND (loans.loaned_at >= ?1 OR "
                "loans.returned_at IS NULL))\n"
                "ORDER BY last IS NOT NULL, last, books.title COLLATE NOCASE",
                {SQLiteValue(now.adding(-63'072'000).databaseValue())}, [&](const SQLiteDatabase::RowView& row) {
                    rows.push_back({row.text(0), row.text(1), row.text(2), day(Date::fromDatabase(row.int_(3))),
                                    count(row.int_(5)), row.isNull(6) ? never : day(Date::fromDatabase(row.int_(6)))});
                });
            report.columns = {tr("Book"),  tr("Author"),         tr("Barcode"),
                              tr("Added"), tr("Times borrowed"), tr("Last borrowed")};
            report.summary = plural(int64_t(rows.size()), "%@ book hasn't gone out in two years",
                                    "%@ books haven't gone out in two years");
            break;
        }
        case ReportKind::collectionBalance: {
            // An ordered map, so that sections come out by name before they are sorted by loans.
            std::map<std::string, std::pair<int64_t, int64_t>> sections;  // stock, loans
            // Section names by Dewey text, as most books share a few.
            std::unordered_map<std::string, std::string> named;
            // Creates the section at 0 and 0 on first sight. The reference stays good while other
            // sections are added, as std::map doesn't move its entries.
            auto section = [&](const std::string& dewey) -> std::pair<int64_t, int64_t>& {
                auto found = named.find(dewey);
                if (found == named.end()) found = named.emplace(dewey, CollectionSection::name(dewey)).first;
                return sections[found->second];
            };
            int64_t stock = 0, loans = 0;
            db_.forEachRow("SELECT dewey FROM books", {}, [&](const SQLiteDatabase::RowView& row) {
                ++section(row.text(0)).first;
                ++stock;
            });
            Query q{"SELECT books.dewey FROM loans JOIN books ON books.id = loans.book_id WHERE 1 = 1"};
            // Limits the loans only. The stock counted above is every book in the table, whatever
            // the period.
            q.period(range);
            db_.forEachRow(q.sql, q.values, [&](const SQLiteDatabase::RowView& row) {
                ++section(row.text(0)).second;
                ++loans;
            });
            // At least 1, so an empty library or a period without loans gives shares of 0% rather
            // than a division by zero.
            const double stockDivisor = double(std::max<int64_t>(stock, 1)),
                         loanDivisor = double(std::max<int64_t>(loans, 1));
            std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> ordered(sections.begin(), sections.end());
            // Most borrowed first; being stable, it leaves sections with equal loans in name
            // order.
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
            for (const auto& [name, counts] : ordered) {
                auto [inStock, lent] = counts;
                double stockShare = double(inStock) / stockDivisor, loanShare = double(lent) / loanDivisor;
                std::string suggestion;
                // The order of the tests matters: a section without stock is named first, and
                // below 20 loans in all no other section is judged. After that a section with 20%
                // of the stock is popular above 0.2 * 1.5 + 0.02 = 32% of the loans and under-used
                // below 0.2 * 0.5 - 0.01 = 9%. The fixed margins keep tiny sections from swinging:
                // with 2% of the stock or less the lower limit is 0 or negative, so weeding isn't
                // suggested.
                if (inStock == 0)
                    suggestion = tr("Borrowed but no stock");
                else if (loanDivisor <= 19)
                    suggestion = "–";
                else if (loanShare > stockShare * 1.5 + 0.02)
                    suggestion = tr("Popular: buy more");
                else if (loanShare < stockShare * 0.5 - 0.01)
                    suggestion = tr("Under-used: consider weeding");
                else
                    suggestion = tr("Balanced");
                rows.push_back(
                    {name, count(inStock), percent(stockShare), count(lent), percent(loanShare), suggestion});
            }
            report.columns = {tr("Section"), tr("Books"),          tr("Share of stock"),
                              tr("Loans"),   tr("Share of loans"), tr("Suggestion")};
            report.summary =
                plural(stock, "%@ book in all", "%@ books in all") + " · " + plural(loans, "%@ loan", "%@ loans");
            break;
        }
        case ReportKind::bookRequests: {
            for (const auto& r : bookRequests()) {
                // Skipped before the push, so declined requests are missing from the summary's
                // count as well.
                if (r.state == RequestState::declined) continue;
                rows.push_back({r.title, r.authors, r.supporters < 1 ? "–" : count(r.supporters), title(r.state),
                                day(r.requestedAt)});
            }
            report.columns = {tr("Book"), tr("Author"), tr("Asked for by"), tr("Status"), tr("Requested")};
            report.summary = plural(int64_t(rows.size()), "%@ request", "%@ requests");
            break;
        }
        case ReportKind::popularLevels: {
            std::unordered_map<std::string, std::pair<int64_t, int64_t>> levels;  // books, loans
            const std::string notSet = tr("Not set");
            // A NULL level and an empty one fall together under the same label, for books and
            // loans alike.
            auto level = [&](const SQLiteDatabase::RowView& row) {
                return row.isNull(0) || row.text(0).empty() ? notSet : row.text(0);
            };
            int64_t books = 0;
            db_.forEachRow("SELECT reading_level FROM books", {}, [&](const SQLiteDatabase::RowView& row) {
                ++levels[level(row)].first;
                ++books;
            });
            db_.forEachRow("SELECT books.reading_level FROM loans JOIN books ON books.id = loans.book_id", {},
                           [&](const SQLiteDatabase::RowView& row) { ++levels[level(row)].second; });
            std::vector<std::string> names;
            // The map has no order of its own, so its keys are copied out and sorted. Each name is
            // a key already, so the lookups below add no entries. The label for unset levels is
            // sorted among the others.
            for (const auto& [name, counts] : levels) names.push_back(name);
            std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                return text::standardCompare(a, b) < 0;
            });
            for (const auto& name : names)
                rows.push_back({name, count(levels[name].first), count(levels[name].second)});
            report.columns = {tr("Reading level"), tr("Books"), tr("Loans")};
            report.summary = plural(books, "%@ book", "%@ books");
            break;
        }
    }
    return report;
}

// Lists what the student has out, what is reserved and what is owed. The new loan ids only mark
// lines: an id that isn't among the student's current loans has no effect. As in report(), now
// isn't passed to a remote.
Receipt LibraryStore::receipt(int64_t studentID, const std::vector<int64_t>& newLoanIDs, Date now) {
    if (remote_) return remoteCall(calls::receipt, studentID, newLoanIDs);
    auto student = this->student(studentID);
    if (!student) throw LibraryError::studentNotFound();
    const LibrarySettings settings = this->settings();
    const std::unordered_set<int64_t> fresh(newLoanIDs.begin(), newLoanIDs.end());
    Receipt receipt{.schoolName = settings.schoolName,
                    .studentName = student->fullName(),
                    .studentClass = student->form.empty() ? student->yearGroup : student->form,
                    .admissionNumber = student->admissionNumber,
                    .printedAt = now,
                    .currencySymbol = settings.currencySymbol,
                    .footer = settings.receiptFooterText()};
    auto loans = currentLoans(studentID);
    // Soonest due first, so late books head the list; loans due at the same moment keep the order
    // they were read in.
    std::stable_sort(loans.begin(), loans.end(),
                     [](const LoanDetail& a, const LoanDetail& b) { return a.loan.dueAt < b.loan.dueAt; });
    for (const auto& l : loans)
        receipt.loans.push_back({l.bookTitle, l.bookBarcode, l.loan.dueAt, !l.loan.returnedAt && l.loan.dueAt < now,
                                 fresh.contains(l.loan.id)});
    for (const auto& r : reservations(std::nullopt, studentID)) {
        bool ready = r.reservation.state == ReservationState::ready;
        std::optional<Date> ends;
        // An end is given only for a ready reservation with a known ready time and a hold of at
        // least one day. With 7 days it falls 604,800 seconds after readyAt; otherwise ends stays
        // empty.
        if (ready && r.reservation.readyAt && settings.reservationHoldDays >= 1)
            ends = r.reservation.readyAt->adding(double(settings.reservationHoldDays) * 86'400);
        receipt.reservations.push_back({r.bookTitle, ready, ends});
    }
    // With fines switched off the balance is 0, even if fines are on record.
    receipt.fineBalance = settings.finesEnabled ? fineBalance(studentID) : 0;
    return receipt;
}

}  // namespace vevuvez
