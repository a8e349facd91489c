#pragma once

// The desktop program's one central state: the open library, every list the screens show, the
// records being edited, the desk's borrower and questions, and the status lines. Views read the
// observed fields and redraw when one is assigned; plain fields are the model's own storage.
// Everything runs on the user-interface thread; nothing here is locked.

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OstrinLocalisation/AppLanguage.hpp"
#include "Vevuvez/Model/LabelWorker.hpp"
#include "Vevuvez/Model/ModelTypes.hpp"
#include "Vevuvez/Model/SubModels.hpp"
#include "VevuvezKit/Backups/Backup.hpp"
#include "VevuvezKit/Catalogue/BatchAdd.hpp"
#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Catalogue/History.hpp"
#include "VevuvezKit/Catalogue/Stocktake.hpp"
#include "VevuvezKit/Circulation/BookRequest.hpp"
#include "VevuvezKit/Circulation/BulkResult.hpp"
#include "VevuvezKit/Circulation/FastScanAction.hpp"
#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "VevuvezKit/Mail/ReminderRecords.hpp"
#include "VevuvezKit/Printing/LabelData.hpp"
#include "VevuvezKit/Printing/LabelSheet.hpp"
#include "VevuvezKit/Printing/Receipt.hpp"
#include "VevuvezKit/Printing/Report.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/BookSuggestion.hpp"
#include "VevuvezKit/Reading/Challenge.hpp"
#include "VevuvezKit/Reading/ChallengeServer.hpp"
#include "VevuvezKit/Reading/ChallengeService.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Reading/HomeFeed.hpp"
#include "VevuvezKit/Reading/ReadingGoal.hpp"
#include "VevuvezKit/Reading/ReadingJourney.hpp"
#include "VevuvezKit/Reading/ReadingList.hpp"
#include "VevuvezKit/Records/CustomField.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Records/Loan.hpp"
#include "VevuvezKit/Records/Reservation.hpp"
#include "VevuvezKit/Reports/CustomReports.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"
#include "VevuvezKit/Roster/YearEnd.hpp"
#include "VevuvezKit/Staff/ActivityEntry.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"
#include "VevuvezKit/Store/UndoItem.hpp"
#include "VevuvezWebServer/Embedded/EmbeddedServer.hpp"
#include "platform/Preferences/Preferences.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Observation.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/KeyViews.hpp"

namespace vevuvez {
class HTTPRemoteBackend;
class KeyVault;
class SignInBusy;
class LibraryStore;
class LibraryCheck;
}  // namespace vevuvez

namespace platform {
class DataProtection;
}

namespace vevuvez::desktop {

template <class T>
using Observed = ui::Observed<T>;

class AppModel {
public:
    // What the model reads from this computer; tests give their own.
    struct Environment {
        std::shared_ptr<platform::Preferences> preferences;
        std::filesystem::path dataFolder;  // holds "offline-enabled" among the per-computer files
        std::function<Date()> now;
        // The library file opened when no server is saved; empty: LibraryStore::defaultLibraryURL().
        std::string libraryPath;
        // Where the library's key is found; none: the process-wide vault.
        std::shared_ptr<KeyVault> vault;
        // Protects the exit PIN; none: the current user's.
        std::shared_ptr<platform::DataProtection> protection;
        // Whether construction reaches a library and starts the background loop (the standard
        // environment does); models filled by hand leave it off.
        bool startsUp = false;
        // Reads the older product's library for the first-run wizard; none: LegacyReader::read.
        std::function<LegacyData(const LegacyLibrary&)> readLegacyLibrary;

        // The user's preferences file, the library's data folder and the system clock.
        static Environment standard();
    };

    static constexpr int64_t recentReturnsShown = 8;
    static constexpr int64_t settledFinesShown = 20;

    explicit AppModel(Environment environment = Environment::standard());
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // ─── Small operations ─────────────────────────────────────────────────────────────────────
    void go(Section to);
    void clearDeskStudent();
    void clearSuggestions();
    // Sets the desk's message line; with the library's sounds on, an error (whatever the cue) or
    // the error cue gives the error beep, any other cue the information beep, no cue silence.
    void showDeskMessage(const std::string& text, bool isError, std::optional<SoundEffect> cue = std::nullopt);
    // The same, made again in the new language when the language changes while it is shown.
    void showDeskMessage(std::function<std::string()> text, bool isError,
                         std::optional<SoundEffect> cue = std::nullopt);
    // The desk's reconnection note, made again in the new language while it is shown.
    void showOfflineNotice(std::function<std::string()> text);
    // A status line ("Saved.") made again in the new language while it is shown.
    void showFollowing(Observed<std::string>& line, std::function<std::string()> text);
    // A desk operation's failure on its message line, unless the server stopped answering
    // (reportUnreachable).
    void showDeskFailure(const std::exception& error);
    // The one place a failed library operation is reported: a server that no longer accepts this
    // computer's sign-in signs out with its message; one that can't be reached is said once
    // (reportUnreachable); anything else becomes the alert.
    void showError(const std::exception& error);
    // For a server's library that stopped answering: the desk goes to its offline copy where one
    // is kept, else the main window shows the server-problem page, once; false for any other
    // error. What the screens hold (the desk's fields among them) stays as it was.
    bool reportUnreachable(const std::exception& error);
    // The server answers again after reportUnreachable: the page goes and the screens reload.
    void serverAnswersAgain();
    // "%@ – Vevuvez For Vavoduv", or the product name alone while the school has no name.
    std::string windowTitle() const;

    // ─── List reloads ────────────────────────────────────────────────────────────────────────
    // The ids the level and age filters of the Books list allow; none when neither counts.
    std::optional<std::set<int64_t>> filteredBookIDs();
    // The books shown with the catalogue's copy counts, rating tallies and reading levels, after
    // a change; reloadBookPage() when only the list's search, filters or length moved, which
    // reads those three again only once the library has changed since.
    void reloadBooks();
    void reloadBookPage();
    void reloadStudents();
    void reloadCirculation();
    std::vector<LoanDetail> shownLoans() const;
    int64_t overdueCount() const;
    void reloadUndoItems();

    // ─── Book and student records ────────────────────────────────────────────────────────────
    static constexpr int64_t recordLoansShown = 25;
    static constexpr int64_t historyShown = 100;
    static constexpr int64_t insightPicks = 6;
    static constexpr size_t largestCoverFile = 5'000'000;

    void selectBook(const Book& book);
    void resetBookDraft();
    void saveBook();
    void addCopies();
    void setCover(const std::filesystem::path& file);
    void removeCover();
    // Fills the draft from the online look-up on a worker; the answer arrives on this thread.
    void lookUpBook();
    void deleteBook();
    // "Out until …", "Kept for a reservation" or "On the shelf".
    std::string shelfStatus(const Book& book);
    void selectStudent(const Student& student);
    void resetStudentDraft();
    void saveStudent();
    void deleteStudent();
    // Every picture in the folder, named by its student's admission number, in one call.
    void importStudentPhotos(const std::filesystem::path& folder);

    // Before a new record is saved: false, with the question raised, when one like it exists and
    // the librarian hasn't said to add it anyway.
    bool warnDuplicateBook(const Book& book);
    bool warnDuplicateStudent(const Student& student);
    void refreshHistory();
    void reloadSuggestionInsight();
    // The opened student's summary opt-out and, with the programme on, reading journey; the family
    // link line is cleared. Failures read as not opted out and no journey.
    void loadStudentReading(const Student& student);
    // Logins off, or an administrator signed in whose account isn't disabled.
    bool isAdministrator() const;

    // ─── Start-up, housekeeping, logo and backups ────────────────────────────────────────────
    static constexpr double shortestOpening = 0.4;    // seconds the opening screen stays up
    static constexpr double housekeepingPause = 300;  // seconds between housekeeping passes

    // Opens the local library on a worker; the opening screen shows for at least shortestOpening.
    void beginOpeningLibrary();
    // Keeps the file that couldn't be opened as a library (and its -wal and -shm) beside it under
    // a name of its own, as it is, and opens a new empty library in its place; the alert says where.
    void startNewLibrary();
    // Once per process: the core library's translation tables, then the desktop program's.
    static void registerTranslationSources();
    // Registered once by the initialiser: new translations or a new system accent redraw the
    // model's and the student window's views.
    void watchTranslationsAndAccent();
    // The stored credential of the school-system source the settings name.
    void loadSchoolSystemToken();
    // Installs a store, local or remote, and reloads everything the screens show. Given the
    // server's backend, what the screens show is read on the desk's worker.
    void adopt(std::shared_ptr<LibraryStore> newStore, std::optional<StaffMember> staff = std::nullopt,
               std::shared_ptr<HTTPRemoteBackend> backend = nullptr);
    // A store over the server at the typed address, nobody signed in; throws RemoteFailure.
    static std::shared_ptr<LibraryStore> makeRemoteStore(const std::string& address);
    // Kept trimmed of spaces and tabs, as a salted hash; empty removes it.
    void setStudentExitPIN(const std::string& pin);
    bool hasStudentExitPIN() const;
    // Exactly the stored PIN, compared in constant time; a PIN kept by an older version in another
    // form is kept hashed once it matches.
    bool studentExitPINMatches(const std::string& typed);
    bool studentExitNeedsSecret() const;
    bool checkStudentWindowExit(const std::string& typed);
    // The same, a staff password over a server checked from a worker, answered on this thread.
    void checkStudentWindowExitThen(const std::string& typed, std::function<void(bool)> done);
    // One pass of the background loop.
    void housekeepingPass();
    void expireUncollectedReservations();
    void setSchoolLogo(const std::filesystem::path& file);
    void removeSchoolLogo();
    // Everything the screens show, read again; the cover cache is emptied first unless told not.
    void reloadAll(bool clearsCovers = true);
    void backUpNow();
    void prepareRestore(const BackupInfo& backup);
    void restoreBackup(const BackupInfo& backup);
    // An administrator's choice to keep saving in a damaged library instead of restoring a
    // backup; logged in the activity log.
    void goOnDespiteDamage();

    // ─── Interface language and school colour ────────────────────────────────────────────────
    // The translator and the date formatters follow the language and region settings.
    void applyLanguageSetting();
    // Every window and the desk's messages shown now in the language just chosen.
    void followLanguageChange();
    // The school colour becomes every window's accent (none: the system's); both windows rebuild.
    void applySchoolColour();
    // Stored for this computer, applied to every window at once; both windows rebuild.
    void setAppearance(AppAppearance chosen);

