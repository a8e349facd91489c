#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"
#include "VevuvezKit/Store/Internal/RecordColumns.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Matches a record through any of its custom values of one entity.
std::string customValueMatch(std::string_view entity) {
    return "SELECT v.record_id FROM custom_values v JOIN custom_fields f ON f.id = v.field_id WHERE f.entity = '" +
           std::string(entity) + "' AND v.value LIKE ?1";
}

// An empty search ("%%") matches every book, so it skips the six LIKEs per row.
const std::string bookConditions =
    "?1 = '%%' OR title LIKE ?1 OR authors LIKE ?1 OR isbn LIKE ?1 OR barcode LIKE ?1 OR dewey LIKE ?1 OR "
    "reading_level "
    "LIKE ?1\n   OR id IN (" +
    customValueMatch("book") + ")";
const std::string bookMatch = "WHERE " + bookConditions + "\n";
// The columns of every book the search finds, in its order (?1 the LIKE pattern).
std::string searchedBooks(std::string_view columns) {
    return "SELECT " + std::string(columns) + "\nFROM books\n" + bookMatch + "ORDER BY title COLLATE NOCASE, id";
}

const std::string bookSearch = "SELECT " + LibraryStore::Internals::bookListColumns() + "\nFROM books\n" + bookMatch +
                               "ORDER BY title COLLATE NOCASE, id\nLIMIT ?2";
// The title key is in the listing index too, so grouping costs no further statement.
const std::string keyedBookSearch = "SELECT " + LibraryStore::Internals::bookListColumns() +
                                    ", title_key\nFROM books\n" + bookMatch +
                                    "ORDER BY title COLLATE NOCASE, id\nLIMIT ?2";

// Each title's first copy. Grouped in a subquery of ids alone: an aggregate reads the cover itself
// for has_cover, where the listing index holds every column the outer search reads ("+id", so the
// ordered index is walked rather than each row looked up; "+title_key", so grouping never walks
// the title-key index to the books' rows).
const std::string titleSearch = "SELECT " + LibraryStore::Internals::bookListColumns() +
                                ", title_key\nFROM books\nWHERE +id IN (SELECT MIN(id) FROM books\n" + bookMatch +
                                "GROUP BY +title_key)\nORDER BY title COLLATE NOCASE, id\nLIMIT ?2";

const std::string studentSearch =
    "SELECT * FROM students\n"
    "WHERE (left_at IS NULL OR ?3 = 1)\n"
    "  AND (first_name LIKE ?1 OR last_name LIKE ?1 OR (first_name || ' ' || last_name) LIKE ?1\n"
    "       OR admission_number LIKE ?1 OR form LIKE ?1 OR year_group LIKE ?1\n"
    "       OR id IN (" +
    customValueMatch("student") +
    "))\n"
    "ORDER BY last_name COLLATE NOCASE, first_name COLLATE NOCASE, id\n"
    "LIMIT ?2";

// The pupils a typed text without wildcards finds, matched in C++ as SQLite's LIKE matches: ASCII
// letters without regard to case, every other byte as it is, a text ending at its first NUL. The
// statement reads each pupil's columns once, where six LIKEs a row cost most of a desk's search.
const std::string studentRows =
    "SELECT " + recordColumns::columnList<Student>() + " FROM students WHERE left_at IS NULL OR ?1 = 1";
const std::string studentCustomMatches = customValueMatch("student");

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether `needle`, already in lower case, is in `text` as LIKE '%needle%' finds it.
bool containsAsciiCaseBlind(std::string_view text, std::string_view needle) {
    text = text.substr(0, text.find('\0'));
    if (needle.size() > text.size()) return false;
    for (size_t at = 0; at + needle.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < needle.size() && asciiLower(text[at + i]) == needle[i]) ++i;
        if (i == needle.size()) return true;
    }
    return false;
}

