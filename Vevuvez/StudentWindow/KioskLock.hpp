#pragma once

// Locks the student window as a kiosk over every other window, found by its title, and lets it
// go again. At most one window is locked at a time; everything runs on the user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {
class Window;
}

namespace vevuvez::desktop {

// Refusing the end of the desktop session (log-out, shut-down) while a window is locked: the
// session manager may ask programs and let them object, or may not; best effort.
class SessionEndGuard {
public:
    virtual ~SessionEndGuard() = default;
    virtual void refuseSessionEnd(bool refusing) = 0;
};

// The session manager's question answered by the user-interface layer.
class PlatformSessionEndGuard : public SessionEndGuard {
public:
    void refuseSessionEnd(bool refusing) override;
};

class KioskLock {
public:
    static KioskLock& shared();

    // Locks the open window titled exactly `title` and runs `completion`; a window not open yet is
    // looked for again 0.05 s later, `attempts` more times, and then given up without a word.
    // Nothing happens, and `completion` is not run, while a window is locked.
    void lock(const std::string& title, int attempts, std::function<void()> completion);
    // Gives the window back its frame, place and size, and closes it; nothing when none is locked.
    // Either way, requests still looking for their window are dropped.
    void unlock();
    static ui::Window* findWindow(const std::string& title);

    bool isLocked() const { return window_ != nullptr; }
    ui::Window* lockedWindow() const { return window_; }

    std::shared_ptr<SessionEndGuard> sessionGuard = std::make_shared<PlatformSessionEndGuard>();
    static constexpr double retryDelay = 0.05;

private:
    void attempt(const std::string& title, int attempts, std::function<void()> completion, uint64_t request);

    ui::Window* window_ = nullptr;
    std::string title_;
    uint64_t requests_ = 0;  // moves on at each unlock
};

}  // namespace vevuvez::desktop