    // ─── The desk ────────────────────────────────────────────────────────────────────────────
    // Type-ahead rows of a found student and of a found book; `borrowers` maps a book id to the
    // name of whoever has that copy out.
    static Suggestion studentSuggestion(const Student& student);
    static Suggestion bookSuggestion(const Book& book, const std::map<int64_t, std::string>& borrowers);
    void deskFindStudent();
    void chooseDeskStudent(const Student& student);
    // Over a server the search waits for a pause in the typing (typeAheadPause) and runs on a
    // worker, so a scan's keystrokes never wait for the network; a server that doesn't answer only
    // empties the list.
    void updateSuggestions(DeskField field);
    static constexpr double typeAheadPause = 0.25;
    bool handleSuggestionKey(toolkit::SuggestionKey key);
    void pickSuggestion(const Suggestion& suggestion);
    void deskEnterBook();
    // The server-problem page's field: a book's scan, or a pupil's card when checking out, each
    // in its turn behind the desk's waiting scans.
    void scanOnServerProblemPage();
    // A scan that did nothing stays in its field (unless the next scan is being typed there),
    // selected, so that the next one replaces it.
    void showFailedScan(Observed<std::string>& field, Observed<uint64_t>& selection, const std::string& code);
    // Refusals staff may overrule become `pendingOverride` or `pendingReserve`; other errors throw.
    void lend(const Book& book, const Student& student, bool overrideLimit = false, bool overrideReservation = false,
              bool overrideFines = false, bool overrideLevel = false);
    void lendAnyway(std::optional<PendingOverride> pending = std::nullopt);
    void reserve(std::optional<PendingReserve> offer = std::nullopt);
    void addMissingBook(std::optional<std::string> code = std::nullopt);
    void returnLoan(const Book& book, bool askForRating);
    // Over a server the desk's scans and picks (Return in either field, a type-ahead pick, Lend
    // Anyway, Reserve, fast scan) and the circulation lists' reloads run one at a time on a worker,
    // in the order they came, and are applied here; the fields keep taking keystrokes meanwhile.
    // True while one runs or waits its turn, or a type-ahead search is out.
    bool deskIsWorking() const { return deskJobRunning || !deskJobs.empty() || typeAheadRunning; }
    // A Books or Students search sent to a server has not come back.
    bool listsAreReading() const { return bookListSearch.running || studentListSearch.running; }
    // One of them has had no answer for deskPatience seconds, which its screen says.
    Observed<bool> listSearchWaits{false};
    // A sign-in sent from a worker has not come back.
    bool isSigningIn() const { return signInOut_ != 0; }
    // The scans waiting their turn at the desk, the one out among them; and whether the one out has
    // had no answer for deskPatience seconds, which the desk says.
    Observed<int64_t> deskScansWaiting{0};
    Observed<bool> deskWaitsForServer{false};
    static constexpr double deskPatience = 2;
    void returnFromList(const LoanDetail& loan);
    void renew(const LoanDetail& loan);
    void printReceipt(int64_t studentID, const std::set<int64_t>& newLoanIDs, bool automatic);
    void printTestReceipt();
    std::string fineSoFarText(const LoanDetail& loan) const;
    void settleFine(const FineDetail& fine, FineState state);
    void settleStudentFines(int64_t studentID, FineState state);
    // Pays or waives, and logs it, on the store the desk's work goes to.
    void settleAtDesk(std::function<void(LibraryStore&, Date, const std::optional<StaffMember>&)> settle);

    // ─── Moving between sections, the edit guard, commands and undo ──────────────────────────
    static constexpr size_t historyKept = 50;
    static constexpr double autoSaveDelay = 1.2;  // seconds after the last edit

    // The Go menu's choice: the shown section is loaded again in place, another one is opened.
    void showSection(Section section);
    // Guarded: leaves the record, records the page and loads the section, even the shown one.
    void open(Section section);
    // Unguarded: makes the section current and reloads what its screen shows.
    void loadSection(Section section);
    void pushBackHistory();
    // Guarded: back to the last recorded page; records whose rows are gone close.
    void goBack();
    // Reads the record again when it is the open, unchanged one; otherwise the guarded road.
    void openBook(const Book& book);
    void openStudent(const Student& student);
    void openBookGuarded(const Book& book);
    void openStudentGuarded(const Student& student);
    void newBook();
    // The draft carries the next free student ID, which doesn't count as a change.
    void newStudent();
    // Runs `then` at once when nothing of the shown section changed; saves first with auto-save on
    // (a failed save stops there), else asks through `pendingLeave`.
    void leaveRecord(std::function<void()> then);
    // Answers the open question: save (then goes on only when saved) or discard the changes.
    void resolvePendingLeave(bool save);
    // `saved` once it is saved (over a server, when it answered); quietly puts a book's failure in
    // the status line and a student's nowhere.
    void saveBookDraft(bool quietly, std::function<void()> saved);
    void saveStudentDraft(bool quietly, std::function<void()> saved);
    // Each draft edit of the Books and Students screens calls this: with auto-save on, the draft
    // is saved autoSaveDelay after the last of a burst of edits.
    void scheduleAutoSave();
    // What the delayed task runs: nothing once a later edit has started its own wait.
    void autoSave(int64_t tick);
    // Whether the shown section's draft differs from its baseline.
    bool shownDraftChanged() const;

    void requestWindow(const std::string& id);
    void openDesk(DeskMode mode);
    void saveCurrentRecord();
    void printCurrentSection();
    void undoLastChange();
    // "Undo %@" with the change the undo takes back, or "Undo Last Change".
    std::string undoTitle() const;
    // The File, Library and Go menu commands, as the menus and their shortcuts run them.
    void newBookCommand();
    void newStudentCommand();
    void backCommand();
    void backUpNowCommand();
    void settingsCommand();
    void studentWindowCommand();
    // Every list the screens show, whatever the section: after a change that may touch any.
    void reloadEveryList();

    // ─── Staff sign-in, accounts, the recovery code and the class-set list ───────────────────
    // Logins on and nobody signed in.
    bool needsSignIn() const;
    // The typed name and password; a refusal clears only the password and shows the store's text.
    // A server too busy to check it is asked again after the wait it names, a few times.
    void signIn();
    // Works without a library too: the next person finds no desk student and no back history.
    void signOut();
    // The staff list and the latest activity; an account gone or disabled elsewhere signs out.
    void reloadStaff();
    // The first account of a library is an administrator, stays signed in and turns logins on.
    void addStaffAccount();
    // Administrator-only, as is adding an account once logins are on: otherwise nothing at all.
    void setStaffPassword(const StaffMember& member);
    void setStaffRole(const StaffMember& member, StaffRole role);
    void setStaffDisabled(const StaffMember& member, bool disabled);
    // Only on the computer that keeps the library.
    void makeRecoveryCode();
    // Prints the code waiting in `recoveryCodeShown` under "Recovery code".
    void recoveryCodePage();
    std::string recoveryCodeHTML(const std::string& code) const;
    void resetPasswordWithRecoveryCode();
    // The information beep, or the error beep for an error, with the library's sounds on.
    void playSound(SoundEffect effect);
    // The open loans of the Class Sets screen's borrower; none chosen keeps the list.
    void reloadClassSetLoans();

    const Environment& environment() const { return environment_; }
    Date now() const { return environment_.now(); }

    // ─── Desk screen ─────────────────────────────────────────────────────────────────────────
    // The child's answer to the question after a return, saved for the pending prompt.
    void saveRating(BookRating rating);

    // ─── Fast scan ───────────────────────────────────────────────────────────────────────────
    static constexpr double fastScanIdleFinish = 45;  // seconds without a touching scan

    // Remembered for this computer; either way the desk is left in Check Out with nothing waiting.
    void setFastScan(bool on);
    // Handles the scan field's text: a card, a book, a name, or Return alone answering the
    // question waiting in the field.
    void submitFastScan();
    // The six newest messages are kept, newest first.
    void logFastScan(const std::string& text, bool isError);

    // ─── Class sets ──────────────────────────────────────────────────────────────────────────
    // Borrowers for the typed text: at most 6, leavers left out, none under two characters.
    void updateClassSetMatches();
    void chooseClassSetStudent(const Student& student);
    // An admission number chooses its student; else the only match, or "No student matches …".
    void findClassSetStudent();
    // Forgets the borrower, their loans and the codes; the last message and problems stay.
    void clearClassSetStudent();
    // Lends (true) or returns every code of the field; the codes that failed stay as typed.
    void runClassSet(bool lending);

    // ─── Requests, reading goals, holidays, class contacts and ratings ───────────────────────
    // The staff's own request from the form; a title the catalogue has is only named, not asked.
    void requestBook();
    // The Books section on a new book with the request's title, authors and valid ISBN.
    void newBookFromRequest(const BookRequest& request);
    void loadReadingSettings();
    // From the start of its first day to the last second of its last (60 days on when none is
    // typed), on the clock of this computer's zone.
    void saveReadingGoal();
    // A holiday from the form: a readable first day (the last defaults to it), a name, and a last
    // day not before the first.
    void addHoliday();
    void setClassContact();
    void removeClassContact(const std::string& group);

    // ─── Covers ──────────────────────────────────────────────────────────────────────────────
    // "server:<address>" for a library on a server, "local:<library file>" for this computer's.
    std::string libraryIdentity() const;
    // Hands the identity and the installed store to the cover cache.
    void prepareCoversFolder();
    // Registered once by the initialiser: covers that arrive raise `coverRevision`.
    void watchCoverArrivals();

    // ─── Student window ──────────────────────────────────────────────────────────────────────
    // After a pupil's change in the student window: the books, students and circulation lists,
    // the undo list and the record history.
    void studentWindowChanged();
    // The cue's beep, when the library's sounds are on.
    void playStudentWindowSound(SoundEffect cue);

    // ─── Main window ─────────────────────────────────────────────────────────────────────────
    // No start-up screen applies: not opening, no key or server problem, nobody has to sign in and
    // no first-run wizard under way.
    bool showsMainScreen() const;
    // The count beside a section's row (on loan, reservations, fines, open requests); none at 0.
    std::optional<std::string> sectionBadge(Section section) const;
    // Marks the open student as having left, their books returned, and opens the record again.
    void markStudentLeft();

    // ─── Library server and sharing ──────────────────────────────────────────────────────────
    static constexpr double watchPause = 4;    // seconds between two library-change checks
    static constexpr int shareTokenDays = 30;  // lifetime of the API tokens the shared library hands out
    // "host:port" of the server in use (the host alone without a port); empty for a local library.
    std::string serverLabel() const;
    // A store over the server at the typed address with its backend, nobody signed in; throws
    // RemoteFailure.
    static std::pair<std::shared_ptr<LibraryStore>, std::shared_ptr<HTTPRemoteBackend>> connectRemote(
        const std::string& address);
    // The server is reached and signed in to on a worker; the form says it waits after
    // deskPatience seconds without an answer.
    void connectToServer();
    bool isConnecting() const { return connectOut_ != 0; }
    void useThisComputersLibrary();
    void retryServerConnection();
    // Starts the library-change watch: one check every watchPause seconds for the model's life.
    void watchForChanges();
    // One check of it.
    void watchTick();
    // Starts, restarts or stops this computer's web server to match the switch, the port and the
    // library in use.
    void applySharing(bool restart);
    // The sharing pane's switch and port field.
    void setShareEnabled(bool on);
    void setSharePort(int64_t typed);
    // The links other devices can use to reach this computer's shared library.
    std::vector<std::string> shareAddresses() const;

