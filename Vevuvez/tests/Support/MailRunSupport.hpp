#pragma once

// What the desktop's mail tests share: the user-interface loop run until a run has ended, and a
// library's mail pointed at a loopback SMTP sink.

#include <chrono>
#include <thread>

#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vvdesktop {

// Runs posted work until `done` holds, for at most 30 seconds.
template <class Done>
bool settle(Done done) {
    for (int i = 0; i < 3000; ++i) {
        ui::Application::shared().processEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Plain SMTP to the sink on `port`, from the library's own address, automatic reminders off.
inline void pointAt(vevuvez::LibraryStore& store, int port) {
    vevuvez::LibrarySettings s = store.settings();
    s.smtpHost = "127.0.0.1";
    s.smtpPort = port;
    s.smtpSecurity = vevuvez::MailSecurity::none;
    s.smtpUser = "";
    s.fromName = "Hillside Library";
    s.fromAddress = "library@hillside.example";
    s.remindersAuto = false;
    store.saveSettings(s);
}

}  // namespace vvdesktop
