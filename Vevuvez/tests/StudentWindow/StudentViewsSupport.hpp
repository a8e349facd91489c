#pragma once

// The student window's views over a real encrypted library with a fixed clock.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Shell/PlatformHooks.hpp"
#include "Vevuvez/StudentWindow/KioskLock.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vvkiosk {

constexpr double day = 86400;

// The screen-reader bridge of the desktop program, taken away again afterwards.
struct SpokenNames {
    SpokenNames() { vevuvez::desktop::installPlatformHooks(); }
    ~SpokenNames() {
        toolkit::PlatformAccessibility::makeLabel = nullptr;
        toolkit::PlatformAccessibility::makeButton = nullptr;
        toolkit::SystemAccent::provider = nullptr;
    }
};

struct StudentViews : ::testing::Test {
    SpokenNames spoken;
    vvtest::LibraryFile library;
    vevuvez::Date clock = vvdesktop::fixedNow;
    vevuvez::desktop::KioskModel kiosk{library.store};
    int changes = 0;

    StudentViews() {
        // From a clean lock: nothing locked and no earlier test's request still looking for a window.
        vevuvez::desktop::KioskLock::shared().unlock();
        kiosk.now = [this] { return clock; };
        kiosk.onChange = [this] { ++changes; };
        kiosk.cancelPendingCoverFetches = [] {};
    }
    vevuvez::LibraryStore& store() { return *library.store; }
    void changeSettings(const std::function<void(vevuvez::LibrarySettings&)>& change) {
        vevuvez::LibrarySettings s = store().settings();
        change(s);
        store().saveSettings(s);
        kiosk.settings = s;
    }
    vevuvez::BookListing listing(const std::string& title) {
        auto rows = store().listings(title, false, true);
        EXPECT_FALSE(rows.empty()) << title;
        return rows.empty() ? vevuvez::BookListing{} : rows.front();
    }
    void lend(int64_t book, int64_t student, vevuvez::Date at) { store().checkOut(book, student, {}, at); }
};

// The fill of the first shape inside the view with this id.
inline ui::RGBA fillOf(const ui::testing::TestWindow& w, const std::string& id) {
    auto node = w.inspect(id);
    EXPECT_TRUE(node) << id;
    if (!node) return {};
    auto shape = node->first([](const ui::testing::ViewNode& n) { return n.kind == "shape"; });
    EXPECT_TRUE(shape && shape->fill) << id;
    return shape && shape->fill ? *shape->fill : ui::RGBA{};
}

// Updates the window until `done` holds, for at most a second of real time (the lock looks for its
// window every 0.05 s).
inline bool settle(ui::testing::TestWindow& w, const std::function<bool()>& done) {
    for (int i = 0; i < 40 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        w.update();
    }
    return done();
}

inline bool shows(const ui::testing::TestWindow& w, const std::string& text) {
    for (const std::string& t : w.texts())
        if (t == text) return true;
    return false;
}

// The buttons a screen reader is told of, by name, with their hints.
inline std::vector<std::pair<std::string, std::string>> spokenButtons(const ui::testing::TestWindow& w) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const ui::testing::ScreenReaderNode& n : w.screenReaderNodes())
        if (n.role == "button") out.emplace_back(n.name, n.description);
    return out;
}

inline std::vector<std::string> spokenButtonNames(const ui::testing::TestWindow& w) {
    std::vector<std::string> out;
    for (const auto& [name, hint] : spokenButtons(w)) out.push_back(name);
    return out;
}

}  // namespace vvkiosk