    // ─── Library settings ────────────────────────────────────────────────────────────────────
    // The one settings change. Only for an administrator (anyone while logins are off) with a
    // library open: `change` edits a copy of `settings`, the copy is held to its ranges
    // (normalisedSettings), and a copy that differs is saved, read back into `settings` and
    // re-applied (language, colour, student window, backups, reservation expiry). A refused save
    // is the alert, and `settings` stays what the store holds.
    void updateSettings(const std::function<void(LibrarySettings&)>& change);
    // `changed` in its allowed ranges, the currency symbol cut to three characters and, when the
    // region moved while the symbol was the old region's own, the new region's symbol.
    static LibrarySettings normalisedSettings(LibrarySettings changed, const LibrarySettings& before);

    void setLanguage(ostrin::AppLanguage language);
    void setSchoolName(const std::string& name);
    void setRegion(RegionStyle region);
    // "#RRGGBB" of the fractions (each held to 0…1), rounded half away from zero.
    void setSchoolColour(double red, double green, double blue);
    void resetSchoolColour();
    void setLoanDays(int64_t days);
    void setMaxLoansPerStudent(int64_t count);
    void setReservationHoldDays(int64_t days);
    void setStudentsCanBorrow(bool on);
    void setStudentsCanReturn(bool on);
    void setStudentsCanReserve(bool on);
    void setOnlineBookLookup(bool on);
    // The catalogue this computer looks books up in (kept in its preferences) and its Google
    // Books key (kept under data protection); each rebuilds `lookup`.
    void setBookLookupService(BookLookupService service);
    void setLookupKey(const std::string& key);
    void setAskToAddMissingBooks(bool on);
    void setStudentIDPrefix(const std::string& prefix);
    void setStudentIDDigits(int64_t digits);  // 1 to 12
    void setStudentIDStart(int64_t start);    // at least 1
    void setFinesEnabled(bool on);
    void setFinePerDay(int64_t minorUnits);
    void setFineGraceDays(int64_t days);
    void setFineMaxPerLoan(int64_t minorUnits);
    void setFineBlockAt(int64_t minorUnits);
    void setCurrencySymbol(const std::string& symbol);
    void setReadingJourney(bool on);
    void setBookRatings(bool on);
    void setStudentRequests(bool on);
    void setFamilyLinks(bool on);
    // Trimmed of white space and line breaks.
    void setFamilyBaseURL(const std::string& address);
    void setLimitByReadingLevel(bool on);
    void setChallengesOn(bool on);
    void setChallengesListed(bool on);
    // The ids in ascending order joined by ",".
    void setAutoReadingLists(const std::set<std::string>& ids);
    // Featuring sets the mode to chosen with the key; not featuring empties the key, mode kept.
    void setBookOfTheWeek(bool feature, const std::string& key);
    void addCustomLeaderboard();
    void updateCustomLeaderboard(const std::string& id, const std::function<void(CustomLeaderboard&)>& change);
    void removeCustomLeaderboard(const std::string& id);
    // Periods that aren't valid are left out of the stored list.
    void appendHoliday(const HolidayPeriod& period);
    // A position outside the list removes nothing.
    void removeHoliday(int64_t position);
    // None: no school system.
    void setStudentSyncSource(std::optional<StudentSourceKind> source);
    // The school-system ids and addresses are trimmed of spaces and tabs; line breaks stay.
    void setWondeSchoolID(const std::string& id);
    void setWondeRegion(WondeRegion region);
    void setWondeIDField(WondeIDField field);
    void setWondeLegalNames(bool on);
    void setWondeIncludeEmails(bool on);
    void setCleverIDField(CleverIDField field);
    void setOneRosterBaseURL(const std::string& address);
    void setOneRosterTokenURL(const std::string& address);
    void setOneRosterClientID(const std::string& id);
    void setOneRosterIDField(OneRosterIDField field);
    void setOneRosterHomerooms(bool on);
    void setSyncAutomatically(bool on);
    void setSyncIntervalHours(int64_t hours);
    void setSyncReturnsBooks(bool on);
    void setSyncLocksFields(bool on);
    void setRemindersAuto(bool on);
    void setSmtpHost(const std::string& host);
    void setSmtpPort(int64_t port);
    void setSmtpSecurity(MailSecurity security);
    void setSmtpUser(const std::string& user);
    void setFromName(const std::string& name);
    void setFromAddress(const std::string& address);
    void setRemindDueSoonDays(int64_t days);
    void setRemindOverdueAfterDays(int64_t days);
    void setRemindOverdueEveryDays(int64_t days);
    void setRemindFromHour(int64_t hour);
    void setRemindTeachers(bool on);
    void setRemindReservations(bool on);
    void setRemindParents(bool on);
    void setSummaryAuto(bool on);
    void setSummaryDates(const std::string& dates);
    void setSummaryNote(const std::string& note);
    void setDueSoonSubject(const std::string& text);
    void setDueSoonBody(const std::string& text);
    void setOverdueSubject(const std::string& text);
    void setOverdueBody(const std::string& text);
    void setReadySubject(const std::string& text);
    void setReadyBody(const std::string& text);
    void setReceiptsAuto(bool on);
    void setReceiptSize(ReceiptSize size);
    void setReceiptFooter(const std::string& footer);
    void setSoundsEnabled(bool on);
    // The slider's position rounded half away from zero; a position that is no number changes nothing.
    void setSoundVolume(double position);
    void setBackupsEnabled(bool on);
    void setBackupFolder(const std::filesystem::path& folder);
    void setBackupFolderPath(const std::string& path);
    void resetBackupFolder();
    void setBackupIntervalHours(int64_t hours);
    void setBackupKeepDays(int64_t days);

    // ─── Family links, reminders lists and batch add ─────────────────────────────────────────
    // Where links in family e-mails point: the setting trimmed, else the address of the server
    // this computer is connected to, else nothing.
    std::string familyBaseURL() const;
    // The open student's family page on the connected server (a link for 365 days) in
    // `familyLinkText`; anywhere else the text says where links come from.
    void familyLink();
    // The open student's invitation queued; `familyLinkText` says whether it could be.
    void queueFamilyLinkEmail();
    // Every current student's invitation queued; `readingMessage` counts them.
    void queueFamilyLinkEmails();
    // Every family link stops working.
    void resetFamilyLinks();
    // The due reminders and the latest rows of the reminders log.
    static constexpr int64_t reminderHistoryShown = 40;
    void refreshReminders();
    // Shows the Batch Add panel, keeping a batch already begun; bulk edit and duplicates close.
    void startBatchAdd();

    // ─── Settings window ─────────────────────────────────────────────────────────────────────
    // For an administrator (anyone while logins are off): moves to `tab` when one is given and
    // asks for the window "settings".
    void openSettings(std::optional<SettingsTab> tab = std::nullopt);
    // Kept for this computer under "LVAutoSaveEdits".
    void setAutoSaveEdits(bool on);
    // The offline copy's marker "offline-enabled": written only for a library on a server, removed
    // whenever the copy is turned off.
    void setOfflineKeepCopy(bool on);

    // ─── Labels and cards ────────────────────────────────────────────────────────────────────
    // The worker of the current library file; none over a server or without a store.
    std::shared_ptr<LabelWorker> labelWorkerIfLocal();
    void reloadLabels();
    void reloadLabelsNow();
    std::vector<Book> currentLabelBooks();
    void refreshLabelCount();
    // Sheets the current kind needs, at least 1; skipped labels count for labels only.
    int64_t labelPageCount() const;
    const LabelSheet& currentBookSheet() const;
    const LabelSheet& currentCardSheet() const;
    void printLabelsOrCards();
    void printBookLabels(const std::vector<Book>& books, int64_t skip);
    void printStudentCards(const std::vector<Student>& students);
    void sendToPrinter(const std::string& html, const LabelSheet& sheet, const std::string& jobName);

    // ─── Books screen actions ────────────────────────────────────────────────────────────────
    // The open book's title on the list; "Added to …" goes into the copies note.
    void addToReadingList(const ReadingList& list);
    void reloadReadingLists();
    // The duplicates panel for the target; a failure changes nothing.
    void findDuplicates(BulkTarget target);
    // The bulk edit panel for the target; Batch Add and duplicates close.
    void openBulkEdit(BulkTarget target);

    // ─── Offline desk ────────────────────────────────────────────────────────────────────────
    // True when the desk now works from the copy (kept, held here, and the error says the server
    // can't be reached); the caller then repeats its action against the copy. The pupil chosen
    // stays chosen, and the scans waiting their turn go to the copy's queue in their order.
    bool goOfflineIfUnreachable(const std::exception& error);
    void turnToOfflineCopy();
    void offlineSelectStudent(const std::string& typed, bool hadKeyboard);
    // `at`: when it was scanned, for a scan the server never answered (its lend, sent again with
    // the queue, is then known when the server had it after all).
    void offlineScanBook(const std::string& code, std::optional<Date> at = std::nullopt);
    void offlineLend(const std::string& admissionNumber, const std::string& code, bool force,
                     std::optional<Date> at = std::nullopt);
    // A lend or return made over the server, into the offline copy at once: its questions are the
    // server's when the desk next turns to it.
    void noteInCopy(OfflineDesk::Op::Kind kind, const std::string& admissionNumber, const std::string& barcode);
    void showOfflineOutcome(const OfflineDesk::Outcome& outcome, SoundEffect cue, const std::string& code);
    // A fresh copy taken on a worker; a failure keeps the one there is.
    void refreshOfflineCopy();
    // Operations still waiting are kept, with the copy they were made against, until sent.
    void turnOffOfflineCopy();
    // On a worker with a backend of its own; does nothing while another sending is under way.
    void sendOfflineQueue(const std::shared_ptr<LibraryStore>& open);
    void dismissOfflineOp(const OfflineDesk::Op& op);
    // The notice of a sending is news for offlineNoticeShown seconds, then goes.
    void forgetOfflineNoticeLater();
    static constexpr double offlineNoticeShown = 8;
    uint64_t offlineNoticesShown_ = 0;
    // A queued lend the server refused, lent past the limit and the fines as the desk's Lend Anyway
    // does, dated when it was queued; it leaves the list once lent.
    void lendRefusedAnyway(const OfflineDesk::Op& op);
    // `offlineWaiting` and `offlineRefused` as the offline desk holds them.
    void updateOfflineCounts();

