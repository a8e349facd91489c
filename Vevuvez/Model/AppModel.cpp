/*
 * Sets up the desktop's central model and holds its navigation, desk and error reporting. The
 * constructor reads the preferences, prepares the drafts, wires the student window's callbacks
 * back to the model and runs the start-up last. Those callbacks reach the model through a weak
 * handle, so each has an answer for when it is gone. Errors pass through showError or
 * showDeskFailure, which let reportUnreachable take a lost connection before showing a message of
 * their own.
 */
#include "Vevuvez/Model/AppModel.hpp"

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Shell/PlatformHooks.hpp"
#include "Vevuvez/Shell/ServerConnection.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// The first day of year 1: what "never" looks like wherever a time is compared.
constexpr Date distantPast{-62135596800.0};

}  // namespace

// The surroundings of a normal run. Passing others to the constructor gives a model with its own
// preferences, folder and clock, and startsUp = false leaves startUp out.
AppModel::Environment AppModel::Environment::standard() {
    return {
        .preferences = std::make_shared<platform::Preferences>(),
        .dataFolder = LibraryStore::supportFolder(),
        .now = [] { return Date::now(); },
        .startsUp = true,
    };
}

AppModel::AppModel(Environment environment) : environment_(std::move(environment)) {
    installPlatformHooks();
    const platform::Preferences& prefs = *environment_.preferences;
    appearance = appearanceNamed(prefs.stringValue("LVAppearance", "System"));
    autoSaveEdits = prefs.boolValue("LVAutoSaveEdits", false);
    fastScan = prefs.boolValue("Vevuvez.fastScan", false);
    // An empty or unknown stored name falls back to openLibrary.
    bookLookupService =
        bookLookupServiceNamed(prefs.stringValue("Vevuvez.bookLookup", "")).value_or(BookLookupService::openLibrary);
    lookup = BookLookup(BookLookup::Configuration::onThisComputer(bookLookupService.peek()));
    // The embedded server is given the same service as the desktop's own lookup, so both start out
    // asking the same one.
    web::EmbeddedServer::useBookLookup(bookLookupService.peek());
    std::error_code error;
    // With the error_code form, a marker file that cannot be checked counts as absent instead of
    // throwing.
    offlineKeepCopy = std::filesystem::exists(environment_.dataFolder / "offline-enabled", error);
    offlineDesk = std::make_shared<OfflineDesk>(environment_.dataFolder);
    fastTouched = now();
    // An empty draft is no change: the baselines start as the very drafts (a new record's
    // creation time differs from one made a moment later).
    bookBaseline = bookDraft.peek();
    studentBaseline = studentDraft.peek();
    // Makes the first comparison see the last sync as very long ago.
    lastChallengeSync = distantPast;
    shareServer = std::make_unique<web::EmbeddedServer>();
    kiosk = std::make_unique<KioskModel>();
    // The handle holds a pointer to the model, hence the double step (*model)-> in the callbacks.
    // They must lock it on each call and not keep the result.
    std::weak_ptr<AppModel*> weak = self_;
    kiosk->exitNeedsSecret = [weak] {
        auto model = weak.lock();
        return model && (*model)->studentExitNeedsSecret();
    };
    kiosk->exitCheck = [weak](const std::string& typed) {
        auto model = weak.lock();
        // With the model gone there is no secret to compare with, so the exit is granted. This
        // agrees with exitNeedsSecret, which then answers false.
        return !model || (*model)->checkStudentWindowExit(typed);
    };
    kiosk->exitCheckThen = [weak](const std::string& typed, std::function<void(bool)> done) {
        auto model = weak.lock();
        // The caller waits for `done`, so it has to be called on this path too.
        if (!model) return done(true);
        (*model)->checkStudentWindowExitThen(typed, std::move(done));
    };
    kiosk->lockRequested = [weak] {
        auto model = weak.lock();
        // Read at each request, so a changed setting counts from the next one.
        return model && (*model)->environment_.preferences->boolValue("LVLockStudentWindow", false);
    };
    kiosk->now = [weak] {
        auto model = weak.lock();
        return model ? (*model)->now() : Date::now();
    };
    kiosk->onChange = [weak] {
        if (auto model = weak.lock()) (*model)->studentWindowChanged();
    };
    kiosk->onSound = [weak](SoundEffect cue) {
        if (auto model = weak.lock()) (*model)->playStudentWindowSound(cue);
    };
    kiosk->onCirculation = [weak](bool lent, const std::string& admissionNumber, const std::string& barcode) {
        if (auto model = weak.lock())
            (*model)->noteInCopy(lent ? OfflineDesk::Op::Kind::lend : OfflineDesk::Op::Kind::giveBack, admissionNumber,
                                 barcode);
    };
    schoolSystem = std::make_unique<SchoolSystemModel>();
    // A plain back pointer: the model owns schoolSystem through a unique_ptr.
    schoolSystem->app = this;
    registerTranslationSources();
    watchCoverArrivals();
    watchTranslationsAndAccent();
    // Comes last, when the members and callbacks above are in place.
    if (environment_.startsUp) startUp();
}

