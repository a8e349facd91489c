#pragma once

// The older product's library: finding its folder and reading its four encrypted SQLite files
// (books, students and their pictures, open loans, preferences) into one LegacyData. The older
// files are only read; each is decrypted into a private temporary copy that is deleted, with the
// database's companion files, before the next file is opened.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez {

class SQLiteDatabase;

// The folder that holds the older files.
struct LegacyLibrary {
    std::filesystem::path folder;

    // $VEVUVEZ_LEGACY_DIR alone when set and not empty; else the public documents folders
    // ("PUBLIC", else "C:\Users\Public") and the fixed one, duplicates kept.
    static std::vector<std::filesystem::path> candidateFolders();
    // The first candidate holding "lorvitems.wdf" or "lorvusers.wdf"; nothing is opened. Folders
    // that are not absolute paths here (the Windows ones) are passed over.
    static std::optional<LegacyLibrary> find();

    friend bool operator==(const LegacyLibrary&, const LegacyLibrary&) = default;
};

// A loan that was open in the older library, by the codes it stored.
struct LegacyLoan {
    std::string barcode;
    std::string studentID;
    Date loanedAt;
    Date dueAt;

    friend bool operator==(const LegacyLoan&, const LegacyLoan&) = default;
};

// The older library's settings; a field is none when its preference was missing or not acceptable.
struct LegacySettings {
    std::optional<std::string> schoolName;
    std::optional<int64_t> loanDays;
    std::optional<int64_t> maxLoansPerStudent;
    std::optional<bool> finesEnabled;
    std::optional<int64_t> finePerDay;  // minor units per day
    std::optional<int64_t> backupKeepDays;
    std::optional<std::string> smtpHost;
    std::optional<std::string> smtpUser;
    std::optional<std::string> fromAddress;
    std::optional<int64_t> remindDueSoonDays;
    std::optional<bool> remindersAuto;

    LegacySettings() = default;
    // From the preference table (name → value as stored); the notes on what is not carried over
    // (the mail password, staff logins) are appended to `notes`.
    LegacySettings(const std::map<std::string, std::string>& preferences, std::vector<std::string>& notes);

    // Whether no field is present.
    bool isEmpty() const;
    // Translated lines describing the present fields; the mail server's name is not shown.
    std::vector<std::string> summaryLines() const;
    // Copies the present fields onto the library's (texts only when not empty, the loan period
    // and fine only when at least 1); nothing is saved.
    void apply(LibrarySettings& to) const;

    friend bool operator==(const LegacySettings&, const LegacySettings&) = default;
};

struct LegacyData {
    std::vector<Book> books;                     // id 0, in table order
    std::vector<Student> students;               // id 0, in table order
    std::map<std::string, Bytes> studentPhotos;  // by the picture's ID text
    std::vector<LegacyLoan> loans;
    LegacySettings settings;
    std::vector<std::string> notes;  // translated, in the order made
};

// An older file that exists but can't be read, decrypted or opened, or whose main table can't be read.
class LegacyError : public Error {
public:
    static LegacyError unreadable(std::string fileName) { return LegacyError(std::move(fileName)); }
    const std::string& fileName() const { return fileName_; }
    std::string description() const override;
    std::string caseName() const override { return "unreadable"; }

private:
    explicit LegacyError(std::string fileName) : fileName_(std::move(fileName)) {}
    std::string fileName_;
};

namespace LegacyReader {

// Reads the preferences, then books, students and loans. A missing file is skipped; a preferences
// file that can't be read leaves every setting absent with a note. Throws LegacyError for the others.
LegacyData read(const LegacyLibrary& library);

// Decrypts the file into a private temporary copy, opens it as plain SQLite and runs `body` on it;
// the copy and its companions are deleted on every way out. False when nothing exists at `file`.
// Throws LegacyError with the file's name for any failure, the body's included.
bool withDatabase(const std::filesystem::path& file, std::string_view password,
                  const std::function<void(SQLiteDatabase&)>& body);

// The reading function's value; none when the file doesn't exist. Throws LegacyError.
template <class Rows>
auto openDatabase(const std::filesystem::path& file, std::string_view password, Rows&& rows)
    -> std::optional<std::invoke_result_t<Rows&, SQLiteDatabase&>> {
    std::optional<std::invoke_result_t<Rows&, SQLiteDatabase&>> value;
    if (!withDatabase(file, password, [&](SQLiteDatabase& db) { value.emplace(rows(db)); })) return std::nullopt;
    return value;
}

// Runs of white space (line breaks too) as one space, both ends trimmed.
std::string normalised(std::string_view text);
// "dd/MM/yyyy", or with a time "dd/MM/yyyy HH:mm", in the computer's time zone.
std::optional<Date> parseDate(std::string_view date, std::string_view time);
// Seconds above 0: from 1904 when above 2,400,000,000, else from 1970.
std::optional<Date> parseSeconds(std::string_view text);

}  // namespace LegacyReader

}  // namespace vevuvez
