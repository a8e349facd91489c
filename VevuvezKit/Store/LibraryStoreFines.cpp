/*
 * Charges late-return fines, lists them and settles them, with one row in the fines table for each
 * charge. A row is inserted as 'owed' by chargeLateFine and becomes paid or waived through
 * settleFine or settleAllFines, whose updates match owed rows only, so a settled fine is not
 * settled twice or switched from paid to waived. The public methods hand over to remoteCall or
 * another public method when remote_ is set, and otherwise run SQL on db_. The methods that return
 * FineDetail share one SELECT and one row reader, which must agree on column names.
 */
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Ends before any WHERE, so callers append their own condition with a leading space. These are
// inner joins: a fine whose loan, book or student row is missing drops out of the results.
constexpr const char* fineHead =
    "SELECT fines.*, books.title AS book_title,\n"
    "       students.first_name || ' ' || students.last_name AS student_name,\n"
    "       students.admission_number AS admission_number\n"
    "FROM fines\n"
    "JOIN loans ON loans.id = fines.loan_id\n"
    "JOIN books ON books.id = loans.book_id\n"
    "JOIN students ON students.id = fines.student_id";

// Reads a row selected through fineHead. State text that fromRawValue does not recognise becomes
// owed. The student name is trimmed because the SQL always puts a space between its two parts: an
// empty first name with "Reed" gives " Reed", shown as "Reed".
FineDetail fineDetail(const SQLiteRow& row) {
    return FineDetail{
        .fine =
            Fine{
                .id = row.int_("id"),
                .loanID = row.int_("loan_id"),
                .studentID = row.int_("student_id"),
                .amount = row.int_("amount"),
                .daysLate = row.int_("days_late"),
                .createdAt = row.date("created_at"),
                .state = fromRawValue<FineState>(row.string("state")).value_or(FineState::owed),
                .settledAt = row.optionalDate("settled_at"),
            },
        .bookTitle = row.string("book_title"),
        .studentName = text::trimmedSpacesAndTabs(row.string("student_name")),
        .admissionNumber = row.string("admission_number"),
    };
}

// Owed is where a fine starts, not a way to settle it.
void requireSettlement(FineState state) {
    if (state == FineState::owed) throw InvalidArgument("state", "A fine is settled as paid or waived, never as owed.");
}

}  // namespace

int64_t LibraryStore::fineBalance(int64_t studentID) {
    if (remote_) return remoteCall(calls::fineBalance, studentID);
    // SUM over no rows is NULL, which COALESCE turns into 0. Owed fines of 50 and 20 beside a paid
    // one of 30 give 70.
    auto rows = db_.query("SELECT COALESCE(SUM(amount), 0) AS total FROM fines WHERE student_id = ? AND state = 'owed'",
                          {studentID});
    return rows.empty() ? 0 : rows.front().int_("total");
}

// Finds the fine whatever its state, settled ones included, and gives nullopt when the loan has
// none.
std::optional<FineDetail> LibraryStore::fineForLoan(int64_t loanID) {
    if (remote_) return remoteCall(calls::fineForLoan, loanID);
    auto rows = db_.query(std::string(fineHead) + " WHERE fines.loan_id = ?", {loanID});
    if (rows.empty()) return std::nullopt;
    return fineDetail(rows.front());
}

std::vector<FineDetail> LibraryStore::outstandingFines(std::optional<int64_t> studentID) {
    if (remote_) return remoteCall(calls::outstandingFines, studentID);
    std::string sql = std::string(fineHead) + " WHERE fines.state = 'owed'";
    std::vector<SQLiteValue> params;
    // The placeholder and its value are added together so that their numbers match. Without a
    // student the list covers everyone.
    if (studentID) {
        sql += " AND fines.student_id = ?";
        params.emplace_back(*studentID);
    }
    // The id settles the order of fines created at the same moment, which keeps the list stable
    // between calls.
    sql += " ORDER BY fines.created_at, fines.id";
    std::vector<FineDetail> fines;
    for (const auto& row : db_.query(sql, params)) fines.push_back(fineDetail(row));
    return fines;
}

// Repeats the joins of fineHead so that the local count equals the length of the outstandingFines
// list. A remote store fetches that whole list and measures it.
int64_t LibraryStore::outstandingFineCount() {
    if (remote_) return int64_t(outstandingFines().size());
    auto rows = db_.query(
        "SELECT COUNT(*) AS n FROM fines JOIN loans ON loans.id = fines.loan_id JOIN books ON books.id = "
        "loans.book_id JOIN students ON students.id = fines.student_id WHERE fines.state = 'owed'");
    return rows.empty() ? 0 : rows.front().int_("n");
}

void LibraryStore::Internals::chargeLateFine(const Loan& loan, Date returnedAt) {
    LateFine fine = store.settings().lateFine(loan.dueAt, returnedAt, calendar());
    // An amount below 1 leaves no row at all, so a return that costs nothing never shows up as a
    // fine.
    if (fine.amount < 1) return;
    // The fine is dated by the return itself, not by the moment this statement runs.
    db_.query("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,?,?,'owed')",
              {loan.id, loan.studentID, fine.amount, fine.daysLate, returnedAt.databaseValue()});
}

// Most recently settled first, with the higher id first on equal dates. SQLite reads a negative
// LIMIT as no limit, while 0 gives an empty list.
std::vector<FineDetail> LibraryStore::settledFines(int64_t limit) {
    if (remote_) return remoteCall(calls::settledFines, limit);
    std::vector<FineDetail> fines;
    for (const auto& row : db_.query(std::string(fineHead) + " WHERE fines.state IN ('paid','waived')"
                                                             " ORDER BY fines.settled_at DESC, fines.id DESC LIMIT ?",
                                     {limit}))
        fines.push_back(fineDetail(row));
    return fines;
}

void LibraryStore::settleFine(int64_t id, FineState state, Date at) {
    // Only the id and state are sent, so the date passed in matters on the local path alone.
    if (remote_) return remoteCall(calls::settleFine, id, state);
    requireSettlement(state);
    auto title = [&] {
        return state == FineState::paid ? storedTexts::english("Mark a fine as paid")
                                        : storedTexts::english("Waive a fine");
    };
    internals().journaled(
        title,
        [&] {
            // The undo scope is the single fines row that the update below can touch.
            return std::vector<UndoScope>{{"fines", "id = ?", {id}}};
        },
        [&] {
            transaction([&] {
                db_.query("UPDATE fines SET state = ?, settled_at = ? WHERE id = ? AND state = 'owed'",
                          {rawValue(state), at.databaseValue(), id});
                // No changed row means either that the id is unknown or that the fine is no longer
                // owed; both throw the same error.
                if (db_.changes() == 0) throw LibraryError::fineNotFound();
            });
        });
}

// Settles everything one student owes and returns how many fines that was. Unlike settleFine,
// finding none is an ordinary result of 0, not an error.
int64_t LibraryStore::settleAllFines(int64_t studentID, FineState state, Date at) {
    if (remote_) return remoteCall(calls::settleAllFines, studentID, state);
    requireSettlement(state);
    return transaction([&] {
        db_.query("UPDATE fines SET state = ?, settled_at = ? WHERE student_id = ? AND state = 'owed'",
                  {rawValue(state), at.databaseValue(), studentID});
        // Read straight after the UPDATE, since a later data-changing statement would replace the
        // number.
        return db_.changes();
    });
}

}  // namespace vevuvez
