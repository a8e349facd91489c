#pragma once

// The mail tests' independent reader: Python's email package parses a rendered message.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../Support/PeerProcess.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez::testing {

// By the source folder, so that the web server's tests find them too.
inline std::string mailFixture(const std::string& name) {
    return std::string(VV_SOURCE_DIR) + "/VevuvezKit/tests/Mail/" + name;
}

// What Python's email package reads in the message file; fails the test when it can't read it.
inline Json parsedMessageFile(const std::string& file) {
    ProgramResult run = runProgram({"/usr/bin/python3", mailFixture("mime_parse.py"), file});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? Json::parse(run.out) : Json::object();
}

inline Json parsedMessage(const std::string& mime) {
    TempFolder folder;
    writeFile(folder.file("message.eml"), mime);
    return parsedMessageFile(folder.file("message.eml"));
}

// The raw header names in their order.
inline std::vector<std::string> headerNames(const Json& parsed) {
    std::vector<std::string> names;
    for (const auto& field : parsed["rawHeaders"]) names.push_back(field[0].get<std::string>());
    return names;
}

inline std::string rawHeader(const Json& parsed, const std::string& name) {
    for (const auto& field : parsed["rawHeaders"])
        if (field[0] == name) return field[1].get<std::string>();
    return "(none)";
}

inline std::string decoded(const Json& leaf) {
    auto bytes = base64Decode(leaf["data"].get<std::string>());
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(not base64)";
}

// A listening socket on 127.0.0.1 that never accepts, so a client waits for a greeting forever.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) return;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

// A port nothing listens on.
inline int closedPort() {
    SilentServer taken;
    return taken.port;  // closed again on return
}

// Debian's aiosmtpd on 127.0.0.1, on a port the operating system gives it; stopped at the end.
class SMTPPeer {
public:
    // `options` go to the server as they are: "--delay" seconds before each answer to a message,
    // "--accept" messages taken before every later recipient is refused.
    SMTPPeer(const std::string& mode, const std::filesystem::path& certs, const std::string& user = "",
             const std::string& password = "", const std::vector<std::string>& options = {}) {
        std::filesystem::create_directories(folder.path / "out");
        std::vector<std::string> arguments = {
            "/usr/bin/python3", mailFixture("smtp_server.py"), "--mode", mode, "--out", (folder.path / "out").string()};
        if (mode != "plain") {
            arguments.insert(arguments.end(),
                             {"--cert", (certs / "cert.pem").string(), "--key", (certs / "key.pem").string()});
        }
        if (!user.empty()) {
            writeFile(folder.path / "password", password);
            arguments.insert(arguments.end(), {"--user", user, "--password-file", folder.file("password")});
        }
        arguments.insert(arguments.end(), options.begin(), options.end());
        peer_ = std::make_unique<PeerProcess>(arguments, folder.path / "server.log");
        port = peer_->port;
    }
    std::string log() const { return readFile(folder.path / "server.log"); }
    int delivered() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path / "out"))
            count += entry.path().extension() == ".eml";
        return count;
    }
    Json envelope(int n) const { return Json::parse(readFile(folder.path / "out" / (std::to_string(n) + ".json"))); }
    std::string messageFile(int n) const { return (folder.path / "out" / (std::to_string(n) + ".eml")).string(); }

    int port = 0;

private:
    TempFolder folder;
    std::unique_ptr<PeerProcess> peer_;
};

inline LibrarySettings mailSettings(int port, MailSecurity security, const std::string& user = "") {
    LibrarySettings settings;
    settings.smtpHost = " 127.0.0.1\t";
    settings.smtpPort = port;
    settings.smtpSecurity = security;
    settings.smtpUser = user;
    settings.fromName = "Hillside Library";
    settings.fromAddress = "library@hillside.example";
    return settings;
}

}  // namespace vevuvez::testing
