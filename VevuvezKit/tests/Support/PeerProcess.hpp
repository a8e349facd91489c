#pragma once

// A peer program run for a test (a Python server on 127.0.0.1) that prints the port it listens on
// as its first line; stopped with SIGTERM and waited for when the test ends.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vevuvez::testing {

class PeerProcess {
public:
    // Runs arguments[0] by its path; its error output goes to `errorLog`. port stays 0 when it
    // didn't start or printed no port within 20 seconds.
    PeerProcess(std::vector<std::string> arguments, const std::filesystem::path& errorLog);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int port = 0;

private:
    pid_t pid_ = -1;
};

}  // namespace vevuvez::testing
