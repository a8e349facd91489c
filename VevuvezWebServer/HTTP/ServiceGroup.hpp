#pragma once

// Runs services until the termination or interrupt signal arrives, then asks each to shut down
// gracefully and waits for all of them. When one service ends or fails by itself, the others are
// shut down too.

#include <memory>
#include <vector>

#include "VevuvezWebServer/HTTP/Logger.hpp"
#include "VevuvezWebServer/HTTP/Server.hpp"

namespace vevuvez::web::http {

class ServiceGroup {
public:
    // The signals are SIGTERM and SIGINT unless others are given; they are caught from here on.
    ServiceGroup(std::vector<Service*> services, Logger logger, std::vector<int> signals = {});

    // Blocks until every service has ended; rethrows the first failure of a service.
    void run();
    // As if a shutdown signal had arrived; safe from any thread.
    void triggerGracefulShutdown();

private:
    struct State;
    std::vector<Service*> services_;
    Logger logger_;
    std::vector<int> signals_;
    std::shared_ptr<State> state_;
};

}  // namespace vevuvez::web::http
