/*
 * Tests shutdown by signal, with this test program started again as a separate serving process.
 * The child reports its port through one pipe and the start of its handler through another. The
 * parent sends the signal only after both reports, then checks that the answer still arrives and
 * that the child exits with 0. An environment variable tells the two roles apart.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "VevuvezWebServer/HTTP/ServiceGroup.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"

using namespace vevuvez::web;
using namespace vevuvez::web::http;
using namespace vvtest;

extern char** environ;

namespace {

// Set in the child: it serves, writing to descriptors 3 and 4.
constexpr const char* childRole = "VV_SERVICE_GROUP_CHILD";

// The child serves one slow route until a signal ends its service group, then exits 0.
[[noreturn]] void serveInChild(int portPipe, int enteredPipe) {
    // Stays 1 unless run returns normally, so an exception on the way shows up as a failed exit.
    int status = 1;
    try {
        Router r;
        r.get("/slow", [enteredPipe](const Request&) {
            char one = 1;
            (void)!::write(enteredPipe, &one, 1);
            std::this_thread::sleep_for(500ms);
            return Response(200, "finished");
        });
        Server::Configuration config;
        config.host = "127.0.0.1";
        // Port 0 lets the system pick a free port; the real one is known only after start and is
        // then written to the pipe.
        config.port = 0;
        Server server(std::move(r), config, Logger("child", LogLevel::critical));
        ServiceGroup group({&server}, Logger("child", LogLevel::critical));
        server.start();
        uint16_t port = server.port();
        (void)!::write(portPipe, &port, sizeof port);
        group.run();
        status = 0;
    } catch (...) {
    }
    // Leaves at once, without returning to the test framework or running static destructors.
    _exit(status);
}

// This test program again, running only this test, as the serving child: a fork child of a
// process with threads may start none of its own (the thread checker's runtime forbids it).
pid_t startChild(int portPipe, int enteredPipe) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> environment;
    // Without the parent's shares and outputs, which would leave this one test out or overwrite them.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("GTEST_")) environment.emplace_back(*e);
    environment.push_back(std::string(childRole) + "=1");
    // The pointers are taken only once the list of strings is complete, since growing it could
    // move the strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, portPipe, 3);
    posix_spawn_file_actions_adddup2(&actions, enteredPipe, 4);
    // Closes what else was inherited from descriptor 5 up, such as the original pipe ends and the
    // parent's sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Polls for up to 200 × 50 ms, about 10 s. Returns the exit code, -1 if a signal ended the child,
// or -2 if it had to be killed.
int waitForExit(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -2;
}

// Waits up to 10 s and then reads once. That is enough here because each message is one write of a
// byte or two, which a pipe delivers whole.
bool readExactly(int fd, void* out, size_t n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) return false;
    return ::read(fd, out, n) == ssize_t(n);
}

}  // namespace

TEST(ServiceGroup, ASignalLetsTheRequestInFlightFinishAndExitsCleanly) {
    // In the child this call doesn't return, so the loop below runs only in the parent.
    if (std::getenv(childRole)) serveInChild(3, 4);
    for (int signal : {SIGTERM, SIGINT}) {
        int portPipe[2], enteredPipe[2];
        ASSERT_EQ(::pipe(portPipe), 0);
        ASSERT_EQ(::pipe(enteredPipe), 0);
        pid_t pid = startChild(portPipe[1], enteredPipe[1]);
        ASSERT_GT(pid, 0);
        uint16_t port = 0;
        ASSERT_TRUE(readExactly(portPipe[0], &port, sizeof port)) << signal;

        RawClient client(port);
        client.send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n");
        char entered;
        // From this byte on the handler is in its 500 ms sleep, so the signal arrives while the
        // request is being handled.
        ASSERT_TRUE(readExactly(enteredPipe[0], &entered, 1)) << signal;
        ::kill(pid, signal);
        auto res = client.receive();
        ASSERT_TRUE(res) << signal;
        EXPECT_EQ(res->body, "finished") << signal;
        EXPECT_EQ(waitForExit(pid), 0) << signal;
        for (int fd : {portPipe[0], portPipe[1], enteredPipe[0], enteredPipe[1]}) ::close(fd);
    }
}
