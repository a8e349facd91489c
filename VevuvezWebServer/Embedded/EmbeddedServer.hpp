#pragma once

// The web server that runs inside the desktop program while it shares its library with the other
// computers of the school network: its own store on the library file, the standalone server's
// routes with the JSON API on, every network interface at the sharing port, no settings file and
// no background loop of its own.

#include <exception>
#include <memory>
#include <string>

#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez::web {

struct EmbeddedServerStatus {
    class State {
    public:
        enum class Case { failed, stopped, starting, running };

        static State failed(std::string message) { return State(Case::failed, std::move(message)); }
        static State stopped() { return State(Case::stopped, {}); }
        static State starting() { return State(Case::starting, {}); }
        static State running() { return State(Case::running, {}); }

        Case kind() const { return case_; }
        // The text shown to the user; empty unless failed.
        const std::string& message() const { return message_; }

        bool operator==(const State&) const = default;

    private:
        State(Case c, std::string message) : case_(c), message_(std::move(message)) {}
        Case case_;
        std::string message_;
    };

    State state = State::stopped();
    int port = 0;  // served or tried; 0 when stopped

    bool operator==(const EmbeddedServerStatus&) const = default;
};

// One per desktop program. start() and stop() block the calling thread; the server itself runs on
// a thread of its own. Destroying a running server stops it.
class EmbeddedServer {
public:
    class ShareError : public vevuvez::Error {
    public:
        enum class Case { portInUse, other, loginsOff };

        static ShareError portInUse(int port) { return ShareError(Case::portInUse, port, {}); }
        // Shown as it stands: the message is already the user's text.
        static ShareError other(std::string message) { return ShareError(Case::other, 0, std::move(message)); }
        static ShareError loginsOff() { return ShareError(Case::loginsOff, 0, {}); }

        Case errorCase() const { return case_; }
        int port() const { return port_; }  // of portInUse
        // What the failed state records.
        std::string message() const;
        std::string description() const override { return message(); }
        std::string caseName() const override;

    private:
        ShareError(Case c, int port, std::string message) : case_(c), port_(port), message_(std::move(message)) {}
        Case case_;
        int port_;
        std::string message_;
    };

    EmbeddedServer();
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // Stops a server of this object first; returns once the new one listens on 0.0.0.0 at `port`.
    // Throws ShareError.
    void start(const std::string& libraryPath, int port, int tokenDays);
    // Returns once the server, if any, has ended; the status is then stopped with port 0.
    void stop();
    EmbeddedServerStatus status() const;
    // The catalogue the desktop chose, for the shared pages' lookups as for its own; kept for the
    // process, so a server started later uses it too.
    static void useBookLookup(BookLookupService service);

private:
    struct Inner;
    struct Task;
    class Once;

    static ShareError startFailed(const std::exception_ptr& error, int port);

    // The server thread holds this weakly, so it never keeps a dropped object alive.
    std::shared_ptr<Inner> inner_;
};

}  // namespace vevuvez::web