    // ─── Catalogue tools: batch add, bulk edit and duplicates ────────────────────────────────
    // Done: hides the panel and drops the added entries; an emptied batch is discarded.
    void closeBatchAdd();
    // Return in the scan field: classifies the trimmed text, cues it and starts its look-up.
    void submitBatchScan();
    // Saves every ready entry, oldest first; nothing while sign-in is needed.
    void addBatchBooks();
    // One change on a copy of the batch in progress, published; nothing without a batch.
    void updateBatch(const std::function<void(BatchAdd&)>& change);
    // The entry's ISBN looked up on a worker; the answer finds the entry again by id, and is
    // dropped when the batch or the entry has gone meanwhile.
    void lookUpBatchEntry(const UUID& entryID);
    void refreshBulkPreview();
    void applyBulkEdit();
    void cancelBulkEdit();
    // Another detail starts from an empty value.
    void chooseBulkField(const BulkField& field);
    // The typed or chosen value, previewed at once.
    void setBulkValue(const std::string& value);
    // Merges the group's other members into `kept`; administrators only while logins are on.
    void keepDuplicateStudent(const DuplicateMember& kept, const std::vector<DuplicateMember>& members);
    // Gives every member the ISBN most of them carry.
    void makeDuplicateCopies(const std::vector<DuplicateMember>& members);
    // The groups found again after a change, with the outcome; the lists the change can touch.
    void refreshDuplicates(const std::string& message);
    void openDuplicate(const DuplicateMember& member, BulkTarget target);
    void closeDuplicates();

    // ─── Pupils' home page: news, automatic shelves and reading lists ─────────────────────────
    // News (expired items too), the shelves on offer and the reading lists, read again; a failed
    // read leaves that list empty. The draft of the selected list is kept while it is that list's,
    // and a selection whose list has gone is dropped.
    void loadReadingLists();
    // The lists read again, then the student window.
    void refreshPupilsSide();
    // A new item from the news form, to the end of the day typed in "Until"; the form is emptied.
    void saveNews();
    void deleteNews(int64_t id);
    void setAutoListOption(const std::string& id, bool enabled);
    void selectReadingList(const ReadingList& list);
    void newReadingList();
    void removeFromListDraft(const std::string& key);
    // The book whose barcode or ISBN is typed in `listAdd`, else the first found by the words.
    void findBookForList();
    void saveReadingList();
    void deleteReadingList();
    // "LVLockStudentWindow": this computer's choice, not the library's.
    bool locksStudentWindow() const;
    void setLocksStudentWindow(bool on);

    // ─── Custom fields and the library key ───────────────────────────────────────────────────
    // The pieces of a choices text between commas and line feeds, in order, empty ones dropped,
    // nothing trimmed.
    static std::vector<std::string> choicePieces(const std::string& text);
    // The entries of `customFields` of that entity, in their order.
    std::vector<CustomField> bookCustomFields() const;
    std::vector<CustomField> studentCustomFields() const;
    // The editor's field with the pieces of `fieldChoicesText`; saved, the editor closes and the open
    // records are read again. A refusal is the alert and the editor stays as typed.
    void saveCustomField();
    // The definition and its values; the open records' drafts lose the value too.
    void deleteCustomField(const CustomField& field);
    // The library file this computer opens and the vault its key is kept in.
    std::string libraryFilePath() const;
    std::shared_ptr<KeyVault> keyVault() const;
    // The typed recovery key: one that opens the library is kept in the vault and the library
    // adopted; otherwise `libraryKeyProblem` says why and the typed text stays.
    void openWithRecoveryKey();

    // ─── Reports ─────────────────────────────────────────────────────────────────────────────
    using MessageCallback = std::function<void(const std::string&)>;
    // The report anew from the current choices, from the first preview page; a failure keeps a
    // built-in report's old table and clears a custom one's. For a library file here the report is
    // made on the report worker and shown when it comes back, unless a newer run has started.
    void runReport();
    // Shows that preview page; a report read a page at a time (a custom one always) reads it.
    void turnReportPage(int64_t page);
    // Makes the run on the report worker (here without one) and shows it if no newer run began.
    void startReportRun(int64_t ticket, bool custom, std::function<Report(LibraryStore&)> make);
    // `use` gets the whole of a report shown a page at a time (made anew, on the worker where there
    // is one), or the shown report itself when it holds every row.
    void withWholeReport(const Report& shown, std::function<void(const Report&)> use);
    // The worker of a library file here, made anew when the library changes; none for a library on
    // a server or in memory, or when no reader of its own could be opened (runs are then made here).
    std::shared_ptr<LabelWorker> reportWorkerIfLocal();
    // A typed day as local midnight; blank is no date and no failure, anything else unread sets
    // `failed`.
    std::optional<Date> parseReportDate(const std::string& typed, bool& failed) const;
    // "Sent to the printer." through `message` once the print dialog is up; a failure says nothing.
    void printReport(const Report& shown, MessageCallback message);
    // The open stocktake's sheet (over a server read on the desk's worker), printed or given to `use`.
    void printStocktakeSheet();
    void withStocktakeSheet(std::function<void(const Report&)> use);
    void saveReportPDF(const std::filesystem::path& to);
    void saveReportCSV(const std::filesystem::path& to);
    void setReportMessage(const std::string& text);
    void saveCustomReport();
    void deleteCustomReport();
    bool customDraftIsSaved() const;
    // The shown stocktake's sheet; a sheet that can't be built is the alert.
    void saveStocktakePDF(const std::filesystem::path& to);
    void exportStocktake(const std::filesystem::path& to);
    void setStocktakeMessage(const std::string& text);
    // Message setters that hold the model weakly, for answers that may come after it is gone.
    MessageCallback reportMessageCallback();
    MessageCallback stocktakeMessageCallback();

    // ─── Students screen actions ─────────────────────────────────────────────────────────────
    // The school-system sync keeps the open student's details: the setting is on and the draft
    // came from the school's system.
    bool studentIsLocked() const;
    // A library on a server and a parent e-mail of the mailer's form.
    bool offersFamilyLinkEmail() const;
    // The whole file handed to the store for the open student; a refusal becomes the alert as it
    // stands, and the photo shown stays the one before.
    void setStudentPhoto(const std::filesystem::path& file);
    void removeStudentPhoto();
    // Stops or resumes the family's reading-summary e-mails of the open student.
    void toggleSummaryOptOut();
    // Brings the open leaver back, then reloads as reloadAndReopenStudent does.
    void restoreStudent();
    // After the open student left or came back: custom fields, books, students, circulation,
    // requests, undo list and history read again, then the student opened afresh.
    void reloadAndReopenStudent(int64_t id);
    // The open student's reading over the last term on paper.
    void printStudentReadingSummary();

    // ─── Import page ─────────────────────────────────────────────────────────────────────────
    // Reads the file on a worker; a file that can't be read leaves the page as it was.
    void readImportFile(const std::filesystem::path& file);
    // Students take no "another copy" policy; the mapping is proposed again.
    void setImportTarget(ImportTarget target);
    void suggestImportMapping();
    // The field on one column, taken off any other column that had it.
    void setImportField(int64_t column, const ImportField& field);
    // Checks the rows on a worker with progress; cancelImportCheck stops it before its next row.
    void checkImport();
    void cancelImportCheck();
    // Administrators only while logins are on.
    void runImport();
    void undoLastImport();
    // The blank template of the target, written whole or not at all.
    void saveImportTemplate(const std::filesystem::path& file);

    // ─── Year end ───────────────────────────────────────────────────────────────────────────────
    // The books returned and, each only from 1 up, the fines and reservations sentences.
    static std::string returnAllOutcome(const ReturnAllResult& result);
    // Moved and left, then the books returned, those held back and the backup made first.
    static std::string rolloverOutcome(const RolloverResult& result);
    // The year-end actions below are an administrator's (anyone's while logins are off); each logs
    // its activity only once it has happened, and beeps only then, with the library's sounds on.
    void returnAllBooks();
    // The store's suggestion becomes the plan being edited; the outcome line empties.
    void planRollover();
    // The plan's preview, or none without a plan or when the store can't work it out.
    void refreshRolloverPreview();
    void applyRollover();
    void undoRollover();
    // What returning books, a rollover or a leaver may have touched: the custom fields, books,
    // students and circulation lists, requests, the undo list and the open record's history.
    void reloadAfterYearEndChange();

    // ─── Stocktake ───────────────────────────────────────────────────────────────────────────
    // The list, and the shown result read again; a result that can't be read shows the start page.
    void loadStocktakes();
    // The name and section as typed; the store names a nameless one.
    void startStocktake();
    void openStocktake(const Stocktake& stocktake);
    // The scan field's code trimmed: the outcome as the message line with its beep, the field
    // emptied for the next book, and the result read again.
    void countStocktakeCode();
    void finishStocktake();
    // Returns the books found on the shelf while recorded as out.
    void bookInShelvedBooks();
    void deleteStocktake(const Stocktake& stocktake);

    // ─── Reminders, the test e-mail and the background loop's runs ───────────────────────────
    // Each run works on a store of its own on a worker and applies its outcome here; a run that
    // finds the model gone ends without effect.
    // Staff's "Send Now" (automatic false) and the loop's pass (true, a library here only, from
    // remindFromHour with automatic sending on). A library on a server is asked to send.
    void sendReminders(bool automatic);
    // The test message to the From address; the outcome in `mailTestMessage`.
    void sendTestEmail();
    // Every edit of the masked password field: kept in memory and in the mailer's protected file.
    void setMailPassword(const std::string& password);
    // The school's summary date due now, if any, mailed and marked (a library here only).
    void sendScheduledSummaries();
    // The loop's step: challenges on, an administrator (or logins off), 21,600 seconds since the
    // last refresh and some challenge joined.
    void refreshChallengesIfDue();
    static constexpr double challengeRefreshPause = 21'600;

    // ─── Reading tab and reading challenges ──────────────────────────────────────────────────
    // A board-list edit inside updateSettings; a stored list that doesn't decode is the alert and
    // stays as it is.
    void editCustomLeaderboards(const std::function<void(LibrarySettings&)>& edit);
    // The goal gone from the store (a failure is the alert), then the goals read again either way.
    void deleteReadingGoal(int64_t id);
    // One exchange with the challenge service, handed the service made for that run.
    using ChallengeOperation = std::function<ChallengeOverview(ChallengeService&)>;
    // Refresh (with `submit`, the joined challenges' totals sent first); join or leave, then refresh.
    static ChallengeOperation challengeRefresh(bool submit, Date at);
    static ChallengeOperation challengeJoin(int64_t challengeID, Date at);
    static ChallengeOperation challengeLeave(int64_t challengeID, Date at);
    // Runs `operation` on a worker unless one already runs (then the request is dropped): busy
    // set, problem emptied and lastChallengeSync stamped at the start; at the end, on this thread,
    // the overview to `completion` (empty: setChallengeOverview) or the failure to
    // challengeProblem. Nothing once the model is gone.
    void runChallengeTask(ChallengeOperation operation, std::function<void(ChallengeOverview)> completion);
    void setChallengeOverview(ChallengeOverview overview);
    // On: saved, then fetched at once for an administrator. Off (from on): the overview cleared
    // and the service told to forget the school; the problem says when it couldn't be told.
    void setChallengesEnabled(bool on);
    // The pane appearing: a refresh without sending, for an administrator with challenges on.
    void refreshChallenges();
    // "Update Now", the listing choice, "Join" and "Leave" of the challenges pane.
    void updateChallengesNow();
    void setChallengesListedAndSend(bool on);
    void joinChallenge(int64_t challengeID);
    void leaveChallenge(int64_t challengeID);

