#include <sqlcipher/sqlite3.h>

#include <functional>
#include <set>
#include <type_traits>
#include <unordered_map>

#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Roster/OneRosterClient.hpp"
#include "VevuvezKit/Store/Calls/Administration.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

constexpr const char* readAll = "SELECT key, value FROM settings";
constexpr const char* readOne = "SELECT value FROM settings WHERE key = ?";
// A row of another type is never the text a save writes, so it is left out and written again.
constexpr const char* readTexts = "SELECT key, value FROM settings WHERE typeof(value) = 'text'";
constexpr const char* writeOne =
    "INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value "
    // A row left as it was is not written again: a change of one setting writes one row.
    "WHERE value IS NOT excluded.value";

template <class T>
std::string rowText(std::string_view key, const T& field) {
    if constexpr (std::is_same_v<T, bool>)
        return field ? "1" : "0";
    else if constexpr (std::is_same_v<T, int64_t>)
        return std::to_string(field);
    else if constexpr (RawValueEnum<T>)
        return std::string(rawValue(field));
    else if (key == "schoolColour")
        return LibrarySettings::normalisedColour(field);
    else
        return field;
}

template <class T>
void readField(std::string_view key, T& field, const std::string* entry) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (key == "schoolColour") {
            field = LibrarySettings::normalisedColour(entry ? *entry : "");
            return;
        }
    }
    if (!entry) return;
    if constexpr (std::is_same_v<T, bool>) {
        field = *entry == "1";
    } else if constexpr (std::is_same_v<T, int64_t>) {
        if (auto value = text::wholeNumber(*entry)) field = *value;
    } else if constexpr (RawValueEnum<T>) {
        if (auto value = fromRawValue<T>(*entry)) field = *value;
    } else {
        field = *entry;
    }
}

struct TextSetting {
    std::string_view key;
    size_t most;
    std::string_view label;  // as the settings pages name it
};

// Every text setting's bound; the reminder wordings are named by their headings.
constexpr TextSetting textSettings[] = {
    {"language", textBounds::code, "Language"},
    {"schoolColour", textBounds::code, "School colour"},
    {"studentIDPrefix", textBounds::code, "Starts with"},
    {"currencySymbol", textBounds::code, "Currency"},
    {"wondeSchoolID", textBounds::code, "School ID"},
    {"studentSyncSource", textBounds::code, "Connect to"},
    {"bookOfTheWeekKey", textBounds::titleKey, "Book of the week"},
    {"schoolName", textBounds::name, "School name"},
    {"fromName", textBounds::name, "From name"},
    {"familyBaseURL", textBounds::line, "Web address parents use"},
    {"oneRosterBaseURL", textBounds::line, "Server address"},
    {"oneRosterTokenURL", textBounds::line, "Token address"},
    {"oneRosterClientID", textBounds::line, "Client ID"},
    {"backupFolder", textBounds::line, "Backup folder"},
    {"receiptPrinter", textBounds::line, "Receipt printer"},
    {"smtpHost", textBounds::line, "Server"},
    {"smtpUser", textBounds::line, "User name"},
    {"fromAddress", textBounds::line, "From address"},
    {"summaryDates", textBounds::line, "Send on"},
    {"autoReadingLists", textBounds::line, "Automatic lists"},
    {"dueSoonSubject", textBounds::line, "Due soon"},
    {"overdueSubject", textBounds::line, "Overdue"},
    {"readySubject", textBounds::line, "Reserved book ready"},
    {"dueSoonBody", textBounds::notes, "Due soon"},
    {"overdueBody", textBounds::notes, "Overdue"},
    {"readyBody", textBounds::notes, "Reserved book ready"},
    {"receiptFooter", textBounds::notes, "Message"},
    {"summaryNote", textBounds::notes, "Note for families"},
    {"customLeaderboardsJSON", textBounds::list, "More leaderboards"},
    {"holidaysJSON", textBounds::list, "School holidays"},
};

