#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>
#include <optional>
#include <string>

#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Legacy/LegacyCipher.hpp"
#include "VevuvezKit/Legacy/LegacyLibrary.hpp"
#include "VevuvezKit/Legacy/LegacyText.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"

namespace vevuvez {

namespace {

using Preferences = std::map<std::string, std::string>;

// Column names are not case-sensitive in SQL; the row's are looked up in lower case.
struct Columns {
    SQLiteRow row;
    explicit Columns(const SQLiteRow& from) {
        for (const auto& [name, value] : from.values) row.values.emplace(legacy::asciiLowercased(name), value);
    }
    std::string text(std::string_view name) const { return row.string(legacy::asciiLowercased(name)); }
    std::string normalised(std::string_view name) const { return LegacyReader::normalised(text(name)); }
};

constexpr std::string_view unusableCode = "*****";

// Date and time, else the date alone; none when neither reads.
std::optional<Date> dateOf(const std::string& date, const std::string& time) {
    if (auto both = LegacyReader::parseDate(date, time)) return both;
    return LegacyReader::parseDate(date, "");
}

std::map<std::string, Bytes> readPictures(SQLiteDatabase& db) {
    std::map<std::string, Bytes> pictures;
    try {
        for (const auto& row : db.query("SELECT ID AS id, Picture AS picture FROM Pictures")) {
            auto bytes = row.data("picture");
            if (!bytes || !imageMIMEType(*bytes)) continue;
            pictures[row.string("id")] = std::move(*bytes);
        }
    } catch (...) {
        return {};
    }
    return pictures;
}

// Three to twelve digits and points, starting with a digit, with a point or exactly three long.
bool looksLikeDewey(const std::string& t) {
    if (t.size() < 3 || t.size() > 12 || !legacy::isASCIIDigit(t[0])) return false;
    for (char c : t)
        if (!legacy::isASCIIDigit(c) && c != '.') return false;
    return t.find('.') != std::string::npos || t.size() == 3;
}

std::optional<Book> bookFrom(const Columns& c) {
    Book book;
    book.barcode = c.normalised("itemfield0");
    if (book.barcode.empty() || book.barcode == unusableCode) return std::nullopt;
    book.title = c.normalised("itemfield2");
    if (book.title.empty()) return std::nullopt;
    book.isbn = ISBN::normalised(c.text("itemfield1"));
    book.authors = c.normalised("itemfield3");
    book.publishDate = c.normalised("itemfield16");
    book.price = c.normalised("itemfield6");
    std::string publisher = c.normalised("itemfield4");
    size_t open = publisher.find('(');
    if (!publisher.empty() && publisher.back() == ')' && open != std::string::npos) {
        // "Penguin (2004)": the year the older product kept beside the publisher's name.
        if (book.publishDate.empty())
            book.publishDate = LegacyReader::normalised(publisher.substr(open + 1, publisher.size() - 1 - (open + 1)));
        publisher = LegacyReader::normalised(publisher.substr(0, open));
    }
    book.publisher = publisher;
    book.dewey = c.normalised("itemfield20");
    for (int n = 7; n <= 35 && book.dewey.empty(); ++n) {
        std::string candidate = c.normalised("itemfield" + std::to_string(n));
        if (looksLikeDewey(candidate)) book.dewey = candidate;
    }
    if (auto added = dateOf(c.text("itemfield13"), c.text("itemfield14"))) book.addedAt = *added;
    return book;
}

// The preference's value when it names a user column, else "userfield" and the default number.
std::string userColumn(const Preferences& preferences, const std::string& name, int defaultNumber) {
    auto found = preferences.find(name);
    if (found != preferences.end() && found->second.starts_with("userfield")) return found->second;
    return "userfield" + std::to_string(defaultNumber);
}

std::optional<Student> studentFrom(const Columns& c, const Preferences& preferences) {
    Student student;
    student.admissionNumber = c.normalised("userfield0");
    if (student.admissionNumber.empty() || student.admissionNumber == unusableCode) return std::nullopt;
    student.firstName = c.normalised(userColumn(preferences, "emailfieldfirst", 3));
    student.lastName = c.normalised(userColumn(preferences, "emailfieldlast", 2));
    if (student.firstName.empty() && student.lastName.empty()) return std::nullopt;
    student.yearGroup = c.normalised("userfield5");
    student.form = c.normalised("userfield6");
    std::string email = c.normalised(userColumn(preferences, "emailfieldmail", 16));
    if (legacy::isEmailAddress(email)) student.email = email;
    student.notes = c.normalised("userfield12");
    if (auto added = dateOf(c.text("userfield21"), c.text("userfield22"))) student.addedAt = *added;
    return student;
}

std::optional<LegacyLoan> loanFrom(const Columns& c, int64_t defaultDays) {
    LegacyLoan loan;
    loan.barcode = c.normalised("itemid");
    loan.studentID = c.normalised("userid");
    if (loan.barcode.empty() || loan.studentID.empty()) return std::nullopt;
    auto lent = dateOf(c.text("date"), c.text("time"));
    if (!lent) lent = LegacyReader::parseSeconds(c.text("seconds"));
    loan.loanedAt = lent.value_or(Date::now());
    auto due = LegacyReader::parseSeconds(c.text("duesecs"));
    loan.dueAt = due.value_or(loan.loanedAt.adding(double(defaultDays) * 86400));
    return loan;
}

std::optional<int64_t> count(SQLiteDatabase& db, const std::string& sql) {
    try {
        auto rows = db.query(sql);
        if (rows.empty()) return std::nullopt;
        return rows.front().int_("n");
    } catch (...) {
        return std::nullopt;
    }
}

Preferences readPreferences(SQLiteDatabase& db) {
    Preferences preferences;
    for (const auto& row : db.query("SELECT Name AS name, Value AS value FROM MainPreferences"))
        preferences[row.string("name")] = row.string("value");
    return preferences;
}

void readItems(SQLiteDatabase& db, LegacyData& data) {
    size_t first = data.books.size();
    for (const auto& row : db.query("SELECT * FROM items"))
        if (auto book = bookFrom(Columns(row))) data.books.push_back(std::move(*book));
    auto pictures = readPictures(db);
    for (size_t i = first; i < data.books.size(); ++i) {
        Book& book = data.books[i];
        auto found = pictures.find(book.barcode);
        book.hasCover = found != pictures.end();
        if (book.hasCover) book.cover = found->second;
    }
}

void readUsers(SQLiteDatabase& db, const Preferences& preferences, LegacyData& data) {
    for (const auto& row : db.query("SELECT * FROM users"))
        if (auto student = studentFrom(Columns(row), preferences)) data.students.push_back(std::move(*student));
    data.studentPhotos = readPictures(db);
    bool anyGroup = false;
    for (const auto& student : data.students)
        anyGroup = anyGroup || !student.yearGroup.empty() || !student.form.empty();
    if (!data.students.empty() && !anyGroup)
        data.notes.push_back(tr("No year groups or forms were found for the students; check them after importing."));
}

void readLog(SQLiteDatabase& db, LegacyData& data) {
    int64_t days = data.settings.loanDays.value_or(14);
    std::vector<SQLiteRow> open;
    try {
        open = db.query("SELECT * FROM curlist");
    } catch (...) {
        // No open loans to bring over; the books and students still come.
    }
    for (const auto& row : open)
        if (auto loan = loanFrom(Columns(row), days)) data.loans.push_back(std::move(*loan));
    auto history = count(db, "SELECT COUNT(*) AS n FROM log");
    if (history && *history >= 1)
        data.notes.push_back(VevuvezLocalisation::plural(
            *history, "The old library's history of returned books (%@ entry) isn't carried over.",
            "The old library's history of returned books (%@ entries) isn't carried over."));
    auto reservations = count(db, "SELECT COUNT(*) AS n FROM reservelist");
    if (reservations && *reservations >= 1)
        data.notes.push_back(VevuvezLocalisation::plural(*reservations,
                                                         "%@ reservation in the old library isn't carried over.",
                                                         "%@ reservations in the old library aren't carried over."));
}

}  // namespace

LegacyData LegacyReader::read(const LegacyLibrary& library) {
    LegacyData data;
    Preferences preferences;
    try {
        auto read = openDatabase(library.folder / "Preferences" / "LVPrefsDB.prf", LegacyCipher::preferencesPassword,
                                 readPreferences);
        if (read) preferences = std::move(*read);
    } catch (const LegacyError&) {
        // The settings are a convenience: the library itself still comes over.
        data.notes.push_back(
            tr("The old library's settings couldn't be read; check them in Settings after importing."));
    }
    data.settings = LegacySettings(preferences, data.notes);
    auto file = [&](const char* name) { return library.folder / name; };
    withDatabase(file("lorvitems.wdf"), LegacyCipher::databasePassword,
                 [&](SQLiteDatabase& db) { readItems(db, data); });
    withDatabase(file("lorvusers.wdf"), LegacyCipher::databasePassword,
                 [&](SQLiteDatabase& db) { readUsers(db, preferences, data); });
    withDatabase(file("lorvlog.wdf"), LegacyCipher::databasePassword, [&](SQLiteDatabase& db) { readLog(db, data); });
    return data;
}

std::string LegacyReader::normalised(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    int32_t i = 0;
    const int32_t length = int32_t(text.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out.append(text.data() + start, size_t(i - start));
    }
    return out;
}

std::optional<Date> LegacyReader::parseDate(std::string_view date, std::string_view time) {
    std::string input(date);
    const char* pattern = "dd/MM/yyyy";
    if (!time.empty()) {
        input += ' ';
        input += time;
        pattern = "dd/MM/yyyy HH:mm";
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern, -1, US_INV), icu::Locale("en_GB"), status);
    if (U_FAILURE(status)) return std::nullopt;
    format.setLenient(false);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(input);
    icu::ParsePosition position(0);
    UDate parsed = format.parse(text, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
    return Date(parsed / 1000.0);
}

std::optional<Date> LegacyReader::parseSeconds(std::string_view text) {
    auto number = text::realNumber(text::trimmedSpacesAndTabs(text));
    if (!number || !(*number > 0)) return std::nullopt;
    // Values this large count from 1904, the older product's other epoch.
    if (*number > 2'400'000'000.0) return Date(*number - 2'082'844'800.0);
    return Date(*number);
}

}  // namespace vevuvez
