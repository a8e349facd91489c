/*
 * Follows a setting from its setter on the app model to everything that hangs on it. A setter
 * passes the administrators' gate, brings the value into its range, saves it if it differs from
 * the one held, and then re-applies what depends on it, such as the language, the accent colour,
 * the student window and the list of backups. The tests look at both ends: they read the library
 * file through a second connection and count assignments, backend calls and translator changes.
 * Language, region and accent are shared by the whole process, so the fixture resets them after
 * each test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ostrin::AppLanguage;
using ostrin::Translator;

namespace {

constexpr double day = 86400;

// How often the translator told its observers; one observer for the whole test program.
int& translationChanges() {
    // The first call registers the observer, and later calls just return the count. It grows for
    // as long as the program runs, so tests compare it with an earlier reading. The observer calls
    // this function again, so it mustn't fire before count has been initialised.
    static int count = [] {
        Translator::onChange([] { ++translationChanges(); });
        return 0;
    }();
    return count;
}

// Counts the assignments of one observed field from now on.
template <class T>
struct Assignments {
    int count = 0;
    // count is declared before the tracker, whose callback writes it. The callback holds this
    // object's address, so an Assignments must stay where it was made.
    ui::ObservationTracker tracker{[this] { ++count; }};
    explicit Assignments(const ui::Observed<T>& field) {
        // get() is what registers the field with the tracker; the tests' own reads use peek() and
        // leave no trace.
        tracker.track([&] { field.get(); });
    }
};

// Remembers the names of the calls it passes on.
class CountingBackend : public vvdesktop::FailingBackend {
public:
    using FailingBackend::FailingBackend;
    std::vector<std::string> names;
    std::string call(std::string_view name, const std::string& body) override {
        // Noted before the call is passed on, so a call that throws is counted too.
        names.emplace_back(name);
        return FailingBackend::call(name, body);
    }
    int64_t count(std::string_view name) const { return std::count(names.begin(), names.end(), name); }
};

struct SettingsSetterTest : ::testing::Test, vvdesktop::ModelFixture {
    // The order of the members matters: the path needs the folder, the store needs the path and
    // the key, and the model, built last, is taken down before any of them.
    vvtest::TempFolder files;
    LibraryKey key = LibraryKey::random();
    std::string path = (files.path / "Library.sqlite").string();
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(path, key.bytes);
    AppModel model{environment()};

    void SetUp() override {
        // The first call registers the observer, so it comes before any language is set.
        translationChanges();
        Translator::setLanguage(AppLanguage::english, std::nullopt);
        ui::setBeepObserver([](ui::Beep) {});
        store->setOnboardingDone();
        // Backups are kept inside the temporary folder. These writes reach the store before the
        // model adopts it, so the model starts out with them.
        store->updateSettings([&](LibrarySettings& s) { s.backupFolder = (files.path / "Backups").string(); });
        model.adopt(store);
    }
    void TearDown() override {
        // The beep observer, language, region and accent outlive the fixture, and without these
        // lines the next test would start with whatever this one chose.
        ui::setBeepObserver(nullptr);
        Translator::setLanguage(AppLanguage::system, std::nullopt);
        AppFormat::setRegion(RegionStyle::uk);
        toolkit::SystemAccent::override = std::nullopt;
    }
    // What a second connection to the file reads.
    LibrarySettings stored() { return LibraryStore(path, key.bytes).settings(); }
};

TEST_F(SettingsSetterTest, EachSetterStoresItsValueHeldToItsRange) {
    using Read = std::function<std::string(const LibrarySettings&)>;
    // A pointer to member lets one reader serve both the stored settings and the model's copy,
    // with each value compared as text.
    auto number = [](int64_t LibrarySettings::*field) -> Read {
        return [field](const LibrarySettings& s) { return std::to_string(s.*field); };
    };
    auto text = [](std::string LibrarySettings::*field) -> Read {
        return [field](const LibrarySettings& s) { return s.*field; };
    };
    // Expected texts depend on the field. The family address loses line breaks at its ends, while
    // the school ID and the roster fields lose spaces and tabs but keep a line break, so “ \tA1\n
    // ” becomes “A1\n”. Mail host and school name stay as typed. A currency keeps its first three
    // characters as a reader counts them, so an e with its accent uses up one of the three.
    struct Case {
        std::string what;
        std::function<void(AppModel&)> set;
        Read read;
        std::string expected;
    };
    // Halves round up: volume 42.5 gives 43, where rounding to even would give 42, and a colour
    // part of 0.5 gives 127.5, so 128 or 80 in hex. Colour parts are first held between 0 and 1,
    // so 2 and -1 become FF and 00, and 0.118 × 255 = 30.09 gives 1E.
    const std::vector<Case> cases = {
        {"loan days 0", [](AppModel& m) { m.setLoanDays(0); }, number(&LibrarySettings::loanDays), "1"},
        {"loan days 366", [](AppModel& m) { m.setLoanDays(366); }, number(&LibrarySettings::loanDays), "365"},
        {"loan limit 150", [](AppModel& m) { m.setMaxLoansPerStudent(150); },
         number(&LibrarySettings::maxLoansPerStudent), "99"},
        {"reminder hour 24", [](AppModel& m) { m.setRemindFromHour(24); }, number(&LibrarySettings::remindFromHour),
         "23"},
        {"mail port 0", [](AppModel& m) { m.setSmtpPort(0); }, number(&LibrarySettings::smtpPort), "1"},
        {"mail port 70000", [](AppModel& m) { m.setSmtpPort(70000); }, number(&LibrarySettings::smtpPort), "65535"},
        {"backup interval 0", [](AppModel& m) { m.setBackupIntervalHours(0); },
         number(&LibrarySettings::backupIntervalHours), "1"},
        {"backups kept -5", [](AppModel& m) { m.setBackupKeepDays(-5); }, number(&LibrarySettings::backupKeepDays),
         "0"},
        {"fine cap 2000000", [](AppModel& m) { m.setFineMaxPerLoan(2'000'000); },
         number(&LibrarySettings::fineMaxPerLoan), "1000000"},
        {"volume 49.5", [](AppModel& m) { m.setSoundVolume(49.5); }, number(&LibrarySettings::soundVolume), "50"},
        {"volume 42.5", [](AppModel& m) { m.setSoundVolume(42.5); }, number(&LibrarySettings::soundVolume), "43"},
        {"volume -3", [](AppModel& m) { m.setSoundVolume(-3); }, number(&LibrarySettings::soundVolume), "0"},
        {"volume 140", [](AppModel& m) { m.setSoundVolume(140); }, number(&LibrarySettings::soundVolume), "100"},
        {"volume NaN", [](AppModel& m) { m.setSoundVolume(std::nan("")); }, number(&LibrarySettings::soundVolume),
         "100"},
        {"student digits 0", [](AppModel& m) { m.setStudentIDDigits(0); }, number(&LibrarySettings::studentIDDigits),
         "1"},
        {"student digits 20", [](AppModel& m) { m.setStudentIDDigits(20); }, number(&LibrarySettings::studentIDDigits),
         "12"},
        {"first student 0", [](AppModel& m) { m.setStudentIDStart(0); }, number(&LibrarySettings::studentIDStart), "1"},
        {"first student 5000000", [](AppModel& m) { m.setStudentIDStart(5'000'000); },
         number(&LibrarySettings::studentIDStart), "5000000"},
        // The store refuses an interval out of its range, so the stored one stays.
        {"sync every 0 hours", [](AppModel& m) { m.setSyncIntervalHours(0); },
         number(&LibrarySettings::syncIntervalHours), "24"},
        {"currency EUR€", [](AppModel& m) { m.setCurrencySymbol("EUR€"); }, text(&LibrarySettings::currencySymbol),
         "EUR"},
        // The e with a combining accent is one character for the reader.
        {"currency é€£x", [](AppModel& m) { m.setCurrencySymbol("e\u0301€£x"); },
         text(&LibrarySettings::currencySymbol), "e\u0301€£"},
        {"currency empty", [](AppModel& m) { m.setCurrencySymbol(""); }, text(&LibrarySettings::currencySymbol), ""},
        {"colour 1 0.5 0", [](AppModel& m) { m.setSchoolColour(1, 0.5, 0); }, text(&LibrarySettings::schoolColour),
         "#FF8000"},
        {"colour out of range", [](AppModel& m) { m.setSchoolColour(2, -1, 0.118); },
         text(&LibrarySettings::schoolColour), "#FF001E"},
        {"family address", [](AppModel& m) { m.setFamilyBaseURL(" http://x/\n"); },
         text(&LibrarySettings::familyBaseURL), "http://x/"},
        {"wonde school", [](AppModel& m) { m.setWondeSchoolID(" \tA1\n "); }, text(&LibrarySettings::wondeSchoolID),
         "A1\n"},
        {"roster address", [](AppModel& m) { m.setOneRosterBaseURL("\thttps://r.example/\n"); },
         text(&LibrarySettings::oneRosterBaseURL), "https://r.example/\n"},
        {"roster token address", [](AppModel& m) { m.setOneRosterTokenURL(" https://r.example/t "); },
         text(&LibrarySettings::oneRosterTokenURL), "https://r.example/t"},
        {"roster client", [](AppModel& m) { m.setOneRosterClientID("\u00A0abc\n"); },
         text(&LibrarySettings::oneRosterClientID), "abc\n"},
        {"mail host kept as typed", [](AppModel& m) { m.setSmtpHost(" smtp.school "); },
         text(&LibrarySettings::smtpHost), " smtp.school "},
        {"school name kept as typed", [](AppModel& m) { m.setSchoolName("  Hill School "); },
         text(&LibrarySettings::schoolName), "  Hill School "},
        {"shelves",
         [](AppModel& m) {
             // The names are given out of order on purpose: they are stored in alphabetical order,
             // joined by commas.
             m.setAutoReadingLists({"popular", "new", "award"});
         },
         text(&LibrarySettings::autoReadingLists), "award,new,popular"},
        {"no shelves", [](AppModel& m) { m.setAutoReadingLists({}); }, text(&LibrarySettings::autoReadingLists), ""},
        {"language system", [](AppModel& m) { m.setLanguage(AppLanguage::system); }, text(&LibrarySettings::language),
         "System"},
        {"language Chinese", [](AppModel& m) { m.setLanguage(AppLanguage::simplifiedChinese); },
         text(&LibrarySettings::language), "zh-Hans"},
        {"school system clever", [](AppModel& m) { m.setStudentSyncSource(StudentSourceKind::clever); },
         text(&LibrarySettings::studentSyncSource), "clever"},
        {"no school system", [](AppModel& m) { m.setStudentSyncSource(std::nullopt); },
         text(&LibrarySettings::studentSyncSource), ""},
        {"backup folder", [](AppModel& m) { m.setBackupFolder("/srv/library backups"); },
         text(&LibrarySettings::backupFolder), "/srv/library backups"},
        {"default backup folder", [](AppModel& m) { m.resetBackupFolder(); }, text(&LibrarySettings::backupFolder), ""},
        {"mail security", [](AppModel& m) { m.setSmtpSecurity(MailSecurity::ssl); },
         [](const LibrarySettings& s) { return std::string(s.smtpSecurity == MailSecurity::ssl ? "ssl" : "other"); },
         "ssl"},
        {"fines on", [](AppModel& m) { m.setFinesEnabled(true); },
         [](const LibrarySettings& s) { return std::string(s.finesEnabled ? "on" : "off"); }, "on"},
    };
    // One model takes the cases in turn, and some lean on the one before: the empty school system
    // follows clever and the default backup folder follows a chosen one, so both clear a real
    // value. A new case that sets the language would change what is checked after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(model);
        EXPECT_EQ(c.read(stored()), c.expected);
        EXPECT_EQ(c.read(model.settings.peek()), c.expected);
    }
    // The language chosen last is the one the interface speaks.
    EXPECT_EQ(Translator::language(), AppLanguage::simplifiedChinese);
}

TEST_F(SettingsSetterTest, TheRegionTakesTheCurrencyAlongOnlyWhileItIsTheRegionsOwn) {
    // The £ held at the start is the UK's own sign, so it is exchanged for $ and then back again.
    model.setRegion(RegionStyle::us);
    EXPECT_EQ(stored().currencySymbol, "$");
    model.setRegion(RegionStyle::uk);
    EXPECT_EQ(stored().currencySymbol, "£");

    // The € belongs to neither region, so the move to the US changes the region and leaves the
    // sign.
    model.setCurrencySymbol("€");
    model.setRegion(RegionStyle::us);
    EXPECT_EQ(stored().region, RegionStyle::us);
    EXPECT_EQ(stored().currencySymbol, "€");
    EXPECT_EQ(AppFormat::region(), RegionStyle::us);
    EXPECT_EQ(Translator::region(), "US");
}

TEST_F(SettingsSetterTest, TheSameValueAgainSavesAndReappliesNothing) {
    model.setSmtpHost("mail.school");
    // 1000 is held to 720. Asking for 1000 again below must therefore count as no change, which
    // works only if the comparison is made after the value is brought into range.
    model.setBackupIntervalHours(1000);
    ASSERT_EQ(stored().backupIntervalHours, 720);

    // The data version moves when another connection writes to the file, so it is read from a
    // watcher and not from the model's own store.
    LibraryStore watcher(path, key.bytes);
    const int64_t version = watcher.dataVersion();
    Assignments reloads(model.kiosk->settings);  // the student window reads the settings afresh
    const int64_t revision = model.languageRevision.peek();
    const int changes = translationChanges();
    // The backups are listed again after each saved change, so assignments to this list count the
    // saves even if its contents stay the same.
    Assignments backups(model.backups);
    Assignments shown(model.settings);

    model.setSmtpHost("mail.school");
    model.setBackupIntervalHours(1000);  // ranged to what is held
    model.setBookOfTheWeek(false, "");
    // System is still the language in the settings, although SetUp made the translator speak
    // English directly. The setter compares with the setting, so this is no change.
    model.setLanguage(AppLanguage::system);
    model.setRegion(RegionStyle::uk);
    model.removeHoliday(0);
    model.removeCustomLeaderboard("none");
    EXPECT_EQ(watcher.dataVersion(), version);
    EXPECT_EQ(reloads.count, 0);
    EXPECT_EQ(backups.count, 0);
    EXPECT_EQ(shown.count, 0);
    EXPECT_EQ(model.languageRevision.peek(), revision);

    // A colour set and taken back is two changes, each re-applied; the language isn't touched.
    model.setSchoolColour(0, 0, 0);
    model.resetSchoolColour();
    EXPECT_NE(watcher.dataVersion(), version);
    EXPECT_EQ(reloads.count, 2);
    EXPECT_EQ(backups.count, 2);
    EXPECT_EQ(shown.count, 2);
    EXPECT_EQ(model.languageRevision.peek(), revision + 2);
    EXPECT_EQ(translationChanges(), changes);
    EXPECT_EQ(stored(), model.settings.peek());
}

TEST_F(SettingsSetterTest, AStoredNumberOutOfRangeIsCorrectedByTheNextChangeOfAnything) {
    // As an older library holds them: the store itself refuses such a number now.
    store->setSetting("loanDays", "0");
    store->setSetting("currencySymbol", "GBP£");
    // setSetting goes round the model, which has to reload before it holds the odd values.
    model.reloadAll();
    // Changing the footer saves the settings as a whole with each value brought into range, so
    // loan days go from 0 to 1 and “GBP£” is cut to three characters.
    model.setReceiptFooter("Thank you");
    const LibrarySettings after = stored();
    EXPECT_EQ(after.loanDays, 1);
    EXPECT_EQ(after.currencySymbol, "GBP");
    EXPECT_EQ(after.receiptFooter, "Thank you");
}

TEST_F(SettingsSetterTest, TheBookOfTheWeekStopsBeingFeaturedWithoutLosingItsMode) {
    model.setBookOfTheWeek(true, "isbn:9780140328721");
    EXPECT_EQ(stored().bookOfTheWeek, BookOfTheWeekMode::chosen);
    EXPECT_EQ(stored().bookOfTheWeekKey, "isbn:9780140328721");
    // Switching off empties the key even when one is passed, and leaves the mode alone.
    model.setBookOfTheWeek(false, "isbn:9780140328721");
    EXPECT_EQ(stored().bookOfTheWeek, BookOfTheWeekMode::chosen);
    EXPECT_EQ(stored().bookOfTheWeekKey, "");

    // Popular is written straight to the store because the setter, as used above, gives the mode
    // chosen. Switching off must not put chosen in its place.
    store->updateSettings([](LibrarySettings& s) {
        s.bookOfTheWeek = BookOfTheWeekMode::popular;
        s.bookOfTheWeekKey = "title:holes|louis sachar";
    });
    model.reloadAll();
    model.setBookOfTheWeek(false, "");
    EXPECT_EQ(stored().bookOfTheWeek, BookOfTheWeekMode::popular);
    EXPECT_EQ(stored().bookOfTheWeekKey, "");
}

TEST_F(SettingsSetterTest, WhatDependsOnASettingFollowsOnlyItsOwnChange) {
    const int changes = translationChanges();
    Assignments reloads(model.kiosk->settings);
    model.setLanguage(AppLanguage::french);
    EXPECT_EQ(Translator::language(), AppLanguage::french);
    EXPECT_EQ(translationChanges(), changes + 1);

    // Read after the language was changed, so that the steps below measure the colour alone.
    const int64_t own = model.languageRevision.peek(), kiosk = model.kiosk->languageRevision.peek();
    // 144 / 255 is 0.5647, hence the green of 0.565 expected below.
    model.setSchoolColour(30 / 255.0, 144 / 255.0, 1);
    ASSERT_TRUE(toolkit::SystemAccent::override);
    EXPECT_NEAR(toolkit::SystemAccent::override->g, 0.565, 0.001);
    EXPECT_EQ(model.languageRevision.peek(), own + 1);
    EXPECT_EQ(model.kiosk->languageRevision.peek(), kiosk + 1);

    // Loan rules reach the lists they shape at once.
    const int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    const int64_t holes = vvtest::addBook(*store, "B1", "Holes");
    store->checkOut(holes, ada, {}, clock);
    model.setLoanDays(3);
    model.setMaxLoansPerStudent(1);
    EXPECT_EQ(translationChanges(), changes + 1);
    EXPECT_EQ(model.languageRevision.peek(), own + 1);
    // Four saved changes: language, colour, loan days and loan limit. The student window gets the
    // settings for each of them, while the two loan rules leave the translator and
    // languageRevision as they were.
    EXPECT_EQ(reloads.count, 4);
    const int64_t other = vvtest::addBook(*store, "B2", "Wonder");
    model.deskStudentCode = "S1";
    model.deskFindStudent();
    model.deskBookCode = "B2";
    model.deskEnterBook();
    // Ada already has Holes, so with the limit at 1 a second book asks for an override.
    EXPECT_TRUE(model.pendingOverride.peek()) << model.deskMessage.peek();
    // Returning Holes frees her one place. The open question is cleared by hand and both codes are
    // entered again, so the second try starts afresh.
    store->checkIn(holes, false, clock);
    model.pendingOverride = std::nullopt;
    model.deskStudentCode = "S1";
    model.deskFindStudent();
    model.deskBookCode = "B2";
    model.deskEnterBook();
    ASSERT_TRUE(store->activeLoan(other));
    // Three days of 86400 seconds from the fixed clock, not the 14 a new library allows.
    EXPECT_EQ(store->activeLoan(other)->loan.dueAt, clock.adding(3 * day));
}

TEST_F(SettingsSetterTest, TheGateLetsOnlyAnEnabledAdministratorChangeSettingsWhileLoginsAreOn) {
    const StaffMember head = vvtest::addAdministrator(*store);
    const StaffMember desk = store->addStaff("desk", "Desk Helper", "pass word 1", StaffRole::librarian);
    // The staff were added behind the model's back, so it has to reload before it knows that
    // logins are on.
    model.reloadAll();
    ASSERT_TRUE(model.loginsEnabled.peek());
    Assignments reloads(model.kiosk->settings);

    // Only this copy is marked disabled, and the store's record of the head stays enabled. The
    // refusal below therefore comes from what currentStaff holds.
    StaffMember disabledHead = head;
    disabledHead.disabled = true;
    for (const std::optional<StaffMember>& who :
         {std::optional<StaffMember>(), std::optional(desk), std::optional(disabledHead)}) {
        SCOPED_TRACE(who ? who->username : "nobody");
        model.currentStaff = who;
        model.setSchoolName("Refused");
        model.setLoanDays(30);
        model.setLanguage(AppLanguage::german);
        EXPECT_EQ(stored().schoolName, "");
        EXPECT_EQ(model.settings.peek().loanDays, 14);
        EXPECT_EQ(Translator::language(), AppLanguage::english);
        // Refusal by the model's own gate is silent, unlike one by a server, which is shown as an
        // alert.
        EXPECT_FALSE(model.alertMessage.peek());
    }
    EXPECT_EQ(reloads.count, 0);

    model.currentStaff = head;
    model.setSchoolName("Hill School");
    EXPECT_EQ(stored().schoolName, "Hill School");
    EXPECT_EQ(reloads.count, 1);
}

TEST_F(SettingsSetterTest, ExpiryRunsOnceWhenTheHoldChangesAndBackupsAreEmptyForAServer) {
    const int64_t ada = vvtest::addStudent(*store, "S1", "Ada", "Lovelace");
    const int64_t ben = vvtest::addStudent(*store, "S2", "Ben", "Okri");
    const int64_t holes = vvtest::addBook(*store, "B1", "Holes");
    store->checkOut(holes, ben, {}, clock);
    store->reserve(holes, ada, clock);
    // Ben's return of the book starts Ada's hold. The clock then moves on three days, but nothing
    // has asked for expiry yet.
    store->checkIn(holes, false, clock);
    clock = clock.adding(3 * day);
    store->backUp(clock);

    auto backend = std::make_shared<CountingBackend>(store);
    model.adopt(std::make_shared<LibraryStore>(backend));
    model.backups =
        std::vector<BackupInfo>{BackupInfo{}};  // a list left from before, which a server's library doesn't show
    // Calls made while the library was adopted are wiped, so the counts below belong to the
    // setters.
    backend->names.clear();

    model.setSchoolName("Hill School");
    EXPECT_EQ(backend->count("setSettings"), 1);
    EXPECT_EQ(backend->count("expireReservations"), 0);
    EXPECT_EQ(backend->count("backups"), 0);
    // The old entry goes without a question to the server, as the count of 0 for backups shows.
    EXPECT_TRUE(model.backups.peek().empty());

    // Three days have passed since the return, so a hold of two is already over and Ada's
    // reservation lapses in the same step. Changing the school name above ran no expiry, because
    // the hold had not changed.
    model.setReservationHoldDays(2);
    EXPECT_EQ(backend->count("setSettings"), 2);
    EXPECT_EQ(backend->count("expireReservations"), 1);
    EXPECT_EQ(model.reservationNotice.peek(), "Ada Lovelace didn't collect “Holes” in time.");
    EXPECT_EQ(stored().reservationHoldDays, 2);

    model.setReservationHoldDays(2);
    EXPECT_EQ(backend->count("setSettings"), 2);
    EXPECT_EQ(backend->count("expireReservations"), 1);

    // Here, the library's own backups are listed again after a change.
    model.adopt(store);
    model.backups = std::vector<BackupInfo>{};
    model.setSchoolName("Hill");
    // This is the one backup made with backUp near the start.
    EXPECT_EQ(model.backups.peek().size(), 1u);
}

TEST_F(SettingsSetterTest, HolidaysAndLeaderboardsKeepTheirOrderAndARemovedBoardStaysRemoved) {
    model.appendHoliday({"Autumn half term", "2026-10-26", "2026-10-30"});
    model.appendHoliday({"Christmas", "2026-12-21", "2027-01-01"});
    // Kept as text, so that the comparison below would also notice the same holidays written in
    // another form.
    const std::string twoHolidays = stored().holidaysJSON;
    LibraryStore watcher(path, key.bytes);
    const int64_t version = watcher.dataVersion();
    // None of these four may be saved: an end before its start, 30 February, and positions 2 and
    // -1 in a list whose positions are 0 and 1.
    model.appendHoliday({"Backwards", "2027-02-20", "2027-02-16"});
    model.appendHoliday({"No such day", "2027-02-30", "2027-03-01"});
    model.removeHoliday(2);
    model.removeHoliday(-1);
    EXPECT_EQ(watcher.dataVersion(), version);
    EXPECT_EQ(stored().holidaysJSON, twoHolidays);
    const std::vector<HolidayPeriod> expected = {{"Autumn half term", "2026-10-26", "2026-10-30"},
                                                 {"Christmas", "2026-12-21", "2027-01-01"}};
    EXPECT_EQ(stored().holidays(), expected);
    model.removeHoliday(0);
    EXPECT_EQ(stored().holidays(), std::vector<HolidayPeriod>{expected[1]});

    for (int i = 0; i < 3; ++i) model.addCustomLeaderboard();
    std::vector<CustomLeaderboard> boards = customLeaderboards(stored());
    ASSERT_EQ(boards.size(), 3u);
    // Ids are UUIDs in capitals, in groups of 8, 4, 4, 4 and 12 hex digits. Boards are updated and
    // removed by this text.
    const std::regex canonical("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const CustomLeaderboard& board : boards) {
        EXPECT_TRUE(std::regex_match(board.id, canonical)) << board.id;
        // A default board that borrows the id shows that nothing else was filled in when the board
        // was added.
        CustomLeaderboard fresh;
        fresh.id = board.id;
        EXPECT_EQ(board, fresh);  // books, month, not by class, no subject or name
    }
    EXPECT_NE(boards[0].id, boards[1].id);

    model.updateCustomLeaderboard(boards[1].id, [](CustomLeaderboard& b) {
        b.name = "Year 5 pages";
        b.measure = LeaderboardMeasure::pages;
        b.byClass = true;
    });
    // The expected list is changed by hand in the same way. Comparing whole lists also checks the
    // order and the two boards that weren't touched.
    boards[1].name = "Year 5 pages";
    boards[1].measure = LeaderboardMeasure::pages;
    boards[1].byClass = true;
    EXPECT_EQ(customLeaderboards(stored()), boards);

    const int64_t before = watcher.dataVersion();
    model.updateCustomLeaderboard("no such board", [](CustomLeaderboard& b) { b.name = "Lost"; });
    EXPECT_EQ(watcher.dataVersion(), before);

    model.removeCustomLeaderboard(boards[0].id);
    boards.erase(boards.begin());
    EXPECT_EQ(customLeaderboards(stored()), boards);

    // A second model with its own connection stands for the next start of the program, when the
    // removed board must not come back.
    AppModel restarted(environment());
    restarted.adopt(std::make_shared<LibraryStore>(path, key.bytes));
    EXPECT_EQ(customLeaderboards(restarted.settings.peek()), boards);
}

// The real server on a loopback port: what an administrator changes reaches every client, and a
// change the server refuses or never hears of leaves the settings shown as they were.
TEST_F(SettingsSetterTest, OverTheServerAChangeReachesOtherClientsAndARefusedOneIsTheAlert) {
    vvdesktop::ServedLibrary served(
        [](LibraryStore& library) { vvtest::addAdministrator(library, "deputy", "deputy's password"); });
    // Each client has a backend and a sign-in of its own, as two computers would.
    auto client = [&](const std::string& name, const std::string& password) {
        auto remote = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served.url()));
        StaffMember who = remote->signIn(name, password);
        return std::make_pair(remote, who);
    };

    auto [remote, deputy] = client("deputy", "deputy's password");
    model.adopt(remote, deputy);
    ASSERT_TRUE(model.loginsEnabled.peek());
    model.setSchoolName("Hill School");
    model.setLoanDays(400);
    EXPECT_FALSE(model.alertMessage.peek()) << *model.alertMessage.peek();
    // The head's account comes with the served library, as the test adds only the deputy.
    auto [second, head] = client("head", "correct horse");
    EXPECT_EQ(second->settings().schoolName, "Hill School");
    EXPECT_EQ(second->settings().loanDays, 365);

    // The head makes the deputy a librarian; this computer still holds the deputy as administrator.
    second->setStaffRole(deputy.id, StaffRole::librarian);
    Assignments reloads(model.kiosk->settings);
    // The model's own gate goes by the role it still holds and lets this through, so the refusal
    // comes from the server. The settings shown must stay as they were.
    model.setSchoolName("Refused School");
    ASSERT_TRUE(model.alertMessage.peek());
    EXPECT_FALSE(model.alertMessage.peek()->empty());
    EXPECT_EQ(model.settings.peek().schoolName, "Hill School");
    EXPECT_EQ(reloads.count, 0);
    // The second client answers from a cache, so without this refresh the old name would say
    // nothing about what the server holds.
    second->refreshRemoteCache();
    EXPECT_EQ(second->settings().schoolName, "Hill School");

    // With the server gone the change goes nowhere, and the server-problem page says so.
    second->setStaffRole(deputy.id, StaffRole::admin);
    // The old alert is cleared so that a new one would be noticed. The deputy is an administrator
    // again by now, so the next failure can only come from the stopped server.
    model.alertMessage = std::nullopt;
    served.web->stop(SIGTERM);
    model.setSchoolName("Unheard School");
    ASSERT_TRUE(model.connectionProblem.peek());
    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_EQ(model.settings.peek().schoolName, "Hill School");
    EXPECT_EQ(reloads.count, 0);
    // The server is gone, so the library is read directly.
    EXPECT_EQ(served.direct().settings().schoolName, "Hill School");
}

}  // namespace

// The student window reads the library for a setting it shows, and only while it is open: a closed
// one reads once it appears.
TEST_F(SettingsSetterTest, TheStudentWindowReadsForTheSettingsItShowsOnlyWhileOpen) {
    vvtest::addBook(*store, "B1", "Holes");
    auto backend = std::make_shared<CountingBackend>(store);
    model.adopt(std::make_shared<LibraryStore>(backend));
    EXPECT_EQ(backend->count("homeFeed"), 0) << "nothing is read for a window that isn't open";
    EXPECT_EQ(backend->count("listings"), 0);
    // One full reading for the student window makes two of these calls together, which is where
    // the 2 expected below comes from.
    auto reads = [&] { return backend->count("homeFeed") + backend->count("listings"); };

    struct Case {
        const char* what;
        std::function<void(bool)> set;
        bool shown;
    };
    // The first three take a value that depends on the pass, so both passes make a real change.
    // The last three take the same value twice and are undone at the end of each pass. shown says
    // whether the student window has to read the library for the setting.
    const std::vector<Case> cases = {
        {"school name", [&](bool open) { model.setSchoolName(open ? "Dale School" : "Hill School"); }, false},
        {"loan days", [&](bool open) { model.setLoanDays(open ? 28 : 21); }, false},
        {"mail server", [&](bool open) { model.setSmtpHost(open ? "smtp.school" : "mail.school"); }, false},
        {"book of the week", [&](bool) { model.setBookOfTheWeek(true, "isbn:9780140328721"); }, true},
        {"an automatic shelf", [&](bool) { model.setAutoListOption("short", true); }, true},
        {"language", [&](bool) { model.setLanguage(AppLanguage::french); }, true},
    };
    for (bool open : {false, true}) {
        if (open) {
            const int64_t reloads = model.kiosk->reloads.peek();
            model.studentWindowCommand();
            // The shown settings were changed and changed back while the window was closed, and a
            // single reading at its opening answers them all.
            model.kiosk->windowAppeared();
            EXPECT_EQ(model.kiosk->reloads.peek(), reloads + 1) << "read once on opening";
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (open ? ", open" : ", closed"));
            const int before = reads();
            c.set(open);
            EXPECT_EQ(reads() - before, open && c.shown ? 2 : 0);
            EXPECT_EQ(model.kiosk->settings.peek(), model.settings.peek()) << "its settings follow every change";
            EXPECT_EQ(model.kiosk->schoolName.peek(), model.settings.peek().schoolName);
        }
        // Without going back, the second pass would set what is already held, and the setters
        // would do nothing.
        model.setBookOfTheWeek(false, "");
        model.setAutoListOption("short", false);
        model.setLanguage(AppLanguage::english);
    }

    // Closed again, a shown change waits for the window's next appearance.
    model.kiosk->windowClosed();
    const int64_t reloads = model.kiosk->reloads.peek();
    model.setBookOfTheWeek(true, "isbn:9780140328721");
    EXPECT_EQ(model.kiosk->reloads.peek(), reloads);
    // The window's copy of the settings follows at once even while it is closed; the reading of
    // the library is what waits.
    EXPECT_EQ(model.kiosk->settings.peek().bookOfTheWeek, BookOfTheWeekMode::chosen);
    model.kiosk->windowAppeared();
    EXPECT_EQ(model.kiosk->reloads.peek(), reloads + 1);
    model.kiosk->windowAppeared();
    EXPECT_EQ(model.kiosk->reloads.peek(), reloads + 1) << "nothing changed since";
}

// Opened from the menu or the toolbar, the student window reads its feed once, as it appears;
// starting the program (adopting the library) reads nothing for it.
TEST_F(SettingsSetterTest, TheStudentWindowReadsItsFeedOnceAsItOpens) {
    auto backend = std::make_shared<CountingBackend>(store);
    model.adopt(std::make_shared<LibraryStore>(backend));
    ASSERT_EQ(backend->count("homeFeed"), 0);
    // The second round shows that opening after a close reads again, though no setting changed in
    // between.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        // The command alone reads nothing. The reading hangs on windowAppeared, which the test
        // calls itself.
        model.studentWindowCommand();
        EXPECT_EQ(backend->count("homeFeed"), opening - 1) << "nothing before it appears";
        model.kiosk->windowAppeared();
        EXPECT_EQ(backend->count("homeFeed"), opening);
        // Asked for again while open, it already shows what changed.
        model.studentWindowCommand();
        EXPECT_EQ(backend->count("homeFeed"), opening);
        model.kiosk->windowClosed();
    }
}
