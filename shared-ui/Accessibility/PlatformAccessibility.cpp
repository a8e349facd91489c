/*
 * Picks the screen-reader element for a label, button or choice from the installed hooks and lays
 * it over the caller's view. A choice falls back to a button, a button to a label announced as
 * one, and a label to an empty view. The accessible functions add an overlay in every case, so
 * callers need not ask whether hooks exist.
 */
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"

namespace toolkit {

ui::AnyView PlatformAccessibility::label(const std::string& label, const std::optional<std::string>& hint) {
    if (makeLabel)
        if (auto v = makeLabel(label, hint, false)) return *v;
    return ui::EmptyView();
}

ui::AnyView PlatformAccessibility::button(const std::string& label, const std::optional<std::string>& hint,
                                          std::function<void()> action) {
    if (makeButton) return makeButton(label, hint, std::move(action));
    // A label takes no action, so the callback is dropped here. The hook may also decline by
    // returning no view.
    if (makeLabel)
        if (auto v = makeLabel(label, hint, true)) return *v;
    return ui::EmptyView();
}

ui::AnyView PlatformAccessibility::choice(const std::string& label, const std::string& labelWithState,
                                          const std::optional<std::string>& hint, ChoiceKind kind, bool selected,
                                          std::function<void()> action) {
    // The state travels in `selected`, so the plain label is passed; using labelWithState here
    // would speak it twice.
    if (makeChoice) return makeChoice(label, hint, kind, selected, std::move(action));
    return button(labelWithState, hint, std::move(action));
}

ui::AnyView accessibleLabel(const ui::AnyView& view, const std::string& label, const std::optional<std::string>& hint) {
    return view.overlay(PlatformAccessibility::label(label, hint));
}

ui::AnyView accessibleButton(const ui::AnyView& view, const std::string& label, const std::optional<std::string>& hint,
                             std::function<void()> action) {
    return view.overlay(PlatformAccessibility::button(label, hint, std::move(action)));
}

}  // namespace toolkit

namespace toolkit {

ui::AnyView accessibleChoice(const ui::AnyView& view, const std::string& label, const std::string& labelWithState,
                             const std::optional<std::string>& hint, PlatformAccessibility::ChoiceKind kind,
                             bool selected, std::function<void()> action) {
    return view.overlay(PlatformAccessibility::choice(label, labelWithState, hint, kind, selected, std::move(action)));
}

}  // namespace toolkit
