/*
 * Runs the tour as a small state machine driven by a repeating tick, the card's buttons and
 * pointer events. Starting a guide loads its steps and enters the first; each tick tests whether
 * the step is done, finds its mark and publishes the cutout and host for the overlay to draw. All
 * ways forward meet in advance, which stops the tour after the last step. The run number ties
 * delayed tasks to the tour that scheduled them.
 */
#include "Vevuvez/Guides/GuideRunner.hpp"

#include <cmath>

#include "Vevuvez/Guides/GuideElements.hpp"
#include "Vevuvez/Guides/GuideOverlay.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::desktop {

namespace {

// Times are in seconds. The slack equals the 6 units by which the overlay grows the hole, so a
// press on the ring counts as one on the target.
constexpr double tickPeriod = 0.2;
constexpr double clickDelay = 0.3;
constexpr double settleTime = 0.4;
constexpr int focusRetries = 15;
constexpr double pressSlack = 6;

double now() { return ui::Application::shared().clock().now(); }

// True also promises that the frame is set, so callers can read it without a further test.
bool measures(const GuideElement& e) { return e.frame && e.frame->width > 1 && e.frame->height > 1; }

struct Found {
    GuideRect rect;
    std::string key;
    ui::Size host;
};

// The first mark of `id`, in registration order, that lies inside a live host by more than 2
// units on every side.
std::optional<Found> visibleMark(const std::string& id) {
    // Looked up with find, so asking for an unknown id adds no empty entry.
    auto it = GuideElements::targets().find(id);
    if (it == GuideElements::targets().end()) return std::nullopt;
    for (const auto& weak : it->second) {
        auto mark = weak.lock();
        if (!mark || !measures(*mark)) continue;
        auto key = GuideElements::hostKey(*mark);
        if (!key) continue;
        auto host = GuideElements::liveHost(*key);
        if (!host) continue;
        const ui::Rect& m = *mark->frame;
        const ui::Rect& h = *host->frame;
        double x = m.x - h.x, y = m.y - h.y;
        // A mark partly scrolled out still counts if more than 2 units show: at x = -150 a width
        // of 160 leaves 10 and passes, a width of 152 leaves 2 and fails.
        if (x + m.width > 2 && y + m.height > 2 && x < h.width - 2 && y < h.height - 2)
            return Found{{x, y, m.width, m.height}, *key, {h.width, h.height}};
    }
    return std::nullopt;
}

std::shared_ptr<GuideElement> firstMeasuredMark(const std::string& id) {
    for (const auto& weak : GuideElements::targets()[id])
        if (auto mark = weak.lock(); mark && measures(*mark)) return mark;
    return nullptr;
}

}  // namespace

GuideRunner& GuideRunner::shared() {
    static GuideRunner runner;
    return runner;
}

void GuideRunner::install() {
    toolkit::GuideCenter::run = [](const toolkit::Guide& guide) { shared().start(guide); };
    toolkit::GuideCenter::stop = [] { shared().stop(); };
    toolkit::GuideCenter::isRunning = [] { return shared().isActive.peek(); };
    toolkit::GuideCenter::makeTarget = [](const std::string& id) -> std::optional<ui::AnyView> {
        return ui::AnyView(GuideMark(id));
    };
    ui::setPointerObserver(
        [](const ui::PointerEvent& e) { shared().pointer(e.window, e.isDown, e.location, e.windowIsActive); });
}

void GuideRunner::start(const toolkit::Guide& guide) {
    // Ends an earlier tour first, even if the new guide turns out to have no steps.
    stop();
    steps_ = guide.steps ? guide.steps() : std::vector<toolkit::GuideStep>{};
    if (steps_.empty()) return;
    guide_ = guide;
    // The call to advance below raises this to 0, the first step.
    index_ = -1;
    isActive = true;
    ++runNumber_;
    // Scheduled before the first step is entered, so that a stop from its onEnter finds the timer
    // and cancels it.
    scheduleTick();
    advance();
}

void GuideRunner::scheduleTick() {
    unsigned run = runNumber_;
    // Each timer fires once and sets the next. The second test is needed because the tick itself
    // can end the tour, or start another that has its own timer.
    timer_ = ui::after(tickPeriod, [this, run] {
        if (run != runNumber_ || !isActive.peek()) return;
        tick();
        if (run == runNumber_ && isActive.peek()) scheduleTick();
    });
}

void GuideRunner::stop() {
    clickTimer_.cancel();
    clickTimer_ = {};
    timer_.cancel();
    timer_ = {};
    // A delayed task compares the number it captured with this one, so it does nothing even if it
    // still runs after the cancel. Clearing the steps also makes the index checks elsewhere fail.
    ++runNumber_;
    guide_.reset();
    steps_.clear();
    if (isActive.peek()) isActive = false;
    if (cutout.peek()) cutout = std::nullopt;
}

