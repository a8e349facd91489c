/*
 * Runs an HTTP server for one library on a thread of its own within the calling process, and
 * reports its state. start() ends any earlier run, opens the library, sets the web configuration,
 * launches the thread and then blocks until the server listens or fails. The thread and start()
 * meet through Once, which carries the first outcome, and through Inner, whose lock guards the
 * current task and the state. stop() takes the task out of Inner and joins its thread with the
 * lock released. Failures leave start() as a ShareError, with the same text kept in the state.
 */
#include "VevuvezWebServer/Embedded/EmbeddedServer.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/HTTP/Logger.hpp"
#include "VevuvezWebServer/HTTP/Server.hpp"

namespace vevuvez::web {

std::string EmbeddedServer::ShareError::message() const {
    switch (case_) {
        case Case::portInUse:
            return tr("Port %@ is already in use. Choose another port.", {port_});
        case Case::other:
            return message_;
        case Case::loginsOff:
            return tr(
                "Turn on staff logins first (Settings › Staff). Other devices can only connect to a library "
                "that asks for a user name and password.");
    }
    // Reached only by a value outside the enumerators; it gives the function a result on that path
    // too.
    return message_;
}

// These names stay untranslated, unlike message(), so code can compare them in any language.
std::string EmbeddedServer::ShareError::caseName() const {
    switch (case_) {
        case Case::portInUse:
            return "portInUse";
        case Case::other:
            return "other";
        case Case::loginsOff:
            return "loginsOff";
    }
    return "other";
}

namespace {

// What a server run stopped by stop() before it listened ends with.
class Cancelled : public vevuvez::Error {
public:
    std::string description() const override { return tr("Sharing was stopped before the server listened."); }
    std::string caseName() const override { return "cancelled"; }
};

// The error's own user-facing text, else the library's text for it.
std::string userDescription(const std::exception_ptr& error) {
    // An exception_ptr can't be inspected directly, so it is thrown again and sorted by type, the
    // library's own Error ahead of the general std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const vevuvez::Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return tr("The server stopped.");
}

}  // namespace

// The one-time resumption of a start waiting for its server: the first of the three callers (the
// server listens, its run ends, its run fails) decides, the others find nothing.
class EmbeddedServer::Once {
public:
    // The future is taken here, while the promise is certainly present; resume() later moves the
    // promise away. This relies on continuation_ being declared before resumed_, since members are
    // initialised in that order.
    Once() : continuation_(std::in_place), resumed_(continuation_->get_future()) {}

    // Success when `failure` is empty. Never throws.
    void resume(std::exception_ptr failure) {
        std::optional<std::promise<void>> taken;
        {
            // Swapping under the lock lets one caller leave with the promise; later ones get an
            // empty optional and return. The promise is then fulfilled outside the lock.
            std::lock_guard guard(lock_);
            taken.swap(continuation_);
        }
        if (!taken) return;
        if (failure) {
            taken->set_exception(std::move(failure));
        } else {
            taken->set_value();
        }
    }

    // Blocks until resumed; throws the failure it was resumed with.
    void wait() { resumed_.get(); }

private:
    std::mutex lock_;
    std::optional<std::promise<void>> continuation_;
    std::future<void> resumed_;
};

// The running server: its thread, and how to ask it to end.
struct EmbeddedServer::Task {
    // Held by shared_ptr, because the task and its thread both use the flags.
    struct Flags {
        std::atomic<bool> cancelled{false};
        bool ended = false;  // under Inner::lock
    };
    uint64_t number = 0;  // which start made it
    std::shared_ptr<http::Server> server;
    std::shared_ptr<Flags> flags = std::make_shared<Flags>();
    std::thread thread;

