#pragma once

// The standalone server program: its subcommands, serving with the background loop, and the
// password prompt of the command line.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Roster/SchoolSync.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"

namespace vevuvez::web {

class AppState;

// The whole program; its result is the process's exit status: 0 for success and after serving
// ended by SIGTERM or SIGINT, 1 for a failure, 2 for a usage error.
int serverMain(int argc, char** argv);

// VEVUVEZ_PASSWORD when set and not empty; else one line typed at "Password: " (not shown when
// standard input is a console). Empty at the end of input.
std::string readPassword();

// Asks a running housekeeping loop to end after its current step.
class LoopStop {
public:
    void request();
    bool requested() const { return requested_; }
    // Waits up to `seconds`; false once a stop was asked for.
    bool sleep(double seconds);

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<bool> requested_{false};
};

// Backups, reservation expiry, mail runs, school-system sync and reading challenges, the first pass
// at once, then every backupCheckMinutes from the end of one pass to the start of the next.
void housekeepingLoop(AppState& app, const WebConfig& config, LoopStop& stop);
// One pass of the loop.
void housekeepingPass(AppState& app, Date now = Date::now());

// The loop's sync step; true when a sync was due.
bool syncIfDue(AppState& app, Date now = Date::now());

}  // namespace vevuvez::web