    // ─── Guides written by the school ────────────────────────────────────────────────────────
    // The "Guides" folder of the data folder: one imported guide file per guide.
    std::filesystem::path guidesFolder() const;
    // Checks the file, stores it as read under the guide's own file name (replacing one of that
    // name) and lists the guides again; the outcome or the reason it was refused is the alert.
    void importGuide(const std::filesystem::path& file);
    // The folder's .json files in file-name order; one that can't be read or is refused is left out
    // with a line on standard output. Callers set customGuides.
    std::vector<toolkit::Guide> loadCustomGuides();
    // Made if missing and shown in the file manager; failures are silent.
    void openGuidesFolder();
    // The library's language, or for "System" the system's first preferred one, else "en".
    std::string guideLanguage() const;
    // Lets actions run later (a guide's steps) find out whether the model is still there.
    std::weak_ptr<AppModel*> weakSelf() const { return self_; }

    // ─── First-run wizard ────────────────────────────────────────────────────────────────────
    // After start-up and after each library opened here: a local library that still needs its
    // set-up gets a fresh wizard (with the older library when one is on this computer).
    void startOnboardingIfNeeded();
    // One step along the wizard's steps; nothing past either end.
    void onboardingNext();
    void onboardingBack();
    // Reads the older library on a worker while the page says so; a press during the read is
    // ignored. The outcome reaches only the older library's fields, and only of a wizard still
    // open on that library: steps taken meanwhile stay, a wizard closed meanwhile stays closed.
    void lookInsideLegacyLibrary();
    // Brings what was read into this library, with its settings when asked; a failure is the
    // page's status and changes nothing else.
    void bringOverLegacyLibrary();
    // Marks the library set up, closes the wizard and reloads what the wizard may have changed;
    // then the section, and after this returns the guide of that id.
    void finishOnboarding(std::optional<Section> section = std::nullopt,
                          std::optional<std::string> guide = std::nullopt);

    // ─── Reading summaries ───────────────────────────────────────────────────────────────────
    // The panel's period, class and dates as options; none (with "Type dates like 25/12/2026."
    // in summaryMessage) when a custom date can't be read.
    std::optional<ReportOptions> summaryOptions();
    // One typed day: blank is a valid open end (none); `valid` turns false when it can't be read.
    std::optional<Date> summaryDate(const std::string& typed, bool& valid) const;
    // The listed pupils with a usable parent address and no opt-out, in order.
    std::vector<SummaryCounts> emailableSummaries() const;
    // The pupils and their counts for the panel's choices, read off this thread (by the reports'
    // worker, or a backend of its own over a server), the list filled when they come unless the
    // Reports screen asked for something newer (reportTicket); a date that can't be read keeps the
    // list.
    void loadReadingSummaries();
    // One page per pupil through the print preview, the listed ones (their summaries made then,
    // off this thread) when none are given; "Sent to the printer." once sent. The Students screen
    // prints its one pupil here too.
    void printReadingSummaries(const std::optional<std::vector<ReadingSummary>>& chosen = std::nullopt);
    // One listed pupil's summary, made now, through the print preview.
    void printReadingSummary(int64_t studentID);
    // The listed pupils' summaries, made then, as one PDF on the region's paper.
    void saveReadingSummariesPDF(const std::filesystem::path& to);
    // The summaries `make` makes for the panel's choices, off this thread where the list is read,
    // handed to `use` here; a failure goes to summaryMessage.
    void withWholeSummaries(std::function<std::vector<ReadingSummary>(LibraryStore&, const ReportOptions&, Date)> make,
                            std::function<void(std::optional<std::vector<ReadingSummary>>)> use);
    // The panel's "Send": each e-mailable summary to its family, from here or by the server.
    void emailReadingSummaries();
    // Sends the summaries made for the families from here, on a worker.
    void sendSummaryEmails(const std::vector<ReadingSummary>& made, int64_t skipped);
    void sendSummariesToPrinter(const std::string& html);
    void writeSummariesPDF(const std::string& html, const std::filesystem::path& to, double paperWidthMM,
                           double paperHeightMM);

    // ─── Library and application-wide state ──────────────────────────────────────────────────
    std::shared_ptr<LibraryStore> store;
    BookLookup lookup;
    Observed<AppAppearance> appearance;
    Observed<Section> section{Section::desk};
    Observed<std::vector<toolkit::Guide>> customGuides;
    Observed<int64_t> guideImportRequest{0};
    Observed<std::optional<std::string>> alertMessage;
    Observed<LibrarySettings> settings;
    Observed<SettingsTab> settingsTab{SettingsTab::general};
    Observed<std::optional<WindowRequest>> windowRequest;
    Observed<std::string> helpTopic{std::string("start")};
    Observed<int64_t> languageRevision{0};
    Observed<std::vector<PageState>> navigationHistory;
    Observed<std::optional<Bytes>> logoData;
    Observed<int64_t> coverRevision{0};
    Observed<std::vector<CustomField>> customFields;
    Observed<std::vector<UndoItem>> undoItems;

    // ─── Books screen ────────────────────────────────────────────────────────────────────────
    Observed<std::vector<Book>> books;
    Observed<std::string> bookSearch;
    Observed<std::optional<int64_t>> selectedBookID;
    Observed<Book> bookDraft;
    Book bookBaseline;
    Observed<bool> isLookingUp{false};
    Observed<std::string> bookStatus;
    Observed<std::optional<LoanDetail>> bookLoan;
    Observed<std::vector<LoanDetail>> bookHistory;
    Observed<std::vector<Book>> bookCopies;
    Observed<std::map<std::string, int64_t>> copyCounts;
    Observed<int64_t> addCopiesCount{1};
    Observed<std::string> copiesMessage;
    Observed<std::vector<ReservationDetail>> bookReservations;
    Observed<RatingTally> bookTally;
    Observed<std::map<std::string, RatingTally>> ratingTallies;
    Observed<std::vector<std::string>> readingLevels;
    Observed<std::string> bookLevelFilter;
    Observed<std::string> bookAgeFilter;
    Observed<int64_t> bookPage{40};
    // The store and its change stamp the copy counts, tallies and levels were read at.
    using BookTablesStamp = std::pair<uint64_t, std::pair<int64_t, int64_t>>;
    std::optional<BookTablesStamp> bookTablesStamp;
    Observed<std::vector<HistoryEntry>> recordHistory;
    Observed<bool> showHistory{false};
    Observed<std::optional<BulkEditState>> bulkEdit;
    Observed<std::optional<DuplicatesState>> duplicates;
    Observed<std::optional<BatchAdd>> batchAdd;
    Observed<bool> batchVisible{false};
    Observed<std::string> batchScanText;
    Observed<std::optional<DuplicateWarning>> duplicateWarning;
    bool duplicateConfirmed = false;
    // Grows whenever the book form shows another record, so a look-up answer for the one before
    // is dropped.
    int64_t bookFormTicket = 0;
    // Each copy's shelf line, read once when the book opens.
    Observed<std::map<int64_t, std::string>> bookShelfLines;

    // ─── Students screen ─────────────────────────────────────────────────────────────────────
    Observed<std::vector<Student>> students;
    Observed<std::string> studentSearch;
    Observed<std::optional<int64_t>> selectedStudentID;
    Observed<Student> studentDraft;
    Student studentBaseline;
    Observed<std::vector<LoanDetail>> studentLoans;
    Observed<std::vector<LoanDetail>> studentHistory;
    Observed<std::optional<Bytes>> studentPhoto;
    Observed<std::vector<FineDetail>> studentFines;
    Observed<std::optional<ReadingJourney>> studentJourney;
    Observed<std::string> familyLinkText;
    Observed<bool> studentSummaryOptedOut{false};
    Observed<int64_t> studentPage{40};
    Observed<bool> showLeftStudents{false};
    Observed<std::optional<SuggestionInsight>> suggestionInsight;
    Observed<bool> showSuggestionInsight{false};

    // ─── Edit guard ──────────────────────────────────────────────────────────────────────────
    Observed<bool> autoSaveEdits;
    Observed<std::optional<PendingLeave>> pendingLeave;
    int64_t autoSaveTick = 0;

    // ─── Circulation desk ────────────────────────────────────────────────────────────────────
    Observed<DeskMode> deskMode{DeskMode::checkOut};
    Observed<std::string> deskStudentCode;
    Observed<std::string> deskBookCode;
    // The Book field has the keyboard focus. A student found by a scan or picked from the list
    // sets it, so the next scan (a book) lands in the Book field; it follows the focus after.
    Observed<bool> deskBookFocused{false};
    // Follows the Student field's focus; set, it gives that field the keyboard.
    Observed<bool> deskStudentFocused{false};
    // Each new number selects the field's text (`showFailedScan`).
    Observed<uint64_t> deskBookSelect{0}, deskStudentSelect{0}, fastCodeSelect{0};
    Observed<std::optional<Student>> deskStudent;
    Observed<std::optional<Bytes>> deskStudentPhoto;
    Observed<std::optional<Book>> deskBook;
    Observed<std::vector<LoanDetail>> deskStudentLoans;
    Observed<std::vector<ReservationDetail>> deskStudentReservations;
    Observed<std::vector<FineDetail>> deskStudentFines;
    Observed<std::string> deskMessage;
    Observed<bool> deskMessageIsError{false};
    Observed<std::vector<LoanDetail>> recentReturns;
    Observed<std::optional<PendingOverride>> pendingOverride;
    Observed<std::optional<PendingReserve>> pendingReserve;
    Observed<std::optional<std::string>> pendingAddBook;
    Observed<std::vector<Suggestion>> suggestions;
    Observed<std::optional<DeskField>> suggestionField;
    Observed<int64_t> suggestionIndex{-1};
    Observed<std::optional<RatePrompt>> ratePrompt;

    // ─── Fast scan ───────────────────────────────────────────────────────────────────────────
    Observed<bool> fastScan;
    Observed<std::string> fastCode;
    Observed<std::vector<FastScanEntry>> fastLog;
    Observed<std::optional<std::string>> fastPrompt;
    std::optional<PendingOverride> fastPendingOverride;
    std::optional<PendingReserve> fastPendingReserve;
    Date fastTouched;

