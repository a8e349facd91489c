#include <sqlcipher/sqlite3.h>

#include <unordered_map>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Internal/RecordColumns.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

std::vector<LoanDetail> loanDetails(const std::vector<SQLiteRow>& rows) {
    std::vector<LoanDetail> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(LibraryStore::Internals::loanDetailFromRow(row));
    return out;
}

std::string withHead(std::string_view head, std::string_view tail) { return std::string(head) + std::string(tail); }

// The head with its first table kept outermost ("CROSS JOIN" fixes SQLite's join order): left to
// choose, the planner may walk all 20,000 books to find a few hundred open loans or reservations.
std::string drivenByFirstTable(std::string_view head, std::string_view tail) {
    std::string sql = withHead(head, tail);
    for (size_t at = sql.find("\nJOIN "); at != std::string::npos; at = sql.find("\nJOIN ", at + 7))
        sql.replace(at, 6, "\nCROSS JOIN ");
    return sql;
}

}  // namespace

Loan LibraryStore::Internals::loanFromRow(const SQLiteRow& row) {
    Loan loan;
    recordColumns::readRow(loan, row);
    return loan;
}

LoanDetail LibraryStore::Internals::loanDetailFromRow(const SQLiteRow& row) {
    LoanDetail detail;
    detail.loan = loanFromRow(row);
    detail.bookTitle = row.string("book_title");
    detail.bookBarcode = row.string("book_barcode");
    // A student without a last name has no trailing space; a line break typed into a name stays.
    detail.studentName = text::trimmedSpacesAndTabs(row.string("student_name"));
    detail.admissionNumber = row.string("admission_number");
    return detail;
}

ReservationDetail LibraryStore::Internals::reservationDetailFromRow(const SQLiteRow& row, int64_t position) {
    ReservationDetail detail;
    Reservation& reservation = detail.reservation;
    reservation.id = row.int_("id");
    reservation.bookID = row.int_("book_id");
    reservation.studentID = row.int_("student_id");
    reservation.reservedAt = row.date("reserved_at");
    reservation.state = fromRawValue<ReservationState>(row.string("state")).value_or(ReservationState::waiting);
    reservation.readyAt = row.optionalDate("ready_at");
    detail.bookTitle = row.string("book_title");
    detail.bookBarcode = row.string("book_barcode");
    detail.studentName = text::trimmedSpacesAndTabs(row.string("student_name"));
    detail.admissionNumber = row.string("admission_number");
    detail.position = position;
    return detail;
}

std::optional<LoanDetail> LibraryStore::activeLoan(int64_t bookID) {
    if (remote_) return remoteCall(calls::activeLoan, bookID);
    static const std::string sql =
        withHead(Internals::loanHead, " WHERE loans.book_id = ? AND loans.returned_at IS NULL");
    auto rows = db_.query(sql, {SQLiteValue(bookID)});
    if (rows.empty()) return std::nullopt;
    return Internals::loanDetailFromRow(rows.front());
}

std::vector<LoanDetail> LibraryStore::currentLoans(std::optional<int64_t> studentID) {
    if (remote_) return remoteCall(calls::activeLoans, studentID);
    static const std::string all =
        drivenByFirstTable(Internals::loanHead, " WHERE loans.returned_at IS NULL ORDER BY loans.due_at, loans.id");
    if (!studentID) return loanDetails(db_.query(all));
    // A pupil's few open loans come straight from the index of open loans by pupil: their own index
    // holds their whole history, and the open loans by copy would be walked whole.
    static const std::string byPupil = [] {
        std::string sql = drivenByFirstTable(
            Internals::loanHead,
            " WHERE loans.returned_at IS NULL AND loans.student_id = ? ORDER BY loans.due_at, loans.id");
        sql.replace(sql.find("FROM loans\n"), 10, "FROM loans INDEXED BY perf_pupils_open_loans");
        return sql;
    }();
    // "+" keeps the planner off the pupil's index, on a file without the speed indexes.
    static const std::string withoutIndex = drivenByFirstTable(
        Internals::loanHead,
        " WHERE loans.returned_at IS NULL AND +loans.student_id = ? ORDER BY loans.due_at, loans.id");
    try {
        return loanDetails(db_.query(byPupil, {*studentID}));
    } catch (const SQLiteError&) {
        return loanDetails(db_.query(withoutIndex, {*studentID}));
    }
}

