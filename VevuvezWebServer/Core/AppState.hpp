#pragma once

// The shared state of one running web server (its store, sessions, API tokens, pending uploads and
// background flags), the request value every page handler sees, and the request wrapper and
// router that tie them together.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Roster/RosterExchange.hpp"
#include "VevuvezKit/Roster/StudentSync.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/ApiTokens.hpp"
#include "VevuvezWebServer/Core/Forms.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/ImportJob.hpp"
#include "VevuvezWebServer/Core/PendingUploads.hpp"
#include "VevuvezWebServer/Core/ReadStores.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Core/Sessions.hpp"
#include "VevuvezWebServer/Core/SetupCode.hpp"
#include "VevuvezWebServer/Core/SignIns.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/Core/Tokens.hpp"
#include "VevuvezWebServer/HTTP/Logger.hpp"
#include "VevuvezWebServer/HTTP/Router.hpp"

namespace vevuvez::web {

class AppState;

// A short sound for the next page: a book lent, returned, reserved, or a problem.
enum class SoundCue { checkedOut, checkedIn, reserved, error };
std::string rawValue(SoundCue cue);
std::optional<SoundCue> soundCue(std::string_view rawValue);

struct Req {
    const http::Request& request;
    http::PathParameters params;
    Form form;
    std::map<std::string, UploadedFile> files;
    std::vector<UploadedFile> uploads;
    Form query;
    AppState& app;
    std::string token;
    std::string csrf;
    std::optional<StaffMember> staff;
    bool loginsOn = false;
    // The page's inline scripts carry it; the answer's policy lets only those run.
    std::string scriptNonce = newScriptNonce();

    // The form field, else the query parameter, trimmed; "" when neither exists.
    std::string value(std::string_view name) const;
    // value(name) read as a whole number ("+" or "-", then digits only), or `fallback` when it is
    // blank or no such number; then held within min…max.
    int64_t int_(std::string_view name, int64_t min, int64_t max, int64_t fallback) const;
    // Nothing happens when the session has gone meanwhile.
    void flash(const std::string& text, bool isError = false) const;
    // An error whose mending is on another page, with the link to it after the text.
    void flashWithLink(const std::string& text, const std::string& link, const std::string& linkText) const;
    std::optional<Flash> takeFlash() const;
    // Nothing happens when the session has gone meanwhile; a newer cue replaces one not yet played.
    void playSound(SoundCue cue) const;
    // Taken whether or not it is then played; none for a stored name that is no cue.
    std::optional<SoundCue> takeSound() const;
};

// May throw; a LibraryError becomes an error flash and a redirect back.
using PageHandler = std::function<http::Response(Req&)>;

// What a page route hands to the request wrapper.
struct PageRoute {
    AppState* app = nullptr;
    std::string method;
    size_t uploadLimit = 0;  // bytes; used only when useDefaultLimit is false
    bool useDefaultLimit = true;
    bool isPublic = false;
    PageHandler handler;
    // A page that only reads: the wrapper's own look at the library goes to a reader too.
    bool onReaders = false;

    // The largest body the route takes for a request with these headers.
    size_t bodyLimit(const http::Request& head) const;
};

// Kept in http::Route::info of every route that goes through the wrapper.
struct PageRouteInfo {
    bool isPublic;
    bool useDefaultLimit;
    size_t uploadLimit;
};

inline constexpr size_t mebibyte = 1024 * 1024;
// Any body but a multipart one on a route with uploads; also the upload limit of a route that
// takes a form and no file, so that no file-sized body reaches it.
inline constexpr size_t formBodyLimit = mebibyte;
inline constexpr Date distantPast = Date(-62135596800.0);  // 1 January of the year 1

class AppState {
public:
    // The store is opened before the state is made. With no readers every read runs on the store.
    explicit AppState(std::shared_ptr<LibraryStore> store, size_t readers = ReadStores::defaultSize);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Runs `use` on the server's one store, every use serialised, its undo actor the request's
    // acting staff member. `use` must not call withStore again.
    template <class Use>
    decltype(auto) withStore(Use&& use) {
        std::lock_guard guard(storeLock_);
        LibraryStore::ActingAs acting(*store_, actingStaffID());
        // A restore or an administrator's choice inside `use` ends the damaged state.
        struct Noted {
            AppState& app;
            ~Noted() { app.damaged_ = app.store_->isDamaged(); }
        } noted{*this};
        return use(*store_);
    }

    // PRAGMA quick_check of the library: at once for a file up to LibraryStore::checkedAtOnceBytes,
    // else on a worker of its own while the server answers. A damaged library is logged and
    // refuses every write until a backup is restored or an administrator chooses to go on.
    void checkLibrary(const std::filesystem::path& file);
    // Whether the library was found damaged and is still so; any thread.
    bool libraryDamaged() const { return damaged_; }

