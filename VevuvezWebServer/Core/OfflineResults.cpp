/*
 * Remembers answers by id, with a second list in order of expiry so that old ones can be dropped
 * from its front. Each keep clears expired and surplus entries before adding its own, while
 * applied only reads; one lock guards both containers.
 */
#include "VevuvezWebServer/Core/OfflineResults.hpp"

namespace vevuvez::web {

// An answer at its exact end already counts as gone, even if keep hasn't removed it yet.
std::optional<std::string> OfflineResults::applied(const std::string& id, Date now) {
    std::lock_guard guard(lock_);
    auto found = byID_.find(id);
    if (found == byID_.end() || found->second.expires <= now) return std::nullopt;
    return found->second.message;
}

void OfflineResults::keep(const std::string& id, std::string message, Date now) {
    std::lock_guard guard(lock_);
    auto forget = [&] {
        // Moves the pair out before pop_front destroys it. An id kept at second 0 and again at 100
        // has two entries here; the first, ending at 86400, doesn't match the stored end of 86500,
        // so the newer answer survives.
        auto [expires, oldID] = std::move(order_.front());
        order_.pop_front();
        // An id kept again later has a later end of its own.
        if (auto it = byID_.find(oldID); it != byID_.end() && it->second.expires == expires) byID_.erase(it);
    };
    while (!order_.empty() && (order_.front().first <= now || order_.size() >= mostKept)) forget();
    // The list stays sorted because each entry gets the same lifetime, provided callers pass times
    // that don't run backwards.
    Date expires = now.adding(keptSeconds);
    byID_[id] = {std::move(message), expires};
    order_.emplace_back(expires, id);
}

}  // namespace vevuvez::web
