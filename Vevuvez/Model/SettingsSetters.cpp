// The library's settings changed from the desktop: one change that checks who may make it, holds
// the record to its ranges and saves only what really changed, and one setter per setting on it.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Embedded/EmbeddedServer.hpp"

namespace vevuvez::desktop {

namespace {

// One limit for one whole-number setting. The pointer to member lets normalisedSettings() hold all
// of them in a single loop, so a new limited setting needs only a row in the table. Both ends are
// allowed values, and lowest must not be above highest, because std::clamp requires that order.
struct Range {
    int64_t LibrarySettings::*field;
    int64_t lowest;
    int64_t highest;
};

// Numbers without a row here (sync interval, student number digits and start) are the setters' own.
constexpr Range ranges[] = {
    {&LibrarySettings::loanDays, 1, 365},
    {&LibrarySettings::maxLoansPerStudent, 0, 99},
    {&LibrarySettings::soundVolume, 0, 100},
    {&LibrarySettings::backupIntervalHours, 1, 720},
    {&LibrarySettings::backupKeepDays, 0, 3650},
    {&LibrarySettings::reservationHoldDays, 0, 365},
    {&LibrarySettings::finePerDay, 0, 100000},
    {&LibrarySettings::fineGraceDays, 0, 365},
    {&LibrarySettings::fineMaxPerLoan, 0, 1000000},
    {&LibrarySettings::fineBlockAt, 0, 1000000},
    {&LibrarySettings::smtpPort, 1, 65535},
    {&LibrarySettings::remindDueSoonDays, 0, 60},
    {&LibrarySettings::remindOverdueAfterDays, 0, 365},
    {&LibrarySettings::remindOverdueEveryDays, 0, 365},
    {&LibrarySettings::remindFromHour, 0, 23},
};

// The most characters of a currency symbol that are kept: "EURO" is stored as "EUR".
constexpr size_t currencySymbolLength = 3;

// 0…255 of a fraction, halves away from zero; a fraction that is no number counts as 0.
int colourByte(double fraction) {
    // Needed before the clamp: NaN passes through std::clamp unchanged, and rounding it to a whole
    // number has no defined result. Infinity is caught here as well, so it gives 0 and not 255.
    if (!std::isfinite(fraction)) return 0;
    // 0.5 gives 127.5, which rounds to 128, or 80 in hexadecimal. Fractions below 0 or above 1 are
    // held at the ends first, so the result fits two hexadecimal digits.
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 255));
}

}  // namespace

// Takes the changed record and returns it within its limits, without saving or showing anything.
// The record as it was before is needed to notice a change of region.
LibrarySettings AppModel::normalisedSettings(LibrarySettings changed, const LibrarySettings& before) {
    // Values outside a range are moved to its nearest end, not refused: 0 loan days become 1, and
    // 500 become 365.
    for (const Range& range : ranges)
        changed.*range.field = std::clamp(changed.*range.field, range.lowest, range.highest);
    changed.currencySymbol = text::firstCharacters(changed.currencySymbol, currencySymbolLength);
    // A new region brings its own currency symbol only while the record still has the old
    // region's. A symbol the library chose itself survives the change.
    if (changed.region != before.region && changed.currencySymbol == RegionStyles::currencySymbol(before.region))
        changed.currencySymbol = RegionStyles::currencySymbol(changed.region);
    return changed;
}

