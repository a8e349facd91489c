#pragma once

// Guided tours as data, and the hooks through which the desktop program runs them. The toolkit
// neither draws nor runs a tour; without the hooks every operation here does nothing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"

namespace toolkit {

struct GuideStep {
    std::string text;
    std::optional<std::string> target;
    std::function<void()> onEnter;
    std::function<bool()> isDone;
    // Only ever set with a target: a step that points at nothing cannot advance by a click.
    bool advancesOnClick = false;

    explicit GuideStep(std::string text, std::optional<std::string> target = std::nullopt,
                       std::function<void()> onEnter = {}, std::function<bool()> isDone = {},
                       bool advancesOnClick = false)
        : text(std::move(text)),
          target(std::move(target)),
          onEnter(std::move(onEnter)),
          isDone(std::move(isDone)),
          advancesOnClick(advancesOnClick && this->target.has_value()) {}

    // The step ends through the user's own action rather than by moving on by hand.
    bool waitsForAction() const { return bool(isDone) || advancesOnClick; }
};

struct Guide {
    std::string id;
    std::string title;
    // Called when the tour starts, so steps can capture the program's state at that moment.
    std::function<std::vector<GuideStep>()> steps;
};

struct GuideCenter {
    static inline std::function<std::optional<ui::AnyView>(const std::string& targetID)> makeTarget;
    static inline std::function<void(const Guide&)> run;
    static inline std::function<void()> stop;
    static inline std::function<bool()> isRunning;

    static void start(const Guide& guide);
    static void end();
    static bool tourIsRunning();
    // The marker the platform lays over a tour target, or an empty view.
    static ui::AnyView targetView(const std::string& targetID);
};

// Marks `view` as a place a tour step can point at.
ui::AnyView guideTarget(const ui::AnyView& view, const std::string& targetID);

}  // namespace toolkit
