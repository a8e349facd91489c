#include <algorithm>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

bool sameRows(const std::vector<UndoJournal::Snapshot>& a, const std::vector<UndoJournal::Snapshot>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].rows != b[i].rows) return false;
    return true;
}

std::string placeholders(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += i ? ", ?" : "?";
    return out;
}

}  // namespace

std::vector<UndoJournal::Row> LibraryStore::Internals::undoRows(const UndoScope& scope, std::vector<int64_t>* rowids) {
    std::vector<UndoJournal::Row> rows;
    // Straight into the journal's rows, by position: a row keyed by name first costs as much again.
    db_.forEachRow("SELECT rowid AS _rowid, * FROM " + scope.table + " WHERE " + scope.condition + " ORDER BY rowid",
                   scope.params, [&](const SQLiteDatabase::RowView& r) {
                       if (rowids) rowids->push_back(r.int_(0));
                       UndoJournal::Row& row = rows.emplace_back();
                       for (int i = 1, n = r.columnCount(); i < n; ++i)
                           row.insert_or_assign(std::string(r.name(i)), r.value(i));
                   });
    return rows;
}

std::vector<UndoJournal::Snapshot> LibraryStore::Internals::undoSnapshots(const std::vector<UndoScope>& scopes) {
    std::vector<UndoJournal::Snapshot> snapshots;
    snapshots.reserve(scopes.size());
    for (const auto& scope : scopes) {
        UndoJournal::Snapshot snapshot{.table = scope.table};
        snapshot.rows = undoRows(scope, &snapshot.rowids);
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

uint64_t LibraryStore::Internals::undoFingerprint(const std::vector<UndoScope>& scopes) {
    UndoJournal::Fingerprint fingerprint;
    for (const auto& scope : scopes) fingerprint.addScope(scope.table, undoRows(scope, nullptr));
    return fingerprint.value();
}

void LibraryStore::Internals::recordUndo(const std::string& title, const std::vector<UndoScope>& scopes,
                                         const std::vector<UndoJournal::Snapshot>& before, uint64_t after,
                                         Date now) noexcept {
    try {
        if (sameRows(undoSnapshots(scopes), before)) return;
    } catch (...) {
        // Unreadable now: record, so the change can still be taken back once the rows read again.
    }
    try {
        undoJournal.append({.title = title,
                            .date = now,
                            .actor = store.undoActor_,
                            .scopes = scopes,
                            .before = before,
                            .after = after});
    } catch (...) {
    }
}

std::optional<UndoJournal::Entry> LibraryStore::Internals::undoEntryAfter(UndoJournal::Entry entry) noexcept {
    try {
        auto now = undoSnapshots(entry.scopes);
        if (sameRows(now, entry.before)) return std::nullopt;
        UndoJournal::Fingerprint fingerprint;
        for (const auto& snapshot : now) fingerprint.addScope(snapshot.table, snapshot.rows);
        entry.after = fingerprint.value();
        return entry;
    } catch (...) {
        return std::nullopt;
    }
}

void LibraryStore::Internals::appendUndo(UndoJournal::Entry entry) {
    entry.date = Date::now();
    entry.actor = store.undoActor_;
    // Inside an enclosing transaction the change stands only once that commits.
    db_.afterCommit([&journal = undoJournal, entry = std::move(entry)]() mutable { journal.append(std::move(entry)); });
}

void LibraryStore::Internals::applyUndo(const UndoJournal::Entry& entry) {
    for (size_t i = entry.scopes.size(); i-- > 0;) {
        const auto& scope = entry.scopes[i];
        const auto& kept = i < entry.before.size() ? entry.before[i].rowids : std::vector<int64_t>{};
        std::vector<int64_t> current;
        undoRows(scope, &current);
        for (int64_t rowid : current) {
            if (std::find(kept.begin(), kept.end(), rowid) == kept.end())
                db_.query("DELETE FROM " + scope.table + " WHERE rowid = ?", {rowid});
        }
    }
    // Rows go back under their own id (or rowid): an existing row is updated in place and a
    // missing one inserted. INSERT OR REPLACE would instead delete any *other* row that now holds
    // one of the restored unique values (a barcode given to another book since), losing it; here
    // such a clash fails the undo and the transaction keeps everything as it is.
    for (const auto& snapshot : entry.before) {
        for (size_t j = 0; j < snapshot.rows.size(); ++j) {
            const auto& row = snapshot.rows[j];
            std::vector<std::string> names;
            std::vector<SQLiteValue> values;
            for (const auto& [name, value] : row) {
                names.push_back(name);
                values.push_back(value);
            }
            std::optional<std::pair<std::string, SQLiteValue>> key;
            if (auto id = row.find("id"); id != row.end()) {
                key.emplace("id", id->second);
            } else if (j < snapshot.rowids.size()) {
                // A table without an id column keeps its rows apart by rowid alone.
                key.emplace("rowid", SQLiteValue(snapshot.rowids[j]));
                names.push_back("rowid");
                values.push_back(key->second);
            }
            bool exists =
                key &&
                !db_.query("SELECT 1 FROM " + snapshot.table + " WHERE " + key->first + " = ?", {key->second}).empty();
            if (exists) {
                std::string assignments;
                std::vector<SQLiteValue> parameters;
                for (size_t k = 0; k < names.size(); ++k) {
                    if (names[k] == key->first) continue;
                    assignments += (assignments.empty() ? "" : ", ") + names[k] + " = ?";
                    parameters.push_back(values[k]);
                }
                if (assignments.empty()) continue;
                parameters.push_back(key->second);
                db_.query("UPDATE " + snapshot.table + " SET " + assignments + " WHERE " + key->first + " = ?",
                          parameters);
            } else {
                std::string columns;
                for (const auto& name : names) columns += (columns.empty() ? "" : ", ") + name;
                db_.query(
                    "INSERT INTO " + snapshot.table + "(" + columns + ") VALUES(" + placeholders(values.size()) + ")",
                    values);
            }
        }
    }
}

std::vector<UndoItem> LibraryStore::undoList(Date now) {
    if (remote_) return remoteCallOptional<std::vector<UndoItem>>(calls::undoList).value_or(std::vector<UndoItem>{});
    internals().undoJournal.dropExpired(now);
    std::vector<UndoItem> items;
    for (auto e = internals().undoJournal.entries.rbegin(); e != internals().undoJournal.entries.rend(); ++e)
        if (e->actor == undoActor_) items.push_back(e->item());
    return items;
}

UndoItem LibraryStore::undo(int64_t id, Date now) {
    if (remote_) return remoteCall(calls::undo, id);
    auto& entries = internals().undoJournal.entries;
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const UndoJournal::Entry& e) { return e.id == id && e.actor == undoActor_; });
    if (found == entries.end()) throw LibraryError::undoUnavailable();
    if (now.secondsSince(found->date) > UndoJournal::window) {
        internals().undoJournal.remove(id);
        throw LibraryError::undoUnavailable();
    }
    UndoJournal::Entry entry = *found;
    // The check under the same write lock as the restore, so that nothing written by another
    // connection after the check is overwritten.
    bool unchanged = transaction([&] {
        bool same = false;
        try {
            same = internals().undoFingerprint(entry.scopes) == entry.after;
        } catch (...) {
        }
        if (same) internals().applyUndo(entry);
        return same;
    });
    if (!unchanged) {
        internals().undoJournal.remove(id);
        throw LibraryError::undoUnavailable();
    }
    db_.afterCommit([&journal = internals().undoJournal, id] { journal.remove(id); });
    return entry.item();
}

