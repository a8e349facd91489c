/*
 * Drives an EmbeddedServer over loopback connections and checks that its status, the ShareError it
 * throws and what a client can reach agree after a start, a stop, a replacement or a destruction.
 * The tests that start a server build a SharedLibrary, get a port number, call start and then
 * probe that port with get or answers. Expected failures pass through shareErrorOf, which turns
 * the exception into a value to inspect. The one environment variable involved is changed through
 * a scoped guard, so a case leaves nothing behind for the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezWebServer/Embedded/EmbeddedServer.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

using State = EmbeddedServerStatus::State;
using ShareError = EmbeddedServer::ShareError;

// A socket of the test listening on every interface at a port the system picks.
struct HeldPort {
    HeldPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The braces zero the struct, so sin_port stays 0 and bind lets the system choose the
        // port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
            throw std::runtime_error("hold a port");
        // getsockname reads this as the room available and overwrites it with the length used, so
        // it must be set first.
        socklen_t size = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        // The port arrives in network byte order: 8080 is 0x1F90, which a little-endian machine
        // would read unconverted as 36895.
        port = ntohs(addr.sin_port);
    }
    ~HeldPort() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    HeldPort(const HeldPort&) = delete;
    int fd = -1;
    int port = 0;
};

// A port nothing listens on just now.
int freePort() { return HeldPort().port; }

// The answer to GET `path` on 127.0.0.1, or none when nothing answers there.
std::optional<RawResponse> get(int port, const std::string& path = "/login") {
    try {
        RawClient client{uint16_t(port)};
        client.send("GET " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
        return client.receive(5s);
    } catch (const std::runtime_error&) {
        // Every std::runtime_error from the calls above counts as no answer, so callers can't tell
        // a refused connection from another failure.
        return std::nullopt;
    }
}

// Any status will do, an error page included; only the lack of a response gives false.
bool answers(int port) { return get(port).has_value(); }

// Changes an environment variable for its own lifetime. The variable belongs to the whole process,
// so threads started meanwhile see the new value too.
struct ScopedEnv {
    ScopedEnv(std::string name, const std::string& value) : name(std::move(name)) {
        // Plain `name` would be the parameter, already moved from. The old value is copied before
        // setenv, which may invalidate the pointer; `saved` stays empty for an unset variable, so
        // unset and empty are told apart on restoring.
        if (const char* old = std::getenv(this->name.c_str())) saved = old;
        ::setenv(this->name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (saved) {
            ::setenv(name.c_str(), saved->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::string name;
    std::optional<std::string> saved;
};

// A library file whose key lies in the key file beside it, where the desktop keeps it; with an
// enabled administrator unless asked otherwise. The test's own store stays open, as the desktop's.
struct SharedLibrary {
    explicit SharedLibrary(bool withAdministrator = true) {
        // start is given a path but no key, so the key has to be stored under that same path
        // beforehand.
        FileKeyVault().saveKey(LibraryKey{*file.store->libraryKey()}, file.path);
        if (withAdministrator) addAdministrator(*file.store);
    }
    LibraryFile file;
    const std::string& path() const { return file.path; }
};

// Starts on a free port, trying again should another program take it first.
int startOnFreePort(EmbeddedServer& server, const std::string& path) {
    // freePort closes its socket before returning, so the number is only a hint that another
    // process may take before start binds it. Attempts 0 to 4 give five tries.
    for (int attempt = 0;; ++attempt) {
        int port = freePort();
        try {
            server.start(path, port, 30);
            return port;
        } catch (const ShareError& e) {
            // A bare throw passes on the original error: at once for any other case, and for a
            // port conflict on the fifth try.
            if (e.errorCase() != ShareError::Case::portInUse || attempt == 4) throw;
        }
    }
}

// None means the call returned normally. Exceptions of other types pass through and fail the test.
template <class F>
std::optional<ShareError> shareErrorOf(F&& call) {
    try {
        call();
    } catch (const ShareError& e) {
        return e;
    }
    return std::nullopt;
}

std::string portInUseText(int port) {
    return "Port " + std::to_string(port) + " is already in use. Choose another port.";
}

TEST(EmbeddedServer, ServesTheLibraryWithTheSharingConfiguration) {
    SharedLibrary library;
    // Host, API switch, log level and token days all differ from what sharing must use, so the
    // checks on WebConfig::current() below show that start replaced them: 5 token days, for
    // instance, must become the 30 passed by startOnFreePort.
    WebConfig standalone;
    standalone.host = "127.0.0.1";
    standalone.api = false;
    standalone.logLevel = "debug";
    standalone.apiTokenDays = 5;
    CurrentConfig restore(standalone);

    EmbeddedServer server;
    EXPECT_EQ(server.status(), (EmbeddedServerStatus{State::stopped(), 0}));
    int port = startOnFreePort(server, library.path());

    EXPECT_EQ(server.status(), (EmbeddedServerStatus{State::running(), port}));
    auto page = get(port);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->hasHeaderLine("Server: Vevuvez"));
    // The JSON API is on.
    auto info = get(port, "/api/v1/info");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200);
    EXPECT_EQ(vevuvez::Json::parse(info->body)["loginsEnabled"], true);

    WebConfig config = WebConfig::current();
    EXPECT_EQ(config.host, "0.0.0.0");
    EXPECT_EQ(config.port, port);
    EXPECT_EQ(config.database, library.path());
    EXPECT_TRUE(config.api);
    EXPECT_EQ(config.apiTokenDays, 30);
    EXPECT_EQ(config.logLevel, "warning");
    EXPECT_EQ(config.sessionHours, 12);
    EXPECT_FALSE(config.secureCookies);
    EXPECT_TRUE(config.publicLibrary);

    // The probe follows without a wait, so stop must have closed the port by the time it returns.
    server.stop();
    EXPECT_EQ(server.status(), (EmbeddedServerStatus{State::stopped(), 0}));
    EXPECT_FALSE(answers(port));
}

TEST(EmbeddedServer, PortHeldByAnotherSocketIsPortInUse) {
    SharedLibrary library;
    // Being a named object, unlike the temporary in freePort, this keeps its socket listening
    // until the test ends, so start can't bind the port.
    HeldPort held;
    EmbeddedServer server;

    auto error = shareErrorOf([&] { server.start(library.path(), held.port, 30); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ShareError::Case::portInUse);
    // The error names the port asked for, although the status afterwards reports 0.
    EXPECT_EQ(error->port(), held.port);
    EXPECT_EQ(error->message(), portInUseText(held.port));
    EXPECT_EQ(error->description(), error->message());
    // The ended run left stopped with port 0 before the failure was recorded.
    EXPECT_EQ(server.status(), (EmbeddedServerStatus{State::failed(portInUseText(held.port)), 0}));
}

TEST(EmbeddedServer, LibraryWithoutAnEnabledAdministratorIsLoginsOff) {
    SharedLibrary library(/*withAdministrator=*/false);
    EmbeddedServer server;
    int port = freePort();

    auto error = shareErrorOf([&] { server.start(library.path(), port, 30); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ShareError::Case::loginsOff);
    EXPECT_EQ(error->message(),
              "Turn on staff logins first (Settings › Staff). Other devices can only connect to a library that asks "
              "for a user name and password.");
    // Unlike after a port conflict, the failed status keeps the requested port.
    EXPECT_EQ(server.status(), (EmbeddedServerStatus{State::failed(error->message()), port}));
    EXPECT_FALSE(answers(port));

    // A stop after a failed start is allowed and clears both the message and the port.
    server.stop();
    EXPECT_EQ(server.status(), (EmbeddedServerStatus{State::stopped(), 0}));
}

