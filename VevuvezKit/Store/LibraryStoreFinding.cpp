#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Internal/RecordColumns.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

namespace {

// Matches a record through any of its custom values of one entity.
std::string customValueMatch(std::string_view entity) {
    return "SELECT v.record_id FROM custom_values v JOIN custom_fields f ON f.id = v.field_id WHERE f.entity = '" +
           std::string(entity) + "' AND v.value LIKE ?1";
}

const std::string bookConditions =
    "title LIKE ?1 OR authors LIKE ?1 OR isbn LIKE ?1 OR barcode LIKE ?1 OR dewey LIKE ?1 OR reading_level "
    "LIKE ?1\n   OR id IN (" +
    customValueMatch("book") + ")";
const std::string bookMatch = "WHERE " + bookConditions + "\n";

const std::string bookSearch = "SELECT " + LibraryStore::Internals::bookListColumns() + "\nFROM books\n" + bookMatch +
                               "ORDER BY title COLLATE NOCASE, id\nLIMIT ?2";

const std::string titleSearch = "SELECT " + LibraryStore::Internals::bookListColumns() +
                                ", MIN(id) AS first_copy\nFROM books\n" + bookMatch +
                                "GROUP BY title_key\nORDER BY title COLLATE NOCASE, id\nLIMIT ?2";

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

// Not escaped: a typed % or _ acts as a wildcard.
std::string likePattern(const std::string& search) { return "%" + text::trimmed(search) + "%"; }

std::vector<Book> books(const std::vector<SQLiteRow>& rows) {
    std::vector<Book> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(LibraryStore::Internals::bookFromRow(row));
    return out;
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
    if (remote_) return remoteCall<std::optional<Book>>("book", {{"id", id}});
    auto rows = db_.query("SELECT *, cover IS NOT NULL AS has_cover FROM books WHERE id = ?", {SQLiteValue(id)});
    if (rows.empty()) return std::nullopt;
    Book found = Internals::bookFromRow(rows.front());
    found.custom = internals().customValues(CustomFieldEntity::book, id);
    return found;
}

std::optional<Student> LibraryStore::student(int64_t id) {
    if (remote_) return remoteCall<std::optional<Student>>("student", {{"id", id}});
    auto rows = db_.query("SELECT * FROM students WHERE id = ?", {SQLiteValue(id)});
    if (rows.empty()) return std::nullopt;
    Student found = Internals::studentFromRow(rows.front());
    found.custom = internals().customValues(CustomFieldEntity::student, id);
    return found;
}

std::optional<Book> LibraryStore::bookByBarcode(const std::string& barcode) {
    if (remote_) return remoteCall<std::optional<Book>>("bookByBarcode", {{"barcode", barcode}});
    std::string code = text::trimmed(barcode);
    if (code.empty()) return std::nullopt;
    auto rows = db_.query("SELECT id FROM books WHERE barcode = ? COLLATE NOCASE", {SQLiteValue(code)});
    if (rows.empty()) return std::nullopt;
    return book(rows.front().int_("id"));
}

std::optional<Book> LibraryStore::bookByISBN(const std::string& isbn) {
    if (remote_) return remoteCall<std::optional<Book>>("bookByISBN", {{"isbn", isbn}});
    std::string normalised = ISBN::normalised(isbn);
    if (normalised.empty()) return std::nullopt;
    auto rows = db_.query("SELECT id FROM books WHERE isbn = ? ORDER BY id LIMIT 1", {SQLiteValue(normalised)});
    if (rows.empty()) return std::nullopt;
    return book(rows.front().int_("id"));
}

std::optional<Book> LibraryStore::bookScanned(const std::string& code, ScanPreference prefer) {
    if (remote_) return remoteCall<std::optional<Book>>("bookScanned", {{"code", code}, {"prefer", prefer}});
    std::string scanned = text::trimmed(code);
    if (scanned.empty()) return std::nullopt;
    // Two statements: the unique barcode's index serves the first, which "barcode OR isbn" can't use.
    auto byBarcode = db_.query("SELECT *, cover IS NOT NULL AS has_cover FROM books WHERE barcode = ?",
                               {SQLiteValue(scanned)});
    if (!byBarcode.empty()) return Internals::bookFromRow(byBarcode.front());
    auto rows = db_.query("SELECT *, cover IS NOT NULL AS has_cover FROM books WHERE isbn = ? ORDER BY id",
                          {SQLiteValue(scanned)});
    if (rows.empty()) return std::nullopt;
    Book first = Internals::bookFromRow(rows.front());
    if (rows.size() == 1 || prefer == ScanPreference::any) return first;
    for (const auto& row : rows) {
        Availability state = availability(row.int_("id"));
        bool suits = prefer == ScanPreference::available ? state.isAvailable() : state.onLoanValue() != nullptr;
        if (suits) return Internals::bookFromRow(row);
    }
    return first;
}

std::optional<Student> LibraryStore::studentScanned(const std::string& code) {
    if (remote_) return remoteCall<std::optional<Student>>("studentScanned", {{"code", code}});
    std::string scanned = text::trimmed(code);
    if (scanned.empty()) return std::nullopt;
    auto rows = db_.query("SELECT * FROM students WHERE admission_number = ? COLLATE NOCASE", {SQLiteValue(scanned)});
    if (rows.empty()) return std::nullopt;
    return Internals::studentFromRow(rows.front());
}

std::optional<Bytes> LibraryStore::bookCover(int64_t id) {
    if (remote_) return remoteCall<std::optional<Bytes>>("bookCover", {{"id", id}});
    auto rows = db_.query("SELECT cover FROM books WHERE id = ?", {SQLiteValue(id)});
    if (rows.empty()) return std::nullopt;
    return rows.front().data("cover");
}

std::vector<Book> LibraryStore::searchBooks(const std::string& search, std::optional<int64_t> limit) {
    if (remote_) return remoteCall<std::vector<Book>>("books", {{"search", search}, {"limit", limit}});
    return books(db_.query(bookSearch, {SQLiteValue(likePattern(search)), SQLiteValue(limit.value_or(-1))}));
}

std::vector<Student> LibraryStore::searchStudents(const std::string& search, std::optional<int64_t> limit,
                                                  bool includeLeft) {
    if (remote_)
        return remoteCall<std::vector<Student>>("students",
                                                {{"search", search}, {"limit", limit}, {"includeLeft", includeLeft}});
    auto rows = db_.query(studentSearch, {SQLiteValue(likePattern(search)), SQLiteValue(limit.value_or(-1)),
                                          SQLiteValue(includeLeft ? 1 : 0)});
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
    return books(db_.query(titleSearch, {SQLiteValue(likePattern(search)), SQLiteValue(limit)}));
}

std::vector<SQLiteRow> LibraryStore::Internals::searchBookColumns(const std::string& search, std::string_view columns) {
    return db_.query("SELECT " + std::string(columns) + "\nFROM books\n" + bookMatch + "ORDER BY title COLLATE NOCASE, id",
                     {SQLiteValue(likePattern(search))});
}

bool LibraryStore::Internals::bookMatchesSearch(int64_t id, const std::string& search) {
    static const std::string sql = "SELECT 1 FROM books WHERE id = ?2 AND (" + bookConditions + ")";
    return !db_.query(sql, {SQLiteValue(likePattern(search)), SQLiteValue(id)}).empty();
}

std::vector<Book> LibraryStore::copies(int64_t ofBook) {
    if (remote_) return remoteCall<std::vector<Book>>("copies", {{"bookID", ofBook}});
    auto key = db_.query("SELECT title_key FROM books WHERE id = ?", {SQLiteValue(ofBook)});
    if (key.empty()) return {};
    static const std::string sql =
        "SELECT " + Internals::bookListColumns() + "\nFROM books WHERE title_key = ? ORDER BY id";
    return books(db_.query(sql, {SQLiteValue(key.front().string("title_key"))}));
}

}  // namespace vevuvez
