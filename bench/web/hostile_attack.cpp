// The attacker of bench/web_hostile.sh: one kind of hostile traffic against a server on
// 127.0.0.1, from another loopback address, for a bounded time.
//   vv_hostile_attack PORT ATTACK SECONDS [FROM]
// ATTACK: signin (64 connections posting random API sign-ins), lockout (4 connections posting
// wrong passwords for the bench's administrator "bench"), cookieless (64 connections asking
// for the sign-in page without a cookie), bigbodies (40 connections sending 60 MB bodies to
// /login), idle (up to 2,000 connections that send nothing), trickle (200 connections sending a
// body one byte a second). FROM: the source address, 127.0.0.2 by default.
// Prints the requests answered (or connections held) when the time is up.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint16_t port = 0;
std::string from = "127.0.0.2";
Clock::time_point until;
std::atomic<long> answered{0};

bool timeLeft() { return Clock::now() < until; }

// A blocking connection from `from`, or -1.
int connectOnce() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads one answer with a Content-Length body; false when the connection ended or stalled.
bool readAnswer(int fd, std::string& pending) {
    for (;;) {
        auto end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t length = 0;
            auto at = pending.find("Content-Length: ");
            if (at != std::string::npos && at < end) length = std::strtoul(pending.c_str() + at + 16, nullptr, 10);
            if (pending.size() >= end + 4 + length) {
                pending.erase(0, end + 4 + length);
                return true;
            }
        }
        char buf[16384];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending.append(buf, size_t(n));
    }
}

// Keep-alive requests one after another, each made by `next`.
template <class Next>
void requestLoop(Next next) {
    std::mt19937_64 random(std::random_device{}());
    while (timeLeft()) {
        int fd = connectOnce();
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::string pending;
        while (timeLeft() && sendAll(fd, next(random)) && readAnswer(fd, pending)) ++answered;
        ::close(fd);
    }
}

std::string hex(std::mt19937_64& random) {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(random()));
    return out;
}

void signIn() {
    requestLoop([](std::mt19937_64& random) {
        std::string body = "{\"username\":\"" + hex(random) + "\",\"password\":\"" + hex(random) + "\"}";
        return "POST /api/v1/login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    });
}

// Wrong passwords for the bench's own administrator, to lock it out.
void lockout() {
    requestLoop([](std::mt19937_64& random) {
        std::string body = "{\"username\":\"bench\",\"password\":\"" + hex(random) + "\"}";
        return "POST /api/v1/login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    });
}

void cookieless() {
    requestLoop([](std::mt19937_64&) { return std::string("GET /login HTTP/1.1\r\nHost: bench\r\n\r\n"); });
}

// A 60 MB multipart body, sent until the server answers or hangs up.
void bigBody() {
    const size_t size = 60 * 1024 * 1024, block = 64 * 1024;
    const std::string data(block, 'x');
    while (timeLeft()) {
        int fd = connectOnce();
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::string head =
            "POST /login HTTP/1.1\r\nHost: bench\r\nContent-Type: multipart/form-data; boundary=b\r\n"
            "Content-Length: " +
            std::to_string(size) + "\r\n\r\n";
        bool ok = sendAll(fd, head);
        for (size_t sent = 0; ok && sent < size && timeLeft(); sent += block) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) break;  // answered: the rest would not be read
            ok = sendAll(fd, data);
        }
        std::string pending;
        if (readAnswer(fd, pending)) ++answered;
        ::close(fd);
    }
}

// Holds as many silent connections as it can, opening again the ones the server closes.
void idle() {
    const size_t most = 2000;
    std::vector<int> open;
    while (timeLeft()) {
        while (open.size() < most && timeLeft()) {
            int fd = connectOnce();
            if (fd < 0) break;
            open.push_back(fd);
        }
        std::vector<pollfd> polls;
        for (int fd : open) polls.push_back({fd, POLLIN, 0});
        ::poll(polls.data(), polls.size(), 200);
        std::vector<int> kept;
        for (auto& p : polls) {
            char buf[512];
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
                ::close(p.fd);
            } else {
                kept.push_back(p.fd);
            }
        }
        open.swap(kept);
        answered = long(open.size());
    }
    for (int fd : open) ::close(fd);
}

// A byte a second of a 100,000-byte body, on each of many connections.
void trickle() {
    const size_t connections = 200;
    std::vector<int> open(connections, -1);
    const std::string head =
        "POST /login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 100000\r\n\r\n";
    while (timeLeft()) {
        long held = 0;
        for (auto& fd : open) {
            if (fd < 0) {
                fd = connectOnce();
                if (fd >= 0 && !sendAll(fd, head)) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd < 0) continue;
            pollfd p{fd, POLLIN, 0};
            char buf[512];
            if ((::poll(&p, 1, 0) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) || !sendAll(fd, "a")) {
                ::close(fd);
                fd = -1;
                continue;
            }
            ++held;
        }
        answered = held;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (int fd : open) {
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: vv_hostile_attack PORT signin|lockout|cookieless|bigbodies|idle|trickle SECONDS [FROM]\n");
        return 2;
    }
    port = uint16_t(std::atoi(argv[1]));
    std::string attack = argv[2];
    int seconds = std::atoi(argv[3]);
    if (argc > 4) from = argv[4];
    if (port == 0 || seconds <= 0 || seconds > 3600) return 2;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    ::setrlimit(RLIMIT_NOFILE, &files);
    until = Clock::now() + std::chrono::seconds(seconds);

    std::vector<std::thread> threads;
    auto spread = [&](int count, void (*task)()) {
        for (int i = 0; i < count; ++i) threads.emplace_back(task);
    };
    if (attack == "signin")
        spread(64, signIn);
    else if (attack == "lockout")
        spread(4, lockout);
    else if (attack == "cookieless")
        spread(64, cookieless);
    else if (attack == "bigbodies")
        spread(40, bigBody);
    else if (attack == "idle")
        spread(1, idle);
    else if (attack == "trickle")
        spread(1, trickle);
    else
        return 2;
    for (auto& t : threads) t.join();
    std::printf("%ld\n", answered.load());
    return 0;
}