// SQLite's NOCASE collation: ASCII letters folded, the bytes compared up to the shorter length
// (or a NUL), then the shorter first.
int nocaseCompare(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return int(static_cast<unsigned char>(asciiLower(c))); };
    size_t n = std::min(a.size(), b.size()), i = 0;
    while (i < n && a[i] != '\0' && fold(a[i]) == fold(b[i])) ++i;
    if (int r = i < n ? fold(a[i]) - fold(b[i]) : 0) return r;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A typed text LIKE treats as plain text, lowered: no wildcard, no byte beyond ASCII, no NUL.
std::optional<std::string> plainSearch(std::string_view typed) {
    std::string lowered;
    lowered.reserve(typed.size());
    for (char c : typed) {
        if (c == '%' || c == '_' || c == '\0' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        lowered += asciiLower(c);
    }
    return lowered;
}

// Not escaped: a typed % or _ acts as a wildcard. A search is held to its bound before SQLite sees
// it, whose own limit on patterns would answer a long one as a fault.
std::string likePattern(const std::string& search) {
    std::string typed = text::trimmed(search);
    textBounds::check(typed, textBounds::search, "Search", "search");
    return "%" + typed + "%";
}

std::vector<Student> matchingStudents(SQLiteDatabase& db, const std::string& lowered, std::optional<int64_t> limit,
                                      bool includeLeft) {
    // Positions of the searched columns among the listed ones.
    static const auto positions = [] {
        std::map<std::string_view, int> at;
        int column = 0;
        const Student none{};
        Student::forEachField(
            [&](const RecordField& field, const auto&) {
                if (!field.column.empty()) at[field.column] = column++;
            },
            none);
        return at;
    }();
    static const int id = positions.at("id"), first = positions.at("first_name"), last = positions.at("last_name"),
                     admission = positions.at("admission_number"), form = positions.at("form"),
                     year = positions.at("year_group");
    std::unordered_set<int64_t> byCustomValue;
    db.forEachRow(studentCustomMatches, {SQLiteValue("%" + lowered + "%")},
                  [&](const SQLiteDatabase::RowView& row) { byCustomValue.insert(row.int_(0)); });
    bool spaced = lowered.find(' ') != std::string::npos;
    std::string fullName;
    std::vector<Student> out;
    db.forEachRow(studentRows, {SQLiteValue(includeLeft ? 1 : 0)}, [&](const SQLiteDatabase::RowView& row) {
        auto has = [&](int column) { return containsAsciiCaseBlind(row.textView(column), lowered); };
        bool found = has(first) || has(last) || has(admission) || has(form) || has(year);
        if (!found && spaced) {
            // LIKE reads the joined name up to its first NUL too.
            fullName.assign(row.textView(first));
            fullName += ' ';
            fullName += row.textView(last);
            found = containsAsciiCaseBlind(fullName, lowered);
        }
        if (!found && !byCustomValue.empty()) found = byCustomValue.contains(row.int_(id));
        if (found) recordColumns::readInOrder(out.emplace_back(), row);
    });
    auto before = [](const Student& a, const Student& b) {
        if (int c = nocaseCompare(a.lastName, b.lastName)) return c < 0;
        if (int c = nocaseCompare(a.firstName, b.firstName)) return c < 0;
        return a.id < b.id;
    };
    size_t kept = limit && *limit >= 0 ? std::min(out.size(), size_t(*limit)) : out.size();
    std::partial_sort(out.begin(), out.begin() + ptrdiff_t(kept), out.end(), before);
    out.resize(kept);
    return out;
}

std::vector<Book> books(const std::vector<SQLiteRow>& rows) {
    std::vector<Book> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(LibraryStore::Internals::bookFromRow(row));
    return out;
}

// The books of a statement selecting bookListColumns(), row by row and by position.
std::vector<Book> listedBooks(SQLiteDatabase& db, const std::string& sql, const std::vector<SQLiteValue>& parameters) {
    std::vector<Book> out;
    db.forEachRow(sql, parameters, [&](const SQLiteDatabase::RowView& row) {
        Book& book = out.emplace_back();
        int hasCover = recordColumns::readInOrder(book, row, "cover");
        book.hasCover = row.int_(hasCover) != 0;
    });
    return out;
}

// Fills `book` from a row of keyedBookSearch, and gives the row's title key.
std::string_view readListed(Book& book, const SQLiteDatabase::RowView& view) {
    book.cover.reset();
    book.custom.clear();
    int hasCover = recordColumns::readInOrder(book, view, "cover");
    book.hasCover = view.int_(hasCover) != 0;
    return view.textView(hasCover + 1);
}

// The first `limit` titles of titleSearch, from the listing walked in its order until they are met:
// the grouping statement weighs every matching book before its limit applies. A title's first row
// met is its matching copy with the smallest id unless a copy of smaller id has another title (one
// ISBN, two spellings) and so may sort later; then nothing is handed on and the answer is false.
bool firstTitlesInOrder(SQLiteDatabase& db, const std::string& pattern, int64_t limit,
                        const std::function<bool(Book&, std::string_view titleKey)>& row) {
    std::vector<std::pair<Book, std::string>> met;
    std::unordered_set<std::string_view> keys;  // into met's keys
    met.reserve(size_t(std::min<int64_t>(limit, 4096)));
    Book book;
    db.forEachRowWhile(keyedBookSearch, {SQLiteValue(pattern), SQLiteValue(int64_t(-1))},
                       [&](const SQLiteDatabase::RowView& view) {
                           std::string_view key = readListed(book, view);
                           if (keys.contains(key)) return true;
                           met.emplace_back(book, std::string(key));
                           keys.emplace(met.back().second);
                           return met.size() < size_t(limit);
                       });
    constexpr size_t perStatement = 300;
    for (size_t start = 0; start < met.size(); start += perStatement) {
        size_t end = std::min(met.size(), start + perStatement);
        std::string sql = "WITH met(key, id, title) AS (VALUES ";
        std::vector<SQLiteValue> parameters;
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "(?,?,?)" : ",(?,?,?)";
            parameters.emplace_back(met[i].second);
            parameters.emplace_back(met[i].first.id);
            parameters.emplace_back(met[i].first.title);
        }
        sql +=
            ")\nSELECT 1 FROM met JOIN books ON books.title_key = met.key\nWHERE books.id < met.id AND books.title <> "
            "met.title COLLATE NOCASE LIMIT 1";
        bool otherSpelling = false;
        db.forEachRowWhile(sql, parameters, [&](const SQLiteDatabase::RowView&) {
            otherSpelling = true;
            return false;
        });
        if (otherSpelling) return false;
    }
    for (auto& [first, key] : met)
        if (!row(first, key)) break;
    return true;
}
}  // namespace

