// How the model reaches a library when it is made: a saved server, or else the library file, is
// reached on a worker while the opening screen shows. Every way in ends in
// adopt(). Also the student window's way out, which needs the exit PIN or a real sign-in.

#include <fstream>
#include <mutex>
#include <sstream>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/ServerConnection.hpp"
#include "Vevuvez/Shell/Sharing.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/PrivateFiles.hpp"
#include "VevuvezKit/Staff/PasswordHash.hpp"
#include "VevuvezKit/Store/LibraryCheck.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/DataProtection/DataProtection.hpp"
#include "platform/ui/Application.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

namespace {

constexpr const char* exitPINKey = "LVStudentExitPIN";

std::string trimmedOfSpacesAndTabs(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

platform::DataProtection protectionOf(const AppModel::Environment& environment) {
    return environment.protection ? *environment.protection : platform::DataProtection::currentUser();
}

}  // namespace

void AppModel::startUp() {
    const std::filesystem::path& folder = environment_.dataFolder;
    std::optional<SavedServer> saved = SavedServer::read(folder);
    if (saved) {
        // Reached on a worker, so the window comes up and answers while the server doesn't.
        isReachingSavedServer = true;
        connectAddress = saved->address;
        connectUser = saved->userName;
        loginUsername = saved->userName;
    } else {
        isOpeningLibrary = true;
    }
    applyLanguageSetting();
    applySchoolColour();
    kiosk->logoData = logoData.peek();
    mailPassword = Mailer::savedPassword();
    lookupKey = BookLookup::savedKey();
    loadSchoolSystemToken();
    kiosk->refresh();
    loadSection(section.peek());
    backups = localBackups();
    resetBookDraft();
    resetStudentDraft();
    std::weak_ptr<AppModel*> weak = self_;
    ui::post([weak] { housekeepingLoop(weak); });
    watchForChanges();
    SharingPreferences sharing = SharingPreferences::read(folder);
    shareEnabled = sharing.enabled;
    sharePort = sharing.port;
    if (isOpeningLibrary.peek()) beginOpeningLibrary();
    if (saved) retryServerConnection();
}

void AppModel::registerTranslationSources() {
    static std::once_flag once;
    std::call_once(once, [] {
        ostrin::Translator::addSource(VevuvezLocalisation::source());
        ostrin::Translator::addSource({resourceFolder(), VevuvezLocalisation::subdirectory});
    });
}

void AppModel::watchTranslationsAndAccent() {
    std::weak_ptr<AppModel*> weak = self_;
    auto redraw = [weak] {
        // Translations may change on any thread; the model is touched on its own.
        ui::post([weak] {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.languageRevision = m.languageRevision.peek() + 1;
            if (m.kiosk) m.kiosk->languageRevision = m.kiosk->languageRevision.peek() + 1;
        });
    };
    ostrin::Translator::onChange(redraw);
    toolkit::SystemAccent::observe(redraw);
}

void AppModel::loadSchoolSystemToken() {
    schoolSystem->token = SyncSecrets::read(studentSourceKind(settings.peek().studentSyncSource));
}

std::shared_ptr<LibraryStore> AppModel::makeRemoteStore(const std::string& address) {
    return connectRemote(address).first;
}

void AppModel::beginOpeningLibrary() {
    isOpeningLibrary = true;
    libraryProblem = std::nullopt;
    const std::string path = libraryFilePath();
    std::error_code missing;
    openingEncrypts = std::filesystem::exists(path, missing) && SQLiteDatabase::isPlainSQLite(path) == true;
    std::shared_ptr<KeyVault> vault = keyVault();

    struct Outcome {
        std::shared_ptr<LibraryStore> store;
        std::exception_ptr failure;
        bool damaged = false;
        // A large file is checked once the library shows, holding every write back till then.
        std::shared_ptr<LibraryCheck> check;
    };
    const double started = ui::Application::shared().clock().now();
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground<std::shared_ptr<Outcome>>(
        [path, vault] {
            auto outcome = std::make_shared<Outcome>();
            // What an earlier run left readable by others is made private before it is used.
            privatiseLibraryFiles(path);
            try {
                outcome->store = LibraryStore::open(path, std::nullopt, *vault);
            } catch (...) {
                outcome->failure = std::current_exception();
            }
            try {
                if (outcome->store) privatiseFilesIn(outcome->store->backupFolder());
            } catch (const std::exception&) {
                // A library whose settings don't read is reported by the opening's own steps.
            }
            std::error_code unknown;
            const auto size = std::filesystem::file_size(path, unknown);
            const bool checksLater = outcome->store && !unknown && size > LibraryStore::checkedAtOnceBytes;
            // The whole file is read here, off the user-interface thread, before anything is
            // written into a damaged one, unless reading it would keep the library from showing.
            try {
                if (checksLater)
                    outcome->check = LibraryCheck::begin(*outcome->store);
                else if (outcome->store)
                    outcome->damaged = !outcome->store->passesQuickCheck();
            } catch (const std::exception&) {
                // Another program holds the file: checked again at the next opening.
            }
            return outcome;
        },
        [weak, started](std::shared_ptr<Outcome> outcome) {
            auto finish = [weak, outcome] {
                auto model = weak.lock();
                if (!model) return;
                (*model)->libraryBeingChecked = outcome->check != nullptr;
                (*model)->finishOpening(outcome->store, outcome->failure, outcome->damaged);
                if (outcome->check) (*model)->checkLibraryInBackground(outcome->store, std::move(outcome->check));
            };
            double left = shortestOpening - (ui::Application::shared().clock().now() - started);
            if (left > 0)
                ui::after(left, finish);
            else
                finish();
        });
}

void AppModel::checkLibraryInBackground(const std::shared_ptr<LibraryStore>& opened,
                                        std::shared_ptr<LibraryCheck> check) {
    std::weak_ptr<AppModel*> weak = self_;
    std::weak_ptr<LibraryStore> checked = opened;
    ui::runInBackground<bool>(
        [check] {
            try {
                return check->passes();
            } catch (const std::exception&) {
                // Another program holds the file: checked again at the next opening.
                return true;
            }
        },
        [weak, checked, check](bool passed) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.libraryBeingChecked = false;
            std::optional<SignInAfterCheck> signIn = std::exchange(m.signInAfterCheck_, std::nullopt);
            // Found for a library given up meanwhile: it is checked again when next opened.
            if (!m.store || m.store != checked.lock()) return;
            if (passed) {
                m.expireUncollectedReservations();
            } else {
                // Marked before the writes waiting for the check are let through.
                m.store->markDamaged();
                check->release();
                m.libraryDamaged = true;
                m.alertMessage = tr("The library database couldn't be opened.\n%@", {LibraryStore::damagedMessage()});
            }
            // Staff sign in to a damaged library too, to restore it; a sign-in pressed again
            // meanwhile made its own.
            if (signIn && signIn->round == m.signInRound_) m.trySigningIn(signIn->user, signIn->password);
        });
}