TEST(EmbeddedServer, LibraryThatCannotBeOpenedGivesTheStoresMessage) {
    struct Case {
        const char* name;
        std::function<std::string(SharedLibrary&, std::optional<ScopedEnv>&)> prepare;  // the path to share
        std::string expected;
    };
    // In the first case the right key lies in the key file, yet the wrong-key message is expected:
    // the variable takes precedence. In the second no key was saved for Notes.sqlite, so the
    // missing key is reported rather than the unreadable content.
    const Case cases[] = {
        {"a wrong key in VEVUVEZ_DB_KEY",
         [](SharedLibrary& library, std::optional<ScopedEnv>& env) {
             env.emplace("VEVUVEZ_DB_KEY", LibraryKey::random().recoveryText());
             return library.path();
         },
         LibraryError::libraryKeyWrong().description()},
        {"a file that is no library, with no key",
         [](SharedLibrary& library, std::optional<ScopedEnv>&) {
             return library.file.folder.write("Notes.sqlite", std::string(4096, 'x')).string();
         },
         LibraryError::libraryKeyMissing().description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedLibrary library;
        // Filled by `prepare` if the case needs a variable. It outlives the server declared below
        // and is undone at the end of each round, before the next case begins.
        std::optional<ScopedEnv> env;
        std::string path = c.prepare(library, env);
        EmbeddedServer server;
        int port = freePort();

        auto error = shareErrorOf([&] { server.start(path, port, 30); });

        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), ShareError::Case::other);
        EXPECT_EQ(error->message(), c.expected);
        EXPECT_EQ(server.status(), (EmbeddedServerStatus{State::failed(c.expected), port}));
        EXPECT_FALSE(answers(port));
    }
}