const std::string& LibraryStore::Internals::bookListColumns() {
    static const std::string columns = recordColumns::columnList<Book>("cover") + ", cover IS NOT NULL AS has_cover";
    return columns;
}

Book LibraryStore::Internals::bookFromRow(const SQLiteRow& row) {
    Book book;
    recordColumns::readRow(book, row);
    book.hasCover = row.int_("has_cover") != 0 || book.cover.has_value();
    return book;
}

Student LibraryStore::Internals::studentFromRow(const SQLiteRow& row) {
    Student student;
    recordColumns::readRow(student, row);
    return student;
}

std::optional<Book> LibraryStore::book(int64_t id) {
    if (remote_) return remoteCall(calls::book, id);
    auto rows = db_.query("SELECT *, cover IS NOT NULL AS has_cover FROM books WHERE id = ?", {SQLiteValue(id)});
    if (rows.empty()) return std::nullopt;
    Book found = Internals::bookFromRow(rows.front());
    found.custom = internals().customValues(CustomFieldEntity::book, id);
    return found;
}

std::optional<Student> LibraryStore::student(int64_t id) {
    if (remote_) return remoteCall(calls::student, id);
    static const std::string read = "SELECT " + recordColumns::columnList<Student>() + " FROM students WHERE id = ?";
    auto rows = db_.query(read, {SQLiteValue(id)});
    if (rows.empty()) return std::nullopt;
    Student found = Internals::studentFromRow(rows.front());
    found.custom = internals().customValues(CustomFieldEntity::student, id);
    return found;
}

