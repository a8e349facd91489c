#pragma once

// A loopback proxy in front of a real server that can lose one answer: the request reaches the
// server and is answered there in full, and the client then sees its connection closed with no
// answer, as when the network drops it on the way back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vvdesktop {

class AnswerLosingProxy {
public:
    // To the server at `serverHost` (a loopback address) and `serverPort`.
    AnswerLosingProxy(const std::string& serverHost, int serverPort)
        : server_(loopback(serverHost, uint16_t(serverPort))) {
        listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback("127.0.0.1", 0);
        if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_, 64) != 0)
            throw std::runtime_error("the proxy could not listen");
        socklen_t length = sizeof address;
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] { accept(); });
    }
    ~AnswerLosingProxy() {
        stopping_ = true;
        accepting_.join();
        std::vector<std::thread> carrying;
        {
            std::lock_guard guard(lock_);
            carrying.swap(connections_);
        }
        for (std::thread& connection : carrying) connection.join();
        ::close(listening_);
    }
    AnswerLosingProxy(const AnswerLosingProxy&) = delete;
    AnswerLosingProxy& operator=(const AnswerLosingProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The answer to the next request whose first line holds one of `markers` is lost, that once.
    void loseTheNextAnswerTo(std::vector<std::string> markers) {
        std::lock_guard guard(lock_);
        losing_ = std::move(markers);
    }
    int answersLost() const { return lost_; }
    // The requests carried whose first line holds `marker`, answered or not.
    int requestsTo(const std::string& marker) const {
        std::lock_guard guard(lock_);
        return int(std::count_if(requestLines_.begin(), requestLines_.end(),
                                 [&](const std::string& line) { return line.find(marker) != std::string::npos; }));
    }

private:
    static sockaddr_in loopback(const std::string& host, uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 || host.rfind("127.", 0) != 0)
            throw std::runtime_error("not a loopback address: " + host);
        return address;
    }

    void accept() {
        while (!stopping_) {
            pollfd waiting{listening_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int client = ::accept(listening_, nullptr, nullptr);
            if (client < 0) continue;
            std::lock_guard guard(lock_);
            connections_.emplace_back([this, client] { carry(client); });
        }
    }

    // Reads more of `fd` into `into`; false once it is closed or the proxy stops.
    bool readMore(int fd, std::string& into) {
        while (!stopping_) {
            pollfd waiting{fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, 50);
            if (ready == 0) continue;
            if (ready < 0) return false;
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            into.append(buffer, size_t(n));
            return true;
        }
        return false;
    }
    static bool sendAll(int fd, const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    static std::string lowercase(std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    // The length of the whole message at the start of `bytes` (head and body), once it is all
    // there: a Content-Length body, a chunked one, or none.
    static std::optional<size_t> messageLength(const std::string& bytes, bool isResponse) {
        const size_t headEnd = bytes.find("\r\n\r\n");
        if (headEnd == std::string::npos) return std::nullopt;
        const size_t bodyStart = headEnd + 4;
        const std::string head = lowercase(bytes.substr(0, headEnd + 2));
        if (head.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos) {
            const size_t end = bytes.find("\r\n0\r\n\r\n", bodyStart - 2);
            if (end == std::string::npos) return std::nullopt;
            return end + 7;
        }
        const size_t length = head.find("\r\ncontent-length:");
        if (length == std::string::npos) {
            // A response without either runs to the close, which the caller sees.
            if (isResponse && head.compare(9, 3, "204") != 0 && head.compare(9, 3, "304") != 0) return std::nullopt;
            return bodyStart;
        }
        const size_t total = bodyStart + std::stoul(head.substr(length + 17));
        if (bytes.size() < total) return std::nullopt;
        return total;
    }

    void carry(int client) {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = server_;
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string fromClient, fromServer;
            for (;;) {
                std::optional<size_t> requestLength;
                while (!(requestLength = messageLength(fromClient, false)) && readMore(client, fromClient)) {
                }
                if (!requestLength) break;
                const std::string request = fromClient.substr(0, *requestLength);
                fromClient.erase(0, *requestLength);
                const std::string line = request.substr(0, request.find("\r\n"));
                bool lose = false;
                {
                    std::lock_guard guard(lock_);
                    requestLines_.push_back(line);
                    lose = std::any_of(losing_.begin(), losing_.end(), [&](const std::string& marker) {
                        return line.find(marker) != std::string::npos;
                    });
                    if (lose) losing_.clear();
                }
                if (!sendAll(server, request)) break;
                std::optional<size_t> answerLength;
                bool serverOpen = true;
                while (!(answerLength = messageLength(fromServer, true)) &&
                       (serverOpen = readMore(server, fromServer))) {
                }
                if (!answerLength) answerLength = fromServer.size();
                // The server has answered it whole: the answer goes no further.
                if (lose) {
                    ++lost_;
                    break;
                }
                const std::string answer = fromServer.substr(0, *answerLength);
                fromServer.erase(0, *answerLength);
                if (!sendAll(client, answer) || !serverOpen) break;
            }
        }
        ::close(server);
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }

    sockaddr_in server_;
    uint16_t port_ = 0;
    int listening_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> lost_{0};
    mutable std::mutex lock_;
    std::vector<std::string> losing_;
    std::vector<std::string> requestLines_;
    std::vector<std::thread> connections_;
    std::thread accepting_;
};

}  // namespace vvdesktop
