#pragma once

// What the tests of sharing and of the server roads share: a port held as another program would,
// a free port, a key vault holding one key, and the loop run until a start or stop of this
// computer's web server has come back.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "platform/ui/Application.hpp"

namespace vvdesktop {

// Holds a port on every address, as another program would.
struct HeldPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    HeldPort() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 1);
        socklen_t size = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        port = ntohs(addr.sin_port);
    }
    ~HeldPort() { ::close(fd); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
};

// A port nobody listens on (a stopped server), below the range the system hands out for outgoing
// connections (32768 and up): one handed out and let go again can be taken by any test's client
// connection before the server binds it. Each process starts at a place of its own.
inline int freePort() {
    static int next = 20000 + int(::getpid() % 1200) * 10;
    for (int tried = 0; tried < 12000; ++tried) {
        const int port = next;
        next = next + 1 >= 32768 ? 20000 : next + 1;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(uint16_t(port));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (bound) return port;
    }
    return HeldPort().port;
}

// A vault that knows one key.
struct OneKey : vevuvez::KeyVault {
    std::optional<vevuvez::LibraryKey> key;
    std::optional<vevuvez::LibraryKey> loadKey(const std::string&) const override { return key; }
    void saveKey(const vevuvez::LibraryKey& k, const std::string&) override { key = k; }
    void deleteKey(const std::string&) noexcept override { key.reset(); }
};

// Runs the posted work until the web server's start or stop has come back, at most 20 s.
inline void settleSharing(vevuvez::desktop::AppModel& model) {
    using State = vevuvez::web::EmbeddedServerStatus::State::Case;
    for (int i = 0; i < 400; ++i) {
        ui::Application::shared().processEvents();
        auto state = model.shareStatus.peek().state.kind();
        if (state != State::starting && model.shareStatus.peek() == model.shareServer->status()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the server's start or stop didn't come back";
}

}  // namespace vvdesktop
