/*
 * Runs each service on a thread of its own and lets a signal, the end of a service or an outside
 * call start one shared shutdown. All three ways meet in shutDownAll, which acts once. run() joins
 * the service threads first, then ends the signal loop, and only then rethrows the stored failure.
 */
#include "VevuvezWebServer/HTTP/ServiceGroup.hpp"

#include <csignal>

#include <exception>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

namespace vevuvez::web::http {

namespace asio = boost::asio;

struct ServiceGroup::State {
    asio::io_context signalLoop{1};
    asio::signal_set signalSet{signalLoop};
    std::mutex lock;
    bool shuttingDown = false;
    std::vector<Service*> services;

    // The flag is set under the lock, so only the first caller goes on. The services are called
    // with the lock released, so one that comes back here while stopping returns at once instead
    // of deadlocking.
    void shutDownAll() {
        std::vector<Service*> targets;
        {
            std::lock_guard guard(lock);
            if (shuttingDown) return;
            shuttingDown = true;
            targets = services;
        }
        for (auto* s : targets) s->shutdownGracefully();
    }
};

ServiceGroup::ServiceGroup(std::vector<Service*> services, Logger logger, std::vector<int> signals)
    : services_(std::move(services)),
      logger_(std::move(logger)),
      signals_(signals.empty() ? std::vector<int>{SIGTERM, SIGINT} : std::move(signals)),
      state_(std::make_shared<State>()) {
    state_->services = services_;
    // Caught from here on: a signal that comes before run() is kept for it.
    for (int s : signals_) state_->signalSet.add(s);
}

void ServiceGroup::triggerGracefulShutdown() { state_->shutDownAll(); }

void ServiceGroup::run() {
    auto state = state_;
    auto& signalLoop = state->signalLoop;
    auto& signalSet = state->signalSet;
    Logger& logger = logger_;
    signalSet.async_wait([state = state.get(), &logger](const boost::system::error_code& ec, int signal) {
        // A cancelled wait arrives here with an error code and must not count as a signal.
        if (ec) return;
        logger.notice("Received signal " + std::to_string(signal) + ", shutting down gracefully");
        state->shutDownAll();
    });
    std::thread signalThread([&] { signalLoop.run(); });

    std::mutex failureLock;
    std::exception_ptr failure;
    std::vector<std::thread> running;
    for (auto* service : services_) {
        running.emplace_back([&, service] {
            try {
                service->run();
            } catch (...) {
                std::lock_guard guard(failureLock);
                if (!failure) failure = std::current_exception();
            }
            state->shutDownAll();
        });
    }
    for (auto& t : running) t.join();

    boost::system::error_code ignored;
    signalSet.cancel(ignored);
    signalLoop.stop();
    signalThread.join();
    // Thrown only after every join, since destroying a joinable thread ends the program.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vevuvez::web::http
