#pragma once

// The real standalone server (build/bin/VevuvezWeb, or VV_BENCH_SERVER) serving a generated library
// on a port of its own, for the benchmarks that measure it from outside.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

namespace vevuvez::bench {

namespace fs = std::filesystem;

inline double rssMB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// A loopback port nobody listens on now, as the kernel hands out for port 0.
inline int freeLoopbackPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) throw std::runtime_error("no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool found = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    if (!found) throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

// The server on a free port, stopped (SIGTERM, then SIGKILL after 10 s) when this ends. A port
// taken between choosing it and the server's bind ends the server at once: another is tried.
struct WebServerProcess {
    pid_t pid = 0;
    std::string url;
    double answeredAfterSeconds = 0;  // from the spawn to its first answer

    WebServerProcess(const fs::path& folder, const GeneratedLibrary& library) {
        for (int attempt = 0; attempt < 5; ++attempt)
            if (start(folder, library, freeLoopbackPort())) return;
        throw std::runtime_error("the server did not start on a free port");
    }

    // False when the server ended before it answered (its port was taken).
    bool start(const fs::path& folder, const GeneratedLibrary& library, int port) {
        url = "http://127.0.0.1:" + std::to_string(port);
        fs::path config = folder / "vevuvez-web.json";
        std::ofstream(config) << "{\"host\": \"127.0.0.1\", \"port\": " << port << ", \"database\": \""
                              << library.path.string() << "\", \"api\": true, \"logLevel\": \"error\"}\n";
        const char* chosen = std::getenv("VV_BENCH_SERVER");
        std::string binary = chosen && *chosen ? chosen : std::string(VV_BINARY_DIR) + "/bin/VevuvezWeb";
        std::string keyVariable = "VEVUVEZ_DB_KEY=" + hexString(library.key);
        std::string home = "XDG_DATA_HOME=" + (folder / "data").string();
        std::vector<std::string> environment{keyVariable, home, "PATH=/usr/bin:/bin"};
        // A sanitizer build of the server reads its options from these.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string configArgument = config.string();
        char* argv[] = {binary.data(), const_cast<char*>("--config"), configArgument.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "server.log").c_str(), O_WRONLY | O_CREAT, 0600);
        auto spawned = std::chrono::steady_clock::now();
        if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("could not start " + binary);
        posix_spawn_file_actions_destroy(&actions);
        while (std::chrono::steady_clock::now() - spawned < std::chrono::seconds(30)) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = 0;
                return false;
            }
            try {
                HTTPRemoteBackend probe(url);
                probe.setTimeout(1);
                probe.info();
                answeredAfterSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - spawned).count();
                return true;
            } catch (...) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        throw std::runtime_error("the server did not answer");
    }
    ~WebServerProcess() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

}  // namespace vevuvez::bench
