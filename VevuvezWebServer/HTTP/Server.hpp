#pragma once

// The web server's HTTP/1.1 server: keep-alive connections on a few event-loop threads, every
// handler on a worker pool (handlers may wait for the store lock), each route's body limit applied
// once the headers are read, idle, read and whole-body deadlines, and a graceful stop that lets
// answers in flight finish. Clients are not trusted: requests a proxy could read differently are
// refused, connections are capped per address and in all, and bodies held in memory share one
// budget while longer ones wait in private temporary files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezWebServer/HTTP/Forwarding.hpp"
#include "VevuvezWebServer/HTTP/Logger.hpp"
#include "VevuvezWebServer/HTTP/Router.hpp"

namespace vevuvez::web::http {

class ServerError : public vevuvez::Error {
public:
    enum class Case { addressInUse, cannotListen };
    ServerError(Case c, std::string address, std::string detail)
        : case_(c), address_(std::move(address)), detail_(std::move(detail)) {}
    Case errorCase() const { return case_; }
    const std::string& address() const { return address_; }  // "host:port"
    std::string description() const override;
    std::string caseName() const override;

private:
    Case case_;
    std::string address_;
    std::string detail_;
};

// What a service group runs: run() blocks until the service has ended.
class Service {
public:
    virtual ~Service() = default;
    virtual void run() = 0;
    // Asks a running service to end soon; returns at once; safe from any thread.
    virtual void shutdownGracefully() = 0;
};

class Server : public Service {
public:
    struct Configuration {
        std::string host = "127.0.0.1";
        uint16_t port = 8080;  // 0: a free port, read back with port()
        std::string serverName = "Vevuvez";
        unsigned ioThreads = 2;
        unsigned workerThreads = 0;  // 0: defaultWorkerCount()
        // Threads of the second pool, which runs the routes marked `waitsLong`; 0: none, and those
        // routes run on the workers.
        unsigned waitingThreads = 0;
        // A thread of the server that has just run something keeps looking for more this long
        // before it sleeps. Waking a sleeping processor (an idle virtual one most of all) costs
        // tens of microseconds, a request crosses threads four times, and the page a lend's
        // redirect names is asked for well within this. 0: every thread sleeps at once.
        std::chrono::microseconds pollBeforeSleeping{500};
        // A kept-alive connection waits this long for its next request, whose header must be
        // complete within the same time.
        std::chrono::milliseconds idleTimeout{60'000};
        // Longest silence while a body arrives or an answer is taken.
        std::chrono::milliseconds readTimeout{30'000};
        std::chrono::milliseconds writeTimeout{30'000};
        // After a stop, answers in flight may take this long before the connections are cut.
        std::chrono::milliseconds shutdownGrace{30'000};
        // Directives of the Content-Security-Policy every answer carries unless it names them
        // itself ("script-src 'self'"); frame-ancestors comes from the route's framing.
        std::string contentPolicy;
        size_t headerLimit = 16 * 1024;
        // A whole body must arrive within this of its header, however steadily it trickles.
        std::chrono::milliseconds bodyTimeout{300'000};
        // Open connections in all (0: as many as the process's file limit leaves room for; never
        // more) and from one client address.
        size_t maxConnections = 0;
        // A class of 40 browsers behind one address (a school's network often shows one) opens up
        // to six each; far more from one address is a flood.
        size_t maxConnectionsPerClient = 256;
        // Peers whose X-Forwarded-For, Forwarded and X-Forwarded-Proto are believed (Request's
        // clientAddress and forwardedScheme). Their connections carry many clients: they are held
        // to maxConnections alone and may use the staff's reserve.
        AddressRanges trustedProxies;
        // The last tenth of the connection room is kept for the clients this answers true for
        // (the addresses staff are signed in from), so that others holding connections open can't
        // lock the staff out. None: the whole room is everyone's.
        std::function<bool(const std::string& address)> mayUseReserve;
        // Bytes of request bodies held in memory at once, server-wide; a request that can't have
        // its share is answered 503. A body longer than bodyFileThreshold waits in a temporary file
        // (mode 0600, unlinked at once, in a private folder made in bodyFolder or the temporary
        // folder) until its handler runs.
        size_t bodyMemory = 256 * 1024 * 1024;
        size_t bodyFileThreshold = 1024 * 1024;
        std::filesystem::path bodyFolder;
    };

    static unsigned defaultWorkerCount();

    Server(Router router, Configuration configuration, Logger logger);
    ~Server() override;  // a running server stops as by shutdownGracefully() and wait()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens, then returns; logs the listening notice. Throws ServerError.
    void start();
    uint16_t port() const;
    unsigned workerCount() const;
    // The connection cap in force once started (maxConnections as bounded by the file limit).
    size_t connectionLimit() const;
    // The private folder the body files are made in; empty until a body first needed one.
    std::filesystem::path bodyFolder() const;
    // Blocks until a stop was asked for and the server has wound down.
    void wait();
    // start() and wait().
    void run() override;
    void shutdownGracefully() override;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace vevuvez::web::http