// The one way the setters below change the library's settings: copy the record, let the caller
// edit the copy, hold it to its limits, and save it if it differs. The change runs before this
// method returns, so setters may capture their arguments by reference. An exception thrown by the
// change leaves here before anything is shown or saved, which the leaderboard and holiday edits
// rely on.
void AppModel::updateSettings(const std::function<void(LibrarySettings&)>& change) {
    // Anyone but an administrator is turned away without a message, so a caller that must know has
    // to compare the settings afterwards, as addHoliday() does.
    if (!isAdministrator() || !store) return;
    const LibrarySettings before = settings.peek();
    LibrarySettings copy = before;
    change(copy);
    copy = normalisedSettings(std::move(copy), before);
    // Compared after the limits are applied. With loan days at 365, asking for 400 comes back to
    // 365 and nothing is saved.
    if (copy == before) return;

    // Worked out now, while the old record is at hand; it is used only after the save has
    // succeeded.
    const bool holdChanged = copy.reservationHoldDays != before.reservationHoldDays;
    // Over a server the window shows the change at once; the saves leave from the desk's worker
    // in the order they were made, and only the last one's answer is shown (each holds them all).
    const uint64_t save = ++settingsSavesAsked;
    // When the desk works in the background, the edited record goes on screen before the save has
    // been answered. If the save fails, the branch below puts the stored settings back.
    if (deskWorksInBackground()) showSettings(copy);
    runAtDesk([this, copy, holdChanged, save]() -> std::optional<DeskWork> {
        return DeskWork([this, copy, holdChanged, save](LibraryStore& on) -> DeskApply {
            ListsRead failed;
            try {
                on.saveSettings(copy);
            } catch (...) {
                // Holds on to the exception after the catch block ends, so the follow-up can hand
                // it to applyLists() and look at it again.
                failed.failure = std::current_exception();
                // The controls go back to what the library holds; nothing else follows a change not made.
                return [this, failed, language = copy.language] {
                    // True when the library still holds another language than the one this save
                    // carried, so the language was part of what failed. If some other setting
                    // failed, the two agree and no language note appears.
                    const bool languageKept = store->settings().language != language;
                    showSettings(store->settings());
                    applyLists(failed);
                    // A lost connection is otherwise only the server-problem page, which shows no
                    // alert: the choice that did nothing says why beside the menu it was made in.
                    if (languageKept) {
                        // A stored exception can't be examined directly. Throwing it again and
                        // catching it here gives access to its type and text, which decide between
                        // the two messages.
                        try {
                            std::rethrow_exception(failed.failure);
                        } catch (const std::exception& error) {
                            if (isUnreachableServer(error))
                                showFollowing(languageMessage, [this] {
                                    return tr(
                                        "The language wasn't changed because the server at %@ isn't "
                                        "answering. Choose it again once it answers.",
                                        {serverLabel()});
                                });
                            else
                                showFollowing(languageMessage, [why = describe(error)] {
                                    return tr("The language wasn't changed: %@", {why});
                                });
                        }
                    }
                };
            }
            return [this, copy, holdChanged, save] {
                // For a library on a server, the cached record takes over the settings just saved
                // while its other contents stay as they were. This comes before store->settings()
                // is asked below, so that the answer there isn't the older record.
                if (store->isRemote()) {
                    LibraryStore::RemoteCache known = store->remoteCache();
                    known.settings = copy;
                    store->useRemoteCache(known);
                }
                // Only the latest save may change the screen. If save 1 is answered after save 2
                // was asked for, 1 no longer equals the counter and its answer is skipped, so the
                // newer choice doesn't flicker back.
                if (save == settingsSavesAsked) showSettings(store->settings());
                backups = localBackups();
                // Comes after the save, so that waiting reservations are judged by the new number
                // of days. Other changes don't touch them.
                if (holdChanged) expireUncollectedReservations();
            };
        });
    });
}

// Puts a record on screen and redoes only what depends on it: the language, the colour and the
// kiosk. updateSettings() calls it up to twice for one change, before and after the save, and the
// second call ends at once if nothing differs.
void AppModel::showSettings(const LibrarySettings& next) {
    // A copy, because the observable is overwritten below and the old language, region and colour
    // are still compared after that.
    const LibrarySettings shown = settings.peek();
    if (next == shown) return;
    settings = next;
    if (next.language != shown.language || next.region != shown.region) applyLanguageSetting();
    // Compared in normalised form, so two spellings of the same colour don't apply it again.
    if (LibrarySettings::normalisedColour(next.schoolColour) != LibrarySettings::normalisedColour(shown.schoolColour))
        applySchoolColour();
    kiosk->settingsChanged(settings.peek());
}

// ─── School, language and colour ─────────────────────────────────────────────────────────────