    // ─── Read path ── API calls that change nothing run on readers of their own, beside storeLock.
    // Runs `use` on a reader in one read transaction, its undo actor the acting staff member; on
    // the store (withStore) when there is no reader to have.
    template <class Use>
    std::invoke_result_t<Use&, LibraryStore&> withReadStore(Use&& use) {
        return onReader(readStores.borrow(), use);
    }
    // As withReadStore, for the staff's API calls: while the readers are still being filled after
    // the start, the one store answers at once (ReadStores::borrowUnlessFilling).
    template <class Use>
    std::invoke_result_t<Use&, LibraryStore&> withDeskReadStore(Use&& use) {
        return onReader(readStores.borrowUnlessFilling(), use);
    }
    // The same for the pupils' and families' pages, which never wait for the store: when every
    // reader stays busy for ReadStores::longestPupilsWait, throws ReadersBusy (the library is busy,
    // try again). A page that shows a pupil's picks (`showsPicks`) waits for the suggestion engine
    // the readers share to answer for the library as it stands (ReadStores::borrowForPupils).
    template <class Use>
    std::invoke_result_t<Use&, LibraryStore&> withPupilsReader(Use&& use, bool showsPicks = false) {
        return onReader(readStores.borrowForPupils(showsPicks), use);
    }
    // The readers opened, each on a thread of its own that makes their pupils' home page's reads.
    void openReaders();
    // ─── End of the read path.

    SessionStore sessions;
    ApiTokens apiTokens;
    PendingUploads uploads;
    // Sign-ins go through signInStaff, which uses both.
    PasswordChecks passwordChecks;
    SignInThrottle signInThrottle;
    AddressLocks addressLocks;
    // Where staff pages and API calls were signed in from; the server keeps these room to connect.
    StaffAddresses staffAddresses;
    // Wrong IDs typed on the pupils' pages, by session and by address; the library's own kiosk
    // serves a whole class from one address, so its share is the larger.
    SignInThrottle wrongPupilIDsBySession{10};
    SignInThrottle wrongPupilIDsByAddress{40};
    // What another computer types to set up a library without an administrator; set before the
    // server starts (none: only this computer may).
    std::optional<SetupCode> setupCode;
    // One more for every POST through the page wrapper and every changing API call.
    std::atomic<int64_t> revision{0};

    // The background work started from pages; everything below is guarded by `lock`. Inside
    // withStore `lock` may be taken, never the other way round.
    bool sendingReminders = false;
    bool syncing = false;
    std::optional<StudentSyncPlan> syncPlan;  // waiting for review on the school-system page
    std::string syncStatus;
    bool syncStatusIsError = false;
    Date lastSyncAttempt = distantPast;
    std::optional<ChallengeOverview> challengeOverview;  // the last refresh that succeeded
    std::string challengeError;
    bool challengeBusy = false;
    Date lastChallengeRefresh = distantPast;
    // The import wizard's jobs by key, also guarded by `lock`; see addImportJob.
    std::map<std::string, ImportJob> imports;
    std::mutex lock;

    // ─── Import wizard jobs ── never called with the store lock held.
    // The time the jobs' lives are measured by; tests set their own.
    std::function<Date()> jobClock = [] { return Date::now(); };
    // Removes every job whose life has ended, then keeps this one under a new 24-hex-digit key.
    std::string addImportJob(ImportJob job);
    // A copy; a job past its end is still served until the next addImportJob removes it.
    std::optional<ImportJob> importJob(const std::string& key);
    // Changes the stored job and gives it another hour; false when the key has gone.
    bool updateImportJob(const std::string& key, const std::function<void(ImportJob&)>& change);
    // The importer's preview of every row, the store lock held to its end, online look-ups
    // included (made only with `lookup`).
    ImportPreview previewImport(const Importer::Rows& rows, const ImportOptions& options, bool lookup);
    // The online book lookup as this server is set up: the catalogue of its configuration file,
    // the key saved on this computer, VEVUVEZ_LOOKUP_URL. Each request's lookup is its own.
    static BookLookup bookLookup();
    // ─── End of the import wizard jobs.

    using SessionLookup = SessionStore::Lookup;
    // A live session's end moves on by sessionHours; a missing, unknown or ended one gives a new
    // session.
    SessionLookup session(const std::optional<std::string>& cookie, Date now = Date::now());
    // The browser signed in on a new session, never the one it came with (which then names
    // none); the new session's id, for its cookie.
    std::string signInAnew(const std::string& token, const StaffStanding& signedIn, Date now = Date::now());
    // A signed-in session as its account stands now (LibraryStore::staffStanding, read by the
    // caller): ended, and a visitor's new session in its place, when the account has gone, is
    // disabled, has another password since or is another library's; holding the account's role and
    // name as they are now otherwise. Every road's change of an account holds so from the next
    // request on.
    void holdToAccount(SessionLookup& found, const std::optional<StaffStanding>& standing, Date now = Date::now());

