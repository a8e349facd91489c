/*
 * Keeps a log of additions and edits for each book and student in record_history. A save passes
 * its old and new record to recordBookHistory or recordStudentHistory, which share a template that
 * works out the changed fields and hands them to writeHistory. That inserts an entry and trims the
 * record's log to the newest historyKept, and recordHistory reads the log back. The writing side
 * does nothing when remote_ is set and lets no exception out, so callers get no sign of a failed
 * write.
 */
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Internal/RecordColumns.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Writing, reading and deleting all use this text as the kind column, so entries are found again
// only while it stays the same.
std::string kindText(HistoryKind kind) { return std::string(rawValue(kind)); }

// Only the fields the saved record carries: a save keeps stored values of fields absent from it.
void compareCustom(std::vector<RecordChange>& changes, const std::vector<CustomField>& fields, const CustomValues& from,
                   const CustomValues& to) {
    // Goes by the field definitions, so a saved value whose field has no definition is passed
    // over.
    for (const auto& field : fields) {
        auto saved = to.find(field.id);
        if (saved == to.end()) continue;
        auto stored = from.find(field.id);
        // A value never stored counts as empty text. Going from nothing to "Blue" is recorded as
        // "" to "Blue", while going from nothing to "" is no change.
        std::string before = stored == from.end() ? std::string() : stored->second;
        if (!text::canonicallyEqual(before, saved->second)) changes.push_back({field.name, before, saved->second});
    }
}

}  // namespace

std::vector<RecordChange> LibraryStore::Internals::bookChanges(const Book& old, const Book& saved) {
    auto changes = recordColumns::changes(old, saved);
    // The test spares loading the field definitions: with no custom values in the saved record,
    // compareCustom would find nothing to report.
    if (!saved.custom.empty())
        compareCustom(changes, store.customFields(CustomFieldEntity::book), old.custom, saved.custom);
    return changes;
}

std::vector<RecordChange> LibraryStore::Internals::studentChanges(const Student& old, const Student& saved) {
    auto changes = recordColumns::changes(old, saved);
    if (!saved.custom.empty())
        compareCustom(changes, store.customFields(CustomFieldEntity::student), old.custom, saved.custom);
    return changes;
}

// Without an old record the entry is "Added" and carries no changes; with one it is "Edited", and
// is written only if some field differs, so saving an untouched record leaves no trace. Being
// noexcept, it must catch everything itself, because an escaping exception would end the program.
template <class Record>
void LibraryStore::Internals::recordRecordHistory(HistoryKind kind, const std::optional<Record>& old,
                                                  const Record& saved, Date at) noexcept {
    if (remote_ || saved.id < 1) return;
    try {
        if (!old) return writeHistory(kind, saved.id, storedTexts::english("Added"), {}, at);
        std::vector<RecordChange> changes;
        // Chosen at compile time because each change method accepts only its own record type; a
        // plain if would not compile for either one.
        if constexpr (std::is_same_v<Record, Book>)
            changes = bookChanges(*old, saved);
        else
            changes = studentChanges(*old, saved);
        if (!changes.empty()) writeHistory(kind, saved.id, storedTexts::english("Edited"), changes, at);
    } catch (...) {
        // The history is a record of the save, never a reason for it to fail.
    }
}

void LibraryStore::Internals::recordBookHistory(const std::optional<Book>& old, const Book& saved, Date at) noexcept {
    recordRecordHistory(HistoryKind::book, old, saved, at);
}

void LibraryStore::Internals::recordStudentHistory(const std::optional<Student>& old, const Student& saved,
                                                   Date at) noexcept {
    recordRecordHistory(HistoryKind::student, old, saved, at);
}

// Builds the text for the who column from the acting staff member's name and the history source.
// With the pattern as written, "Ana" and "Desk" give "Ana (Desk)", and a missing name gives "
// (Desk)", trimmed to "(Desk)". An actor of 0, an unknown id or a failed lookup leaves the name
// empty, so the entry can still be written.
std::string LibraryStore::Internals::historyWho() {
    std::string name;
    if (store.undoActor_ != 0) {
        try {
            auto rows = db_.query("SELECT display_name FROM staff WHERE id = ?", {store.undoActor_});
            if (!rows.empty()) name = rows.front().string("display_name");
        } catch (const SQLiteError&) {
        }
    }
    if (store.historySource_.empty()) return name;
    return text::trimmed(tr("%@ (%@)", {name, store.historySource_}));
}

void LibraryStore::Internals::writeHistory(HistoryKind kind, int64_t recordID, const std::string& summary,
                                           const std::vector<RecordChange>& changes, Date at) noexcept {
    if (remote_ || recordID < 1) return;
    try {
        std::string kindName = kindText(kind);
        db_.query("INSERT INTO record_history(at, who, kind, record_id, summary, changes) VALUES(?,?,?,?,?,?)",
                  {at.databaseValue(), historyWho(), kindName, recordID, summary, RecordChange::storedText(changes)});
        // Runs after the insert so that the new entry counts towards the limit. If historyKept
        // were 3, ids 4, 7, 9 and 12 would lose 4. Both kind and record id are matched, in the
        // outer and inner query alike, because a book and a student can have the same id. The
        // numbered placeholders let three values serve five places.
        db_.query(
            "DELETE FROM record_history WHERE kind = ?1 AND record_id = ?2 AND id NOT IN\n"
            "  (SELECT id FROM record_history WHERE kind = ?1 AND record_id = ?2 ORDER BY id DESC LIMIT ?3)",
            {kindName, recordID, historyKept});
    } catch (...) {
        // Never reported: see recordRecordHistory.
    }
}

std::vector<HistoryEntry> LibraryStore::recordHistory(HistoryKind kind, int64_t recordID, int64_t limit) {
    if (remote_) return remoteCall(calls::recordHistory, kind, recordID, limit);
    // Ordered by id rather than by date, matching the trimming in writeHistory, so the entries
    // shown first are the ones kept longest.
    auto rows = db_.query("SELECT * FROM record_history WHERE kind = ? AND record_id = ? ORDER BY id DESC LIMIT ?",
                          {kindText(kind), recordID, limit});
    std::vector<HistoryEntry> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) {
        entries.push_back({.id = row.int_("id"),
                           .at = row.date("at"),
                           .who = row.string("who"),
                           .summary = row.string("summary"),
                           .changes = RecordChange::fromStoredText(row.string("changes"))});
    }
    return entries;
}

void LibraryStore::Internals::deleteHistory(HistoryKind kind, const std::vector<int64_t>& recordIDs) noexcept {
    if (remote_ || recordIDs.empty()) return;
    try {
        // The ids are joined into the statement as text, which their integer type allows; the kind
        // is bound as usual.
        db_.query("DELETE FROM record_history WHERE kind = ? AND record_id IN (" + UndoScope::idList(recordIDs) + ")",
                  {kindText(kind)});
    } catch (...) {
    }
}

}  // namespace vevuvez