void AppModel::setLanguage(ostrin::AppLanguage language) {
    std::string stored = language == ostrin::AppLanguage::system ? "System" : ostrin::AppLanguages::rawValue(language);
    // Clears the note of an earlier failed try. It has to come before the save, since a failure
    // there writes a new note to the same place.
    languageMessage = std::string();
    updateSettings([&](LibrarySettings& s) { s.language = stored; });
}

void AppModel::setSchoolName(const std::string& name) {
    updateSettings([&](LibrarySettings& s) { s.schoolName = name; });
}

void AppModel::setRegion(RegionStyle region) {
    // The currency symbol may change with it; normalisedSettings() decides that.
    updateSettings([&](LibrarySettings& s) { s.region = region; });
}

void AppModel::setSchoolColour(double red, double green, double blue) {
    // Room for "#", six digits and the closing zero. colourByte() keeps each part to two digits,
    // so red 1, green 0.5 and blue 0 fill it exactly as "#FF8000".
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", colourByte(red), colourByte(green), colourByte(blue));
    updateSettings([&](LibrarySettings& s) { s.schoolColour = hex; });
}

void AppModel::resetSchoolColour() {
    updateSettings([](LibrarySettings& s) { s.schoolColour.clear(); });
}

// ─── Loans, student numbers and fines ────────────────────────────────────────────────────────

void AppModel::setLoanDays(int64_t days) {
    // The number is passed on as it comes; the table of ranges holds it to 1…365. The other
    // setters with a row in that table work the same way.
    updateSettings([&](LibrarySettings& s) { s.loanDays = days; });
}

void AppModel::setMaxLoansPerStudent(int64_t count) {
    updateSettings([&](LibrarySettings& s) { s.maxLoansPerStudent = count; });
}

void AppModel::setReservationHoldDays(int64_t days) {
    // A changed value also makes updateSettings() expire uncollected reservations once the save is
    // through.
    updateSettings([&](LibrarySettings& s) { s.reservationHoldDays = days; });
}

void AppModel::setStudentsCanBorrow(bool on) {
    updateSettings([&](LibrarySettings& s) { s.studentsCanBorrow = on; });
}

void AppModel::setStudentsCanReturn(bool on) {
    updateSettings([&](LibrarySettings& s) { s.studentsCanReturn = on; });
}

void AppModel::setStudentsCanReserve(bool on) {
    updateSettings([&](LibrarySettings& s) { s.studentsCanReserve = on; });
}

void AppModel::setOnlineBookLookup(bool on) {
    updateSettings([&](LibrarySettings& s) { s.onlineBookLookup = on; });
}

// Kept in this computer's preferences and not in the library's record, so it bypasses
// updateSettings() and its administrator check. The shown choice, the preference, the lookup
// object and the embedded server all have to be told, or they would use different services.
void AppModel::setBookLookupService(BookLookupService service) {
    bookLookupService = service;
    environment_.preferences->set("Vevuvez.bookLookup", bookLookupServiceName(service));
    lookup = BookLookup(BookLookup::Configuration::onThisComputer(service));
    web::EmbeddedServer::useBookLookup(service);
}

void AppModel::setLookupKey(const std::string& key) {
    lookupKey = key;
    // Saved before the lookup is built again, because the configuration below is given only the
    // service and not the key.
    BookLookup::saveKey(key);
    lookup = BookLookup(BookLookup::Configuration::onThisComputer(bookLookupService.peek()));
}

void AppModel::setAskToAddMissingBooks(bool on) {
    updateSettings([&](LibrarySettings& s) { s.askToAddMissingBooks = on; });
}

void AppModel::setStudentIDPrefix(const std::string& prefix) {
    updateSettings([&](LibrarySettings& s) { s.studentIDPrefix = prefix; });
}

void AppModel::setStudentIDDigits(int64_t digits) {
    // Held here because the table of ranges has no row for it: 0 becomes 1, and 20 becomes 12.
    updateSettings([&](LibrarySettings& s) { s.studentIDDigits = std::clamp<int64_t>(digits, 1, 12); });
}

void AppModel::setStudentIDStart(int64_t start) {
    // Only the lower end is held; there is no upper limit here.
    updateSettings([&](LibrarySettings& s) { s.studentIDStart = std::max<int64_t>(start, 1); });
}

