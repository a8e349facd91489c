#pragma once

// The screen-reader seam. The desktop program installs the two hooks once, before its first
// window; without them labels and buttons get no screen-reader element of their own. Read on the
// user-interface thread only, afresh at every use.

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace toolkit {

struct PlatformAccessibility {
    using MakeLabel = std::function<std::optional<ui::AnyView>(const std::string& label,
                                                               const std::optional<std::string>& hint, bool isButton)>;
    using MakeButton = std::function<ui::AnyView(const std::string& label, const std::optional<std::string>& hint,
                                                 std::function<void()> action)>;

    // One of a set of buttons that shows which is chosen (a tab, a sidebar section): the platform
    // element carries the kind and the selected state apart from the name.
    enum class ChoiceKind { tab, listItem };
    using MakeChoice = std::function<ui::AnyView(const std::string& label, const std::optional<std::string>& hint,
                                                 ChoiceKind kind, bool selected, std::function<void()> action)>;

    static inline MakeLabel makeLabel;
    static inline MakeButton makeButton;
    static inline MakeChoice makeChoice;

    // The hook's label element, or an empty view.
    static ui::AnyView label(const std::string& label, const std::optional<std::string>& hint = std::nullopt);
    // The hook's button; without it a label announced as a button (the action is then not
    // attached: clicks reach the view underneath), else an empty view.
    static ui::AnyView button(const std::string& label, const std::optional<std::string>& hint,
                              std::function<void()> action);
    // The choice hook's element for `label`; without it, `button` with `labelWithState`, which
    // speaks the state in the name.
    static ui::AnyView choice(const std::string& label, const std::string& labelWithState,
                              const std::optional<std::string>& hint, ChoiceKind kind, bool selected,
                              std::function<void()> action);
};

// `view` with the screen-reader label laid over it, centred; its size and layout do not change.
ui::AnyView accessibleLabel(const ui::AnyView& view, const std::string& label,
                            const std::optional<std::string>& hint = std::nullopt);
// `view` with the screen-reader button laid over it, centred.
ui::AnyView accessibleButton(const ui::AnyView& view, const std::string& label, const std::optional<std::string>& hint,
                             std::function<void()> action);
// `view` with the choice element laid over it, centred.
ui::AnyView accessibleChoice(const ui::AnyView& view, const std::string& label, const std::string& labelWithState,
                             const std::optional<std::string>& hint, PlatformAccessibility::ChoiceKind kind,
                             bool selected, std::function<void()> action);

}  // namespace toolkit