    // ─── Loans, reservations, fines, requests, class sets and stocktakes ─────────────────────
    Observed<std::vector<LoanDetail>> activeLoans;
    Observed<bool> overdueOnly{false};
    Observed<std::string> loansMessage;
    Observed<std::vector<ReservationDetail>> reservations;
    Observed<std::string> reservationNotice;
    Observed<std::vector<FineDetail>> fines;
    Observed<std::vector<FineDetail>> settledFines;
    Observed<std::vector<BookRequest>> bookRequests;
    Observed<std::string> requestTitle;
    Observed<std::string> requestAuthors;
    Observed<std::string> requestMessage;
    Observed<std::string> classSetQuery;
    Observed<std::vector<Student>> classSetMatches;
    Observed<std::optional<Student>> classSetStudent;
    Observed<std::string> classSetCodes;
    Observed<std::vector<LoanDetail>> classSetLoans;
    Observed<std::string> classSetMessage;
    Observed<std::vector<BulkResult::Failure>> classSetProblems;
    Observed<std::vector<Stocktake>> stocktakes;
    Observed<std::optional<StocktakeResult>> stocktakeResult;
    Observed<std::string> stocktakeCode;
    // Follows the scan field's focus; set when a stocktake starts, so the first scan lands there.
    Observed<bool> stocktakeScanFocused{false};
    Observed<std::string> stocktakeName;
    Observed<std::string> stocktakeScope;
    Observed<std::string> stocktakeMessage;
    Observed<bool> stocktakeMessageIsError{false};

    // ─── Reading programme, holidays and class contacts ──────────────────────────────────────
    Observed<std::vector<GoalProgress>> readingGoals;
    Observed<std::string> goalName;
    Observed<int64_t> goalTarget{100};
    Observed<std::string> goalGroup;
    Observed<std::string> goalFromText;
    Observed<std::string> goalToText;
    Observed<std::string> readingMessage;
    Observed<std::string> holidayName;
    Observed<std::string> holidayFromText;
    Observed<std::string> holidayToText;
    Observed<std::string> holidayMessage;
    // Why the language picked in Settings wasn't changed, beside its menu.
    Observed<std::string> languageMessage;
    Observed<std::vector<ClassContact>> classContacts;
    Observed<std::string> contactGroup;
    Observed<std::string> contactName;
    Observed<std::string> contactEmail;
    Observed<std::vector<NewsItem>> newsItems;
    Observed<std::vector<AutoListOption>> autoOptions;
    Observed<std::vector<ReadingList>> readingLists;
    Observed<std::optional<int64_t>> selectedListID;
    Observed<ReadingList> listDraft;
    Observed<std::string> listAdd;
    Observed<std::string> newsTitle;
    Observed<std::string> newsBody;
    Observed<std::string> newsEndsText;
    Observed<std::string> homeMessage;
    Observed<std::optional<ChallengeOverview>> challengeOverview;
    Observed<std::string> challengeProblem;
    Observed<bool> challengeBusy{false};
    Observed<std::optional<Book>> chosenBookOfTheWeek;
    Date lastChallengeSync;  // the distant past
    // The challenge service the refreshes talk to; tests put their own in place.
    std::function<ChallengeServer()> challengeServer = [] { return ChallengeServer(ChallengeConfig::endpoint()); };

    // ─── Offline desk ────────────────────────────────────────────────────────────────────────
    Observed<bool> isOffline{false};
    Observed<int64_t> offlineWaiting{0};
    Observed<bool> offlineKeepCopy{false};
    Observed<std::string> offlineNotice;
    Observed<std::vector<OfflineDesk::Op>> offlineRefused;
    // Shared with the workers that take the copy and send the queue.
    std::shared_ptr<OfflineDesk> offlineDesk;
    bool isSendingOffline = false;
    bool isTakingOfflineCopy = false;
    bool offlineCopyAgain = false;  // asked for while one was being taken
    // The desk's last word on a lend or return against the copy ("… when the server is back"),
    // over once the queue is sent.
    std::string queuedDeskMessage;
    std::string queuedDeskOp;  // the queue's operation that message tells of

    // ─── Year end, restore and library key ───────────────────────────────────────────────────
    Observed<bool> returnAllChargeFines{false};
    Observed<bool> returnAllCancelReservations{false};
    Observed<bool> confirmReturnAll{false};
    Observed<std::string> yearEndMessage;
    Observed<std::optional<BackupInfo>> pendingRestore;
    Observed<std::optional<BackupSummary>> pendingRestoreSummary;
    Observed<std::optional<RolloverPlan>> rolloverPlan;
    Observed<std::optional<RolloverPreview>> rolloverPreview;
    Observed<bool> confirmRollover{false};
    Observed<bool> confirmUndoRollover{false};
    Observed<bool> confirmUndoImport{false};
    Observed<bool> confirmMarkLeft{false};
    Observed<std::string> backupStatus;
    // The library on this computer failed its check when it was opened: it takes no change until
    // a backup is restored or an administrator chooses to go on.
    Observed<bool> libraryDamaged{false};
    Observed<std::vector<BackupInfo>> backups;
    Observed<std::optional<std::string>> libraryKeyProblem;
    // Why this computer's library file couldn't be opened, when it wasn't its key; the main window
    // then offers a new library, a server or another try instead of an empty desk.
    Observed<std::optional<std::string>> libraryProblem;
    Observed<bool> isOpeningLibrary{false};
    // Start-up's first contact with the saved server is out; the opening screen shows meanwhile.
    Observed<bool> isReachingSavedServer{false};
    Observed<bool> openingEncrypts{false};
    Observed<std::string> recoveryKeyDraft;
    Observed<bool> recoveryKeyShown{false};

    // ─── Reports, reading summaries and receipts ─────────────────────────────────────────────
    Observed<std::string> receiptTestMessage;
    Observed<ReportKind> reportKind{ReportKind::overdue};
    Observed<ReportPeriod> reportPeriod{ReportPeriod::month};
    Observed<std::string> reportGroup;
    Observed<std::string> reportFromText;
    Observed<std::string> reportToText;
    Observed<std::vector<CustomReportDefinition>> customReports;
    Observed<std::optional<CustomReportDefinition>> customDraft;
    Observed<std::optional<Report>> report;
    Observed<std::string> reportMessage;
    Observed<int64_t> reportPage{0};
    Observed<bool> summaryMode{false};
    Observed<ReportPeriod> summaryPeriod{ReportPeriod::term};
    Observed<std::string> summaryGroup;
    Observed<std::string> summaryFromText;
    Observed<std::string> summaryToText;
    Observed<std::string> summaryNote;
    Observed<std::string> summaryMessage;
    Observed<bool> summaryConfirmEmail{false};
    Observed<bool> isEmailingSummaries{false};
    bool isSendingScheduledSummaries = false;
    // Report runs go to a worker with a reader of its own; each run takes the next ticket and only
    // the newest ticket's answer is shown (the worker skips runs already overtaken).
    std::shared_ptr<LabelWorker> reportWorker;
    uint64_t reportWorkerOwner = 0;
    std::shared_ptr<std::atomic<int64_t>> reportTicket = std::make_shared<std::atomic<int64_t>>(0);
    // The ticket of the run whose answer is shown: equal to the newest when none is under way.
    int64_t reportShownTicket = -1;
    // The report asked for last (none inside: a custom one): only its table is shown.
    std::optional<std::optional<ReportKind>> reportAskedKind_;
    // The custom report the newest run was asked for, and its moment; none for a built-in one.
    std::optional<CustomReportDefinition> customAsked;
    Date customAskedAt;
    // The built-in report last asked for, so a page shown can be made whole for print and files.
    struct ReportAsked {
        ReportKind kind;
        ReportOptions options;
        Date at;
    };
    std::optional<ReportAsked> reportAsked;
    Observed<std::vector<SummaryCounts>> summaries;

    // ─── Labels and cards ────────────────────────────────────────────────────────────────────
    Observed<LabelKind> labelKind{LabelKind::books};
    Observed<int64_t> bookSheetIndex{0};
    Observed<int64_t> cardSheetIndex{1};
    Observed<BookLabelScope> labelScope{BookLabelScope::all};
    Observed<std::string> labelSearch;
    Observed<std::string> cardGroup;
    Observed<bool> cardShowClass{true};
    Observed<int64_t> cardPreviewPage{0};
    Observed<int64_t> labelPreviewPage{0};
    Observed<bool> cardCustomGroup{false};
    Observed<CardGroupOptions> cardOptions;
    Observed<int64_t> labelSkip{0};
    Observed<int64_t> labelCount{0};
    std::vector<Book> labelBooksCache;
    int64_t labelTicket = 0;
    std::vector<Student> cardStudentsCache;
    std::map<int64_t, std::optional<std::filesystem::path>> cardPhotoCache;
    // A card's photo, read once (over a server on the desk's worker): given to `shown` when it is
    // read, and the revision moved on when that was after the cards were drawn.
    void readCardPhoto(int64_t studentID, std::function<void(const std::optional<Bytes>&)> shown);
    Observed<int64_t> cardPhotoRevision{0};
    Observed<std::string> labelMessage;
    std::shared_ptr<LabelWorker> labelWorker;
    const LibraryStore* labelWorkerOwner = nullptr;
    // How finished sheets reach paper; tests put their own in place.
    LabelPrint labelPrint = defaultLabelPrint();

    // ─── Reminders and mail ──────────────────────────────────────────────────────────────────
    Observed<std::vector<PendingReminder>> pendingReminders;
    Observed<std::vector<ReminderLogEntry>> reminderHistory;
    Observed<std::string> reminderMessage;
    Observed<bool> isSendingReminders{false};
    Observed<std::string> mailTestMessage;
    Observed<std::string> mailPassword;
    Observed<BookLookupService> bookLookupService{BookLookupService::openLibrary};
    Observed<std::string> lookupKey;

    // ─── Server connection and sharing ───────────────────────────────────────────────────────
    Observed<std::string> connectAddress;
    Observed<std::string> connectUser;
    Observed<std::string> connectPassword;
    Observed<std::string> connectMessage;
    // Shared with the tasks that start and stop it, so it outlives a model that goes first.
    std::shared_ptr<web::EmbeddedServer> shareServer;
    Observed<bool> shareEnabled{false};
    Observed<int64_t> sharePort{8080};
    Observed<web::EmbeddedServerStatus> shareStatus;
    Observed<std::string> shareMessage;
    int64_t shareDataVersion = 0;
    Observed<bool> showConnectForm{false};
    Observed<std::optional<std::string>> connectionProblem;
    bool isWatchingServer = false;
    // Try Again's check of the server is out, and has had no answer for deskPatience seconds.
    bool isCheckingServer = false;
    Observed<bool> serverCheckWaits{false};
    int64_t lastServerRevision = 0;
    // The type-ahead search waiting for a pause in the typing over a server.
    ui::TaskHandle typeAheadSearch;
    // The backend of the store in use when it is a server's; none for this computer's library.
    std::shared_ptr<HTTPRemoteBackend> serverBackend;

