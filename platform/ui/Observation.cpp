/*
 * Ties reads of a value to the tracker in force on this thread and calls that tracker back when
 * the value changes. A read passes from didRead to record, which enters the link on both sides:
 * the point's list of trackers and the tracker's list of points. A change passes from didChange to
 * onChange_. Whichever side is destroyed first removes itself from the other's list, so neither
 * keeps a dangling pointer.
 */
#include "platform/ui/Observation.hpp"

#include <algorithm>

namespace ui {

namespace {
thread_local ObservationTracker* currentTracker = nullptr;
}

namespace detail {

ObservationPoint::~ObservationPoint() {
    for (auto* t : trackers_) t->forget(this);
}

void ObservationPoint::didRead() const {
    if (currentTracker) currentTracker->record(this);
}

void ObservationPoint::didChange() const {
    if (trackers_.empty()) return;
    // A tracker's callback may start a new tracking pass, so work on a copy.
    auto trackers = trackers_;
    for (auto* t : trackers) {
        // An earlier callback may have cleared or destroyed a tracker still in the copy, so its
        // pointer is looked up in the live list before being dereferenced.
        if (std::find(trackers_.begin(), trackers_.end(), t) != trackers_.end() && t->onChange_) t->onChange_();
    }
}

}  // namespace detail

ObservationTracker::ObservationTracker(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

ObservationTracker::~ObservationTracker() { clear(); }

void ObservationTracker::clear() {
    for (const auto* p : points_) {
        auto& ts = p->trackers_;
        ts.erase(std::remove(ts.begin(), ts.end(), this), ts.end());
    }
    points_.clear();
}

void ObservationTracker::record(const detail::ObservationPoint* p) {
    if (std::find(p->trackers_.begin(), p->trackers_.end(), this) != p->trackers_.end()) return;
    p->trackers_.push_back(this);
    points_.push_back(p);
}

void ObservationTracker::forget(const detail::ObservationPoint* p) {
    points_.erase(std::remove(points_.begin(), points_.end(), p), points_.end());
}

ObservationTracker::Scope::Scope(ObservationTracker* t) : previous(currentTracker) { currentTracker = t; }
ObservationTracker::Scope::~Scope() { currentTracker = previous; }

}  // namespace ui
