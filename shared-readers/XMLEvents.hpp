#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace readers {

// The attributes of one element start by local name; the views live for that event only.
class XMLAttributes {
public:
    std::optional<std::string_view> operator[](std::string_view name) const {
        // A later attribute of the same local name wins, as in a map filled in order.
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
            if (it->first == name) {
                return it->second;
            }
        }
        return std::nullopt;
    }
    bool empty() const { return pairs.empty(); }
    std::size_t size() const { return pairs.size(); }

    std::vector<std::pair<std::string_view, std::string_view>> pairs;
};

// Receives one parse's events with namespace prefixes stripped from every name.
class XMLEvents {
public:
    std::function<void(std::string_view name, const XMLAttributes& attributes)> onStart = [](std::string_view,
                                                                                             const XMLAttributes&) {};
    std::function<void(std::string_view name)> onEnd = [](std::string_view) {};
    std::function<void(std::string_view text)> onText = [](std::string_view) {};

    // «a:b:c» is «c»; a name without a colon stays whole.
    static std::string_view localName(std::string_view qualified) {
        const auto colon = qualified.rfind(':');
        return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    }
};

}  // namespace readers
