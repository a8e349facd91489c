#pragma once

// The mail tests' independent reader: Python's email package parses a rendered message.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

extern char** environ;

namespace vevuvez::testing {

inline std::string mailFixture(const std::string& name) { return std::string(VV_TEST_DATA_DIR) + "/Mail/" + name; }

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
    SMTPPeer(const std::string& mode, const std::filesystem::path& certs, const std::string& user = "",
             const std::string& password = "") {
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
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, folder.file("server.log").c_str(), O_WRONLY | O_CREAT, 0600);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) pid_ = -1;
        std::string line;
        pollfd watch{out[0], POLLIN, 0};
        while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&watch, 1, 20000) > 0) {
            char buffer[64];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, size_t(n));
        }
        ::close(out[0]);
        if (line.find('\n') != std::string::npos) port = std::stoi(line);
    }
    ~SMTPPeer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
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
    pid_t pid_ = -1;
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