void AppModel::setFinesEnabled(bool on) {
    updateSettings([&](LibrarySettings& s) { s.finesEnabled = on; });
}

void AppModel::setFinePerDay(int64_t minorUnits) {
    // A whole number of minor units, so no fractions are stored: 25 means 0.25 where the currency
    // has a hundred to the unit.
    updateSettings([&](LibrarySettings& s) { s.finePerDay = minorUnits; });
}

void AppModel::setFineGraceDays(int64_t days) {
    updateSettings([&](LibrarySettings& s) { s.fineGraceDays = days; });
}

void AppModel::setFineMaxPerLoan(int64_t minorUnits) {
    updateSettings([&](LibrarySettings& s) { s.fineMaxPerLoan = minorUnits; });
}

void AppModel::setFineBlockAt(int64_t minorUnits) {
    updateSettings([&](LibrarySettings& s) { s.fineBlockAt = minorUnits; });
}

void AppModel::setCurrencySymbol(const std::string& symbol) {
    // Cut to three characters by normalisedSettings() before it is compared and saved.
    updateSettings([&](LibrarySettings& s) { s.currencySymbol = symbol; });
}

// ─── Reading programme and family links ──────────────────────────────────────────────────────

void AppModel::setReadingJourney(bool on) {
    updateSettings([&](LibrarySettings& s) { s.readingJourney = on; });
}

void AppModel::setBookRatings(bool on) {
    updateSettings([&](LibrarySettings& s) { s.bookRatings = on; });
}

void AppModel::setStudentRequests(bool on) {
    updateSettings([&](LibrarySettings& s) { s.studentRequests = on; });
}

void AppModel::setFamilyLinks(bool on) {
    updateSettings([&](LibrarySettings& s) { s.familyLinks = on; });
}

void AppModel::setFamilyBaseURL(const std::string& address) {
    // Pasted addresses often bring a line break with them.
    updateSettings([&](LibrarySettings& s) { s.familyBaseURL = text::trimmed(address); });
}

void AppModel::setLimitByReadingLevel(bool on) {
    updateSettings([&](LibrarySettings& s) { s.limitByReadingLevel = on; });
}

void AppModel::setChallengesOn(bool on) {
    updateSettings([&](LibrarySettings& s) { s.challengesOn = on; });
}

void AppModel::setChallengesListed(bool on) {
    updateSettings([&](LibrarySettings& s) { s.challengesListed = on; });
}

// The ids are stored as one text joined by commas, so an id must not contain a comma itself. The
// set is sorted and free of duplicates: the same choice always gives the same text, such as "a,b",
// and choosing it again saves nothing.
void AppModel::setAutoReadingLists(const std::set<std::string>& ids) {
    std::string joined;
    for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
    updateSettings([&](LibrarySettings& s) { s.autoReadingLists = joined; });
}

// Featuring a book sets both the mode and the key. Taking it away clears only the key and leaves
// the mode as it is.
void AppModel::setBookOfTheWeek(bool feature, const std::string& key) {
    updateSettings([&](LibrarySettings& s) {
        if (feature) {
            s.bookOfTheWeek = BookOfTheWeekMode::chosen;
            s.bookOfTheWeekKey = key;
        } else {
            s.bookOfTheWeekKey.clear();
        }
    });
}

namespace {

const char* unreadable = "The data couldn't be read because it isn't in the correct format.";

// A stored list read strictly: writing back a list that didn't decode would lose everything in it
// without a word.
Json readableList(const std::string& text, const char* key) {
    // With exceptions switched off, broken text comes back as a discarded value. One check then
    // covers both that and valid JSON that isn't a list, such as an object.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) throw DecodingError(key, unreadable);
    return parsed;
}

}  // namespace

// Wraps each edit of the boards in a strict read of what is stored. If the text can't be read, the
// exception leaves updateSettings() before the save, and the error is shown with the stored text
// untouched.
void AppModel::editCustomLeaderboards(const std::function<void(LibrarySettings&)>& edit) {
    try {
        updateSettings([&](LibrarySettings& s) {
            // Blank text counts as having no boards yet and is let through. Otherwise the parsed
            // list is thrown away again: the call is made only for the exception it may raise.
            if (!text::trimmed(s.customLeaderboardsJSON).empty())
                readableList(s.customLeaderboardsJSON, "customLeaderboardsJSON");
            edit(s);
        });
    } catch (const DecodingError& error) {
        showError(error);
    }
}

