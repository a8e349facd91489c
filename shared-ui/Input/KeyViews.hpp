#pragma once

// Invisible views through which a screen hands over handlers for type-ahead keys, arrow-key
// steps and magnification. They draw nothing, take no room and deliver no events: their handlers
// are never called.

#include <functional>

#include "platform/ui/View.hpp"

namespace toolkit {

enum class SuggestionKey { up, down, enter, escape };

struct SuggestionKeys : ui::View<SuggestionKeys> {
    std::function<bool(SuggestionKey)> handler;
    explicit SuggestionKeys(std::function<bool(SuggestionKey)> handler) : handler(std::move(handler)) {}
    ui::AnyView body() const { return ui::EmptyView(); }
};

struct NudgeKeys : ui::View<NudgeKeys> {
    std::function<bool(double dx, double dy)> handler;
    explicit NudgeKeys(std::function<bool(double, double)> handler) : handler(std::move(handler)) {}
    ui::AnyView body() const { return ui::EmptyView(); }
};

struct PinchZoom : ui::View<PinchZoom> {
    std::function<void(double magnification)> onMagnify;
    explicit PinchZoom(std::function<void(double)> onMagnify) : onMagnify(std::move(onMagnify)) {}
    ui::AnyView body() const { return ui::EmptyView(); }
};

}  // namespace toolkit
