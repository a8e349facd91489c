/*
 * Accepts HTTP requests on a free loopback port and answers them with whatever the test's handler
 * returns. The constructor listens before it starts the one server thread; run() then accepts a
 * connection, has readRequest() parse it, records it, calls the handler and sends the reply. While
 * a handler blocks, later connections wait in the listen queue. The list of received requests is
 * shared with the test under lock_, and the destructor stops and joins the thread before closing
 * its sockets.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for tests of outgoing clients: one connection at a time,
// one request per connection, a reply chosen by the test. Bounded: it stops with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vvtest {

// The headers text starts with the request line and keeps the line end after the last header;
// header() relies on both.
struct ReceivedRequest {
    std::string method, target, headers, body;
    std::string header(const std::string& name) const {
        // Case-insensitive ASCII match is enough for header names in tests.
        std::string lower = headers, want = name + ":";
        for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : want) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Starting the match at a line break keeps "Length" from matching inside "Content-Length".
        // Lowercasing keeps the length, so the position found in the copy also fits the original,
        // whose value keeps its case. A missing header and an empty one both give an empty string.
        auto at = lower.find("\r\n" + want);
        if (at == std::string::npos) return {};
        auto start = at + 2 + want.size();
        auto end = headers.find("\r\n", start);
        std::string v = headers.substr(start, end - start);
        while (!v.empty() && v.front() == ' ') v.erase(v.begin());
        return v;
    }
};

// A reply of std::nullopt-like empty optional means: hold the connection and never answer.
struct Reply {
    bool answer = true;
    std::string raw;  // the full HTTP response text
    static Reply status(int code, const std::string& body, const std::string& type = "application/json",
                        const std::string& extraHeaders = "") {
        // Content-Length counts the body's bytes, so clients know where it ends. Each extra header
        // must bring its own "\r\n".
        return {true, "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Type: " + type + "\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body};
    }
    static Reply never() { return {false, {}}; }
};

class LoopbackServer {
public:
    using Handler = std::function<Reply(const ReceivedRequest&)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so servers running side by side don't clash;
        // getsockname() then tells which one it was.
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, once the socket listens and the port is known, as run() uses the socket at
        // once.
        thread_ = std::thread([this] { run(); });
    }

    // The order matters: the thread must have ended before the sockets it uses are closed. Joining
    // also waits for a handler still running.
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        for (int c : held_) ::close(c);
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<ReceivedRequest> requests() {
        std::lock_guard g(lock_);
        return received_;
    }
    // Drops what was received so far, for a server that outlives one test.
    void forget() {
        std::lock_guard g(lock_);
        received_.clear();
    }

private:
    void run() {
        while (!stop_) {
            // The 50 ms limit lets the loop notice stop_ when no client connects.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ReceivedRequest req;
            if (!readRequest(c, req)) {
                ::close(c);
                continue;
            }
            {
                std::lock_guard g(lock_);
                // Recorded before the handler runs, so a test can see a request whose answer is
                // still held back. lock_ is released first, so the handler itself may call
                // requests().
                received_.push_back(req);
            }
            Reply reply = handler_(req);
            if (!reply.answer) {
                // Kept open so the client waits until its own timeout; closing it would look like
                // a dropped connection. Only this thread, and the destructor after the join, touch
                // held_, so it needs no lock.
                held_.push_back(c);
                continue;
            }
            size_t sent = 0;
            // send() may take only part of a large reply, such as a picture, so it goes on from
            // what was sent. MSG_NOSIGNAL makes a client that hung up an error here, not a signal
            // that ends the test program.
            while (sent < reply.raw.size()) {
                ssize_t n = ::send(c, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }

    // Gathers bytes until the headers and the announced body are in. Gives false when the client
    // closes early, the server stops, or 2000 rounds pass, about 100 seconds of silence.
    bool readRequest(int c, ReceivedRequest& req) {
        std::string data;
        char buf[4096];
        size_t headerEnd = std::string::npos;
        for (int rounds = 0; rounds < 2000 && !stop_; ++rounds) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, size_t(n));
            // Searches all the data so far, since the blank line may be split between two reads.
            if (headerEnd == std::string::npos) headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                req.headers = data.substr(0, headerEnd + 2);
                size_t length = 0;
                std::string cl = req.header("Content-Length");
                if (!cl.empty()) length = std::stoul(cl);
                // With the headers ending at 100 and a body of 5, it waits for 109 bytes: 4 are
                // the line ends between them. No Content-Length means no body.
                if (data.size() >= headerEnd + 4 + length) {
                    req.body = data.substr(headerEnd + 4, length);
                    // "GET /a HTTP/1.1" has spaces at 3 and 6, giving the method "GET" and the
                    // target "/a".
                    auto sp1 = data.find(' ');
                    auto sp2 = data.find(' ', sp1 + 1);
                    req.method = data.substr(0, sp1);
                    req.target = data.substr(sp1 + 1, sp2 - sp1 - 1);
                    return true;
                }
            }
        }
        return false;
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<ReceivedRequest> received_;
    std::vector<int> held_;
};

}  // namespace vvtest