void AppModel::finishOpening(std::shared_ptr<LibraryStore> opened, std::exception_ptr failure, bool damaged) {
    isOpeningLibrary = false;
    if (opened) {
        if (damaged) opened->markDamaged();
        libraryDamaged = damaged;
        adopt(std::move(opened));
        if (damaged) {
            alertMessage = tr("The library database couldn't be opened.\n%@", {LibraryStore::damagedMessage()});
            return;
        }
        startOnboardingIfNeeded();
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const LibraryError& error) {
        if (error.kind() == LibraryError::Case::libraryKeyMissing ||
            error.kind() == LibraryError::Case::libraryKeyWrong) {
            libraryKeyProblem = error.description();
        } else {
            libraryProblem = error.description();
            alertMessage = tr("The library database couldn't be opened.\n%@", {error.description()});
        }
    } catch (const std::exception& error) {
        libraryProblem = describe(error);
        alertMessage = tr("The library database couldn't be opened.\n%@", {describe(error)});
    }
}

void AppModel::startNewLibrary() {
    const std::filesystem::path file = libraryFilePath();
    const std::string stamp = AppFormat::dateTimeText(now());
    std::filesystem::path aside;
    for (int n = 1;; ++n) {
        std::string name = file.stem().string() + " (" + tr("set aside %@", {stamp}) +
                           (n > 1 ? " " + std::to_string(n) : std::string()) + ")" + file.extension().string();
        // A date's slashes and colons are no part of a file name.
        for (char& c : name)
            if (c == '/' || c == ':') c = '-';
        aside = file.parent_path() / name;
        std::error_code taken;
        if (!std::filesystem::exists(aside, taken)) break;
    }
    std::error_code failed;
    std::filesystem::rename(file, aside, failed);
    if (failed && std::filesystem::exists(file)) {
        alertMessage = tr("The file “%@” couldn't be moved aside: %@", {file.filename().string(), failed.message()});
        return;
    }
    for (const char* companion : {"-wal", "-shm"}) {
        std::error_code none;
        std::filesystem::rename(file.string() + companion, aside.string() + companion, none);
    }
    alertMessage = tr("The file that was there is kept as “%@”.", {aside.filename().string()});
    beginOpeningLibrary();
}

