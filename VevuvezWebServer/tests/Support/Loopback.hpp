#pragma once

// Test helpers against the real server on 127.0.0.1: a raw socket client for what curl cannot
// show (kept-alive connections, half-sent bodies) and the curl program itself.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "VevuvezWebServer/HTTP/Server.hpp"

extern char** environ;

namespace vvtest {

using namespace std::chrono_literals;
namespace http = vevuvez::web::http;

// A server on a free loopback port, stopped with the object.
struct RunningServer {
    explicit RunningServer(http::Router router, http::Server::Configuration config = {},
                           vevuvez::web::Logger logger = vevuvez::web::Logger("test", vevuvez::web::LogLevel::warning))
        : server(std::move(router), withLoopback(std::move(config)), std::move(logger)) {
        server.start();
    }
    static http::Server::Configuration withLoopback(http::Server::Configuration c) {
        c.host = "127.0.0.1";
        c.port = 0;
        return c;
    }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }
    uint16_t port() const { return server.port(); }
    http::Server server;
};

struct RawResponse {
    int status = 0;
    std::string head;  // status line and header lines
    std::string body;
    bool hasHeaderLine(const std::string& line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }
    // The first header of that name; "" when there is none.
    std::string header(const std::string& name) const {
        auto at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "";
        at += name.size() + 4;
        return head.substr(at, head.find("\r\n", at) - at);
    }
};

// One TCP connection; every wait is bounded.
class RawClient {
public:
    // `from`: the loopback address to connect from (any of 127.0.0.0/8), as another computer would.
    explicit RawClient(uint16_t port, const char* from = nullptr) : RawClient("127.0.0.1", port, from) {}
    // To a server on another address than 127.0.0.1.
    RawClient(const std::string& to, uint16_t port, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) throw std::runtime_error("bind");
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        if (::inet_pton(AF_INET, to.c_str(), &addr.sin_addr) != 1) throw std::runtime_error("address " + to);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    int fd() const { return fd_; }

    void send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            done += size_t(n);
        }
    }

    // Reads one response with a Content-Length body; none when the connection closed or the time
    // ran out first.
    std::optional<RawResponse> receive(std::chrono::milliseconds timeout = 10s) {
        auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto end = pending_.find("\r\n\r\n");
            if (end != std::string::npos) {
                RawResponse r;
                r.head = pending_.substr(0, end + 2);
                r.status = std::stoi(r.head.substr(9, 3));
                size_t length = 0;
                auto at = lowercase(r.head).find("\r\ncontent-length:");
                if (at != std::string::npos) length = std::stoul(r.head.substr(at + 17));
                if (pending_.size() >= end + 4 + length) {
                    r.body = pending_.substr(end + 4, length);
                    pending_.erase(0, end + 4 + length);
                    return r;
                }
            }
            if (!readSome(until)) return std::nullopt;
        }
    }

    // Whether the server closes the connection within the time (reading and dropping any bytes).
    bool closedWithin(std::chrono::milliseconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (readSome(until)) {
        }
        return closed_;
    }

private:
    static std::string lowercase(std::string s) {
        for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    bool readSome(std::chrono::steady_clock::time_point until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return false;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        pending_.append(buf, size_t(n));
        return true;
    }
    int fd_ = -1;
    std::string pending_;
    bool closed_ = false;
};

struct ProgramResult {
    int status = -1;
    std::string output;
};

// Runs a program with an argument vector (no shell) and collects its standard output.
inline ProgramResult runProgram(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("spawn " + args[0]);
    }
    ProgramResult result;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// curl with a time limit; extra arguments as given.
inline ProgramResult curl(std::vector<std::string> args) {
    std::vector<std::string> all = {"curl", "--silent", "--show-error", "--max-time", "20"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(all);
}

}  // namespace vvtest
