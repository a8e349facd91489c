#pragma once

// Plays a guided tour over the desktop's windows: one step at a time, pointing at the step's
// marked view, moving on by the card's buttons, the step's own test or a click on the target.
// It only publishes state; the overlay of each window draws it.

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.hpp"
#include "platform/ui/Observation.hpp"
#include "shared-ui/Guides/Guide.hpp"

namespace vevuvez::desktop {

struct GuideRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const GuideRect&) const = default;
};

class GuideRunner {
public:
    // The one runner of the process.
    static GuideRunner& shared();
    // Binds the toolkit's guide hooks to the shared runner and the layer's pointer events to it.
    static void install();

    ui::Observed<bool> isActive{false};
    ui::Observed<std::string> stepLabel;
    ui::Observed<std::string> text;
    ui::Observed<std::string> nextTitle;
    ui::Observed<bool> showNext{true};
    ui::Observed<bool> showSkip{false};
    // The card's button that moves on has the keyboard: true once a step points at no field.
    ui::Observed<bool> cardHasKeyboard{false};
    ui::Observed<std::optional<GuideRect>> cutout;
    ui::Observed<std::string> hostKey{std::string("main")};
    ui::Observed<double> hostWidth{0.0};
    ui::Observed<double> hostHeight{0.0};

    void start(const toolkit::Guide& guide);
    void stop();
    void advance();
    void tick();
    // A press or release of the main button in the window `window` (its identity), at `location` in
    // its coordinates; only presses in the active window that holds the card can advance a step.
    void pointer(const void* window, bool isDown, ui::Point location, bool windowIsActive);

    int stepIndex() const { return index_; }
    size_t stepCount() const { return steps_.size(); }

    GuideRunner() = default;
    GuideRunner(const GuideRunner&) = delete;
    GuideRunner& operator=(const GuideRunner&) = delete;

private:
    void scheduleTick();
    template <class T>
    static void publish(ui::Observed<T>& field, T value) {
        if (!(field.peek() == value)) field = std::move(value);
    }

    std::optional<toolkit::Guide> guide_;
    std::vector<toolkit::GuideStep> steps_;
    int index_ = 0;
    double stepStarted_ = 0;
    ui::TaskHandle timer_;
    ui::TaskHandle clickTimer_;
    int focusedStep_ = -1;
    int scrolledStep_ = -1;
    int focusAttempts_ = 0;
    bool wasPressed_ = false;
    bool pressStartedInside_ = false;
    // Tells pending tasks of an earlier run apart from the current one.
    unsigned runNumber_ = 0;
};

}  // namespace vevuvez::desktop
