#pragma once

// What the screen tests share: a model over a real encrypted library, and a few questions about
// what a test window shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

namespace vvdesktop {

// The model with the library's store and settings, nothing else loaded.
struct LibraryModelFixture : ModelFixture {
    vvtest::LibraryFile library;
    vevuvez::desktop::AppModel model{environment()};
    LibraryModelFixture() {
        model.store = library.store;
        model.settings = library.store->settings();
    }
};

// "light" or "dark", for the names of the pictures.
inline std::string appearanceName(ui::ColorScheme scheme) {
    return scheme == ui::ColorScheme::light ? "light" : "dark";
}

// One of the texts shown is exactly this one.
inline bool shows(const ui::testing::TestWindow& w, const std::string& text) {
    auto all = w.texts();
    return std::find(all.begin(), all.end(), text) != all.end();
}
inline bool showsStarting(const ui::testing::TestWindow& w, const std::string& start) {
    auto all = w.texts();
    return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return t.starts_with(start); });
}
// The view with this id is shown, and it or a view inside it is disabled.
inline bool isDisabled(const ui::testing::TestWindow& w, const std::string& id) {
    auto node = w.inspect(id);
    EXPECT_TRUE(node) << id;
    return node && node->first([](const ui::testing::ViewNode& n) { return n.disabled; }).has_value();
}
// Clicks the control titled `title` inside the view with this id; false when there is none.
inline bool clickInside(ui::testing::TestWindow& w, const std::string& id, const std::string& title) {
    auto node = w.inspect(id);
    auto control = node ? node->firstText(title) : std::nullopt;
    if (!control) return false;
    w.clickAt({control->frame.x + control->frame.width / 2, control->frame.y + control->frame.height / 2});
    w.update();
    return true;
}

}  // namespace vvdesktop