    void cancelAndWait() {
        // The flag is set before the shutdown, so a thread woken from server->wait() already sees
        // it and ends as cancelled.
        flags->cancelled.store(true);
        server->shutdownGracefully();
        if (thread.joinable()) thread.join();
    }
    // Destroying a std::thread that is still joinable terminates the process, so dropping a Task
    // ends and joins its run first.
    ~Task() {
        if (thread.joinable()) cancelAndWait();
    }
};

struct EmbeddedServer::Inner {
    // The server thread takes this lock as it finishes, so joining that thread while holding it
    // would deadlock.
    mutable std::mutex lock;  // never held across a wait
    std::unique_ptr<Task> task;
    EmbeddedServerStatus state;
    uint64_t starts = 0;

    // The caller must hold `lock`. False when there is no task, or when a later start has put its
    // own in place.
    bool isCurrent(uint64_t number) const { return task && task->number == number; }

    // Moves the task out, so of two callers at once one gets it and the other gets null, and the
    // join happens after the lock is released.
    std::unique_ptr<Task> takeTask() {
        std::lock_guard guard(lock);
        return std::move(task);
    }
    void setState(EmbeddedServerStatus::State s, int port) {
        std::lock_guard guard(lock);
        state = {std::move(s), port};
    }
    // Replaces the state and leaves the port as it was.
    void setFailed(std::string message) {
        std::lock_guard guard(lock);
        state.state = EmbeddedServerStatus::State::failed(std::move(message));
    }
};

EmbeddedServer::EmbeddedServer() : inner_(std::make_shared<Inner>()) {}

EmbeddedServer::~EmbeddedServer() { stop(); }

void EmbeddedServer::useBookLookup(BookLookupService service) {
    // Works on a copy of the whole current configuration, so the other settings survive; start()
    // carries the lookup over into the one it builds.
    WebConfig config = WebConfig::current();
    config.bookLookup = service;
    WebConfig::setCurrent(std::move(config));
}

EmbeddedServerStatus EmbeddedServer::status() const {
    std::lock_guard guard(inner_->lock);
    return inner_->state;
}

void EmbeddedServer::stop() {
    if (auto task = inner_->takeTask()) task->cancelAndWait();
    inner_->setState(EmbeddedServerStatus::State::stopped(), 0);
}

EmbeddedServer::ShareError EmbeddedServer::startFailed(const std::exception_ptr& error, int port) {
    std::string plain;
    bool addressInUse = false;
    try {
        std::rethrow_exception(error);
    } catch (const http::ServerError& e) {
        // Its text may be translated; the case says it in any language.
        addressInUse = e.errorCase() == http::ServerError::Case::addressInUse;
        plain = e.what();
    } catch (const std::exception& e) {
        plain = e.what();
    } catch (...) {
    }
    // Failures that arrive without the addressInUse case are recognised by their text, the phrase
    // in any letter case.
    if (addressInUse || text::lowercased(plain).find("address already in use") != std::string::npos ||
        plain.find("EADDRINUSE") != std::string::npos) {
        return ShareError::portInUse(port);
    }
    return ShareError::other(userDescription(error));
}

void EmbeddedServer::start(const std::string& libraryPath, int port, int tokenDays) {
    // The earlier run is joined before anything else, so its server has ended before the new one
    // tries to listen, perhaps on the same port.
    if (auto previous = inner_->takeTask()) previous->cancelAndWait();
    inner_->setState(EmbeddedServerStatus::State::starting(), port);

    registerWebTranslations();

    std::shared_ptr<LibraryStore> store;
    try {
        store = LibraryStore::open(libraryPath, std::nullopt, *KeyVaults::shared());
    } catch (...) {
        std::string message = userDescription(std::current_exception());
        inner_->setFailed(message);
        throw ShareError::other(message);
    }
    // Checked before the thread exists, so a library without staff logins never reaches the
    // network.
    if (!store->loginsEnabled()) {
        auto error = ShareError::loginsOff();
        inner_->setFailed(error.message());
        throw error;
    }

    WebConfig config;
    config.host = "0.0.0.0";
    config.port = port;
    config.database = libraryPath;
    config.sessionHours = 12;
    config.secureCookies = false;
    config.publicLibrary = true;
    config.api = true;
    config.apiTokenDays = tokenDays;
    config.maxUploadMB = 64;
    config.maxPhotoUploadMB = 256;
    config.backupCheckMinutes = 10;
    config.logLevel = "warning";
    // The new configuration starts from defaults, so the lookup chosen through useBookLookup() has
    // to be copied across before it replaces the current one.
    config.bookLookup = WebConfig::current().bookLookup;
    WebConfig::setCurrent(config);

    auto once = std::make_shared<Once>();
    // Numbers are handed out from 1, so 0 matches no task if the start fails before getting its
    // own.
    uint64_t mine = 0;
    try {
        auto app = std::make_shared<AppState>(std::move(store));
        app->applyLanguage();

        Logger logger("Vevuvez.share", LogLevel::warning);
        app->logger = logger;
        http::Server::Configuration serving;  // the server's ordinary HTTP/1 settings
        serving.host = "0.0.0.0";
        serving.port = uint16_t(port);
        serving.serverName = "Vevuvez";
        serving.contentPolicy = std::string(scriptPolicy);
        serving.waitingThreads = unsigned(app->passwordChecks.holds());

        auto task = std::make_unique<Task>();
        {
            std::lock_guard guard(inner_->lock);
            task->number = mine = ++inner_->starts;
        }
        task->server = std::make_shared<http::Server>(app->makeRouter(), serving, std::move(logger));
        // The thread holds Inner weakly and so doesn't keep it alive, but owns app, server and
        // flags for as long as it runs.
        task->thread =
            std::thread([weak = std::weak_ptr<Inner>(inner_), once, app, server = task->server, flags = task->flags] {
                try {
                    // Catches a stop that came before this thread got going, so the server isn't
                    // started at all.
                    if (flags->cancelled.load()) throw Cancelled();
                    server->start();
                    once->resume(nullptr);
                    server->wait();
                    if (flags->cancelled.load()) throw Cancelled();
                    // A run that ends normally also throws, which sends every ending through the
                    // one handler below. If start() was already released at the listening point,
                    // that second resume does nothing.
                    throw ShareError::other(tr("The server stopped."));
                } catch (...) {
                    once->resume(std::current_exception());
                }
                if (auto inner = weak.lock()) {
                    std::lock_guard guard(inner->lock);
                    // Set under the lock that start() holds when it reads it, so a run that has
                    // already ended can't be marked as running.
                    flags->ended = true;
                    // Only starting or running turns into stopped; a recorded failure keeps its
                    // message.
                    auto kind = inner->state.state.kind();
                    if (kind == EmbeddedServerStatus::State::Case::starting ||
                        kind == EmbeddedServerStatus::State::Case::running) {
                        inner->state = {EmbeddedServerStatus::State::stopped(), 0};
                    }
                }
            });
        std::unique_ptr<Task> displaced;
        {
            std::lock_guard guard(inner_->lock);
            displaced = std::exchange(inner_->task, std::move(task));
        }
        // Only a start running at the same time leaves a task here; it ends outside the lock.
        displaced.reset();

        once->wait();
    } catch (...) {
        auto failure = std::current_exception();
        std::unique_ptr<Task> ours;
        {
            std::lock_guard guard(inner_->lock);
            // A stop() or another start may have taken the task already; then `ours` stays empty
            // and the reset does nothing.
            if (inner_->isCurrent(mine)) ours = std::move(inner_->task);
        }
        // Joins the thread before the failure is recorded, so the thread's own change to stopped
        // comes first and the message is what remains.
        ours.reset();
        auto error = startFailed(failure, port);
        inner_->setFailed(error.message());
        throw error;
    }

    std::lock_guard guard(inner_->lock);
    // A stop() that took the task meanwhile, or a run that already ended, decides the state.
    if (inner_->isCurrent(mine) && !inner_->task->flags->ended) {
        inner_->state = {EmbeddedServerStatus::State::running(), port};
    }
}

}  // namespace vevuvez::web