void AppModel::addCustomLeaderboard() {
    // The namespace has to be written out. Inside this class the bare name would find the member
    // function and not the free function that edits the record.
    editCustomLeaderboards([](LibrarySettings& s) { vevuvez::addCustomLeaderboard(s); });
}

void AppModel::updateCustomLeaderboard(const std::string& id, const std::function<void(CustomLeaderboard&)>& change) {
    editCustomLeaderboards([&](LibrarySettings& s) { vevuvez::updateCustomLeaderboard(s, id, change); });
}

void AppModel::removeCustomLeaderboard(const std::string& id) {
    editCustomLeaderboards([&](LibrarySettings& s) { vevuvez::removeCustomLeaderboard(s, id); });
}

namespace {

// The stored periods, read strictly, as the boards are; and moving due dates and fines.
std::vector<HolidayPeriod> readableHolidays(const LibrarySettings& settings) {
    // Blank text means no holidays so far, which is not an error; without this the first holiday
    // could never be added.
    if (text::trimmed(settings.holidaysJSON).empty()) return {};
    Json parsed = readableList(settings.holidaysJSON, "holidaysJSON");
    std::vector<HolidayPeriod> periods;
    try {
        // One element that can't be read rejects the whole list. Skipping it would drop that
        // period for good when the list is written back.
        for (const Json& element : parsed) periods.push_back(HolidayPeriod::fromJson(element));
    } catch (const Json::exception&) {
        // Changed to the same exception type that readableList() throws, so the callers need a
        // single catch for both kinds of damage.
        throw DecodingError("holidaysJSON", unreadable);
    }
    return periods;
}

}  // namespace

// Reads the stored list, adds the period at its end and writes the list back, all on the copy that
// updateSettings() saves. The period is taken as given: addHoliday() checks its name and dates
// beforehand, and nothing here looks for duplicates or overlaps.
void AppModel::appendHoliday(const HolidayPeriod& period) {
    try {
        updateSettings([&](LibrarySettings& s) {
            std::vector<HolidayPeriod> periods = readableHolidays(s);
            periods.push_back(period);
            s.setHolidays(periods);
        });
    } catch (const DecodingError& error) {
        showError(error);
    }
}

// The position counts from 0 in the stored order, so it must come from a list in that same order.
void AppModel::removeHoliday(int64_t position) {
    try {
        updateSettings([&](LibrarySettings& s) {
            std::vector<HolidayPeriod> periods = readableHolidays(s);
            // With three periods, 0 to 2 are removed and -1 or 3 are ignored. Erasing at a
            // position outside the list would be undefined behaviour.
            if (position >= 0 && position < int64_t(periods.size())) periods.erase(periods.begin() + position);
            s.setHolidays(periods);
        });
    } catch (const DecodingError& error) {
        showError(error);
    }
}

// ─── School system ───────────────────────────────────────────────────────────────────────────

void AppModel::setStudentSyncSource(std::optional<StudentSourceKind> source) {
    // No source is stored as empty text, which is how the choice is switched off.
    std::string stored = source ? std::string(rawValue(*source)) : std::string();
    updateSettings([&](LibrarySettings& s) { s.studentSyncSource = stored; });
}

void AppModel::setWondeSchoolID(const std::string& id) {
    // Spaces and tabs around a pasted ID are removed before the comparison, so pasting the same ID
    // with a stray space saves nothing.
    updateSettings([&](LibrarySettings& s) { s.wondeSchoolID = text::trimmedSpacesAndTabs(id); });
}

void AppModel::setWondeRegion(WondeRegion region) {
    updateSettings([&](LibrarySettings& s) { s.wondeRegion = region; });
}

void AppModel::setWondeIDField(WondeIDField field) {
    updateSettings([&](LibrarySettings& s) { s.wondeIDField = field; });
}