void AppModel::adopt(std::shared_ptr<LibraryStore> newStore, std::optional<StaffMember> staff,
                     std::shared_ptr<HTTPRemoteBackend> backend) {
    store = std::move(newStore);
    // Before anything is read, so a server's reads go to the desk's worker.
    serverBackend = store && store->isRemote() ? std::move(backend) : nullptr;
    libraryProblem = std::nullopt;
    kiosk->store = store;
    // Scans still waiting were for the library given up.
    deskJobs.clear();
    circulationReloadWaiting = std::nullopt;
    serverReloadWaiting = std::nullopt;
    sharedListsWaiting = false;
    countWaitingScans();
    // What the desk said and showed was about the library given up: its pupil, their books, the
    // last lend.
    deskMessage = std::string();
    deskMessageIsError = false;
    clearDeskStudent();
    pendingOverride = std::nullopt;
    prepareCoversFolder();
    currentStaff = std::move(staff);
    reloadUndoItems();
    std::optional<SavedServer> saved = SavedServer::read(environment_.dataFolder);
    loginUsername = saved ? saved->userName : std::string();
    loginPassword = std::string();
    loginMessage = std::string();
    navigationHistory.set({});
    go(Section::desk);
    // Holds that lapsed while the program was closed go before any list shows them ready (once
    // a large library's check has passed).
    if (!libraryBeingChecked) expireUncollectedReservations();
    // The covers folder was just matched to this library: its files stay.
    reloadAll(false);
    // A server's come with its reload.
    if (!deskWorksInBackground()) refreshReminders();
    // The source comes with the library's settings, which a local library has only now.
    loadSchoolSystemToken();
    applyLanguageSetting();
    applySchoolColour();
    languageRevision = languageRevision.peek() + 1;
    kiosk->logoData = logoData.peek();
    kiosk->refresh();
    applySharing(false);
}

std::vector<BackupInfo> AppModel::localBackups() {
    if (!store || store->isRemote()) return {};
    try {
        return store->backups();
    } catch (const std::exception&) {
        return {};
    }
}

// ─── The student window's way out ────────────────────────────────────────────────────────────

