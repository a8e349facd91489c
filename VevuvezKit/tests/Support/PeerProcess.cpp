/*
 * Starts a helper program with its standard output on a pipe and reads that pipe until a whole
 * line has come, which it takes as the port. The constructor blocks meanwhile, so a test can
 * connect as soon as it returns with a port other than 0. The pid it leaves is what the destructor
 * signals and reaps.
 */
#include "VevuvezKit/tests/Support/PeerProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vevuvez::testing {

PeerProcess::PeerProcess(std::vector<std::string> arguments, const std::filesystem::path& errorLog) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorLog.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // A failed start leaves -1, which skips the reading below and the destructor's kill.
    if (spawned != 0) pid_ = -1;
    std::string line;
    pollfd watch{out[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&watch, 1, 20000) > 0) {
        char buffer[64];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, size_t(n));
    }
    ::close(out[0]);
    if (line.find('\n') != std::string::npos) port = std::stoi(line);
}

PeerProcess::~PeerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
}

}  // namespace vevuvez::testing
