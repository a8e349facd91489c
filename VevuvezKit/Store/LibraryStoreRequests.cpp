/*
 * Keeps the requests for new books and who supports each one, in book_requests and
 * request_supporters. With remote_ set, each public method passes the call on through remoteCall;
 * otherwise it works on db_. Requests are read through requestsWhere, which adds the supporter
 * count and names to the stored row. Asking and deleting touch both tables, so each runs in one
 * transaction and leaves no half-done change behind.
 */
#include <map>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

// The condition becomes part of the SQL text, so callers pass fixed wording and put values in
// params behind question marks. Requests come back with the most supporters first and, for equal
// counts, the newest first.
std::vector<BookRequest> LibraryStore::Internals::requestsWhere(const std::string& condition,
                                                                const std::vector<SQLiteValue>& params) {
    auto rows = db_.query(
        "SELECT book_requests.*,\n"
        "       (SELECT COUNT(*) FROM request_supporters WHERE request_id = book_requests.id) AS supporters\n"
        "FROM book_requests WHERE " +
            condition + "\nORDER BY supporters DESC, requested_at DESC, id DESC",
        params);
    std::vector<BookRequest> requests;
    std::vector<int64_t> ids;
    // Maps a request's id to its place in the vector, so the names from the second query can be
    // attached without disturbing the order.
    std::map<int64_t, size_t> index;
    for (const auto& row : rows) {
        BookRequest request{
            .id = row.int_("id"),
            .title = row.string("title"),
            .authors = row.string("authors"),
            .isbn = row.string("isbn"),
            .note = row.string("note"),
            .state = fromRawValue<RequestState>(row.string("state")).value_or(RequestState::open),
            .requestedAt = row.date("requested_at"),
            .updatedAt = row.date("updated_at"),
            .supporters = row.int_("supporters"),
        };
        index[request.id] = requests.size();
        ids.push_back(request.id);
        requests.push_back(std::move(request));
    }
    // Without this return the second query would run with an empty id list.
    if (ids.empty()) return requests;
    auto names = db_.query(
        "SELECT request_supporters.request_id, students.first_name || ' ' || students.last_name AS name\n"
        "FROM request_supporters JOIN students ON students.id = request_supporters.student_id\n"
        "WHERE request_supporters.request_id IN (" +
        UndoScope::idList(ids) +
        ")\n"
        "ORDER BY students.last_name COLLATE NOCASE, students.first_name COLLATE NOCASE, students.id");
    // The query is limited to the ids just collected, so at() finds each one. Trimming drops the
    // joining space when one name is empty: "Ada " becomes "Ada".
    for (const auto& row : names)
        requests[index.at(row.int_("request_id"))].requestedBy.push_back(text::trimmed(row.string("name")));
    return requests;
}

// Without a student the request is still stored, but it has no supporter and counts 0.
BookRequestOutcome LibraryStore::requestBook(std::optional<int64_t> studentID, const std::string& title,
                                             const std::string& authors, const std::string& isbn,
                                             const std::string& note, Date now) {
    if (remote_) return remoteCall(calls::requestBook, studentID, title, authors, isbn, note);
    std::string wanted = text::trimmed(title);
    if (wanted.empty()) throw LibraryError::missingField(tr("Title"));
    textBounds::check(wanted, textBounds::title, "Title", "title");
    textBounds::check(authors, textBounds::title, "Author(s)", "authors");
    textBounds::check(isbn, textBounds::code, "ISBN", "isbn");
    textBounds::check(note, textBounds::notes, "Note", "note");
    return transaction([&] {
        if (studentID && db_.query("SELECT 1 FROM students WHERE id = ?", {*studentID}).empty())
            throw LibraryError::studentNotFound();
        BookRequestOutcome outcome;
        // A book already held under this title is only reported in the outcome; the request goes
        // ahead all the same. With several copies the lowest id is taken.
        auto held = db_.query("SELECT id FROM books WHERE title = ? COLLATE NOCASE ORDER BY id LIMIT 1", {wanted});
        if (!held.empty()) outcome.existing = internals().bookForListing(held.front().int_("id"));

        // Only an open or ordered request can be joined. Once a request has moved to another
        // state, the same title starts a new one.
        auto open = db_.query(
            "SELECT id FROM book_requests WHERE title = ? COLLATE NOCASE AND state IN ('open','ordered') "
            "ORDER BY id LIMIT 1",
            {wanted});
        int64_t requestID = 0;
        if (!open.empty()) {
            requestID = open.front().int_("id");
            outcome.joinedExisting = true;
            if (studentID) {
                // An ignored insert leaves changes() at 0, so it must be read before another
                // statement runs.
                db_.query("INSERT OR IGNORE INTO request_supporters(request_id, student_id) VALUES(?,?)",
                          {requestID, *studentID});
                // Asking again for one's own request joins nothing.
                outcome.joinedExisting = db_.changes() > 0;
            }
        } else {
            db_.query(
                "INSERT INTO book_requests(student_id, title, authors, isbn, note, state, requested_at, updated_at)\n"
                "VALUES(?,?,?,?,?,'open',?,?)",
                {studentID, wanted, text::trimmed(authors), text::trimmed(isbn), text::trimmed(note),
                 now.databaseValue(), now.databaseValue()});
            requestID = db_.lastInsertRowID();
            // The supporter count is read from these rows and not from student_id, so the first
            // asker needs one as well.
            if (studentID)
                db_.query("INSERT INTO request_supporters(request_id, student_id) VALUES(?,?)",
                          {requestID, *studentID});
        }
        // Read back after the inserts, so that the count and names already include this student.
        auto request = internals().requestsWhere("id = ?", {requestID});
        if (!request.empty()) outcome.request = std::move(request.front());
        return outcome;
    });
}

std::vector<BookRequest> LibraryStore::bookRequests(std::optional<RequestState> state) {
    if (remote_) return remoteCall(calls::bookRequests, state);
    if (!state) return internals().requestsWhere("1 = 1", {});
    return internals().requestsWhere("state = ?", {std::string(rawValue(*state))});
}

// Finds requests through the supporter rows, so those the student joined are listed beside those
// they started.
std::vector<BookRequest> LibraryStore::studentBookRequests(int64_t studentID) {
    if (remote_) return remoteCall(calls::studentBookRequests, studentID);
    return internals().requestsWhere("id IN (SELECT request_id FROM request_supporters WHERE student_id = ?)",
                                     {studentID});
}

void LibraryStore::setRequestState(int64_t id, RequestState state, Date now) {
    if (remote_) return remoteCall(calls::setRequestState, id, state);
    // SQLite counts matched rows even when the values stay the same, so setting the same state
    // again succeeds and only an unknown id throws.
    db_.query("UPDATE book_requests SET state = ?, updated_at = ? WHERE id = ?",
              {std::string(rawValue(state)), now.databaseValue(), id});
    if (db_.changes() == 0) throw LibraryError::requestNotFound();
}

void LibraryStore::deleteBookRequest(int64_t id) {
    if (remote_) return remoteCall(calls::deleteBookRequest, id);
    transaction([&] {
        // Supporters go first because changes() below must speak for the request row alone. An
        // unknown id then throws and the transaction is undone.
        db_.query("DELETE FROM request_supporters WHERE request_id = ?", {id});
        db_.query("DELETE FROM book_requests WHERE id = ?", {id});
        if (db_.changes() == 0) throw LibraryError::requestNotFound();
    });
}

}  // namespace vevuvez
