/*
 * Puts the toolkit's process-wide hooks into a known state and offers simple replacements for two
 * of them. The fixture runs the reset before and after each test, so a test installs its hooks in
 * its own body, and a hook it leaves out stays empty.
 */
#include "shared-ui/tests/Support/ToolkitTest.hpp"

#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace toolkit::testing {

using namespace ui;
using ui::testing::ViewNode;

void resetHooks() {
    SystemAccent::override.reset();
    SystemAccent::provider = {};
    SystemAccent::onChange = {};
    PlatformAccessibility::makeLabel = {};
    PlatformAccessibility::makeButton = {};
    GuideCenter::makeTarget = {};
    GuideCenter::run = {};
    GuideCenter::stop = {};
    GuideCenter::isRunning = {};
    WindowStyler::sidebarBackdrop = {};
    WindowStyler::titleStrip = {};
    WindowStyler::titleBarAccessory = {};
    // A plain number and not a hook, so it goes back to 14 instead of being emptied.
    SettingsLayout::groupSpacing = 14;
}

void installLabelHook() {
    PlatformAccessibility::makeLabel = [](const std::string& label, const std::optional<std::string>& hint,
                                          bool isButton) {
        return std::optional<AnyView>(Rectangle().fill(Color::clear()).accessibility({label, hint, isButton}));
    };
}

void installButtonHook() {
    PlatformAccessibility::makeButton = [](const std::string& label, const std::optional<std::string>& hint,
                                           std::function<void()> action) {
        // Opacity 0.0001 cannot be seen but still lets the rectangle take the tap, unlike the
        // clear fill of the label hook.
        return AnyView(
            Rectangle().fill(Color(0, 0, 0, 0.0001)).onTapGesture(action).accessibility({label, hint, true}));
    };
}

std::optional<ViewNode> componentOf(const ViewNode& root, const std::string& type) {
    return root.first([&](const ViewNode& v) { return v.kind == "component" && v.type == type; });
}

}  // namespace toolkit::testing
