/*
 * Checks how a LibraryStore saves its settings as key and value rows, how it reads them back, and
 * when the copy it keeps must give way to the rows. Many tests write by one route (a whole save, a
 * single row or plain SQL) and read by another, so that a stale copy or a badly written row shows
 * up. Tests that open a second connection use a file in a TempFolder, because each ":memory:"
 * database belongs to one connection. One test replaces the database with a CannedBackend to
 * follow a remote save.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "../Support/CannedBackend.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::TempFolder;

namespace {

// Reads the rows through the given connection, past the store's parsing and its kept copy, so
// tests see the exact text saved. A map makes the comparison independent of row order.
std::map<std::string, std::string> rows(SQLiteDatabase& db) {
    std::map<std::string, std::string> out;
    for (const auto& row : db.query("SELECT key, value FROM settings")) out[row.string("key")] = row.string("value");
    return out;
}

}  // namespace

TEST(SettingsStorage, AnEmptyTableReadsAsTheDefaults) {
    LibraryStore store(":memory:", std::nullopt);
    EXPECT_EQ(store.settings(), LibrarySettings());
}

TEST(SettingsStorage, SavingWritesOneTextRowPerField) {
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore store(path, std::nullopt);
    // Written before the save, to show that saving neither removes nor resets a row that is no
    // field of the record.
    store.setSetting("customReports", "[]");
    store.saveSettings(LibrarySettings());
    SQLiteDatabase db(path, std::nullopt);
    auto saved = rows(db);
    // The record's 87 fields and the customReports row. Fields still at their defaults are written
    // too, so a first save leaves a full set of rows.
    EXPECT_EQ(saved.size(), 87u + 1u);
    const std::pair<const char*, const char*> expected[] = {
        {"loanDays", "14"},
        {"studentsCanBorrow", "1"},
        {"studentsCanReturn", "0"},
        {"leaderboardPeriod", "This month"},
        {"smtpSecurity", "STARTTLS (usually port 587)"},
        {"receiptSize", "Receipt printer"},
        {"currencySymbol", "£"},
        {"language", "System"},
        {"holidaysJSON", "[]"},
        {"schoolColour", ""},
        {"region", "uk"},
        {"customReports", "[]"},  // not a field: left as it was
    };
    // Indexing the map gives an empty string for a missing key, so for schoolColour, expected to
    // be empty, it is the row count above that shows the row is there.
    for (auto [key, value] : expected) EXPECT_EQ(saved[key], value) << key;
}

TEST(SettingsStorage, ARecordReadsBackAsSavedWithItsColourNormalised) {
    LibraryStore store(":memory:", std::nullopt);
    LibrarySettings s;
    // Each number at an end of its range: the store refuses one outside it.
    s.loanDays = 365;
    s.maxLoansPerStudent = 0;
    s.studentIDStart = 999'999'999;
    s.studentsCanBorrow = false;
    // The spaces, the tab and the curly apostrophe must all come back unchanged: text is not
    // trimmed, unlike the colour below.
    s.schoolName = "  St Mary’s \t";
    // Empty text is a value of its own and must not turn back into a default on reading;
    // studentIDPrefix, for one, defaults to "S".
    s.summaryNote = "";
    s.studentIDPrefix = "";
    s.leaderboardPeriod = LeaderboardPeriod::allTime;
    s.smtpSecurity = MailSecurity::none;
    s.region = RegionStyle::us;
    s.holidaysJSON = R"([{"name":"Half term","start":"2024-10-28","end":"2024-11-01"}])";
    // The colour is trimmed and put in capitals: " #ff8000" reads back as "#FF8000".
    s.schoolColour = " #ff8000";
    store.saveSettings(s);
    LibrarySettings expected = s;
    expected.schoolColour = "#FF8000";
    EXPECT_EQ(store.settings(), expected);

    // Text that is no colour reads back as empty; the "#FF8000" saved before does not stay in
    // place.
    s.schoolColour = "orange";
    store.saveSettings(s);
    EXPECT_EQ(store.settings().schoolColour, "");
}

// An odd row never makes reading fail. A number must be whole text with an optional sign and fit
// in 64 bits, otherwise the default stands: " 21", "21.0" and "12345678901234567890" all give 14.
// No range is applied here, so -3 comes through. A switch is on only for "1", and any other text
// tried turns it off. A choice must match its text exactly: "US" falls back to uk, and "Monthly"
// to the month.
TEST(SettingsStorage, RowsAreReadForgivingly) {
    struct Case {
        const char* key;
        std::optional<const char*> stored;  // none: no row
        std::function<bool(const LibrarySettings&)> check;
    };
    // These build a check around an expected value. The inner lambda captures it by copy, since it
    // runs long after the outer call has returned.
    auto loanDays = [](int64_t n) { return [n](const LibrarySettings& s) { return s.loanDays == n; }; };
    auto canBorrow = [](bool b) { return [b](const LibrarySettings& s) { return s.studentsCanBorrow == b; }; };
    const Case cases[] = {
        {"loanDays", "21", loanDays(21)},
        {"loanDays", "+21", loanDays(21)},
        {"loanDays", "-3", loanDays(-3)},
        {"loanDays", " 21", loanDays(14)},
        {"loanDays", "21.0", loanDays(14)},
        {"loanDays", "twenty", loanDays(14)},
        {"loanDays", "", loanDays(14)},
        {"loanDays", "+", loanDays(14)},
        {"loanDays", "12345678901234567890", loanDays(14)},
        {"loanDays", "-9223372036854775808", loanDays(INT64_MIN)},
        {"studentsCanBorrow", "1", canBorrow(true)},
        {"studentsCanBorrow", "0", canBorrow(false)},
        {"studentsCanBorrow", "true", canBorrow(false)},
        {"studentsCanBorrow", "", canBorrow(false)},
        {"studentsCanBorrow", std::nullopt, canBorrow(true)},
        {"leaderboardPeriod", "Monthly", [](const auto& s) { return s.leaderboardPeriod == LeaderboardPeriod::month; }},
        {"leaderboardPeriod", "This week",
         [](const auto& s) { return s.leaderboardPeriod == LeaderboardPeriod::week; }},
        {"region", "US", [](const auto& s) { return s.region == RegionStyle::uk; }},
        {"region", "us", [](const auto& s) { return s.region == RegionStyle::us; }},
        {"schoolName", "", [](const auto& s) { return s.schoolName.empty(); }},
        {"studentIDPrefix", "", [](const auto& s) { return s.studentIDPrefix.empty(); }},
        {"studentIDPrefix", std::nullopt, [](const auto& s) { return s.studentIDPrefix == "S"; }},
        {"soundVolume", "40", [](const auto& s) { return s.soundVolume == 40; }},
        {"soundVolume", "40.0", [](const auto& s) { return s.soundVolume == 70; }},
        {"schoolColour", "#00ff00", [](const auto& s) { return s.schoolColour == "#00FF00"; }},
    };
    for (const auto& c : cases) {
        // Each case gets a new store, so no row from an earlier case is left behind.
        LibraryStore store(":memory:", std::nullopt);
        // With no value the row stays absent, which differs from an empty one: studentsCanBorrow
        // is then true by default, while "" reads as false.
        if (c.stored) store.setSetting(c.key, *c.stored);
        EXPECT_TRUE(c.check(store.settings())) << c.key << " = " << c.stored.value_or("(no row)");
    }

    // Values of other kinds read as their text form.
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore store(path, std::nullopt);
    SQLiteDatabase db(path, std::nullopt);
    // Plain SQL is used to store values that are not text. The integer becomes "28" and parses;
    // the real becomes "40.0", which is no whole number, so the default 70 stands; the blob holds
    // the byte of the digit 1, yet must not read as 1. The unknown key is passed over.
    db.execute(
        "INSERT INTO settings VALUES('loanDays', 28), ('soundVolume', 40.0), ('fineBlockAt', x'31'), "
        "('unknownKey', 'x')");
    LibrarySettings read = store.settings();
    EXPECT_EQ(read.loanDays, 28);
    EXPECT_EQ(read.soundVolume, 70);  // "40.0"
    EXPECT_EQ(read.fineBlockAt, 0);   // a blob reads as the empty text
}

TEST(SettingsStorage, SingleRows) {
    LibraryStore store(":memory:", std::nullopt);
    // No row gives nullopt, while a row holding empty text gives "", so a caller can tell "never
    // set" from "set to nothing".
    EXPECT_EQ(store.setting("summaryLastSent"), std::nullopt);
    store.setSetting("summaryLastSent", "");
    EXPECT_EQ(store.setting("summaryLastSent"), "");
    store.setSetting("summaryLastSent", "2024-05-01");
    EXPECT_EQ(store.setting("summaryLastSent"), "2024-05-01");
}

// A row refused part-way through a save: without one transaction the rows before it would be new
// and the rest old.
TEST(SettingsStorage, AFailedSaveLeavesTheOldSettingsWholeAndSaysSo) {
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore store(path, std::nullopt);
    LibrarySettings before;
    before.schoolName = "Hill School";
    store.saveSettings(before);
    SQLiteDatabase db(path, std::nullopt);
    // The trigger fires on updates only, so the save above must come first: it creates the rows
    // that the second save then updates. ABORT undoes just the failing statement and leaves
    // earlier ones in the transaction standing, so the store has to roll those back itself.
    db.execute(
        "CREATE TRIGGER refuse BEFORE UPDATE ON settings WHEN NEW.key = 'soundVolume' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto oldRows = rows(db);

    LibrarySettings after = before;
    after.loanDays = 21;        // written before soundVolume
    after.readyBody = "Ready";  // after it
    after.soundVolume = 10;
    try {
        store.saveSettings(after);
        FAIL() << "a refused row was reported as saved";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.message(), "refused");
    }
    // Compared through the second connection, which sees only what was committed: loanDays must
    // still be 14, though 21 was written before the refusal.
    EXPECT_EQ(rows(db), oldRows);
    // The store's kept copy must be the old record too. Had it taken the new one before the write
    // succeeded, the rows would be right and this read would be wrong.
    EXPECT_EQ(store.settings(), before);
}

TEST(SettingsStorage, ARemoteSaveIsCachedOnlyOnceTheServerTookIt) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    // Forgets the requests made while the store was built, so the list below holds the save alone.
    backend->calls.clear();

    LibrarySettings s;
    s.loanDays = 10;
    backend->reply("setSettings", Json::object());
    store.saveSettings(s);
    ASSERT_EQ(backend->callNames(), std::vector<std::string>{"setSettings"});
    EXPECT_EQ(backend->calls[0].body, (Json{{"settings", s.toJson()}}));
    // The canned "settings" reply still carries the default 14, so 10 can only come from the copy
    // kept after the save.
    EXPECT_EQ(store.settings().loanDays, 10);

    s.loanDays = 11;
    // The server is not reached at all here; the copy must stay at 10, not move to the 11 that was
    // never taken.
    backend->failures.insert({"setSettings", RemoteFailure(RemoteFailure::Kind::unreachable, "gone")});
    EXPECT_THROW(store.saveSettings(s), RemoteFailure);
    EXPECT_EQ(store.settings().loanDays, 10);

    // Cleared so that the next save gets the error reply below. That one is a refusal by a server
    // that did answer, and its message must reach the caller unchanged.
    backend->failures.clear();
    backend->replies["setSettings"] = R"({"error": {"message": "That needs an administrator."}})";
    try {
        store.saveSettings(s);
        FAIL() << "a refused save was taken";
    } catch (const RemoteFailure& e) {
        EXPECT_EQ(e.message(), "That needs an administrator.");
    }
    EXPECT_EQ(store.settings().loanDays, 10);
    EXPECT_EQ(store.setting("loanDays"), std::nullopt);  // nothing written locally
}

// The settings are kept between reads while nothing has written: each way a row can change under a
// store that has just read them is seen at its next read.
// A save writes only what differs from its own last save, so each step must leave the rows a
// save of the whole record leaves, read back as a second store reads them.
TEST(SettingsStorage, EachSaveLeavesTheRecordAWholeSaveLeaves) {
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore store(path, std::nullopt);
    SQLiteDatabase db(path, std::nullopt);
    // Both rows are readable but not in the form a save writes: "+21" reads as 21 and "#00ff00" as
    // "#00FF00". The first step must rewrite them, although neither value has changed.
    db.execute("INSERT INTO settings VALUES('loanDays', '+21'), ('schoolColour', '#00ff00')");
    LibrarySettings mine = store.settings();
    // Makes a change, saves the same record again and checks the result three ways: through a new
    // store with no earlier copy, through the saving store, and as raw text. The raw text matters
    // because "+21" and "21" read as equal, so comparing records would miss a row left in its old
    // form.
    auto step = [&](const char* name, const std::function<void()>& change) {
        change();
        store.saveSettings(mine);
        LibraryStore second(path, std::nullopt);
        EXPECT_EQ(second.settings(), mine) << name;
        EXPECT_EQ(store.settings(), mine) << name;
        auto stored = rows(db);
        EXPECT_EQ(stored["loanDays"], std::to_string(mine.loanDays)) << name;
        EXPECT_EQ(stored["schoolColour"], mine.schoolColour) << name;
    };
    step("rows stored in another form", [&] { mine.schoolName = "Hill"; });
    step("one setting", [&] { mine.loanDays = 30; });
    step("nothing", [] {});
    // In the record schoolName is still "Hill", as at the last save, but the row now says "Dale".
    // Comparing with the last save alone would skip it, so the store must notice that the rows
    // have changed since.
    step("a setting another connection changed since, saved over as before", [&] {
        db.execute("UPDATE settings SET value = 'Dale' WHERE key = 'schoolName'");
        mine.soundVolume = 20;
    });
    // The single row puts 7 over the saved 30. The record still says 30, so the save has to write
    // it again.
    step("its own single row since", [&] {
        store.setSetting("loanDays", "7");
        mine.readyBody = "Ready";
    });
    // 21 is what the first read gave. The comparison must be with the last save, which left 30, or
    // this change would be skipped.
    step("back to the first value", [&] { mine.loanDays = 21; });
    // The bytes are the same but a blob reads as empty text, so the record is unchanged while the
    // row is wrong. The save must write it again as text, which the typeof query confirms.
    step("a row of the same bytes stored as a blob",
         [&] { db.execute("UPDATE settings SET value = CAST(value AS BLOB) WHERE key = 'schoolName'"); });
    EXPECT_EQ(db.query("SELECT typeof(value) AS t FROM settings WHERE key = 'schoolName'").front().string("t"), "text");
}

TEST(SettingsStorage, AChangeMadeAnyWayIsSeenAtTheNextRead) {
    // One way of changing a row behind a store that has already read its settings, with the
    // loanDays the next read must give.
    struct Case {
        const char* name;
        std::function<void(LibraryStore&, const std::string& path)> change;
        int64_t loanDays;
    };
    const Case cases[] = {
        {"another connection's row",
         [](LibraryStore&, const std::string& path) {
             // The temporary connection closes at the end of this statement. The UPDATE finds a
             // row because the loop below saves the defaults first.
             SQLiteDatabase(path, std::nullopt).execute("UPDATE settings SET value = '21' WHERE key = 'loanDays'");
         },
         21},
        {"another store's save",
         [](LibraryStore&, const std::string& path) {
             LibraryStore second(path, std::nullopt);
             LibrarySettings changed = second.settings();
             changed.loanDays = 28;
             second.saveSettings(changed);
         },
         28},
        {"its own single row", [](LibraryStore& store, const std::string&) { store.setSetting("loanDays", "9"); }, 9},
        {"its own save, read inside a write taken back",
         [](LibraryStore& store, const std::string&) {
             try {
                 // Inside the write the store must see its own unsaved 30. The exception then
                 // takes the write back, and the copy holding 30 has to go with it, so the case
                 // expects 14.
                 store.changeAsOne([&] {
                     LibrarySettings changed = store.settings();
                     changed.loanDays = 30;
                     store.saveSettings(changed);
                     EXPECT_EQ(store.settings().loanDays, 30);
                     throw std::runtime_error("taken back");
                 });
             } catch (const std::runtime_error&) {
             }
         },
         14},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::string path = folder.file("L.sqlite");
        LibraryStore store(path, std::nullopt);
        store.saveSettings(LibrarySettings());
        // This read matters as well as the check: it gives the store a copy to keep, without which
        // nothing could be stale after the change.
        ASSERT_EQ(store.settings().loanDays, 14) << c.name;
        c.change(store, path);
        EXPECT_EQ(store.settings().loanDays, c.loanDays) << c.name;
        // The first read may have renewed the kept copy; the second shows that the renewed copy is
        // right as well.
        EXPECT_EQ(store.settings().loanDays, c.loanDays) << c.name << ", read again";
    }
}

// Kept settings outlive the store's own lends, which write other rows; a statement of its own
// connection on their rows is seen at the next read, inside a write too, and one taken back is
// forgotten with it.
TEST(SettingsStorage, KeptSettingsFollowTheirOwnRowsWhateverWritesThem) {
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore store(path, std::nullopt);
    SQLiteDatabase db(path, std::nullopt);
    db.execute("INSERT INTO books(barcode, title, added_at) VALUES('B1', 'Emma', 0)");
    db.execute("INSERT INTO students(admission_number, first_name, last_name, added_at) VALUES('S1', 'Ada', 'L', 0)");
    store.saveSettings(LibrarySettings());
    ASSERT_EQ(store.settings().loanDays, 14);
    // Lends the book and the student inserted above, each the first row of its table. The lend
    // writes other tables, and the settings must read the same afterwards.
    store.checkOut(1, 1, {}, Date::fromDatabase(1'700'000'000));
    EXPECT_EQ(store.settings().loanDays, 14);
    // This is the store's own connection. SQLite's data_version moves only for commits made by
    // other connections, so a change made here has to be noticed in some other way.
    SQLiteDatabase& own = LibraryStore::Internals(store).db_;
    own.execute("UPDATE settings SET value = '21' WHERE key = 'loanDays'");
    EXPECT_EQ(store.settings().loanDays, 21);
    try {
        store.changeAsOne([&] {
            EXPECT_EQ(store.settings().loanDays, 21);
            // Read before and after this statement, so a copy kept since the start of the write
            // would still say 21 on the next line.
            own.execute("UPDATE settings SET value = '30' WHERE key = 'loanDays'");
            EXPECT_EQ(store.settings().loanDays, 30);
            throw std::runtime_error("taken back");
        });
    } catch (const std::runtime_error&) {
    }
    // Back to the 21 committed before the write, neither the 30 that was taken back nor the first
    // 14.
    EXPECT_EQ(store.settings().loanDays, 21);
}

// A school that sets the yen while its fines are the defaults gets whole yen; a fine it chose, and
// a change back, are kept as set.
TEST(SettingsStorage, ACurrencyWithoutMinorUnitsGetsFinesThatFitIt) {
    LibraryStore store(":memory:", std::nullopt);
    // Only the symbol is set, yet the fines move with it: finePerDay goes from its default 10 to
    // 1000.
    store.updateSettings([](LibrarySettings& s) { s.currencySymbol = "¥"; });
    EXPECT_EQ(store.settings().finePerDay, 1000);
    EXPECT_EQ(store.settings().fineMaxPerLoan, 50000);
    // The 1000 came with the yen and was not chosen, so going back to the pound brings back 10.
    store.updateSettings([](LibrarySettings& s) { s.currencySymbol = "£"; });
    EXPECT_EQ(store.settings().finePerDay, 10);
    // Fine and currency change in one update. The 25 counts as chosen and is kept, while
    // fineMaxPerLoan, left alone, still moves to 50000: each fine is judged by itself.
    store.updateSettings([](LibrarySettings& s) {
        s.finePerDay = 25;
        s.currencySymbol = "¥";
    });
    EXPECT_EQ(store.settings().finePerDay, 25);
    EXPECT_EQ(store.settings().fineMaxPerLoan, 50000);
}
