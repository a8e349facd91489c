#include "Vevuvez/StudentWindow/KioskLock.hpp"

#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

void PlatformSessionEndGuard::refuseSessionEnd(bool refusing) { ui::setRefusesSessionEnd(refusing); }

KioskLock& KioskLock::shared() {
    static KioskLock* lock = new KioskLock();  // lives as long as the process
    return *lock;
}

ui::Window* KioskLock::findWindow(const std::string& title) { return ui::Application::shared().windowTitled(title); }

void KioskLock::lock(const std::string& title, int attempts, std::function<void()> completion) {
    attempt(title, attempts, std::move(completion), requests_);
}

void KioskLock::attempt(const std::string& title, int attempts, std::function<void()> completion, uint64_t request) {
    if (window_ || request != requests_) return;
    ui::Window* found = findWindow(title);
    if (found && found->lockAsKiosk()) {
        window_ = found;
        title_ = title;
        if (sessionGuard) sessionGuard->refuseSessionEnd(true);
        if (completion) completion();
        return;
    }
    if (attempts < 1) return;
    ui::after(retryDelay, [this, title, attempts, completion = std::move(completion), request]() mutable {
        attempt(title, attempts - 1, std::move(completion), request);
    });
}

void KioskLock::unlock() {
    // A request still looking for its window was made for the window being let go, or for one
    // that never came: it must not lock the next window of that title.
    ++requests_;
    ui::Window* window = window_;
    if (!window) return;
    window_ = nullptr;
    if (sessionGuard) sessionGuard->refuseSessionEnd(false);
    // A window taken away by force meanwhile is not touched.
    if (findWindow(title_) != window) return;
    window->unlockKiosk();
    // At the next turn, as the user would close it, now that it may close; found again by its
    // title in case it has gone meanwhile.
    ui::post([title = title_] {
        if (ui::Window* again = findWindow(title)) again->requestClose();
    });
}

}  // namespace vevuvez::desktop
