/*
 * Supplies the parts behind undo: which rows a change covers, a fingerprint of those rows, and the
 * bounded list of journal entries. A scope is a table, a condition and its bound values; rows read
 * for a scope go to addScope, which folds them into one running hash. Equal content gives equal
 * fingerprints whatever order the rows came in.
 */
#include "VevuvezKit/Store/UndoJournal.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <algorithm>
#include <cstring>

#include "VevuvezKit/Core/FNV1a.hpp"

namespace vevuvez {

namespace {

void addBytes(uint64_t& h, const void* data, size_t size) { FNV1a64::add(h, data, size); }

void addByte(uint64_t& h, unsigned char b) { addBytes(h, &b, 1); }

// Shifting fixes the byte order on every machine: 258 is hashed as 2, 1 and six zeros.
void addLittleEndian(uint64_t& h, uint64_t v) {
    for (int i = 0; i < 8; ++i) addByte(h, static_cast<unsigned char>(v >> (8 * i)));
}

void addText(uint64_t& h, std::string_view s) { addBytes(h, s.data(), s.size()); }

}  // namespace

// custom_values and record_history hold rows for books and students alike, so an id isn't enough:
// the entity and kind conditions keep student 7's rows out of book 7's scope.
std::vector<UndoScope> UndoScope::forBook(int64_t bookID) {
    return {
        {"books", "id = ?", {bookID}},
        {"custom_values",
         "record_id = ? AND field_id IN (SELECT id FROM custom_fields WHERE entity = 'book')",
         {bookID}},
        {"record_history", "kind = 'book' AND record_id = ?", {bookID}},
    };
}

std::vector<UndoScope> UndoScope::forStudent(int64_t studentID) {
    return {
        {"students", "id = ?", {studentID}},
        {"custom_values",
         "record_id = ? AND field_id IN (SELECT id FROM custom_fields WHERE entity = 'student')",
         {studentID}},
        {"record_history", "kind = 'student' AND record_id = ?", {studentID}},
    };
}

std::vector<UndoScope> UndoScope::forBookDeletion(int64_t bookID) {
    auto scopes = forBook(bookID);
    scopes.push_back({"reservations", "book_id = ?", {bookID}});
    scopes.push_back({"loans", "book_id = ?", {bookID}});
    // Fines are reached through their loan, so this condition finds rows only while the book's
    // loans are present.
    scopes.push_back({"fines", "loan_id IN (SELECT id FROM loans WHERE book_id = ?)", {bookID}});
    scopes.push_back({"stocktake_scans", "book_id = ?", {bookID}});
    scopes.push_back({"book_ratings", "book_id = ?", {bookID}});
    return scopes;
}

// Builds the text for an SQL IN list: 3 and 5 give "3,5". No ids give "-1", so the list is never
// blank.
std::string UndoScope::idList(const std::vector<int64_t>& ids) {
    if (ids.empty()) return "-1";
    std::string out;
    for (int64_t id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

Json UndoItem::toJson() const { return {{"id", id}, {"title", title}, {"date", json::fromDate(date)}}; }

UndoItem UndoItem::fromJson(const Json& j) {
    using namespace json;
    return UndoItem{
        .id = read<int64_t>(j, "id"),
        .title = read<std::string>(j, "title"),
        .date = read<Date>(j, "date"),
    };
}

// Each value is preceded by its column name and a type byte, so the integer 1, the text "1" and
// null hash differently. _rowid is skipped, so a row put back under another rowid still matches.
uint64_t UndoJournal::Fingerprint::rowHash(const Row& row) {
    uint64_t h = offsetBasis;
    for (const auto& [name, value] : row) {
        if (name == "_rowid") continue;
        addText(h, name);
        if (auto i = value.ifInt()) {
            addByte(h, 1);
            addLittleEndian(h, static_cast<uint64_t>(*i));
        } else if (auto d = value.ifDouble()) {
            uint64_t bits;
            // Hashes the exact bits of the double, with no rounding through text.
            std::memcpy(&bits, d, sizeof bits);
            addByte(h, 2);
            addLittleEndian(h, bits);
        } else if (auto t = value.ifText()) {
            addByte(h, 3);
            addText(h, *t);
        } else if (auto b = value.ifBlob()) {
            addByte(h, 4);
            addBytes(h, b->data(), b->size());
        } else {
            addByte(h, 0);
        }
    }
    return h;
}

void UndoJournal::Fingerprint::addScope(std::string_view table, const std::vector<Row>& rows) {
    addText(hash_, table);
    std::vector<uint64_t> hashes;
    hashes.reserve(rows.size());
    for (const auto& row : rows) hashes.push_back(rowHash(row));
    // Sorting removes the effect of row order within a scope; the order of addScope calls still
    // counts.
    std::sort(hashes.begin(), hashes.end());
    for (uint64_t h : hashes) addLittleEndian(hash_, h);
}

void UndoJournal::append(Entry entry) {
    entry.id = nextID++;
    entries.push_back(std::move(entry));
    // Entries are kept oldest first, so trimming to capacity cuts from the front. Ids keep rising
    // and aren't reused for dropped entries.
    if (entries.size() > capacity) entries.erase(entries.begin(), entries.end() - capacity);
}

void UndoJournal::dropExpired(Date now) {
    // An entry exactly window old is kept; only older ones go.
    std::erase_if(entries, [&](const Entry& e) { return e.date < now.adding(-window); });
}

void UndoJournal::remove(int64_t id) {
    std::erase_if(entries, [&](const Entry& e) { return e.id == id; });
}

}  // namespace vevuvez