std::vector<UndoScope> LibraryStore::Internals::undoScopes(const std::vector<int64_t>& forStudents) {
    std::string students = UndoScope::idList(forStudents);
    std::vector<int64_t> bookIDs;
    try {
        // Every copy of those books' titles: a copy the students held goes to the title's next
        // reservation, which may have named another copy; outside the scopes, undoing would
        // delete that reservation.
        for (const auto& row :
             db_.query("SELECT id AS book_id FROM books WHERE title_key IN (SELECT title_key FROM books WHERE id IN ("
                       "SELECT DISTINCT book_id FROM reservations WHERE student_id IN (" +
                       students + ") UNION SELECT DISTINCT book_id FROM loans WHERE student_id IN (" + students +
                       ") AND returned_at IS NULL)) ORDER BY id"))
            bookIDs.push_back(row.int_("book_id"));
    } catch (const SQLiteError&) {
        bookIDs.clear();
    }
    std::string books = UndoScope::idList(bookIDs);
    return {
        {"students", "id IN (" + students + ")", {}},
        {"custom_values",
         "record_id IN (" + students + ") AND field_id IN (SELECT id FROM custom_fields WHERE entity = 'student')",
         {}},
        {"record_history", "kind = 'student' AND record_id IN (" + students + ")", {}},
        {"reservations", "student_id IN (" + students + ") OR book_id IN (" + books + ")", {}},
        {"loans", "student_id IN (" + students + ") OR (returned_at IS NULL AND book_id IN (" + books + "))", {}},
        {"fines", "student_id IN (" + students + ")", {}},
        {"book_ratings", "student_id IN (" + students + ")", {}},
        {"book_requests", "student_id IN (" + students + ")", {}},
        {"request_supporters", "student_id IN (" + students + ")", {}},
    };
}

