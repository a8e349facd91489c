/*
 * Connects the program to a library server, remembers which one, and handles the server going away
 * and coming back. connectToServer checks the form and tryConnecting signs in on a worker;
 * retryServerConnection either checks the server of the open library or reaches the saved one. The
 * workers only return results, and their completions change the model after checking that the
 * answer is still wanted. signInRound_, the attempt counters and the store pointer serve for that
 * check. useThisComputersLibrary is the way back, and ServerProblemView offers both the retry and
 * that way back.
 */
#include "Vevuvez/Shell/ServerConnection.hpp"

#include <fstream>
#include <sstream>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

std::optional<std::string> SavedServer::url(std::string_view typed) { return HTTPRemoteBackend::serverAddress(typed); }

// A file that is absent, isn't valid JSON or holds something other than an object gives none in
// each case, so callers have one outcome to handle and no exception from parsing.
std::optional<Json> readJSONObject(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    try {
        Json value = parseJson(text.str());
        if (!value.is_object()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeJSONFile(const std::filesystem::path& file, const Json& json) {
    // Kept in a variable because the write is handed a pointer into this text, which has to live
    // until the call returns.
    const std::string text = json.dump();
    (void)platform::writeFileAtomically(file, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Both fields are needed: when either is missing or can't be read as text, the whole entry counts
// as not saved.
std::optional<SavedServer> SavedServer::read(const std::filesystem::path& dataFolder) {
    std::optional<Json> json = readJSONObject(dataFolder / "server.json");
    if (!json) return std::nullopt;
    try {
        return SavedServer{json::read<std::string>(*json, "address"), json::read<std::string>(*json, "userName")};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only the address and the user name are written, so a retry from this file can reach the server
// but has no password to sign in with.
void SavedServer::save(const std::filesystem::path& dataFolder) const {
    Json json = Json::object();
    json["address"] = address;
    json["userName"] = userName;
    writeJSONFile(dataFolder / "server.json", json);
}

// The error is ignored because the file is often not there, and removing nothing is as good as
// removing it.
void SavedServer::remove(const std::filesystem::path& dataFolder) {
    std::error_code ignored;
    std::filesystem::remove(dataFolder / "server.json", ignored);
}

std::string serverLabel(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    // A bracketed IPv6 host keeps its colons; the port follows the closing bracket.
    size_t hostEnd = authority.starts_with("[") ? authority.find(']') : authority.find(':');
    // Steps past the bracket so that it stays with the host. In "[::1]:80" the bracket is at 4,
    // hostEnd becomes 5, the host is "[::1]" and the colon at 5 starts the port. The npos test
    // matters, since adding one to npos would wrap round to 0.
    if (hostEnd != std::string::npos && authority.starts_with("[")) ++hostEnd;
    std::string host = authority.substr(0, hostEnd);
    if (host.empty()) return url;
    // When no end was found hostEnd is npos, which fails the size test before it is used as an
    // index. A colon with nothing after it gives an empty port and is dropped from the label.
    std::string port = hostEnd < authority.size() && authority[hostEnd] == ':' ? authority.substr(hostEnd + 1) : "";
    return port.empty() ? host : host + ":" + port;
}

// Runs on a worker for both callers, so it touches nothing of the model and reports every failure
// by throwing. The store and its backend are returned together because adopt takes both.
std::pair<std::shared_ptr<LibraryStore>, std::shared_ptr<HTTPRemoteBackend>> AppModel::connectRemote(
    const std::string& address) {
    std::optional<std::string> url = SavedServer::url(address);
    if (!url)
        throw RemoteFailure(RemoteFailure::Kind::unreachable,
                            tr("That isn't a server address. Try something like http://192.168.1.20:8080."));
    auto backend = std::make_shared<HTTPRemoteBackend>(*url);
    // The answer isn't used. Asking makes an unreachable server fail here, before a store is built
    // on it.
    backend->info();
    return {std::make_shared<LibraryStore>(backend), backend};
}

// Empty unless a remote library is open, so it can be asked at any time.
std::string AppModel::serverLabel() const {
    if (!store || !store->isRemote() || !serverBackend) return {};
    return desktop::serverLabel(serverBackend->baseURL());
}

// Checks the form before anything is sent. The fields are read with peek(), and the password alone
// is not trimmed, as spaces can be part of it.
void AppModel::connectToServer() {
    const std::string address = text::trimmed(connectAddress.peek());
    const std::string user = text::trimmed(connectUser.peek());
    const std::string password = connectPassword.peek();
    if (address.empty()) {
        connectMessage = tr("Enter the server's address.");
        return;
    }
    if (user.empty() || password.empty()) {
        connectMessage = tr("Enter your user name and password.");
        return;
    }
    // A new round makes the completions of earlier tries drop their answers. The busy count starts
    // again with it, so tryConnecting shows its connecting message.
    ++signInRound_;
    busySignIns_ = 0;
    tryConnecting(address, user, password);
}

// Called from connectToServer and again after a busy answer. It leaves the round alone, so
// repeated tries belong to the press of Connect that began them. Address, name and password travel
// as copies, and later typing in the form does not change a try under way.
void AppModel::tryConnecting(const std::string& address, const std::string& user, const std::string& password) {
    // A try again after a busy answer keeps saying it waits.
    if (busySignIns_ == 0) connectMessage = tr("Connecting…");
    // Asked on a worker, so the window answers while the server doesn't; it says so after a while.
    const uint64_t attempt = ++connectsStarted_;
    // Holds the number of the attempt still out, and 0 when there is none.
    connectOut_ = attempt;
    // The model may be gone before the server answers. The completion locks this first and does
    // nothing if that fails.
    std::weak_ptr<AppModel*> weak = self_;
    sayItWaits(&AppModel::connectOut_, attempt, &AppModel::connectMessage);
    struct Reached {
        std::pair<std::shared_ptr<LibraryStore>, std::shared_ptr<HTTPRemoteBackend>> made;
        StaffMember staff;
        std::exception_ptr failure;
    };
    // The sign-in time is captured here, before the work goes to the worker, so a slow connection
    // doesn't shift it.
    ui::runInBackground<Reached>(
        [address, user, password, at = now()]() -> Reached {
            Reached reached;
            try {
                reached.made = connectRemote(address);
                reached.staff = reached.made.first->signIn(user, password, at);
            } catch (...) {
                // The exception is carried back in the result, because how it is handled depends
                // on model state that only the completion may touch.
                reached.failure = std::current_exception();
            }
            return reached;
        },
        [weak, attempt, round = signInRound_, address, user, password](Reached reached) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            // Done before the round is checked, so a dropped answer still ends its own waiting. If
            // attempt 4 has started when attempt 3 answers, connectOut_ is 4 and stays so.
            if (m.connectOut_ == attempt) m.connectOut_ = 0;
            // Connect pressed again, a sign-in or another library meanwhile: this answer is dropped.
            if (m.signInRound_ != round) return;
            if (reached.failure) {
                try {
                    std::rethrow_exception(reached.failure);
                } catch (const SignInBusy& busy) {
                    // When this returns true another try has been arranged, so the password and
                    // the message are left alone. Otherwise the busy answer is treated as any
                    // other failure.
                    if (m.waitToSignInAgain(busy, m.connectMessage, [address, user, password](AppModel& again) {
                            again.tryConnecting(address, user, password);
                        }))
                        return;
                    m.connectPassword = std::string();
                    m.connectMessage = describe(busy);
                } catch (const std::exception& error) {
                    m.connectPassword = std::string();
                    m.connectMessage = describe(error);
                }
                return;
            }
            // From here the sign-in has worked. Only now is the server remembered, so a mistyped
            // address or password never replaces the saved one.
            m.connectPassword = std::string();
            SavedServer{address, user}.save(m.environment_.dataFolder);
            m.connectMessage = std::string();
            m.showConnectForm = false;
            m.connectionProblem = std::nullopt;
            // Comes last, when the form and the problem are already cleared, so the window moves
            // on to the new library with neither in the way.
            m.adopt(reached.made.first, reached.staff, reached.made.second);
        });
}

// Leaves any server and opens the library file on this computer. The sign-out, the saved address
// and the offline copy are dealt with whether or not the file then opens.
void AppModel::useThisComputersLibrary() {
    // A connection still being tried would otherwise be adopted over the local library when its
    // answer came.
    ++signInRound_;
    if (store && store->isRemote() && serverBackend) {
        // Signed out from a worker on a backend of its own: a server held still never holds the window.
        auto leaving = std::make_shared<HTTPRemoteBackend>(serverBackend->baseURL(), serverBackend->token());
        ui::runInBackground([leaving] { leaving->logout(); }, [] {});
    }
    // Once the file is gone, retryServerConnection without a remote library finds no saved server
    // and comes back here.
    SavedServer::remove(environment_.dataFolder);
    setOfflineKeepCopy(false);
    connectionProblem = std::nullopt;
    showConnectForm = false;
    // An empty path and a missing vault in the environment stand for the defaults; set ones take
    // their place.
    const std::string path =
        environment_.libraryPath.empty() ? LibraryStore::defaultLibraryURL() : environment_.libraryPath;
    std::shared_ptr<KeyVault> vault = environment_.vault ? environment_.vault : KeyVaults::shared();
    std::shared_ptr<LibraryStore> opened;
    std::exception_ptr failure;
    try {
        opened = LibraryStore::open(path, std::nullopt, *vault);
    } catch (...) {
        failure = std::current_exception();
    }
    // On failure the server's library must not stay in use, so the model, the kiosk and the
    // backend all let go of it. rootScreen also shows the no-library page only when there is no
    // store.
    if (!opened) {
        store = nullptr;
        kiosk->store = nullptr;
        serverBackend = nullptr;
    }
    // Success and failure both end here, so one place decides what the window shows next.
    finishOpening(std::move(opened), failure);
}

// Returns true when the error was a lost server and has been dealt with. On false the caller still
// has the error to report: it was of another kind, or no remote library is open.
bool AppModel::reportUnreachable(const std::exception& error) {
    if (!isUnreachableServer(error) || !store || !store->isRemote()) return false;
    // Working offline is tried first. Only when that isn't possible does the problem page come up.
    if (goOfflineIfUnreachable(error)) return true;
    // Said in the page's own words: the transport's text means nothing at the desk.
    if (!connectionProblem.peek())
        connectionProblem =
            tr("The server at %@ stopped answering. What you typed is kept, and this page goes "
               "away by itself once the server answers again.",
               {serverLabel()});
    return true;
}

// Brings a library back into use after its server returns. A remote store must be open, since it
// is used without a check. Clearing the problem takes the page away before anything is read.
void AppModel::serverAnswersAgain() {
    connectionProblem = std::nullopt;
    if (deskWorksInBackground()) {
        // The server's state and the lists are read on the desk's worker, in turn with the scans
        // that waited.
        reloadFromServer();
        // Started after the reload has been asked for, so the reading is ahead of the work this
        // sets going.
        startDeskWork();
        return;
    }
    // Without a background desk the reads happen here and now. If one throws, the error is shown
    // and neither the lists nor the desk work are started.
    try {
        store->refreshRemoteCache();
        settings = store->settings();
        logoData = store->schoolLogo();
        kiosk->logoData = logoData.peek();
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    reloadEveryList();
    reloadStaff();
    refreshReminders();
    startDeskWork();
}

// Serves two cases. With a remote library open it only checks that the server answers and keeps
// the store. Without one it connects to the saved server and adopts a new store.
void AppModel::retryServerConnection() {
    // One check at a time: pressing Try Again during a check does nothing.
    if (isCheckingServer) return;
    // The server went away under a library in use: the same store again, so the sign-in and
    // what the screens hold stay.
    const bool same = store && store->isRemote() && serverBackend;
    std::string address;
    if (same) {
        address = serverBackend->baseURL();
    } else {
        std::optional<SavedServer> saved = SavedServer::read(environment_.dataFolder);
        if (!saved) {
            useThisComputersLibrary();
            return;
        }
        // The saved address is checked again, since the file holds it as it was typed.
        if (!SavedServer::url(saved->address)) {
            // rootScreen puts opening before the server problem, so without clearing this the
            // message set next would stay hidden.
            isReachingSavedServer = false;
            connectionProblem = tr("That isn't a server address. Try something like http://192.168.1.20:8080.");
            return;
        }
        address = saved->address;
    }
    // Asked on a worker, so the window answers while the server doesn't; it says so after a while.
    isCheckingServer = true;
    // The number ties the timer below to its own check. If check 1 ends quickly and check 2
    // begins, the timer of check 1 finds 2 and doesn't say that check 2 is slow.
    const uint64_t check = ++serverChecksStarted_;
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(deskPatience, [weak, check] {
        auto model = weak.lock();
        if (model && (*model)->isCheckingServer && (*model)->serverChecksStarted_ == check)
            (*model)->serverCheckWaits = true;
    });
    struct Reached {
        std::pair<std::shared_ptr<LibraryStore>, std::shared_ptr<HTTPRemoteBackend>> made;
        std::exception_ptr failure;
    };
    ui::runInBackground<Reached>(
        [same, address, timeout = same ? serverBackend->timeout() : HTTPRemoteBackend::defaultTimeout]() -> Reached {
            try {
                if (same) {
                    // A separate backend is used on the worker, so the one belonging to the open
                    // store isn't used from two threads. It takes over that backend's timeout, and
                    // its empty result means the server answered.
                    HTTPRemoteBackend check(address);
                    check.setTimeout(timeout);
                    check.info();
                    return {};
                }
                return {connectRemote(address), nullptr};
            } catch (...) {
                return {{}, std::current_exception()};
            }
        },
        [weak, same, asked = store](Reached reached) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            // All three flags are cleared before any early return, or a dropped answer would leave
            // the window on the opening page and block further checks.
            m.isCheckingServer = false;
            m.serverCheckWaits = false;
            m.isReachingSavedServer = false;
            // Another library opened meanwhile, or the watch found the server first.
            if (m.store != asked || (same && !m.connectionProblem.peek())) return;
            if (reached.failure) {
                try {
                    std::rethrow_exception(reached.failure);
                } catch (const std::exception& error) {
                    // For an open library that still can't be reached the existing text stays, as
                    // it says that typed work is kept. Any other error, or a failed first
                    // connection, replaces it.
                    if (!same || !isUnreachableServer(error)) m.connectionProblem = describe(error);
                }
                return;
            }
            // The same store goes on being used, so there is nothing to adopt.
            if (same) {
                m.serverAnswersAgain();
                return;
            }
            // Cleared first, so the reads the adoption queues at the desk go on.
            m.connectionProblem = std::nullopt;
            // No staff member is passed, because only the address was used and nobody has signed
            // in on this connection.
            m.adopt(reached.made.first, std::nullopt, reached.made.second);
        });
}

namespace {

// Scans go on while the server is away: each Return queues one behind the desk's others, counted
// below and sent in its turn once the server answers and someone signs in. Checking out, a
// pupil's card is a card: the books after it go to that pupil.
ui::AnyView scanField(AppModel& m) {
    // The desk's mode changes only the prompt here; what a scan does is decided by
    // scanOnServerProblemPage. The text is the desk's own deskBookCode, so what is typed on this
    // page and at the desk is one value.
    const bool checkingIn = m.deskMode.get() == DeskMode::checkIn;
    ui::Binding<std::string> code([&m] { return m.deskBookCode.get(); },
                                  [&m](std::string typed) { m.deskBookCode = std::move(typed); });
    // The field takes the keyboard as the page comes, so the scan typed next lands in it.
    ui::AnyView field =
        toolkit::TextInput(checkingIn ? tr("Book barcode, title or borrower") : tr("Book barcode, ISBN or title"), code,
                           280.0, std::nullopt, true, false, [&m] { m.scanOnServerProblemPage(); })
            .selectingAll(m.deskBookSelect.get());
    return toolkit::accessibleLabel(field, tr("Book"),
                                    tr("Type or scan a book's barcode or ISBN, or part of its title."))
        .id("serverProblem.scan");
}

}  // namespace

// The pieces given to ui::when are built before their condition is applied. scanField therefore
// runs even with no store open, and must not rely on one. The field shows only for an open remote
// library, not when a first connection failed.
ui::AnyView ServerProblemView::body() const {
    AppModel* m = model;
    return ui::VStack(
               ui::HorizontalAlignment::center, 14,
               {
                   ui::Text(tr("The library server isn't available"))
                       .font(ui::Font::system(22, ui::Font::Weight::bold))
                       .foregroundColor(Theme::text()),
                   ui::Text(m->connectionProblem.get().value_or(""))
                       .foregroundColor(Theme::secondaryText())
                       .multilineTextAlignment(ui::HorizontalAlignment::center)
                       .frame({.maxWidth = 420})
                       .id("serverProblem.text"),
                   ui::when(m->store && m->store->isRemote(), scanField(*m)),
                   ui::when(
                       m->deskScansWaiting.get() > 0,
                       ui::Text(VevuvezLocalisation::plural(
                                    m->deskScansWaiting.get(),
                                    "%@ scan is waiting and will be sent once the server answers and someone signs in.",
                                    "%@ scans are waiting and will be sent once the server answers and someone signs "
                                    "in."))
                           .foregroundColor(Theme::text())
                           .multilineTextAlignment(ui::HorizontalAlignment::center)
                           .frame({.maxWidth = 420})
                           .id("serverProblem.waiting")),
                   ui::when(m->serverCheckWaits.get(), ui::Text(tr("Waiting for the server…"))
                                                           .foregroundColor(Theme::secondaryText())
                                                           .id("serverProblem.checking")),
                   ui::HStack(ui::VerticalAlignment::center, 10,
                              {
                                  ui::Button(tr("Try Again"), [m] { m->retryServerConnection(); })
                                      .help(tr("Tries to reach the server again.")),
                                  ui::Button(tr("Use This Computer's Library"), [m] { m->useThisComputersLibrary(); })
                                      .help(tr("Goes back to the library kept on this computer.")),
                              }),
               })
        .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity})
        .background(Theme::windowBackground());
}

}  // namespace vevuvez::desktop
