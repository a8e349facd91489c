/*
 * Gives tests temporary folders, scoped environment variables, file access and child programs with
 * captured output. The folder and variable types undo in their destructors what their constructors
 * did, so scopes on the same variable must nest. runProgram joins the child by three pipes, serves
 * them from one poll loop and then reaps it. A global gtest environment points the home variables
 * at a temporary folder before the first test runs, and children given the inherited environment
 * see the same values.
 */
#include "TestSupport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace vevuvez::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vv-kit-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so `pattern` holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

ScopedEnv::ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    // Copied before the change below, since setenv may invalidate getenv's pointer. An empty
    // `saved` means the variable was unset, which differs from set to "".
    if (const char* old = std::getenv(name.c_str())) saved = old;
    if (value)
        ::setenv(name.c_str(), value, 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (saved)
        ::setenv(name.c_str(), saved->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

bool programExists(const std::string& name) {
    const char* pathVariable = std::getenv("PATH");
    std::string paths = pathVariable ? pathVariable : "/usr/bin:/bin";
    size_t start = 0;
    // With "/usr/bin:/bin" (13 characters) the entries start at 0 and 9, and the next start, 14,
    // ends the loop. An empty entry leaves the bare name, looked up in the current folder.
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        fs::path candidate = fs::path(paths.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input) {
    std::vector<std::string> environment;
    // Copied at each call, so a ScopedEnv in force reaches the child.
    for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
    return runProgram(arguments, input, environment);
}

ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input,
                         const std::vector<std::string>& environment, const fs::path& folder) {
    ProgramResult result;
    int in[2], out[2], err[2];
    // Close-on-exec leaves the child only the ends duplicated onto 0, 1 and 2. If it inherited
    // in[1], it would never see the end of its own input.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    // Feed the input and drain both outputs together, so a large output never blocks the child.
    size_t written = 0;
    // With no input the child gets end of file at once; poll skips an entry whose descriptor is
    // -1.
    if (input.empty()) ::close(in[1]), in[1] = -1;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (!outOpen) fds[0].fd = -1;
        if (!errOpen) fds[1].fd = -1;
        if (::poll(fds, 3, 60000) <= 0) {
            ::kill(pid, SIGKILL);  // hung: every test stays bounded
            break;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, because a closed pipe may report only a hang-up without
            // POLLIN. The read then returns 0 and ends that stream.
            if (fds[i].revents) {
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, size_t(n));
                } else {
                    (i == 0 ? outOpen : errOpen) = false;
                }
            }
        }
        if (in[1] >= 0 && fds[2].revents) {
            ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
            // A write may take only part of the input; the next round goes on from `written`.
            if (n > 0) written += size_t(n);
            if (n < 0 || written == input.size()) ::close(in[1]), in[1] = -1;
        }
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    // A signal can interrupt the wait, which must be repeated or the child stays unreaped and its
    // status unknown.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; death by a signal, the SIGKILL above included, gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string readFile(const fs::path& path) {
    // A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

namespace {

// No test may touch the real home folder: the per-user data protection keeps its key in a
// data home of the test program's own, and settings and caches (the desktop's dconf cache read
// for its animation setting among them) go to homes of its own too. The program marks itself
// as a test host, also when run outside ctest, so the library's data folder is a temporary one
// of its own too.
class PrivateDataHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vv-kit-home-XXXXXX").string();
        // Going on without the folder would let tests reach the real home, so the whole run stops.
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        ::setenv("XDG_DATA_HOME", (folder_ / "share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
        ::setenv("VEVUVEZ_TEST_HOST", "1", 1);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
        // The process id in the name keeps test programs running side by side from removing each
        // other's folders.
        fs::remove_all(fs::temp_directory_path() / ("Vevuvez-Tests-" + std::to_string(::getpid())), ignored);
    }

private:
    fs::path folder_;
};

// Registered during static initialisation, so a test program needs no call in its main. gtest owns
// the object and deletes it.
[[maybe_unused]] ::testing::Environment* const privateDataHome =
    ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

}  // namespace

}  // namespace vevuvez::testing