    // ─── Staff and sign-in ───────────────────────────────────────────────────────────────────
    Observed<std::optional<StaffMember>> currentStaff;
    Observed<bool> loginsEnabled{false};
    Observed<std::string> loginUsername;
    Observed<std::string> loginPassword;
    Observed<std::string> loginMessage;
    Observed<std::optional<std::string>> recoveryCodeShown;
    Observed<bool> forgotPassword{false};
    Observed<std::string> recoveryCodeInput;
    Observed<std::string> recoveryNewPassword;
    Observed<std::string> recoveryNewPasswordAgain;
    Observed<std::vector<StaffMember>> staffList;
    Observed<std::vector<ActivityEntry>> activityLog;
    Observed<std::string> staffMessage;
    Observed<std::string> newStaffUsername;
    Observed<std::string> newStaffName;
    Observed<std::string> newStaffPassword;
    Observed<std::string> newStaffPasswordAgain;
    Observed<StaffRole> newStaffRole{StaffRole::librarian};
    Observed<std::optional<StaffMember>> resetTarget;
    Observed<std::string> resetPassword;
    Observed<std::string> resetPasswordAgain;

    // ─── Custom fields, first run, import and sub-models ─────────────────────────────────────
    Observed<std::optional<CustomField>> fieldDraft;
    Observed<std::string> fieldChoicesText;
    Observed<std::optional<CustomField>> fieldToDelete;
    Observed<std::optional<OnboardingState>> onboarding;
    Observed<ImportState> importState;
    std::unique_ptr<KioskModel> kiosk;
    std::unique_ptr<SchoolSystemModel> schoolSystem;
    // The import check started last; kept when it ends.
    std::optional<ImportTask> importTask;

private:
    // A text shown in a line of the model and the way to make it, so a new language remakes it;
    // once something else is shown there, it is left alone.
    struct FollowingText {
        std::function<std::string()> make;
        std::string made;
        void show(Observed<std::string>& line, std::function<std::string()> text);
        void remake(Observed<std::string>& line);
    };
    FollowingText deskMessageText_, offlineNoticeText_;
    // The status lines shown with showFollowing, by line.
    std::map<Observed<std::string>*, FollowingText> followingLines_;
    // The copies' places of the book in the form, for their lines in a new language.
    std::map<int64_t, Availability> bookShelves_;
    void makeBookShelfLines();
    // ─── The desk's work over a server ───────────────────────────────────────────────────────
    // A job's store calls, run on a worker with a store of its own, give what is then applied on
    // this thread. `DeskStart` runs here when the job's turn comes, so it sees what the jobs before
    // it left; it gives no work when it could finish at once (the offline desk).
    using DeskApply = std::function<void()>;
    using DeskWork = std::function<DeskApply(LibraryStore&)>;
    using DeskStart = std::function<std::optional<DeskWork>()>;
    // A backend and store of a worker's own, so it never shares the ones this thread uses; the
    // store starts from what the library's store knows of the server, asking it nothing.
    struct DeskConnection {
        std::weak_ptr<LibraryStore> forStore;
        std::shared_ptr<HTTPRemoteBackend> backend;
        std::shared_ptr<LibraryStore> store;
    };
    // Lists read from one store on any thread, set here in the order they were read; the first
    // failure ends the reading and is reported once they are set.
    struct ListsRead {
        std::vector<std::function<void(AppModel&)>> setters;
        std::exception_ptr failure;
    };
    struct CirculationScope {
        bool recentReturnsToo = true;
        std::optional<int64_t> selectedStudent, deskStudent, selectedBook;
        // After one lend or return here: only this pupil's open loans are read, and the whole list
        // follows from them; the reservations and fines only when that change could move them.
        std::optional<int64_t> loansOf;
        bool reservationsToo = true, finesToo = true;
        // The copies and pupils of the reservations as last read here (book, student), for a lend
        // to tell whether it touched one.
        std::vector<std::pair<int64_t, int64_t>> reserved;
    };
    struct DeskCard {
        std::optional<Bytes> photo;
        std::vector<LoanDetail> loans;
        std::vector<ReservationDetail> reservations;
        std::vector<FineDetail> fines;
    };
    struct LendRead {
        std::optional<Loan> loan;
        std::exception_ptr failure;
        ListsRead lists;
        // Read with the loan when receipts print by themselves.
        std::optional<Receipt> receipt;
        std::exception_ptr receiptFailure;
    };
    struct ReserveRead {
        std::exception_ptr failure;
        ListsRead lists;
    };
    struct ReturnRead {
        std::optional<LoanDetail> loan;
        std::exception_ptr failure;
        std::optional<FineDetail> fine;
        std::optional<ReservationDetail> held;
        std::optional<Student> reader;
        ListsRead lists;
    };
    // A fast scan's answer with what its action read: the card of a student, a lend, a return.
    struct FastScanRead {
        std::string code;
        std::optional<FastScanAction> action;
        std::exception_ptr failure;
        DeskCard card;
        std::optional<LendRead> lent;
        std::optional<ReturnRead> returned;
    };
    struct LendChoice {
        bool overrideLimit = false, overrideReservation = false, overrideFines = false, overrideLevel = false;
    };
    // On this computer's library (or a server's store without its own backend) at once; else
    // queued behind the desk's earlier jobs.
    void runAtDesk(DeskStart start, bool isScan = false);
    bool deskWorksInBackground() const;
    void startDeskWork();
    void countWaitingScans();
    // `sentAt`: the moment of an earlier try whose answer never came (the server went): the lend
    // is asked of the library first (an open loan of that copy to the pupil made in that second is
    // that lend) and made, dated then, only when it isn't there.
    // `forLookup`: a scan entered in the Student field behind that pupil's look-up, lent only to
    // the pupil it found.
    // `orCard`: a scan of the server-problem page's one field, a pupil's card when no book matches;
    // one that matches neither stops those queued behind it (`stopCardOrBookScansBehind`).
    DeskStart bookScanJob(std::string code, bool checkingIn, std::optional<Date> sentAt = std::nullopt,
                          uint64_t forLookup = 0, bool orCard = false);
    void stopCardOrBookScansBehind(const std::string& code);
    DeskStart studentLookupJob(std::string code, bool hadKeyboard);
    // The look-up numbered `number`, again in its turn when the server was gone.
    DeskStart lookupTurn(std::string code, bool hadKeyboard, uint64_t number);
    // The code of the last pupil's look-up still out and its number, and the number of the look-up
    // whose pupil is chosen (0: chosen otherwise).
    std::optional<std::string> deskStudentAsked;
    uint64_t deskStudentLookups = 0, deskStudentAskedNumber = 0, deskStudentFoundBy = 0;
    DeskStart studentPickJob(int64_t studentID);
    DeskStart bookPickJob(int64_t bookID, bool checkingIn);
    DeskStart lendAnywayJob(PendingOverride pending);
    DeskStart refusedLendJob(OfflineDesk::Op op);
    // A scan that failed: the offline desk takes it, or its failure is said and the code goes back
    // into the empty Book field; with scans behind it (or typing since) it keeps its place first.
    void deskScanFailed(const std::string& code, bool checkingIn, Date sentAt, std::exception_ptr failure,
                        bool orCard = false);
    // A failure the desk's job waits out (the server gone, or its sign-in forgotten) is said once
    // and answers true; any other is said at the desk.
    bool deskJobWaits(const std::exception& error);
    CirculationScope circulationScope(bool recentReturnsToo) const;
    // What a lend can change; `lendOn` completes it once the copy and borrower are known.
    CirculationScope lendScope() const;
    // What a return can change before its loan is known; `returnOn` completes it.
    CirculationScope returnScope() const;
    // `all` with the pupil's open loans replaced by `theirs`, in the listing's order.
    static std::vector<LoanDetail> withLoansOf(const std::vector<LoanDetail>& all, int64_t pupil,
                                               const std::vector<LoanDetail>& theirs);
    static ListsRead readCirculationLists(LibraryStore* from, const CirculationScope& scope);
    void applyLists(ListsRead read);
    static DeskCard readDeskCard(LibraryStore& from, int64_t studentID);
    void showDeskCard(const Student& student, DeskCard card);
    // A pupil found for `code`, the Student field holding `typed` by then: the Book field takes the
    // keyboard, with whatever was typed into the Student field after the code, unless the
    // librarian moved the keyboard elsewhere meanwhile (`hadKeyboard`: the Student field had it
    // at the Return) or typed another pupil over it.
    void keyboardToBook(const std::string& code, const std::string& typed, bool hadKeyboard);
    static LendRead lendOn(LibraryStore& on, const Book& book, const Student& student, LendChoice choice, Date at,
                           const std::optional<StaffMember>& staff, CirculationScope scope, bool readsReceipt);
    // A lend the library had already made (a try whose answer never came), read as lendOn reads one.
    static LendRead lentAlready(LibraryStore& on, const Book& book, const Student& student, Loan loan, Date at,
                                const std::optional<StaffMember>& staff, CirculationScope scope, bool readsReceipt);
    // Refusals become the questions; any other failure is thrown.
    void finishLend(const Book& book, const Student& student, LendRead read, bool clearsField);
    static ReturnRead returnOn(LibraryStore& on, const Book& book, Date at, const std::optional<StaffMember>& staff,
                               bool readsReader, std::optional<CirculationScope> scope);
    // A failed return is thrown.
    void finishReturn(const Book& book, bool askForRating, const ReturnRead& read);
    // False when it could not be printed (and said why).
    bool sendReceipt(const Receipt& receipt);
    DeskStart reserveJob(PendingReserve offer);
    static ReserveRead reserveOn(LibraryStore& on, const PendingReserve& offer, Date at, const CirculationScope& scope);
    void finishReserve(const PendingReserve& offer, ReserveRead read, bool clearsField);
    DeskStart fastScanJob(std::string code);
    // `afterLend` and `afterReturn`: what the desk reads again after either, as lendScope() and
    // returnScope() give it.
    static FastScanRead fastScanOn(LibraryStore& on, const std::string& code, const std::optional<Student>& current,
                                   Date at, const std::optional<StaffMember>& staff, const CirculationScope& afterLend,
                                   const CirculationScope& afterReturn, bool readsReceipt);
    void finishFastScan(FastScanRead read);
    // The circulation lists read at the job's turn; one waiting reload serves every ask before it.
    DeskStart circulationReloadJob();
    // `start`, then `after` once its answer is applied (at once when it had nothing to ask).
    static DeskStart thenAlso(DeskStart start, std::function<void()> after);
    // A backend and store for one worker, made again when the library changed.
    std::shared_ptr<DeskConnection> workerConnection(std::shared_ptr<DeskConnection>& slot);
    struct DeskJob {
        DeskStart start;
        bool isScan = false;
        std::string cardOrBook;  // the code of a server-problem page's scan
    };
    std::deque<DeskJob> deskJobs;
    bool deskJobRunning = false;
    bool deskScanRunning = false;
    uint64_t deskJobsStarted = 0;
    std::shared_ptr<DeskConnection> deskConnection;
    // A circulation reload waiting its turn, and whether it reads recent returns too.
    std::optional<bool> circulationReloadWaiting;
    // The settings the window shows, with the language, colour and student window following them.
    void showSettings(const LibrarySettings& next);
    uint64_t settingsSavesAsked = 0;
    // The custom fields, book requests and undo list every screen reads, behind the desk's scans.
    void queueSharedLists();
    // Those lists, read here on this computer's library.
    void reloadSharedLists();
    bool sharedListsWaiting = false;
    // Over a server the type-ahead searches on a worker of its own, one search at a time; an
    // answer is shown only when nothing was asked or cleared since.
    void searchSuggestionsInBackground(DeskField field);
    static std::vector<Suggestion> suggestionRows(LibraryStore& on, DeskField field, const std::string& typed,
                                                  DeskMode mode, const std::vector<LoanDetail>& loans);
    void suggestionsFailed(const std::exception& error);
    void showSuggestions(DeskField field, std::vector<Suggestion> rows);
    std::shared_ptr<DeskConnection> typeAheadConnection;
    bool typeAheadRunning = false;
    std::optional<DeskField> typeAheadWaiting;
    uint64_t typeAheadAsked = 0;

