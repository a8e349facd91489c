/*
 * Runs a program to its end or detached, and looks program names up on $PATH. runProcess makes the
 * pipes, spawns the child, closes its own copies of the child's ends, then feeds the input and
 * drains the outputs in one poll loop. Once the pipes are closed it waits for the exit status; at
 * the deadline it kills the child instead. startDetached shares spawnProgram but leaves the
 * waiting to a thread.
 */
#include "platform/Process/Process.hpp"

#include "platform/Process/Spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Owns one descriptor. Copying is deleted because a second owner would close the same number
// again, perhaps after it had been reused for something else. close resets fd to -1, which makes a
// repeated close harmless and tells the loop in runProcess that this end is finished.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Descriptor read, write;
    bool open() {
        int fds[2];
        // O_CLOEXEC is set as the pipe is made, so a program started by another thread at that
        // moment can't inherit an end and hold off the end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read.fd = fds[0];
        write.fd = fds[1];
        return true;
    }
};

// The setting holds for the whole process: writing to a pipe nobody reads then fails with EPIPE
// instead of ending this program.
void ignoreSIGPIPE() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

int exitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Blocks until the child is collected, since an ended child stays a zombie until then; an
// interrupted wait is repeated.
void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// A child may close its outputs and still run on; it too is stopped at the deadline.
std::optional<int> waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Tested before the deadline, so a child that has already ended still gives its status
        // when time has just run out.
        if (done == pid) return exitStatusOf(status);
        // Covers ECHILD, for instance, where no status can be had any more.
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int spawnProgram(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                 const posix_spawn_file_actions_t& actions, pid_t& pid) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A signal mask and ignored signals survive exec, so without these two sets the child would
    // inherit this process's ignored SIGPIPE and blocked signals.
    sigset_t none, pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    // posix_spawn applies the two sets only when these flags are given.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = path.string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    // argv needs writable char pointers. They point into these strings, so the vector must not
    // grow or change once the pointers are taken.
    std::vector<std::string> copies = arguments;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself, which is why callers don't look at errno.
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

ProcessResult runProcess(const ProcessRequest& request) {
    ignoreSIGPIPE();
    ProcessResult result;
    Pipe in, out, err;
    if (!in.open() || !err.open() || (request.captureOutput && !out.open())) {
        result.startError = errno;
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 doesn't carry O_CLOEXEC, so it stays open in the child while the
    // original closes.
    posix_spawn_file_actions_adddup2(&actions, in.read.fd, 0);
    if (request.captureOutput)
        posix_spawn_file_actions_adddup2(&actions, out.write.fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err.write.fd, 2);
    // Descriptors that other code opened without O_CLOEXEC stay out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    int spawned = spawnProgram(request.program, request.arguments, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: with a write end still open in this process, reading
    // the outputs would never reach end of file.
    in.read.close();
    out.write.close();
    err.write.close();
    if (spawned != 0) {
        result.startError = spawned;
        return result;
    }
    result.started = true;

    auto deadline = std::chrono::steady_clock::now() + request.timeLimit;
    size_t written = 0;
    if (request.input.empty())
        in.write.close();
    else  // a blocking write would stop the loop from draining the outputs
        ::fcntl(in.write.fd, F_SETFL, ::fcntl(in.write.fd, F_GETFL) | O_NONBLOCK);
    // Runs until the three ends are closed. A grandchild that inherited an output keeps its pipe
    // open, so the loop can last until the deadline although the child itself has ended.
    while (out.read.fd >= 0 || err.read.fd >= 0 || in.write.fd >= 0) {
        // Truncated to whole milliseconds: 0.7 ms left counts as 0 and ends the loop.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        // poll skips entries with a negative fd and sets their revents to 0, so closed or
        // uncaptured pipes need no special case.
        pollfd fds[3] = {{out.read.fd, POLLIN, 0}, {err.read.fd, POLLIN, 0}, {in.write.fd, POLLOUT, 0}};
        int ready = ::poll(fds, 3, int(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            result.timedOut = true;  // can't watch it any longer: stop it rather than hang
            break;
        }
        char buffer[16384];
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a hang-up without data must also lead to the read
            // that returns 0 and closes this end.
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.output : result.errorOutput).append(buffer, size_t(n));
            else if (n == 0 || errno != EINTR)
                (i == 0 ? out : err).read.close();
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            // A pipe may take only part of the input. Of 200,000 bytes with 65,536 accepted, the
            // next round starts at offset 65,536 with 134,464 left.
            ssize_t n = ::write(in.write.fd, request.input.data() + written, request.input.size() - written);
            if (n > 0) written += size_t(n);
            // EPIPE: the child closed its input; what it didn't read is its business.
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == request.input.size()) in.write.close();
        }
    }
    if (!result.timedOut) {
        if (auto status = waitUntil(pid, deadline)) {
            result.exitStatus = *status;
            return result;
        }
        result.timedOut = true;
    }
    ::kill(pid, SIGKILL);
    // SIGKILL can't be caught or ignored, so this wait needs no deadline.
    reap(pid);
    return result;
}

int startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    ignoreSIGPIPE();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int spawned = spawnProgram(program, arguments, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return spawned;
    // The pid is captured by value because this function returns before the child ends.
    std::thread([pid] { reap(pid); }).detach();
    return 0;
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        // For "/usr/bin:/bin" this gives "/usr/bin", then "/bin"; with no colon left, substr takes
        // the whole rest and the loop ends after it.
        std::string_view folder = rest.substr(0, colon);
        // An empty entry would mean the working directory: never searched.
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            std::error_code error;
            // access alone would accept a directory, for which X_OK means it can be entered.
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace platform