TEST(EmbeddedServer, SecondStartStopsTheFirstServer) {
    SharedLibrary library;
    EmbeddedServer server;
    int first = startOnFreePort(server, library.path());
    ASSERT_TRUE(answers(first));

    // The first server still listens while freePort picks, so the system hands out a different
    // number.
    int second = startOnFreePort(server, library.path());

    EXPECT_FALSE(answers(first));
    EXPECT_TRUE(answers(second));
    EXPECT_EQ(server.status(), (EmbeddedServerStatus{State::running(), second}));
}

TEST(EmbeddedServer, DroppingARunningServerStopsIt) {
    SharedLibrary library;
    int port;
    {
        // The inner block ends the server's life without a call to stop; the port is declared
        // outside so that it can still be probed.
        EmbeddedServer server;
        port = startOnFreePort(server, library.path());
        ASSERT_TRUE(answers(port));
    }
    EXPECT_FALSE(answers(port));
}

// A stop from another thread may land anywhere in a start; afterwards the status tells the truth.
TEST(EmbeddedServer, StopDuringStartLeavesATrueStatus) {
    SharedLibrary library;
    EmbeddedServer server;
    // The stop comes about 0, 15, 30, 45, 60 and 75 ms after the thread is created, to meet start
    // at different stages.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        int port = freePort();
        std::thread starter([&] {
            // An exception leaving a thread's function would terminate the process. Whether start
            // throws here is left open, as it depends on the timing.
            try {
                server.start(library.path(), port, 30);
            } catch (const ShareError&) {
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 15));
        server.stop();
        // Only once start has returned is the status settled enough to compare.
        starter.join();

        auto status = server.status();
        bool running = status.state == State::running();
        // Both outcomes are accepted, running or not; the test fails only if status and port
        // disagree.
        EXPECT_EQ(running, answers(port));
        if (running) {
            EXPECT_EQ(status.port, port);
        }
        // If start won the race, the server still runs and must not carry over into the next
        // round.
        server.stop();
    }
}

TEST(EmbeddedServerStatus, EqualityComparesCaseMessageAndPort) {
    struct Case {
        EmbeddedServerStatus a, b;
        bool equal;
    };
    // The pairs differ in one part at a time: the port (1 and 2), the message (x and y) or the
    // state. A failure with an empty message still differs from stopped, and a default-made status
    // equals stopped at port 0.
    const Case cases[] = {
        {{State::failed("x"), 1}, {State::failed("x"), 1}, true},
        {{State::failed("x"), 1}, {State::failed("x"), 2}, false},
        {{State::failed("x"), 1}, {State::failed("y"), 1}, false},
        {{State::running(), 8080}, {State::starting(), 8080}, false},
        {{State::stopped(), 0}, {State::failed(""), 0}, false},
        {{State::stopped(), 0}, {}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.state.message() << "/" << c.a.port << " vs " << c.b.state.message() << "/"
                                       << c.b.port;
    }
}

}  // namespace