int64_t LibraryStore::Internals::linkedCount(std::optional<int64_t>& whole, const std::string& joined,
                                             const std::string& plain) {
    auto count = [&](const std::string& sql) {
        auto rows = db_.query(sql);
        return rows.empty() ? 0 : rows.front().int_("n");
    };
    // Read before the counts, so that a commit made while they run is looked at again next time.
    std::optional<int64_t> version;
    try {
        auto rows = db_.query("PRAGMA data_version");
        if (!rows.empty()) version = rows.front().int_("data_version");
    } catch (const SQLiteError&) {
    }
    if (version && whole == version) {
        try {
            return count(plain);
        } catch (const SQLiteError&) {
            // An older file without the index is counted joined.
        }
    }
    int64_t linked = count(joined);
    whole.reset();
    // Inside a write of its own that may yet be rolled back, a missing row it removed could come back.
    if (!version || sqlite3_txn_state(db_.handle(), "main") == SQLITE_TXN_WRITE) return linked;
    try {
        if (count(plain) == linked) whole = version;
    } catch (const SQLiteError&) {
    }
    return linked;
}

int64_t LibraryStore::openLoanCount() {
    if (remote_) return int64_t(currentLoans().size());
    // The partial index holds just the open loans; left to choose, the planner walks a whole one.
    static const std::string joined =
        "SELECT COUNT(*) AS n FROM loans CROSS JOIN books ON books.id = loans.book_id "
        "CROSS JOIN students ON students.id = loans.student_id WHERE loans.returned_at IS NULL";
    static const std::string plain =
        "SELECT COUNT(*) AS n FROM loans INDEXED BY one_active_loan_per_book WHERE returned_at IS NULL";
    return internals().linkedCount(working_->linkedRows.openLoans, joined, plain);
}

std::vector<LoanDetail> LibraryStore::loanHistory(std::optional<int64_t> studentID, std::optional<int64_t> bookID,
                                                  int64_t limit) {
    if (remote_) return remoteCall(calls::loanHistory, studentID, bookID, limit);
    std::string sql = withHead(Internals::loanHead, " WHERE 1 = 1");
    std::vector<SQLiteValue> parameters;
    if (studentID) {
        sql += " AND loans.student_id = ?";
        parameters.emplace_back(*studentID);
    }
    if (bookID) {
        sql += " AND loans.book_id = ?";
        parameters.emplace_back(*bookID);
    }
    sql += " ORDER BY loans.loaned_at DESC, loans.id DESC LIMIT ?";
    parameters.emplace_back(limit);
    return loanDetails(db_.query(sql, parameters));
}

std::vector<LoanDetail> LibraryStore::recentReturns(int64_t limit) {
    if (remote_) return remoteCall(calls::recentReturns, limit);
    // The last few returns are picked from the return-time index first, and only they are joined:
    // joining every returned loan before sorting grows with the library's whole history.
    static const std::string sql =
        withHead(Internals::loanHead,
                 " WHERE loans.id IN (SELECT recent.id FROM loans AS recent WHERE recent.returned_at IS NOT NULL"
                 " AND EXISTS (SELECT 1 FROM books WHERE books.id = recent.book_id)"
                 " AND EXISTS (SELECT 1 FROM students WHERE students.id = recent.student_id)"
                 " ORDER BY recent.returned_at DESC LIMIT ?)"
                 " ORDER BY loans.returned_at DESC");
    return loanDetails(db_.query(sql, {SQLiteValue(limit)}));
}

std::vector<LoanDetail> LibraryStore::history(int64_t bookID) {
    if (remote_) return remoteCall(calls::history, bookID);
    static const std::string sql =
        withHead(Internals::loanHead, " WHERE loans.book_id = ? ORDER BY loans.loaned_at DESC");
    return loanDetails(db_.query(sql, {SQLiteValue(bookID)}));
}

