#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "VevuvezWebServer/HTTP/ServiceGroup.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"

using namespace vevuvez::web;
using namespace vevuvez::web::http;
using namespace vvtest;

namespace {

// The child serves one slow route until a signal ends its service group, then exits 0.
[[noreturn]] void serveInChild(int portPipe, int enteredPipe) {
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
    _exit(status);
}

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

bool readExactly(int fd, void* out, size_t n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) return false;
    return ::read(fd, out, n) == ssize_t(n);
}

}  // namespace

TEST(ServiceGroup, ASignalLetsTheRequestInFlightFinishAndExitsCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        int portPipe[2], enteredPipe[2];
        ASSERT_EQ(::pipe(portPipe), 0);
        ASSERT_EQ(::pipe(enteredPipe), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) serveInChild(portPipe[1], enteredPipe[1]);
        uint16_t port = 0;
        ASSERT_TRUE(readExactly(portPipe[0], &port, sizeof port)) << signal;

        RawClient client(port);
        client.send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n");
        char entered;
        ASSERT_TRUE(readExactly(enteredPipe[0], &entered, 1)) << signal;
        ::kill(pid, signal);
        auto res = client.receive();
        ASSERT_TRUE(res) << signal;
        EXPECT_EQ(res->body, "finished") << signal;
        EXPECT_EQ(waitForExit(pid), 0) << signal;
        for (int fd : {portPipe[0], portPipe[1], enteredPipe[0], enteredPipe[1]}) ::close(fd);
    }
}