void GuideRunner::advance() {
    ++index_;
    if (index_ >= int(steps_.size())) {
        stop();
        return;
    }
    stepStarted_ = now();
    const toolkit::GuideStep& step = steps_[size_t(index_)];
    if (step.onEnter) step.onEnter();
    // The step's action may have stopped or replaced the tour.
    if (!isActive.peek() || index_ >= int(steps_.size())) return;
    // With index 1 of 5 steps the label reads "Step 2 of 5", then a dot and the guide's title.
    std::string label = tr("Step %@ of %@", {std::to_string(index_ + 1), std::to_string(steps_.size())});
    if (guide_) label += " \u00B7 " + tr(guide_->title);
    stepLabel = label;
    text = step.text;
    bool last = index_ == int(steps_.size()) - 1;
    nextTitle = last ? tr("Done") : tr("Next");
    // A waiting step offers Skip, any other Next. The last step has Done even if it waits, so the
    // tour can be closed from it.
    bool waits = step.waitsForAction();
    publish(showSkip, waits && !last);
    publish(showNext, last || !waits);
    wasPressed_ = false;
    // A step that points at nothing gives the card the keyboard at once; one that points at a
    // field gives it to the field, or to the card once the mark shows none.
    publish(cardHasKeyboard, !step.target);
    focusedStep_ = -1;
    scrolledStep_ = -1;
    // Points at the new target at once instead of up to 0.2 seconds later.
    tick();
}

void GuideRunner::tick() {
    if (!isActive.peek() || index_ < 0 || index_ >= int(steps_.size())) return;
    const toolkit::GuideStep& step = steps_[size_t(index_)];
    // The test is not asked until the step is 0.4 seconds old, which also keeps the tick made on
    // entry from normally running through several steps whose tests already hold.
    if (step.isDone && now() - stepStarted_ > settleTime && step.isDone()) {
        advance();
        return;
    }
    std::optional<Found> found;
    if (step.target) found = visibleMark(*step.target);
    if (found) {
        const std::string& id = *step.target;
        // Scrolls once per step, so the user can scroll away afterwards without being pulled back
        // at each tick.
        if (scrolledStep_ != index_) {
            scrolledStep_ = index_;
            if (auto mark = firstMeasuredMark(id); mark && mark->bringIntoView) mark->bringIntoView(*mark->frame);
        }
        if (focusedStep_ != index_) {
            auto mark = firstMeasuredMark(id);
            auto result = mark && mark->focusField ? mark->focusField(*mark->frame) : ui::Window::FieldFocus::noField;
            // A refused focus is tried again at later ticks, 15 times or about 3 seconds from a
            // fresh count. After that the step counts as handled, and the card takes the keyboard
            // only if there was no field.
            if (result == ui::Window::FieldFocus::refused && focusAttempts_ < focusRetries) {
                ++focusAttempts_;
            } else {
                focusAttempts_ = 0;
                focusedStep_ = index_;
                if (result == ui::Window::FieldFocus::noField) publish(cardHasKeyboard, true);
            }
        }
        // A step that waits for the control it points at (Desk in the sidebar) lets Tab reach it.
        if (auto mark = firstMeasuredMark(id); mark && mark->keepInTabRound)
            mark->keepInTabRound(step.waitsForAction() ? mark->frame : std::nullopt);
        // Published at each tick but written only when changed, so a still target causes no
        // redraw.
        publish(hostKey, found->key);
        publish(hostWidth, found->host.width);
        publish(hostHeight, found->host.height);
        publish(cutout, std::optional<GuideRect>(found->rect));
        return;
    }
    // With no visible mark the card stays in its last host. If that is gone, the first live host
    // in key order takes it.
    if (cutout.peek()) cutout = std::nullopt;
    auto host = GuideElements::liveHost(hostKey.peek());
    if (!host) {
        for (const auto& [key, weak] : GuideElements::hosts()) {
            if ((host = GuideElements::liveHost(key))) {
                hostKey = key;
                break;
            }
        }
    }
    // With no window able to show the card the tour stays active, and the next tick looks again.
    if (!host) return;
    if (host->keepInTabRound) host->keepInTabRound(std::nullopt);
    publish(hostWidth, host->frame->width);
    publish(hostHeight, host->frame->height);
}

void GuideRunner::pointer(const void* window, bool isDown, ui::Point location, bool windowIsActive) {
    if (!isActive.peek() || index_ < 0 || index_ >= int(steps_.size()) || !steps_[size_t(index_)].advancesOnClick) {
        wasPressed_ = false;
        pressStartedInside_ = false;
        return;
    }
    if (!isDown) {
        if (wasPressed_ && pressStartedInside_) {
            pressStartedInside_ = false;
            int captured = index_;
            unsigned run = runNumber_;
            // The index is captured so that, if a button or the step's test moves the tour on
            // during the delay, the click does not skip a further step.
            clickTimer_ = ui::after(clickDelay, [this, captured, run] {
                if (run == runNumber_ && isActive.peek() && index_ == captured) advance();
            });
        }
        wasPressed_ = false;
        return;
    }
    if (wasPressed_) return;
    pressStartedInside_ = false;
    // Set before the place is tested, so a press that began elsewhere and is dragged onto the
    // target does not count.
    wasPressed_ = true;
    auto host = GuideElements::liveHost(hostKey.peek());
    const auto& hole = cutout.peek();
    // Only the active window that shows the card counts, at a place relative to its host.
    if (!hole || !host || !windowIsActive || window != host->window) return;
    double px = location.x - host->frame->x, py = location.y - host->frame->y;
    // The edges are included: a cutout at x = 100, 50 wide, accepts 94 to 156.
    pressStartedInside_ = hole->x - pressSlack <= px && px <= hole->x + hole->width + pressSlack &&
                          hole->y - pressSlack <= py && py <= hole->y + hole->height + pressSlack;
}

}  // namespace vevuvez::desktop