std::optional<LoanDetail> LibraryStore::Internals::loanWithID(int64_t loanID) {
    static const std::string sql = withHead(loanHead, " WHERE loans.id = ?");
    auto rows = db_.query(sql, {SQLiteValue(loanID)});
    if (rows.empty()) return std::nullopt;
    return loanDetailFromRow(rows.front());
}

std::optional<LoanDetail> LibraryStore::Internals::returnedLoanCovering(int64_t bookID, Date at) {
    static const std::string sql =
        withHead(loanHead,
                 " WHERE loans.book_id = ?1 AND loans.returned_at >= ?2 AND loans.loaned_at <= ?2"
                 " ORDER BY loans.loaned_at DESC, loans.id DESC LIMIT 1");
    auto rows = db_.query(sql, {SQLiteValue(bookID), SQLiteValue(at.databaseValue())});
    if (rows.empty()) return std::nullopt;
    return loanDetailFromRow(rows.front());
}

namespace {

enum class OfflineActionsTable { none, withoutWhat, whole };

// The table as the first action kept made it: an earlier build's has no `what`, added when a key
// is next kept.
OfflineActionsTable offlineActionsTable(SQLiteDatabase& db) {
    auto columns = db.query("SELECT name FROM pragma_table_info('offline_actions')");
    if (columns.empty()) return OfflineActionsTable::none;
    for (const auto& column : columns)
        if (column.string("name") == "what") return OfflineActionsTable::whole;
    return OfflineActionsTable::withoutWhat;
}

}  // namespace

std::optional<LibraryStore::Internals::KeptOfflineAction> LibraryStore::Internals::offlineActionKept(
    const std::string& key) {
    const OfflineActionsTable table = offlineActionsTable(db_);
    if (table == OfflineActionsTable::none) return std::nullopt;
    auto rows = db_.query(table == OfflineActionsTable::whole
                              ? "SELECT loan_id, what FROM offline_actions WHERE key = ?"
                              : "SELECT loan_id, NULL AS what FROM offline_actions WHERE key = ?",
                          {SQLiteValue(key)});
    if (rows.empty()) return std::nullopt;
    return KeptOfflineAction{.loanID = rows.front().int_("loan_id"), .what = rows.front().optionalString("what")};
}

void LibraryStore::Internals::keepOfflineAction(const std::string& key, const std::string& what, int64_t loanID,
                                                Date keptUntil) {
    switch (offlineActionsTable(db_)) {
        case OfflineActionsTable::none:
            // Beside the file format's tables, as the speed indexes are: older readers never look.
            db_.execute(
                "CREATE TABLE IF NOT EXISTS offline_actions(key TEXT PRIMARY KEY, loan_id INTEGER NOT NULL, "
                "kept_until REAL NOT NULL, what TEXT) WITHOUT ROWID;\n"
                "CREATE INDEX IF NOT EXISTS offline_actions_by_age ON offline_actions(kept_until)");
            break;
        case OfflineActionsTable::withoutWhat:
            db_.execute("ALTER TABLE offline_actions ADD COLUMN what TEXT");
            break;
        case OfflineActionsTable::whole:
            break;
    }
    db_.query("INSERT OR REPLACE INTO offline_actions(key, loan_id, kept_until, what) VALUES (?, ?, ?, ?)",
              {SQLiteValue(key), SQLiteValue(loanID), SQLiteValue(keptUntil.secondsSince1970), SQLiteValue(what)});
}

void LibraryStore::Internals::forgetOfflineActionsBefore(Date cutoff) {
    if (offlineActionsTable(db_) == OfflineActionsTable::none) return;
    db_.query("DELETE FROM offline_actions WHERE kept_until < ?", {SQLiteValue(cutoff.secondsSince1970)});
}