std::vector<UndoScope> LibraryStore::Internals::undoScopes(int64_t forBook, std::optional<int64_t> studentID) {
    std::vector<int64_t> ids;
    try {
        // The ids alone of what copies() lists: every copy of the title, by id.
        db_.forEachRow("SELECT id FROM books WHERE title_key = (SELECT title_key FROM books WHERE id = ?) ORDER BY id",
                       {SQLiteValue(forBook)}, [&](const SQLiteDatabase::RowView& row) { ids.push_back(row.int_(0)); });
    } catch (...) {
        ids.clear();
    }
    ids.push_back(forBook);
    // The copies as a bound value, so that every lend and return reads through the same kept
    // statements: a text of its own per title would fill the connection's statement cache within
    // a batch of queued loans and empty it of every other statement.
    std::string books = "[" + UndoScope::idList(ids) + "]";
    static const std::string ofCopies = "book_id IN (SELECT value FROM json_each(?))";
    UndoScope reservations{"reservations", ofCopies, {books}};
    if (studentID) reservations = {"reservations", "student_id = ? OR " + ofCopies, {*studentID, books}};
    // Only the copy's open loan, and for a return the loan it closes: the copy's whole history
    // read four times a loan would grow with every year of lending.
    if (studentID) {
        return {
            reservations,
            {"loans", "book_id = ? AND returned_at IS NULL", {forBook}},
            {"fines", "loan_id IN (SELECT id FROM loans WHERE book_id = ? AND returned_at IS NULL)", {forBook}},
        };
    }
    int64_t closing = 0;
    try {
        auto open = db_.query("SELECT id FROM loans WHERE book_id = ? AND returned_at IS NULL", {forBook});
        if (!open.empty()) closing = open.front().int_("id");
    } catch (const SQLiteError&) {
    }
    return {
        reservations,
        {"loans", "id = ? OR (book_id = ? AND returned_at IS NULL)", {closing, forBook}},
        {"fines", "loan_id = ?", {closing}},
    };
}

template <class Record>
Record LibraryStore::Internals::journaledSaveRecord(const Record& record,
                                                    const std::function<Record(const Record&)>& write) {
    constexpr bool isBook = std::is_same_v<Record, Book>;
    auto scopesOf = [](int64_t id) {
        if constexpr (isBook)
            return UndoScope::forBook(id);
        else
            return UndoScope::forStudent(id);
    };
    if (!journaling()) return write(record);

    if (record.id != 0) {
        std::string title;
        if constexpr (isBook) {
            std::string name = record.title;
            if (name.empty()) {
                try {
                    if (auto stored = store.book(record.id)) name = stored->title;
                } catch (...) {
                }
            }
            title = storedTexts::english("Edit “%@”", {name});
        } else {
            title = storedTexts::english("Edit %@", {record.fullName()});
        }
        return journaled([&] { return title; }, [&] { return scopesOf(record.id); }, [&] { return write(record); });
    }

    std::optional<UndoJournal::Entry> entry;
    Record saved = db_.enclosingTransaction([&] {
        Record written = write(record);
        try {
            entry.emplace();
            entry->scopes = scopesOf(written.id);
            for (const auto& scope : entry->scopes) entry->before.push_back({.table = scope.table});
            if constexpr (isBook)
                entry->title = storedTexts::english("Add “%@”", {written.title});
            else
                entry->title = storedTexts::english("Add %@", {written.fullName()});
            entry = undoEntryAfter(std::move(*entry));
        } catch (...) {
            // The record is saved; only its undo entry is missing.
            entry.reset();
        }
        return written;
    });
    if (entry) appendUndo(std::move(*entry));
    return saved;
}

Book LibraryStore::Internals::journaledSave(const Book& book, const std::function<Book(const Book&)>& writeBook) {
    return journaledSaveRecord(book, writeBook);
}

Student LibraryStore::Internals::journaledSave(const Student& student,
                                               const std::function<Student(const Student&)>& writeStudent) {
    return journaledSaveRecord(student, writeStudent);
}

}  // namespace vevuvez
