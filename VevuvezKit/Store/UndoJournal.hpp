#pragma once

// The undo journal of one store: the recent changes that their staff member may still take back.
// An entry holds the rows its change could touch (its scopes) as they were before, and a
// fingerprint of the same rows right after; undoing puts the rows back only while the rows still
// match that fingerprint, so nothing changed since by anyone is overwritten.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include "VevuvezKit/Core/FNV1a.hpp"

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Database/SQLiteValue.hpp"
#include "VevuvezKit/Store/UndoItem.hpp"

namespace vevuvez {

// One set of rows of one table: "SELECT … FROM <table> WHERE <condition>" with `params` bound.
// Tables and conditions come from code only; ids are written into conditions by idList.
struct UndoScope {
    std::string table;
    std::string condition;
    std::vector<SQLiteValue> params;

    // One book record: the book, its custom values, its change history.
    static std::vector<UndoScope> forBook(int64_t bookID);
    // One student record: the student, their custom values, their change history.
    static std::vector<UndoScope> forStudent(int64_t studentID);
    // Deleting a book: forBook, then its reservations, loans, the loans' fines, stocktake scans
    // and ratings.
    static std::vector<UndoScope> forBookDeletion(int64_t bookID);
    // "3,7,12"; "-1" for none, so that "id IN (-1)" matches nothing.
    static std::string idList(const std::vector<int64_t>& ids);

    friend bool operator==(const UndoScope&, const UndoScope&) = default;
};

class UndoJournal {
public:
    static constexpr size_t capacity = 25;
    static constexpr double window = 600;  // seconds an entry stays undoable

    // Column name → value, every column but the rowid; sorted by name (byte order).
    using Row = std::map<std::string, SQLiteValue>;

    // The rows of one scope at one moment, with each row's rowid at the same index.
    struct Snapshot {
        std::string table;
        std::vector<Row> rows;
        std::vector<int64_t> rowids;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    struct Entry {
        int64_t id = 0;
        std::string title;  // translated when recorded
        Date date;
        int64_t actor = 0;  // the store's undoActor then
        std::vector<UndoScope> scopes;
        std::vector<Snapshot> before;  // one per scope
        uint64_t after = 0;            // fingerprint of the scopes right after the change

        UndoItem item() const { return {id, title, date}; }
    };

    // 64-bit FNV-1a over scopes read one after the other: each scope adds its table name, then the
    // hashes of its rows in ascending order, so neither row order nor rowids count.
    class Fingerprint {
    public:
        static constexpr uint64_t offsetBasis = FNV1a64::offsetBasis;
        static constexpr uint64_t prime = FNV1a64::prime;

        void addScope(std::string_view table, const std::vector<Row>& rows);
        uint64_t value() const { return hash_; }

        // A fresh hash over the row's columns in name order: name, type marker, value bytes.
        static uint64_t rowHash(const Row& row);

    private:
        uint64_t hash_ = offsetBasis;
    };

    std::vector<Entry> entries;  // oldest first
    int64_t nextID = 1;
    int64_t suspended = 0;  // nested suspensions; nothing is journaled while above 0

    // Appends the entry under the next id and drops the oldest beyond the capacity.
    void append(Entry entry);
    // Drops every entry of any actor older than the window.
    void dropExpired(Date now);
    void remove(int64_t id);
};

}  // namespace vevuvez
