/*
 * Fills the toolkit's static hook slots and builds the invisible views that the accessibility
 * slots return. Those views share one shape: a clear rectangle carrying the name, hint and role,
 * with a tap action on the buttons and choices. The guide hooks take the model as an argument and
 * capture nothing, so no pointer to a model is kept in them.
 */
#include "Vevuvez/Shell/PlatformHooks.hpp"

#include "Vevuvez/Guides/GuideRunner.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/ReadingSummaries/ReadingSummaryPanel.hpp"
#include "Vevuvez/Shell/RootView.hpp"

#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using ui::Accessibility;

ui::AnyView accessibleLabelView(const std::string& label, const std::optional<std::string>& hint, bool isButton) {
    // The role is set only for a button; a plain label keeps the default role.
    Accessibility info{.label = label, .hint = hint, .isButton = isButton};
    if (isButton) info.role = Accessibility::Role::button;
    return ui::Rectangle().fill(ui::Color::clear()).accessibility(info);
}

ui::AnyView accessibleButtonView(const std::string& label, const std::optional<std::string>& hint,
                                 std::function<void()> action) {
    Accessibility info{.label = label, .hint = hint, .isButton = true, .role = Accessibility::Role::button};
    return ui::Rectangle().fill(ui::Color::clear()).onTapGesture(std::move(action)).accessibility(info);
}

// Any kind other than a tab is announced as a list item, so a new kind would need its own case
// here. The selected state is the value at the time of building, and a change shows only when the
// view is built again.
ui::AnyView accessibleChoiceView(const std::string& label, const std::optional<std::string>& hint,
                                 toolkit::PlatformAccessibility::ChoiceKind kind, bool selected,
                                 std::function<void()> action) {
    using Kind = toolkit::PlatformAccessibility::ChoiceKind;
    Accessibility info{.label = label,
                       .hint = hint,
                       .isButton = true,
                       .role = kind == Kind::tab ? Accessibility::Role::pageTab : Accessibility::Role::listItem,
                       .isSelected = selected};
    return ui::Rectangle().fill(ui::Color::clear()).onTapGesture(std::move(action)).accessibility(info);
}

void installPlatformHooks() {
    // This slot's result is optional, but the function always supplies a view.
    toolkit::PlatformAccessibility::makeLabel = [](const std::string& label, const std::optional<std::string>& hint,
                                                   bool isButton) -> std::optional<ui::AnyView> {
        return accessibleLabelView(label, hint, isButton);
    };
    toolkit::PlatformAccessibility::makeButton = [](const std::string& label, const std::optional<std::string>& hint,
                                                    std::function<void()> action) {
        return accessibleButtonView(label, hint, std::move(action));
    };
    // The signatures match, so the function goes in directly without a wrapper.
    toolkit::PlatformAccessibility::makeChoice = accessibleChoiceView;
    // The desktop publishes no accent colour of its own here; the school colour or the toolkit's
    // fallback applies.
    toolkit::SystemAccent::provider = [] { return std::optional<toolkit::ColourValue>(); };
    // The window keeps the desktop's own decorations, so the toolkit draws its plain title areas.
    toolkit::WindowStyler::sidebarBackdrop = nullptr;
    // Null marks these slots as unfilled, replacing whatever was installed earlier.
    toolkit::WindowStyler::titleBarAccessory = nullptr;
    toolkit::WindowStyler::titleStrip = nullptr;
    GuideRunner::install();
    CustomGuideHooks::load = [](AppModel& model) { return model.loadCustomGuides(); };
    CustomGuideHooks::import = [](AppModel& model, const std::filesystem::path& file) { model.importGuide(file); };
    installReadingSummaryHooks();
}

}  // namespace vevuvez::desktop