std::optional<Book> LibraryStore::bookByBarcode(const std::string& barcode) {
    if (remote_) return remoteCall(calls::bookByBarcode, barcode);
    std::string code = text::trimmed(barcode);
    if (code.empty()) return std::nullopt;
    auto rows = db_.query("SELECT id FROM books WHERE barcode = ? COLLATE NOCASE", {SQLiteValue(code)});
    if (rows.empty()) return std::nullopt;
    return book(rows.front().int_("id"));
}

std::optional<Book> LibraryStore::bookByISBN(const std::string& isbn) {
    if (remote_) return remoteCall(calls::bookByISBN, isbn);
    std::string normalised = ISBN::normalised(isbn);
    if (normalised.empty()) return std::nullopt;
    auto rows = db_.query("SELECT id FROM books WHERE isbn = ? ORDER BY id LIMIT 1", {SQLiteValue(normalised)});
    if (rows.empty()) return std::nullopt;
    return book(rows.front().int_("id"));
}

namespace {

enum class ScanColumns { whole, desk, lending };

// One statement: the copy of that barcode, else the ISBN's copy preferred (else the first), each
// chosen from its index alone, and only the chosen row read.
const std::string& scanStatement(LibraryStore::ScanPreference prefer, ScanColumns columns) {
    static const std::string open = "EXISTS (SELECT 1 FROM loans WHERE book_id = copy.id AND returned_at IS NULL)";
    static const std::string held = "EXISTS (SELECT 1 FROM reservations WHERE book_id = copy.id AND state = 'ready')";
    auto chosenBy = [](const std::string& read, const std::string& preference) {
        return "SELECT " + read +
               " FROM books WHERE id = COALESCE("
               "(SELECT id FROM books WHERE barcode = ?1), "
               "(SELECT copy.id FROM books AS copy WHERE copy.isbn = ?1 ORDER BY " +
               preference + "copy.id LIMIT 1))";
    };
    auto statements = [&](const std::string& read) {
        return std::array<std::string, 3>{chosenBy(read, ""), chosenBy(read, open + " OR " + held + ", "),
                                          chosenBy(read, "NOT " + open + ", ")};
    };
    static const auto whole = statements("*, cover IS NOT NULL AS has_cover"),
                      desk = statements("id, barcode, isbn, title, authors"),
                      lending = statements(LibraryStore::Internals::bookListColumns());
    const auto& chosen = columns == ScanColumns::whole ? whole : columns == ScanColumns::desk ? desk : lending;
    return prefer == LibraryStore::ScanPreference::available ? chosen[1]
           : prefer == LibraryStore::ScanPreference::onLoan  ? chosen[2]
                                                             : chosen[0];
}

// The photo is no field of a Student: its bytes are left unread.
const std::string studentScan =
    "SELECT " + recordColumns::columnList<Student>() + " FROM students WHERE admission_number = ? COLLATE NOCASE";
const std::string deskStudentScan =
    "SELECT id, admission_number, first_name, last_name, year_group, form, left_at FROM students "
    "WHERE admission_number = ? COLLATE NOCASE";

}  // namespace

std::optional<Book> LibraryStore::bookScanned(const std::string& code, ScanPreference prefer) {
    if (remote_) return remoteCall(calls::bookScanned, code, prefer);
    std::string scanned = text::trimmed(code);
    if (scanned.empty()) return std::nullopt;
    auto rows = db_.query(scanStatement(prefer, ScanColumns::whole), {SQLiteValue(scanned)});
    if (rows.empty()) return std::nullopt;
    return Internals::bookFromRow(rows.front());
}