std::optional<LoanDetail> LibraryStore::Internals::loanLentAt(int64_t studentID, const std::string& code, Date at) {
    // Found among the loans of that moment (perf_loans_by_time), the copy as the desk's scan finds
    // it; never through the pupil's index, which holds every loan they ever had.
    static const std::string sql =
        withHead(loanHead,
                 " WHERE loans.id = (SELECT moment.id FROM loans AS moment WHERE moment.loaned_at = ?1"
                 " AND +moment.student_id = ?2 AND moment.book_id IN ("
                 "SELECT id FROM books WHERE barcode = ?3 UNION ALL "
                 "SELECT id FROM books WHERE isbn = ?3 AND NOT EXISTS (SELECT 1 FROM books WHERE barcode = ?3))"
                 " LIMIT 1)");
    const std::string scanned = text::trimmed(code);
    if (scanned.empty()) return std::nullopt;
    auto rows = db_.query(sql, {SQLiteValue(at.databaseValue()), SQLiteValue(studentID), SQLiteValue(scanned)});
    if (rows.empty()) return std::nullopt;
    return loanDetailFromRow(rows.front());
}

std::optional<ReservationDetail> LibraryStore::readyReservation(int64_t bookID) {
    if (remote_) return remoteCall(calls::readyReservation, bookID);
    static const std::string sql = withHead(Internals::reservationHead,
                                            " WHERE reservations.book_id = ? AND reservations.state = 'ready' LIMIT 1");
    auto rows = db_.query(sql, {SQLiteValue(bookID)});
    if (rows.empty()) return std::nullopt;
    return Internals::reservationDetailFromRow(rows.front(), 1);
}

std::vector<ReservationDetail> LibraryStore::reservations(std::optional<int64_t> bookID,
                                                          std::optional<int64_t> studentID) {
    if (remote_) return remoteCall(calls::reservations, bookID, studentID);
    // Most pupils at the desk have none: their index says so before the whole queue is read.
    if (studentID && db_.query("SELECT 1 FROM reservations WHERE student_id = ? AND state IN ('waiting','ready') "
                               "LIMIT 1",
                               {SQLiteValue(*studentID)})
                         .empty())
        return {};
    static const std::string sql = drivenByFirstTable(
        Internals::reservationHead, " WHERE reservations.state IN ('waiting','ready') ORDER BY reservations.id");
    // A pupil's places are counted in the queues of their own titles only, read through the
    // copies of those titles.
    static const std::string pupilsTitles =
        withHead(Internals::reservationHead,
                 " WHERE reservations.state IN ('waiting','ready') AND books.title_key IN (SELECT mine.title_key FROM "
                 "reservations AS held JOIN books AS mine ON mine.id = held.book_id WHERE held.student_id = ? AND "
                 "held.state IN ('waiting','ready')) ORDER BY reservations.id");
    auto rows = studentID && !bookID ? db_.query(pupilsTitles, {SQLiteValue(*studentID)}) : db_.query(sql);
    std::optional<std::string> titleKey;
    if (bookID) {
        auto key = db_.query("SELECT title_key FROM books WHERE id = ?", {SQLiteValue(*bookID)});
        titleKey = key.empty() ? std::string() : key.front().string("title_key");
    }
    // Positions are counted over every row before any filter, so a pupil sees their place in the
    // whole queue of the title.
    std::unordered_map<std::string, int64_t> queued;
    std::vector<ReservationDetail> out;
    for (const auto& row : rows) {
        std::string key = row.string("title_key");
        int64_t position = ++queued[key];
        if (titleKey && key != *titleKey) continue;
        if (studentID && row.int_("student_id") != *studentID) continue;
        out.push_back(Internals::reservationDetailFromRow(row, position));
    }
    return out;
}

int64_t LibraryStore::reservationCount() {
    if (remote_) return int64_t(reservations().size());
    static const std::string joined =
        "SELECT COUNT(*) AS n FROM reservations JOIN books ON books.id = reservations.book_id "
        "JOIN students ON students.id = reservations.student_id WHERE reservations.state IN ('waiting','ready')";
    static const std::string plain = "SELECT COUNT(*) AS n FROM reservations WHERE state IN ('waiting','ready')";
    return internals().linkedCount(working_->linkedRows.liveReservations, joined, plain);
}

Availability LibraryStore::availability(int64_t bookID) {
    if (remote_) return remoteCall(calls::availability, bookID);
    if (auto loan = activeLoan(bookID)) return Availability::onLoan(loan->loan.studentID, loan->loan.dueAt);
    if (auto held = readyReservation(bookID)) return Availability::heldFor(held->reservation.studentID);
    return Availability::available();
}

}  // namespace vevuvez