AppModel::~AppModel() = default;

void AppModel::go(Section to) {
    // Compared before the assignment below, which would make the two equal. Choosing the section
    // already shown leaves its cover fetches running.
    if (section.peek() != to) CoverCache::cancelPendingFetches();
    section = to;
}

void AppModel::clearDeskStudent() {
    deskStudent = std::nullopt;
    deskStudentPhoto = std::nullopt;
    deskBook = std::nullopt;
    deskStudentCode = std::string();
    deskStudentLoans.set({});
    deskStudentReservations.set({});
    deskStudentFines.set({});
}

void AppModel::clearSuggestions() {
    // Cancelling stops a search that is still waiting to start; the count raised below deals with
    // one already sent.
    typeAheadSearch.cancel();
    // A search still out answers nothing now.
    ++typeAheadAsked;
    typeAheadWaiting = std::nullopt;
    // An empty list is not set again, which spares its watchers a needless change.
    if (!suggestions.peek().empty()) suggestions.set({});
    suggestionField = std::nullopt;
    // -1 means no suggestion is chosen, as 0 is the first in the list.
    suggestionIndex = -1;
}

void AppModel::showDeskMessage(const std::string& text, bool isError, std::optional<SoundEffect> cue) {
    showDeskMessage([text] { return text; }, isError, cue);
}

void AppModel::showDeskMessage(std::function<std::string()> text, bool isError, std::optional<SoundEffect> cue) {
    deskMessageText_.show(deskMessage, std::move(text));
    deskMessageIsError = isError;
    // An error always asks for the error sound, even when a cue was passed. Without an error, no
    // cue means no sound.
    if (isError)
        playStudentWindowSound(SoundEffect::error);
    else if (cue)
        playStudentWindowSound(*cue);
}

void AppModel::showDeskFailure(const std::exception& error) {
    // reportUnreachable answers true when it has dealt with the error itself, and then no desk
    // message is added.
    if (!reportUnreachable(error)) showDeskMessage(describe(error), true);
}

void AppModel::showError(const std::exception& error) {
    // Tested first, because a lost sign-in leads back to the login form instead of an alert.
    if (const auto* remote = dynamic_cast<const RemoteFailure*>(&error);
        remote && remote->kind() == RemoteFailure::Kind::signedOut) {
        // Nobody was signed in yet (the first sign-in to a server): nothing to say.
        const bool wasSignedIn = currentStaff.peek().has_value();
        // Cleared only after wasSignedIn was taken from it; the other way round, the login message
        // would never appear.
        currentStaff = std::nullopt;
        reloadUndoItems();
        // The failure is captured by value because the text may be asked for after the exception
        // has gone.
        if (wasSignedIn) showFollowing(loginMessage, [failure = *remote] { return failure.description(); });
        // The server forgot the sign-in (it restarted): its form has the name it was made with.
        if (loginUsername.peek().empty())
            if (std::optional<SavedServer> saved = SavedServer::read(environment_.dataFolder))
                loginUsername = saved->userName;
        return;
    }
    if (reportUnreachable(error)) return;
    alertMessage = describe(error);
}

std::string AppModel::windowTitle() const {
    const std::string& school = settings->schoolName;
    if (school.empty()) return tr("Vevuvez For Vavoduv");
    return tr("%@ – Vevuvez For Vavoduv", {school});
}

}  // namespace vevuvez::desktop
