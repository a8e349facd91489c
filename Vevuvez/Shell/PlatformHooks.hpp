#pragma once

// The desktop's answers to the toolkit's platform hooks on Linux.

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/View.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"

namespace vevuvez::desktop {

// Fills the toolkit's hook slots, each replacing what it held. Run once by the model, before the
// first window is built.
void installPlatformHooks();

// What the two accessibility hooks lay over the content they describe: a view of the content's
// size that carries the name, the hint and (for a button) the action, so the screen reader meets it
// in place of the drawn texts and pictures underneath.
ui::AnyView accessibleLabelView(const std::string& label, const std::optional<std::string>& hint, bool isButton);
ui::AnyView accessibleButtonView(const std::string& label, const std::optional<std::string>& hint,
                                 std::function<void()> action);
// The choice hook's view: a button that is a tab or a list row, with its selected state.
ui::AnyView accessibleChoiceView(const std::string& label, const std::optional<std::string>& hint,
                                 toolkit::PlatformAccessibility::ChoiceKind kind, bool selected,
                                 std::function<void()> action);

}  // namespace vevuvez::desktop