// Only a changed text is held to its bound, so that a value stored before the bounds never
// stops another setting being saved.
void checkTextSettings(const LibrarySettings& settings, const LibrarySettings& stored) {
    LibrarySettings::forEachField(
        [](std::string_view key, const auto& value, const auto& was) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                if (value == was) return;
                TextSetting bound{key, textBounds::line, key};
                for (const auto& setting : textSettings)
                    if (setting.key == key) bound = setting;
                textBounds::check(value, bound.most, bound.label, key);
                // What goes into a mail's headers or its server's login takes no line break at all;
                // another setting of one line none inside it (its ends are trimmed where it is read).
                static const std::set<std::string_view> headers = {"fromAddress", "fromName", "smtpHost", "smtpUser"};
                static const std::set<std::string_view> lists = {"summaryDates", "autoReadingLists"};
                if (headers.contains(key))
                    textBounds::checkOneLine(value, bound.label, key);
                else if (bound.most != textBounds::notes && bound.most != textBounds::list && !lists.contains(key))
                    textBounds::checkOneLine(text::trimmed(value), bound.label, key);
            }
        },
        settings, stored);
    // The school system's addresses serve only over https: a changed one that isn't is refused now,
    // not found out when it is first used.
    auto checkSecure = [](const std::string& value, const std::string& was, const char* key, const std::string& label) {
        if (value != was && !text::trimmed(value).empty() && !OneRosterClient::secureURL(value))
            throw InvalidArgument(key, tr("%@ must be a secure address starting with https://.", {label}));
    };
    checkSecure(settings.oneRosterBaseURL, stored.oneRosterBaseURL, "oneRosterBaseURL", tr("Server address"));
    checkSecure(settings.oneRosterTokenURL, stored.oneRosterTokenURL, "oneRosterTokenURL", tr("Token address"));
    // The names inside the lists, each new one as short as a name.
    if (settings.holidaysJSON != stored.holidaysJSON) {
        std::set<std::string> kept;
        for (const auto& period : stored.holidays()) kept.insert(period.name);
        for (const auto& period : settings.holidays())
            if (!kept.contains(period.name)) textBounds::check(period.name, textBounds::name, "Name", "holidaysJSON");
    }
    if (settings.customLeaderboardsJSON != stored.customLeaderboardsJSON) {
        std::set<std::string> kept;
        for (const auto& board : customLeaderboards(stored)) kept.insert({board.name, board.subject});
        for (const auto& board : customLeaderboards(settings)) {
            const char* key = "customLeaderboardsJSON";
            if (!kept.contains(board.name)) textBounds::check(board.name, textBounds::name, "Heading", key);
            if (!kept.contains(board.subject)) textBounds::check(board.subject, textBounds::name, "Subject", key);
        }
    }
}

// A number setting as the settings pages name it.
std::string numberLabel(std::string_view key) {
    if (key == "loanDays") return tr("Loan period");
    if (key == "maxLoansPerStudent") return tr("Books at once");
    if (key == "syncIntervalHours") return tr("Sync every (hours)");
    if (key == "soundVolume") return tr("Volume");
    if (key == "backupIntervalHours") return tr("Back up every (hours)");
    if (key == "backupKeepDays") return tr("Keep backups for (days)");
    if (key == "reservationHoldDays") return tr("Keep reserved books for (days)");
    if (key == "studentIDDigits") return tr("Student ID digits");
    if (key == "studentIDStart") return tr("First number");
    if (key == "finePerDay") return tr("Per day late");
    if (key == "fineGraceDays") return tr("Grace period");
    if (key == "fineMaxPerLoan") return tr("Most per book");
    if (key == "fineBlockAt") return tr("Block at");
    if (key == "smtpPort") return tr("Port");
    if (key == "remindDueSoonDays") return tr("Due soon");
    if (key == "remindOverdueAfterDays") return tr("Overdue");
    if (key == "remindOverdueEveryDays") return tr("Then every");
    if (key == "remindFromHour") return tr("Send from (o'clock)");
    return std::string(key);
}

// A number outside its range is refused on every road, but only a changed one, so that a value
// stored before the ranges never stops another setting being saved.
void checkNumberSettings(const LibrarySettings& settings, const std::function<LibrarySettings()>& stored) {
    std::optional<LibrarySettings> before;
    LibrarySettings::forEachField(
        [&](std::string_view key, const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int64_t>) {
                auto range = LibrarySettings::numberRange(key);
                if (!range || (value >= range->lowest && value <= range->highest)) return;
                if (!before) before = stored();
                int64_t was = 0;
                LibrarySettings::forEachField(
                    [&](std::string_view other, const auto& field) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, int64_t>)
                            if (other == key) was = field;
                    },
                    *before);
                if (was == value) return;
                if (range->money)
                    throw InvalidArgument(std::string(key), tr("%@ must be an amount from %@ to %@.",
                                                               {numberLabel(key), Money::format(range->lowest, ""),
                                                                Money::format(range->highest, "")}));
                throw InvalidArgument(std::string(key), tr("%@ must be a whole number from %@ to %@.",
                                                           {numberLabel(key), std::to_string(range->lowest),
                                                            std::to_string(range->highest)}));
            }
        },
        settings);
}

}  // namespace

LibrarySettings LibraryStore::settings() {
    if (remote_) return remoteCache_.settings;
    if (working_->batchSettings) return *working_->batchSettings;
    // Kept settings hold inside a write too while the stamp does; settings read inside a write
    // aren't kept, as that write may yet be rolled back.
    auto stamp = settingsStamp();
    bool keep = stamp.first != 0 && sqlite3_txn_state(db_.handle(), "main") != SQLITE_TXN_WRITE;
    auto& kept = working_->keptSettings;
    if (stamp.first != 0 && kept.settings && kept.stamp == stamp) return *kept.settings;
    std::unordered_map<std::string, std::string> entries;
    try {
        db_.forEachRow(readAll, {}, [&](const SQLiteDatabase::RowView& row) {
            entries.insert_or_assign(stringOf(row.value(0)), stringOf(row.value(1)));
        });
    } catch (const SQLiteError&) {
        // All defaults, read again next time.
        entries.clear();
        keep = false;
    }
    LibrarySettings settings;
    LibrarySettings::forEachField(
        [&](std::string_view key, auto& field) {
            auto entry = entries.find(std::string(key));
            readField(key, field, entry == entries.end() ? nullptr : &entry->second);
        },
        settings);
    if (keep) kept = {stamp, settings};
    return settings;
}