namespace {

// Whether a replayed lend may leave the reading-level fields unread: only inside a batch, whose
// settings say the check is off.
bool levelUnread(const std::optional<LibrarySettings>& batch) { return batch && !batch->limitByReadingLevel; }

}  // namespace

std::optional<Book> LibraryStore::bookToLend(const std::string& code, LendingOverrides overrides) {
    if (remote_) return bookScanned(code, ScanPreference::available);
    std::string scanned = text::trimmed(code);
    if (scanned.empty()) return std::nullopt;
    // The columns stored after a cover are reached through its pages: read only for a level check.
    if (overrides.overrideLevel || !settings().limitByReadingLevel)
        return internals().bookScannedForDesk(scanned, ScanPreference::available, false);
    auto rows = db_.query(scanStatement(ScanPreference::available, ScanColumns::lending), {SQLiteValue(scanned)});
    if (rows.empty()) return std::nullopt;
    return Internals::bookFromRow(rows.front());
}

std::optional<Book> LibraryStore::Internals::bookScannedForDesk(const std::string& code, ScanPreference prefer,
                                                                bool lending) {
    if (remote_ || (lending && !levelUnread(store.working_->batchSettings))) return store.bookScanned(code, prefer);
    std::string scanned = text::trimmed(code);
    if (scanned.empty()) return std::nullopt;
    std::optional<Book> found;
    db_.forEachRowWhile(scanStatement(prefer, ScanColumns::desk), {SQLiteValue(scanned)},
                        [&](const SQLiteDatabase::RowView& row) {
                            Book& book = found.emplace();
                            book.id = row.int_(0);
                            book.barcode = row.text(1);
                            book.isbn = row.text(2);
                            book.title = row.text(3);
                            book.authors = row.text(4);
                            return false;
                        });
    return found;
}

std::optional<Student> LibraryStore::Internals::studentScannedForDesk(const std::string& code) {
    return store.studentAtDesk(code, !levelUnread(store.working_->batchSettings));
}

std::optional<Student> LibraryStore::studentAtDesk(const std::string& code, bool whole) {
    if (remote_ || whole) return studentScanned(code);
    std::string scanned = text::trimmed(code);
    if (scanned.empty()) return std::nullopt;
    std::optional<Student> found;
    db_.forEachRowWhile(deskStudentScan, {SQLiteValue(scanned)}, [&](const SQLiteDatabase::RowView& row) {
        Student& student = found.emplace();
        student.id = row.int_(0);
        student.admissionNumber = row.text(1);
        student.firstName = row.text(2);
        student.lastName = row.text(3);
        student.yearGroup = row.text(4);
        student.form = row.text(5);
        if (!row.isNull(6)) student.leftAt = Date::fromDatabase(row.int_(6));
        return false;
    });
    return found;
}

std::optional<Student> LibraryStore::studentScanned(const std::string& code) {
    if (remote_) return remoteCall(calls::studentScanned, code);
    std::string scanned = text::trimmed(code);
    if (scanned.empty()) return std::nullopt;
    auto rows = db_.query(studentScan, {SQLiteValue(scanned)});
    if (rows.empty()) return std::nullopt;
    return Internals::studentFromRow(rows.front());
}

std::optional<Bytes> LibraryStore::bookCover(int64_t id) {
    if (remote_) return remoteCall(calls::bookCover, id);
    auto rows = db_.query("SELECT cover FROM books WHERE id = ?", {SQLiteValue(id)});
    if (rows.empty()) return std::nullopt;
    return rows.front().data("cover");
}

std::vector<Book> LibraryStore::searchBooks(const std::string& search, std::optional<int64_t> limit) {
    if (remote_) return remoteCall(calls::books, search, limit);
    return listedBooks(db_, bookSearch, {SQLiteValue(likePattern(search)), SQLiteValue(limit.value_or(-1))});
}

