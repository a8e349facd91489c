/*
 * Keeps two registries for the whole program, guide targets by id and hosts by key, both through
 * weak references so that neither keeps an element alive.
 */
#include "Vevuvez/Guides/GuideElements.hpp"

#include <algorithm>

namespace vevuvez::desktop::GuideElements {

std::map<std::string, std::vector<Weak>>& targets() {
    static std::map<std::string, std::vector<Weak>> registry;
    return registry;
}

std::map<std::string, Weak>& hosts() {
    static std::map<std::string, Weak> registry;
    return registry;
}

void registerTarget(const std::shared_ptr<GuideElement>& element, const std::string& id) {
    std::vector<Weak>& list = targets()[id];
    // Expired entries are cleared whenever an id is registered again, so its list does not grow as
    // views are rebuilt.
    std::erase_if(list, [](const Weak& w) { return w.expired(); });
    bool known = std::any_of(list.begin(), list.end(), [&](const Weak& w) { return w.lock() == element; });
    if (!known) list.push_back(element);
}

// A key has one host, and the latest to register replaces the earlier one.
void registerHost(const std::shared_ptr<GuideElement>& element, const std::string& key) { hosts()[key] = element; }

std::shared_ptr<GuideElement> liveHost(const std::string& key) {
    auto it = hosts().find(key);
    if (it == hosts().end()) return nullptr;
    auto host = it->second.lock();
    // A host without a frame, or one at most 1 wide or high, counts as not on screen.
    if (!host || !host->frame || host->frame->width <= 1 || host->frame->height <= 1) return nullptr;
    if (host->windowIsOpen && !host->windowIsOpen()) return nullptr;
    return host;
}

// Finds the host that shares the element's window.
std::optional<std::string> hostKey(const GuideElement& element) {
    if (!element.window) return std::nullopt;
    for (const auto& [key, weak] : hosts())
        if (auto host = weak.lock(); host && host->window == element.window) return key;
    return std::nullopt;
}

}  // namespace vevuvez::desktop::GuideElements
