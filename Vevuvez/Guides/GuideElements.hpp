#pragma once

// Where a tour can point: the views marked with a target id and, per window that can show a step
// card, its host. Marks and hosts are kept weakly, so a closed window's views are never kept alive;
// a gone entry is dropped at the next registration under its id.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// A marked view or a window's host as the layer last laid it out.
struct GuideElement {
    const void* window = nullptr;   // the window that shows it
    std::optional<ui::Rect> frame;  // in that window's coordinates
    // For hosts: whether their window is still open.
    std::function<bool()> windowIsOpen;
    // For marks: the layer's scrolling and focusing in the mark's window, given the mark's frame.
    std::function<void(ui::Rect)> bringIntoView;
    std::function<ui::Window::FieldFocus(ui::Rect)> focusField;
    // Whether Tab reaches the controls under the mark past the card (none for an empty area).
    std::function<void(std::optional<ui::Rect>)> keepInTabRound;
};

namespace GuideElements {

using Weak = std::weak_ptr<GuideElement>;

std::map<std::string, std::vector<Weak>>& targets();
std::map<std::string, Weak>& hosts();

void registerTarget(const std::shared_ptr<GuideElement>& element, const std::string& id);
void registerHost(const std::shared_ptr<GuideElement>& element, const std::string& key);
// The host that can show a card: alive, its window open and larger than 1 × 1.
std::shared_ptr<GuideElement> liveHost(const std::string& key);
// The key of the live host laid over the window that shows `element`.
std::optional<std::string> hostKey(const GuideElement& element);

}  // namespace GuideElements

}  // namespace vevuvez::desktop