    std::string addPendingCover(Bytes data, Date now = Date::now()) { return uploads.addCover(std::move(data), now); }
    std::optional<Bytes> pendingCover(const std::string& key) { return uploads.cover(key); }
    std::string addUploadedBackup(std::filesystem::path location, std::optional<LibraryKey> key = std::nullopt,
                                  Date now = Date::now()) {
        return uploads.addBackup(std::move(location), std::move(key), now);
    }
    std::optional<std::filesystem::path> uploadedBackup(const std::string& key) { return uploads.backup(key); }
    std::optional<LibraryKey> uploadedBackupKey(const std::string& key) { return uploads.backupKey(key); }

    // The library's region and interface language for the whole process, from its settings.
    void applyLanguage();
    // The same, with the store held (inside withStore), only when the settings changed since it
    // was last applied: by a page, the API or another connection on the file.
    void followLanguage(LibraryStore& store);
    // The same from a reader, whose change stamp is its own: the language and region are compared
    // with those last applied.
    void followLanguageOnReader(LibraryStore& reader);

    // A new bearer token for the account as it stood at its sign-in, living apiTokenDays from now;
    // ended tokens go first.
    std::string issueAPIToken(const StaffStanding& signedIn, Date now = Date::now());
    // The enabled account a live token stands for, with its role as stored now; each use moves the
    // token's end on. A token whose account has gone, is disabled, has another password since or
    // is another library's is removed.
    std::optional<StaffMember> staffForAPIToken(const std::string& token, Date now = Date::now());
    // After a restore or an import's undo: nobody stays signed in, in a browser or over the API.
    void endEverySignIn();

    // How the school-system clients reach their services; empty for the shipped transport. Tests
    // set one that trusts their own CA and sends the services' names to a loopback peer.
    roster::Transport rosterTransport;

    // Where the routes log their failures (and, at debug level, every request); set before
    // makeRouter.
    Logger logger{"Vevuvez"};

    // The request wrapper of every page route.
    http::Response handle(const http::Request& request, const PageRoute& route);

    // The one router of the server, its page groups in their fixed order, every route logged
    // through `logger`.
    http::Router makeRouter();

private:
    std::optional<http::Response> access(const http::Request& request, const PageRoute& route, const Session& session,
                                         bool loginsOn);

    std::shared_ptr<LibraryStore> store_;
    template <class Use>
    std::invoke_result_t<Use&, LibraryStore&> onReader(ReadStores::Lease lease, Use& use) {
        LibraryStore* reader = lease.get();
        if (!reader) return withStore(use);
        LibraryStore::ActingAs acting(*reader, actingStaffID());
        struct PicksLeft {
            LibraryStore& reader;
            bool set;
            ~PicksLeft() {
                if (set) reader.leavePicksUnbuilt(false);
            }
        } picksLeft{*reader, lease.picksUnready()};
        if (picksLeft.set) reader->leavePicksUnbuilt(true);
        std::optional<std::invoke_result_t<Use&, LibraryStore&>> result;
        reader->readConsistently([&] { result.emplace(use(*reader)); });
        return std::move(*result);
    }

    std::mutex storeLock_;  // not re-entrant
    // Read path: readers of the same file, beside storeLock_.
    ReadStores readStores;
    std::atomic<bool> damaged_{false};
    // The store's change stamp the language was last applied at; guarded by storeLock_.
    std::pair<int64_t, int64_t> languageStamp_{-1, -1};
    // The region and language last applied, whichever store read them.
    std::mutex languageLock_;
    std::optional<std::pair<RegionStyle, std::string>> appliedLanguage_;
    void applyLanguageOf(const LibrarySettings& settings);
    // Last, so that it is joined before anything it uses goes.
    std::jthread libraryCheck_;
};

// Adds the core library's and the web module's translation files to the shared translator; once
// per process, whichever server comes first.
void registerWebTranslations();

// The route registered for every page: through AppState::handle with this record.
http::Route pageRoute(AppState& app, std::string method, size_t uploadLimit, bool useDefaultLimit, bool isPublic,
                      PageHandler handler);
// A public page that only reads, served from the server's readers (AppState::withReadStore in its
// handler): it waits for no write of the one store.
http::Route readingPageRoute(AppState& app, std::string method, size_t uploadLimit, bool useDefaultLimit,
                             PageHandler handler);

}  // namespace vevuvez::web