    void reloadSectionLists(bool everything);
    // What the shown section reads besides the lists (a report, the class sets, the stocktakes…);
    // the reminders and requests only when asked, as a server's reload has read them.
    void loadSectionExtras(Section shown, bool remindersAndRequests);
    // Over a server: its settings and logo, then every list, read on the desk's worker in turn with
    // its scans and applied here in one go.
    // `offlineCopyToo`: the offline copy is taken again after it (a change another computer made).
    void reloadFromServer(bool offlineCopyToo = false);
    DeskStart serverReloadJob();
    // `read` on the desk's worker in its turn over a server, at once here otherwise; what it gives
    // is applied on this thread.
    void readAtDesk(DeskWork read);
    // `act` on the library's store (over a server on the desk's worker, in turn) gives what is
    // applied here; a failure is handed to `failed` here, as the call made here said it.
    void storeWork(DeskWork act, std::function<void(const std::exception&)> failed);
    // A class set's answer: its message, the failed lines kept for another try, the lists read again.
    void showClassSetRun(bool lending, const std::vector<std::string>& lines, const std::string& sent,
                         const BulkResult& result, int64_t done);
    std::optional<uint64_t> classSetOut_;  // the library a class set is being sent to
    // What a photo import did, with the pictures never sent (too big, unreadable), in one message.
    void showPhotoImport(const PhotoImportResult& result, const std::vector<std::string>& tooBig,
                         const std::vector<std::string>& unreadable);
    // The Stocktake screen's answers, applied here: a stocktake opened with the scan field empty,
    // a scan's outcome said with its beep, one deleted left.
    void showStocktake(const std::optional<StocktakeResult>& result);
    void sayStocktakeScan(const StocktakeScan& scan);
    void forgetStocktake(int64_t id);
    // A change of the reading goals or class contacts, then both read again, whether or not it went.
    void changeReadingSettings(std::function<void(LibraryStore&)> change);
    // A change of one account, `logged` once it went, then the accounts read again either way.
    void changeStaffAccount(std::function<void(LibraryStore&)> change, std::function<void()> logged);
    void staffAccountAdded(const StaffMember& added, bool loginsWereOn);
    // The book and student open, read again for a field made, changed or removed.
    void reopenRecordsShown();
    // The library an Add Account was sent to and has not answered.
    std::weak_ptr<LibraryStore> staffAddOut;
    // The school's logo in the screens and the student window.
    void showSchoolLogo(const std::optional<Bytes>& picture);
    // What the book form shows beside the book, read with it.
    struct BookRecord {
        std::optional<Book> fresh;
        std::optional<LoanDetail> loan;
        std::vector<ReservationDetail> reservations;
        std::vector<LoanDetail> history;
        std::vector<Book> copies;
        std::map<int64_t, Availability> shelves;
        RatingTally tally;
    };
    static BookRecord readBookRecord(LibraryStore& on, int64_t id);
    // `shown`: what the form showed when it was asked for; a draft changed since keeps its changes.
    void applyBookRecord(const Book& shown, const BookRecord& record);
    static std::string shelfLine(const Availability& availability);
    void changeCover(std::optional<Bytes> picture);
    struct StudentRecord {
        std::vector<LoanDetail> loans;
        std::vector<FineDetail> fines;
        std::vector<LoanDetail> history;
        std::optional<Bytes> photo;
        bool optedOut = false;
        std::optional<ReadingJourney> journey;
        std::optional<SuggestionInsight> insight;
    };
    static StudentRecord readStudentRecord(LibraryStore& on, int64_t id, bool journeyToo, bool insightToo, Date at);
    void applyStudentRecord(const Student& shown, const StudentRecord& record);
    void changeStudentPhoto(int64_t id, std::optional<Bytes> picture,
                            std::function<void(const std::exception&)> failed);
    void askAboutDuplicate(BulkTarget target, const DuplicateMember& found);
    // The library whose store a Save was sent to and has not answered.
    std::weak_ptr<LibraryStore> bookSaveOut, studentSaveOut;
    // The library a Return All, rollover, bulk change or duplicates merge was sent to and has not
    // answered: a second press meanwhile sends nothing.
    std::weak_ptr<LibraryStore> returnAllOut, rolloverOut, bulkApplyOut, duplicatesOut;
    // A preview waiting its turn reads the plan or change as it is then; an answer is shown only
    // when nothing was asked since.
    bool rolloverPreviewWaiting = false, bulkPreviewWaiting = false;
    uint64_t rolloverPreviewAsked = 0, bulkPreviewAsked = 0;
    // A server reload waiting its turn, and whether it takes the offline copy again; one waiting
    // reload serves every ask before it.
    std::optional<bool> serverReloadWaiting;
    static constexpr int64_t activityShown = 40;
    // `members` none when the list couldn't be read: nobody is signed out for it.
    void applyStaff(const std::optional<std::vector<StaffMember>>& members, std::vector<ActivityEntry> activity);
    // The catalogue's copy counts, tallies and levels with the page: read again, read only if
    // the library changed since, or left for the Books screen, which reads them when it opens.
    enum class BookTables { read, ifChanged, later };
    void reloadBookList(BookTables tables);
    // What the Books list asks of the store, taken here; `stamp` is the library's when asked.
    struct BookListAsk {
        std::string search, level;
        std::optional<int64_t> age;
        int64_t page = 0;
        BookTablesStamp stamp;
        bool tablesToo = false, forgetsTables = false;
    };
    BookListAsk bookListAsk(BookTables tables) const;
    static ListsRead readBookList(LibraryStore& from, const BookListAsk& ask);
    using ListRead = std::function<ListsRead(LibraryStore&)>;
    ListRead studentListRead() const;
    // Over a server the Books and Students lists are searched on a worker each, one search out at
    // a time; an answer overtaken by a newer ask is dropped, and the newest is read once it is back.
    struct ListSearch {
        std::shared_ptr<DeskConnection> connection;
        bool running = false;
        uint64_t asked = 0, sent = 0;
        std::function<ListRead()> waiting;
    };
    void searchListInBackground(ListSearch AppModel::*which, std::function<ListRead()> start);
    ListSearch bookListSearch, studentListSearch;
    // The strongest of the Books list's asks since its last answer was shown.
    std::optional<BookTables> bookTablesAsked;
    // `recentReturnsToo` false after a lend, which never changes what was given back.
    void reloadCirculationLists(bool recentReturnsToo);
    // The type-ahead rows for what the field holds now.
    void searchSuggestions(DeskField field);
    // The undo list of this computer's library read again after a change.
    void followUndoJournal();
    void newRecordIn(Section where, void (AppModel::*start)());
    bool mayManageStaff() const;
    void logStaffActivity(const std::string& action, const std::string& detail);
    // True when the reload may go on; a failure is reported and ends it.
    template <class Load>
    bool reloadStep(Load&& load);
    void startUp();
    void finishOpening(std::shared_ptr<LibraryStore> opened, std::exception_ptr failure, bool damaged = false);
    // PRAGMA quick_check of a large library file while it is in use, every write held back till
    // it ends; a failure marks it damaged as a failed check at the opening does.
    void checkLibraryInBackground(const std::shared_ptr<LibraryStore>& opened, std::shared_ptr<LibraryCheck> check);
    // A large library's check has not ended: the model writes nothing of its own accord meanwhile.
    bool libraryBeingChecked = false;
    // A sign-in pressed while that check runs, whose count of wrong passwords it would hold back:
    // made once the check ends (its round, user name and password).
    struct SignInAfterCheck {
        uint64_t round = 0;
        std::string user, password;
    };
    std::optional<SignInAfterCheck> signInAfterCheck_;
    static void housekeepingLoop(std::weak_ptr<AppModel*> model);
    void fastScanReturnAlone();
    void fastScanAnswer(FastScanRead& read);
    // Restarts the idle finish: a later touch makes this one's timer do nothing.
    void touchFastScan();
    // The store's backups when it is a library file here; none for a server's or on failure.
    std::vector<BackupInfo> localBackups();
    void trySigningIn(const std::string& user, const std::string& password);
    // Over a server the sign-in is sent from a worker with a connection of its own; the lock
    // screen says it waits after deskPatience seconds without an answer.
    void signInInBackground(const std::string& user, const std::string& password);
    void signInFailed(std::exception_ptr failure, const std::string& user, const std::string& password);
    void signedIn(const StaffMember& member);
    // The sign-in out (its number), 0 for none.
    uint64_t signInOut_ = 0;
    uint64_t signInsStarted_ = 0;
    uint64_t serverChecksStarted_ = 0;
    // The connect out (its number), 0 for none.
    uint64_t connectOut_ = 0;
    uint64_t connectsStarted_ = 0;
    void tryConnecting(const std::string& address, const std::string& user, const std::string& password);
    // `message` says the server is waited for once the attempt in `out` has had no answer for
    // deskPatience seconds.
    void sayItWaits(uint64_t AppModel::*out, uint64_t attempt, Observed<std::string> AppModel::*message);
    // A sign-in the server was too busy to check: says so in `message` and calls `again` after
    // the wait the server named, waited on a worker so the window stays live; false once the
    // tries are spent. A sign-in or connect started meanwhile drops it.
    bool waitToSignInAgain(const SignInBusy& busy, Observed<std::string>& message,
                           std::function<void(AppModel&)> again);
    static constexpr int busySignInRetries = 3;
    int busySignIns_ = 0;
    uint64_t signInRound_ = 0;
    // Tasks hold this weakly: once the model is gone they find it empty and end.
    std::shared_ptr<AppModel*> self_ = std::make_shared<AppModel*>(this);

    Environment environment_;
};

// The age typed in the Books list's filter: a whole decimal number with an optional sign, once
// spaces and tabs around it are trimmed; none for anything else.
std::optional<int64_t> ageFilterValue(const std::string& typed);

}  // namespace vevuvez::desktop