std::vector<int64_t> LibraryStore::bulkSelection(BulkTarget target, const std::string& search, bool includeLeft,
                                                 const std::string& readingLevel, std::optional<int64_t> age) {
    std::vector<int64_t> ids;
    if (target == BulkTarget::students) {
        for (const Student& s : searchStudents(search, std::nullopt, includeLeft)) ids.push_back(s.id);
    } else if (!readingLevel.empty() || age || remote_) {
        const std::vector<Book> found =
            !readingLevel.empty() || age ? booksFiltered(readingLevel, age, search) : searchBooks(search, std::nullopt);
        for (const Book& b : found) ids.push_back(b.id);
    } else {
        // In the search's order, the ids alone: no book is built for them.
        db_.forEachRow(searchedBooks("id"), {SQLiteValue(likePattern(search))},
                       [&](const SQLiteDatabase::RowView& row) { ids.push_back(row.int_(0)); });
    }
    return ids;
}

std::vector<Student> LibraryStore::searchStudents(const std::string& search, std::optional<int64_t> limit,
                                                  bool includeLeft) {
    if (remote_) return remoteCall(calls::students, search, limit, includeLeft);
    std::string pattern = likePattern(search);
    std::string_view typed = std::string_view(pattern).substr(1, pattern.size() - 2);
    std::optional<std::string> plain = typed.empty() ? std::nullopt : plainSearch(typed);
    if (plain) return matchingStudents(db_, *plain, limit, includeLeft);
    auto rows = db_.query(studentSearch,
                          {SQLiteValue(pattern), SQLiteValue(limit.value_or(-1)), SQLiteValue(includeLeft ? 1 : 0)});
    std::vector<Student> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(Internals::studentFromRow(row));
    return out;
}

std::optional<Book> LibraryStore::Internals::bookForListing(int64_t id) {
    auto rows = db_.query("SELECT " + bookListColumns() + " FROM books WHERE id = ?", {SQLiteValue(id)});
    if (rows.empty()) return std::nullopt;
    return bookFromRow(rows.front());
}

std::vector<Book> LibraryStore::Internals::searchTitles(const std::string& search, int64_t limit) {
    std::vector<Book> out;
    forEachListedBook(search, limit, true, [&](Book& book, std::string_view) {
        out.push_back(std::move(book));
        return true;
    });
    return out;
}

void LibraryStore::Internals::forEachListedBook(const std::string& search, std::optional<int64_t> limit, bool perTitle,
                                                const std::function<bool(Book&, std::string_view titleKey)>& row) {
    const std::string pattern = likePattern(search);
    if (perTitle && limit && *limit > 0 && firstTitlesInOrder(db_, pattern, *limit, row)) return;
    // One book filled in place row after row: its texts keep their buffers between rows.
    Book book;
    db_.forEachRowWhile(perTitle ? titleSearch : keyedBookSearch,
                        {SQLiteValue(pattern), SQLiteValue(limit.value_or(-1))},
                        [&](const SQLiteDatabase::RowView& view) { return row(book, readListed(book, view)); });
}

std::vector<SQLiteRow> LibraryStore::Internals::searchBookColumns(const std::string& search, std::string_view columns) {
    return db_.query(searchedBooks(columns), {SQLiteValue(likePattern(search))});
}

bool LibraryStore::Internals::bookMatchesSearch(int64_t id, const std::string& search) {
    static const std::string sql = "SELECT 1 FROM books WHERE id = ?2 AND (" + bookConditions + ")";
    return !db_.query(sql, {SQLiteValue(likePattern(search)), SQLiteValue(id)}).empty();
}

std::vector<Book> LibraryStore::copies(int64_t ofBook) {
    if (remote_) return remoteCall(calls::copies, ofBook);
    auto key = db_.query("SELECT title_key FROM books WHERE id = ?", {SQLiteValue(ofBook)});
    if (key.empty()) return {};
    static const std::string sql =
        "SELECT " + Internals::bookListColumns() + "\nFROM books WHERE title_key = ? ORDER BY id";
    return books(db_.query(sql, {SQLiteValue(key.front().string("title_key"))}));
}

}  // namespace vevuvez