namespace {

// A new currency takes the fines that fit it while they are still the old one's defaults: "¥0.1" a
// day would be no fine at all.
LibrarySettings withFittingFines(const LibrarySettings& given, const LibrarySettings& before) {
    LibrarySettings settings = given;
    if (settings.currencySymbol == before.currencySymbol) return settings;
    if (settings.finePerDay == before.finePerDay &&
        before.finePerDay == Money::defaultFinePerDay(before.currencySymbol))
        settings.finePerDay = Money::defaultFinePerDay(settings.currencySymbol);
    if (settings.fineMaxPerLoan == before.fineMaxPerLoan &&
        before.fineMaxPerLoan == Money::defaultFineMaxPerLoan(before.currencySymbol))
        settings.fineMaxPerLoan = Money::defaultFineMaxPerLoan(settings.currencySymbol);
    return settings;
}

}  // namespace

void LibraryStore::saveSettings(const LibrarySettings& given) {
    const LibrarySettings settings = withFittingFines(given, remote_ ? remoteCache_.settings : this->settings());
    if (remote_) {
        // Cached only once the server took it, so the desk never shows settings the library lacks.
        remoteCall(calls::setSettings, settings);
        remoteCache_.settings = settings;
        return;
    }
    working_->batchSettings.reset();
    auto& kept = working_->keptSettings;
    const bool insideWrite = sqlite3_txn_state(db_.handle(), "main") == SQLITE_TXN_WRITE;
    // The rows as this store's last save wrote them, if nothing has changed since: only the
    // settings that differ from them need a statement.
    std::optional<LibrarySettings> written;
    if (!insideWrite && kept.written && kept.settings && kept.stamp == settingsStamp()) written = kept.settings;
    kept = {};
    // Which lists the home page shows is nothing the reading programme keeps: a save of that alone
    // keeps what the store and its readers keep.
    auto before = internals().readingStamp();
    bool keptReadsNone = true;
    transaction([&] {
        // The defaults are within their bounds; only a text past its bound needs the stored
        // settings, in case it was stored so before the bounds.
        try {
            checkTextSettings(settings, LibrarySettings());
        } catch (const InvalidArgument&) {
            checkTextSettings(settings, this->settings());
        }
        checkNumberSettings(settings, [this] { return this->settings(); });
        auto write = [&](std::string_view key, const std::string& text) {
            keptReadsNone = keptReadsNone && key == "autoReadingLists";
            db_.query(writeOne, {SQLiteValue(key), SQLiteValue(text)});
        };
        if (written)
            LibrarySettings::forEachField(
                [&](std::string_view key, const auto& field, const auto& before) {
                    std::string text = rowText(key, field);
                    if (text != rowText(key, before)) write(key, text);
                },
                settings, *written);
        else {
            // Read inside the write, so no other connection can change them before the rows
            // that differ are written: one statement of a hundred rows instead of a hundred.
            std::unordered_map<std::string, std::string> stored;
            db_.forEachRow(readTexts, {}, [&](const SQLiteDatabase::RowView& row) {
                stored.insert_or_assign(row.text(0), row.text(1));
            });
            LibrarySettings::forEachField(
                [&](std::string_view key, const auto& field) {
                    std::string text = rowText(key, field);
                    auto row = stored.find(std::string(key));
                    if (row == stored.end() || row->second != text) write(key, text);
                },
                settings);
        }
    });
    if (insideWrite) return;  // an outer write may yet be rolled back
    if (keptReadsNone) internals().readingUntouched(before);
    // What a read of the rows just written gives, without reading them.
    LibrarySettings read;
    LibrarySettings::forEachField(
        [&](std::string_view key, auto& field, const auto& saved) {
            const std::string text = rowText(key, saved);
            readField(key, field, &text);
        },
        read, settings);
    const auto stamp = settingsStamp();
    if (stamp.first != 0) kept = {stamp, std::move(read), true};
}

std::optional<std::string> LibraryStore::setting(const std::string& key) {
    try {
        auto rows = db_.query(readOne, {SQLiteValue(key)});
        if (rows.empty()) return std::nullopt;
        return rows.front().string("value");
    } catch (const SQLiteError&) {
        return std::nullopt;
    }
}

void LibraryStore::setSetting(const std::string& key, const std::string& value) noexcept {
    working_->batchSettings.reset();
    try {
        db_.query(writeOne, {SQLiteValue(key), SQLiteValue(value)});
    } catch (...) {
        // Single rows are best effort.
    }
}

}  // namespace vevuvez