void AppModel::setWondeLegalNames(bool on) {
    updateSettings([&](LibrarySettings& s) { s.wondeLegalNames = on; });
}

void AppModel::setWondeIncludeEmails(bool on) {
    updateSettings([&](LibrarySettings& s) { s.wondeIncludeEmails = on; });
}

void AppModel::setCleverIDField(CleverIDField field) {
    updateSettings([&](LibrarySettings& s) { s.cleverIDField = field; });
}

void AppModel::setOneRosterBaseURL(const std::string& address) {
    updateSettings([&](LibrarySettings& s) { s.oneRosterBaseURL = text::trimmedSpacesAndTabs(address); });
}

void AppModel::setOneRosterTokenURL(const std::string& address) {
    updateSettings([&](LibrarySettings& s) { s.oneRosterTokenURL = text::trimmedSpacesAndTabs(address); });
}

void AppModel::setOneRosterClientID(const std::string& id) {
    updateSettings([&](LibrarySettings& s) { s.oneRosterClientID = text::trimmedSpacesAndTabs(id); });
}

void AppModel::setOneRosterIDField(OneRosterIDField field) {
    updateSettings([&](LibrarySettings& s) { s.oneRosterIDField = field; });
}

void AppModel::setOneRosterHomerooms(bool on) {
    updateSettings([&](LibrarySettings& s) { s.oneRosterHomerooms = on; });
}

void AppModel::setSyncAutomatically(bool on) {
    updateSettings([&](LibrarySettings& s) { s.syncAutomatically = on; });
}

void AppModel::setSyncIntervalHours(int64_t hours) {
    updateSettings([&](LibrarySettings& s) { s.syncIntervalHours = hours; });
}

void AppModel::setSyncReturnsBooks(bool on) {
    // Read when a sync is planned, so a plan already waiting for review keeps the choice it was
    // made with.
    updateSettings([&](LibrarySettings& s) { s.syncReturnsBooks = on; });
}

void AppModel::setSyncLocksFields(bool on) {
    updateSettings([&](LibrarySettings& s) { s.syncLocksFields = on; });
}

// ─── Mail and reminders ──────────────────────────────────────────────────────────────────────

void AppModel::setRemindersAuto(bool on) {
    updateSettings([&](LibrarySettings& s) { s.remindersAuto = on; });
}

void AppModel::setSmtpHost(const std::string& host) {
    updateSettings([&](LibrarySettings& s) { s.smtpHost = host; });
}

void AppModel::setSmtpPort(int64_t port) {
    // A port outside 1…65535 is moved to the nearest end: 0 is stored as 1, and 70000 as 65535.
    updateSettings([&](LibrarySettings& s) { s.smtpPort = port; });
}

void AppModel::setSmtpSecurity(MailSecurity security) {
    updateSettings([&](LibrarySettings& s) { s.smtpSecurity = security; });
}

void AppModel::setSmtpUser(const std::string& user) {
    updateSettings([&](LibrarySettings& s) { s.smtpUser = user; });
}

void AppModel::setFromName(const std::string& name) {
    updateSettings([&](LibrarySettings& s) { s.fromName = name; });
}

void AppModel::setFromAddress(const std::string& address) {
    updateSettings([&](LibrarySettings& s) { s.fromAddress = address; });
}

void AppModel::setRemindDueSoonDays(int64_t days) {
    // Held to 0…60 days, a shorter range than the 0…365 of the two overdue settings.
    updateSettings([&](LibrarySettings& s) { s.remindDueSoonDays = days; });
}

void AppModel::setRemindOverdueAfterDays(int64_t days) {
    updateSettings([&](LibrarySettings& s) { s.remindOverdueAfterDays = days; });
}

void AppModel::setRemindOverdueEveryDays(int64_t days) {
    updateSettings([&](LibrarySettings& s) { s.remindOverdueEveryDays = days; });
}

void AppModel::setRemindFromHour(int64_t hour) {
    // An hour of the day from 0 to 23. 24 is stored as 23 and doesn't wrap round to 0.
    updateSettings([&](LibrarySettings& s) { s.remindFromHour = hour; });
}

void AppModel::setRemindTeachers(bool on) {
    updateSettings([&](LibrarySettings& s) { s.remindTeachers = on; });
}