namespace {

// "pbkdf2-sha256$<iterations>$<salt>$<key>", the salt and key in Base64: the PIN itself is never kept.
constexpr std::string_view hashedPINPrefix = "pbkdf2-sha256$";

std::string hashedPIN(const std::string& pin) {
    PasswordHash hash = PasswordHash::make(pin);
    return std::string(hashedPINPrefix) + std::to_string(hash.iterations) + "$" + base64Encode(hash.salt) + "$" +
           base64Encode(hash.key);
}

// None for a value that is not a hashed PIN, or a damaged one.
std::optional<PasswordHash> readHashedPIN(std::string_view stored) {
    if (!stored.starts_with(hashedPINPrefix)) return std::nullopt;
    std::string_view rest = stored.substr(hashedPINPrefix.size());
    const size_t first = rest.find('$'), second = rest.find('$', first == rest.npos ? first : first + 1);
    if (first == rest.npos || second == rest.npos) return std::nullopt;
    std::optional<int64_t> iterations = text::wholeNumber(rest.substr(0, first));
    std::optional<Bytes> salt = base64Decode(rest.substr(first + 1, second - first - 1)),
                         key = base64Decode(rest.substr(second + 1));
    if (!iterations || *iterations < 1 || !salt || !key) return std::nullopt;
    return PasswordHash{.salt = *salt, .key = *key, .iterations = *iterations};
}

}  // namespace

bool AppModel::hasStudentExitPIN() const { return !environment_.preferences->stringValue(exitPINKey, "").empty(); }

bool AppModel::studentExitPINMatches(const std::string& typed) {
    const std::string stored = environment_.preferences->stringValue(exitPINKey, "");
    if (stored.empty() || typed.empty()) return false;
    if (stored.starts_with(hashedPINPrefix)) {
        std::optional<PasswordHash> hash = readHashedPIN(stored);
        return hash && hash->matches(typed);
    }
    // Kept by an older version, in the clear or sealed with the user's data protection: it opens
    // once more and is then kept hashed.
    std::string older = stored;
    if (std::optional<Bytes> decoded = base64Decode(stored);
        decoded && platform::DataProtection::looksProtected(*decoded)) {
        std::optional<Bytes> plain = protectionOf(environment_).unprotect(*decoded);
        if (!plain) return false;
        older.assign(plain->begin(), plain->end());
    }
    const Bytes a(older.begin(), older.end()), b(typed.begin(), typed.end());
    if (!constantTimeEqual(a, b)) return false;
    environment_.preferences->set(exitPINKey, hashedPIN(typed));
    return true;
}

void AppModel::setStudentExitPIN(const std::string& pin) {
    std::string trimmed = trimmedOfSpacesAndTabs(pin);
    platform::Preferences& prefs = *environment_.preferences;
    if (trimmed.empty())
        prefs.remove(exitPINKey);
    else
        prefs.set(exitPINKey, hashedPIN(trimmed));
    languageRevision = languageRevision.peek() + 1;
}

bool AppModel::studentExitNeedsSecret() const {
    if (loginsEnabled.peek()) return true;
    return hasStudentExitPIN();
}

bool AppModel::checkStudentWindowExit(const std::string& typed) {
    if (loginsEnabled.peek() && currentStaff.peek()) {
        if (!store) return false;
        try {
            store->signIn(currentStaff.peek()->username, typed, now());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    return studentExitPINMatches(typed);
}

void AppModel::checkStudentWindowExitThen(const std::string& typed, std::function<void(bool)> done) {
    const bool asksServer = loginsEnabled.peek() && currentStaff.peek() && deskWorksInBackground();
    if (!asksServer) return done(checkStudentWindowExit(typed));
    // A sign-in of its own, so the desk's stays as it is.
    auto backend = std::make_shared<HTTPRemoteBackend>(serverBackend->baseURL());
    auto checker = std::make_shared<LibraryStore>(backend, store->remoteCache());
    ui::runInBackground<bool>(
        [backend, checker, username = currentStaff.peek()->username, typed, at = now()] {
            try {
                checker->signIn(username, typed, at);
                // The check's session has done its work: it isn't left open on the server.
                backend->logout();
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        [done = std::move(done)](bool letsOut) { done(letsOut); });
}

}  // namespace vevuvez::desktop
