#pragma once

// The shared state of one running web server, the per-browser session, the request value every
// page handler sees, and the request wrapper and router that tie them together.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/Helpers.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/HTTP/Router.hpp"

namespace vevuvez::web {

class AppState;

struct Flash {
    std::string text;
    bool isError = false;
    bool operator==(const Flash&) const = default;
};

// A short sound for the next page: a book lent, returned, reserved, or a problem.
enum class SoundCue { checkedOut, checkedIn, reserved, error };
std::string rawValue(SoundCue cue);
std::optional<SoundCue> soundCue(std::string_view rawValue);

struct Session {
    std::optional<StaffMember> staff;
    std::string csrf;  // 48 hexadecimal digits, made once with the session
    std::optional<Flash> flash;
    std::optional<std::string> sound;  // "checkedOut", "checkedIn", "reserved" or "error"
    Date expires;
};

struct ApiToken {
    int64_t staffID = 0;
    Date expires;
};

struct PendingCover {
    Bytes data;
    Date expires;
};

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

    // The form field, else the query parameter, trimmed; "" when neither exists.
    std::string value(std::string_view name) const;
    // Nothing happens when the session has gone meanwhile.
    void flash(const std::string& text, bool isError = false) const;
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
inline constexpr Date distantPast = Date(-62135596800.0);  // 1 January of the year 1

class AppState {
public:
    // The store is opened before the state is made.
    explicit AppState(std::shared_ptr<LibraryStore> store);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The server's one store: every use under storeLock, acting as the request's staff member.
    std::shared_ptr<LibraryStore> store;
    std::mutex storeLock;

    // Runs `use` on the store under storeLock, its undo actor the request's acting staff member.
    template <class Use>
    decltype(auto) withStore(Use&& use) {
        std::lock_guard guard(storeLock);
        LibraryStore::ActingAs acting(*store, actingStaffID());
        return use(*store);
    }

    // Everything below is guarded by `lock`. Take storeLock first when both are needed.
    std::map<std::string, Session> sessions;
    std::map<std::string, PendingCover> pendingCovers;
    std::map<std::string, std::filesystem::path> uploadedBackups;
    std::map<std::string, LibraryKey> uploadedBackupKeys;
    bool sendingReminders = false;
    bool syncing = false;
    std::string syncStatus;
    bool syncStatusIsError = false;
    Date lastSyncAttempt = distantPast;
    std::string challengeError;
    bool challengeBusy = false;
    Date lastChallengeRefresh = distantPast;
    std::map<std::string, ApiToken> apiTokens;
    int64_t revision = 0;
    std::mutex lock;

    struct SessionLookup {
        std::string token;
        Session session;
        bool isNew;
    };
    // A live session's end moves on; a missing, unknown or ended one gives a new session.
    SessionLookup session(const std::optional<std::string>& cookie, Date now = Date::now());

    // Removes the entries that ended at or before now; the caller holds `lock`.
    template <class Map>
    static void pruneExpired(Map& map, Date now) {
        std::erase_if(map, [&](const auto& entry) { return !(entry.second.expires > now); });
    }

    std::string addPendingCover(Bytes data, Date now = Date::now());
    // Ended entries are still found until the next cover is added.
    std::optional<Bytes> pendingCover(const std::string& key);
    // Uploaded backups live until the server stops.
    std::string addUploadedBackup(std::filesystem::path location, std::optional<LibraryKey> key = std::nullopt);
    std::optional<std::filesystem::path> uploadedBackup(const std::string& key);
    std::optional<LibraryKey> uploadedBackupKey(const std::string& key);

    // The library's region and interface language for the whole process, from its settings.
    void applyLanguage();

    // A new bearer token for the staff member, living apiTokenDays from now; ended tokens go first.
    std::string issueAPIToken(const StaffMember& staff, Date now = Date::now());
    // The enabled account a live token stands for; each use moves the token's end on. A token
    // whose account has gone or is disabled is removed.
    std::optional<StaffMember> staffForAPIToken(const std::string& token, Date now = Date::now());
    // POST /api/v1/call/:method.
    http::Response apiCall(const http::Request& request);

    // The request wrapper of every page route.
    http::Response handle(const http::Request& request, const PageRoute& route);

    // The one router of the server, its page groups in their fixed order.
    http::Router makeRouter();

    // The page groups, each defined beside its pages.
    void registerSignInRoutes(http::Router& router);
    void registerDeskRoutes(http::Router& router);
    void registerBookRoutes(http::Router& router);
    void registerStudentRoutes(http::Router& router);
    void registerCirculationListRoutes(http::Router& router);
    void registerSettingsRoutes(http::Router& router);
    void registerSchoolSystemRoutes(http::Router& router);
    void registerFeedbackRoutes(http::Router& router);
    void registerCustomReportRoutes(http::Router& router);
    void registerStaffAccountRoutes(http::Router& router);
    void registerWelcomeRoutes(http::Router& router);
    void registerBackupRoutes(http::Router& router);
    void registerUndoRoutes(http::Router& router);
    void registerBulkEditRoutes(http::Router& router);
    void registerSummaryReportRoutes(http::Router& router);
    void registerFastDeskRoutes(http::Router& router);
    void registerDuplicateRoutes(http::Router& router);
    void registerImportRoutes(http::Router& router);
    void registerYearEndRoutes(http::Router& router);
    void registerLabelRoutes(http::Router& router);
    void registerCustomFieldRoutes(http::Router& router);
    void registerMailRoutes(http::Router& router);
    void registerReceiptRoutes(http::Router& router);
    void registerApiRoutes(http::Router& router);
    void registerReadingRoutes(http::Router& router);
    void registerStocktakeRoutes(http::Router& router);
    void registerOfflineDeskRoutes(http::Router& router);
    void registerFamilyRoutes(http::Router& router);
    void registerChallengeRoutes(http::Router& router);
    void registerHomePageRoutes(http::Router& router);
    void registerLibraryRoutes(http::Router& router);
    void registerAssetRoutes(http::Router& router);

private:
    std::optional<http::Response> access(const http::Request& request, const PageRoute& route, const Session& session,
                                         bool loginsOn);
};

// Adds the web module's translation files to the shared translator; once per process, whichever
// server comes first.
void registerWebTranslations();

// The route registered for every page: through AppState::handle with this record.
http::Route pageRoute(AppState& app, std::string method, size_t uploadLimit, bool useDefaultLimit, bool isPublic,
                      PageHandler handler);

// The value of a cookie of the request's Cookie header; the first of that name.
std::optional<std::string> cookieValue(const http::Request& request, std::string_view name);

// Equal texts, compared in time that does not depend on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vevuvez::web