void AppModel::setRemindReservations(bool on) {
    updateSettings([&](LibrarySettings& s) { s.remindReservations = on; });
}

void AppModel::setRemindParents(bool on) {
    updateSettings([&](LibrarySettings& s) { s.remindParents = on; });
}

void AppModel::setSummaryAuto(bool on) {
    updateSettings([&](LibrarySettings& s) { s.summaryAuto = on; });
}

void AppModel::setSummaryDates(const std::string& dates) {
    updateSettings([&](LibrarySettings& s) { s.summaryDates = dates; });
}

void AppModel::setSummaryNote(const std::string& note) {
    updateSettings([&](LibrarySettings& s) { s.summaryNote = note; });
}

void AppModel::setDueSoonSubject(const std::string& text) {
    updateSettings([&](LibrarySettings& s) { s.dueSoonSubject = text; });
}

void AppModel::setDueSoonBody(const std::string& text) {
    updateSettings([&](LibrarySettings& s) { s.dueSoonBody = text; });
}

void AppModel::setOverdueSubject(const std::string& text) {
    updateSettings([&](LibrarySettings& s) { s.overdueSubject = text; });
}

void AppModel::setOverdueBody(const std::string& text) {
    updateSettings([&](LibrarySettings& s) { s.overdueBody = text; });
}

void AppModel::setReadySubject(const std::string& text) {
    updateSettings([&](LibrarySettings& s) { s.readySubject = text; });
}

void AppModel::setReadyBody(const std::string& text) {
    updateSettings([&](LibrarySettings& s) { s.readyBody = text; });
}

// ─── Receipts, sounds and backups ────────────────────────────────────────────────────────────

void AppModel::setReceiptsAuto(bool on) {
    updateSettings([&](LibrarySettings& s) { s.receiptsAuto = on; });
}

void AppModel::setReceiptSize(ReceiptSize size) {
    updateSettings([&](LibrarySettings& s) { s.receiptSize = size; });
}

void AppModel::setReceiptFooter(const std::string& footer) {
    updateSettings([&](LibrarySettings& s) { s.receiptFooter = footer; });
}

void AppModel::setSoundsEnabled(bool on) {
    updateSettings([&](LibrarySettings& s) { s.soundsEnabled = on; });
}

// Takes the control's position on a scale of 0 to 100, not 0 to 1, and rounds it to a whole
// number: 72.6 is stored as 73, and 150 ends as 100.
void AppModel::setSoundVolume(double position) {
    // Infinity and NaN are ignored and the volume stays as it was. The clamp below would let NaN
    // through, and it can't be rounded.
    if (!std::isfinite(position)) return;
    // Held first so the rounding can't overflow; the ranges then take it to 0…100.
    const int64_t volume = std::llround(std::clamp(position, -1.0e6, 1.0e6));
    updateSettings([&](LibrarySettings& s) { s.soundVolume = volume; });
}

void AppModel::setBackupsEnabled(bool on) {
    updateSettings([&](LibrarySettings& s) { s.backupsEnabled = on; });
}

// Hands the folder on as text, since that is how the record stores it; both ways of choosing a
// folder then meet in one setter.
void AppModel::setBackupFolder(const std::filesystem::path& folder) { setBackupFolderPath(folder.string()); }

void AppModel::setBackupFolderPath(const std::string& path) {
    updateSettings([&](LibrarySettings& s) { s.backupFolder = path; });
}

void AppModel::resetBackupFolder() {
    updateSettings([](LibrarySettings& s) { s.backupFolder.clear(); });
}

void AppModel::setBackupIntervalHours(int64_t hours) {
    // Held to 1…720 hours, so the longest interval is 30 days and an interval of 0 can't be
    // stored.
    updateSettings([&](LibrarySettings& s) { s.backupIntervalHours = hours; });
}

void AppModel::setBackupKeepDays(int64_t days) {
    // Held to 0…3650 days; unlike the interval, 0 is an allowed value here.
    updateSettings([&](LibrarySettings& s) { s.backupKeepDays = days; });
}

}  // namespace vevuvez::desktop
