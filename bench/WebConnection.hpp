#pragma once

// One kept-alive HTTP/1.1 connection to a server on loopback, as a browser holds it, for the
// benchmarks that time pages of the real standalone server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vevuvez::bench {

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// The first value of a header that starts with `prefix`, its name matched without regard to case as
// HTTP has it; "" when absent. Read by hand: a regular expression per answer cost the client more
// than many of the answers it timed.
inline std::string field(std::string_view head, std::string_view name, std::string_view prefix = "") {
    for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
        if (line.size() <= name.size() || line[name.size()] != ':') continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same =
                std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (!same) continue;
        std::string_view value = line.substr(name.size() + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (value.starts_with(prefix)) return std::string(value);
    }
    return "";
}

// One kept-alive connection to the server, with the session's cookie once it has one.
class Connection {
public:
    explicit Connection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("no connection");
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection() { ::close(fd_); }

    Answer send(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& type = "application/x-www-form-urlencoded") {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!cookie.empty()) request += "Cookie: lv_session=" + cookie + "\r\n";
        if (!bearer.empty()) request += "Authorization: Bearer " + bearer + "\r\n";
        if (method == "POST")
            request += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        request += "\r\n" + body;
        for (size_t sent = 0; sent < request.size();) {
            ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            sent += size_t(n);
        }
        Answer answer;
        size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) fill();
        answer.head = buffer_.substr(0, headEnd);
        answer.status = std::atoi(answer.head.c_str() + 9);
        size_t length = std::strtoul(field(answer.head, "Content-Length").c_str(), nullptr, 10);
        while (buffer_.size() < headEnd + 4 + length) fill();
        answer.body = buffer_.substr(headEnd + 4, length);
        buffer_.erase(0, headEnd + 4 + length);
        std::string session = field(answer.head, "Set-Cookie", "lv_session=");
        if (!session.empty()) {
            size_t end = session.find_first_not_of("0123456789abcdef", 11);
            if (end != 11) cookie = session.substr(11, end == std::string::npos ? end : end - 11);
        }
        return answer;
    }

    std::string cookie;
    std::string bearer;  // an API token, sent when set

private:
    void fill() {
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) throw std::runtime_error("the server closed the connection");
        buffer_.append(chunk, size_t(n));
    }
    int fd_ = -1;
    std::string buffer_;
};

inline std::string header(const Answer& answer, const std::string& name) { return field(answer.head, name); }

inline std::string formValue(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace vevuvez::bench
