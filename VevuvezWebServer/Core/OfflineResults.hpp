#pragma once

// What the offline desk's sync answered for each applied action that carried an id, kept for a
// day: a browser that lost the answer sends the batch again and is answered the same, so a copy
// is never lent or returned twice.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez::web {

class OfflineResults {
public:
    static constexpr double keptSeconds = 24 * 3600;
    // Past this many, the oldest go first.
    static constexpr size_t mostKept = 200000;

    // The message an applied action with this id was answered, while it is kept.
    std::optional<std::string> applied(const std::string& id, Date now);
    void keep(const std::string& id, std::string message, Date now);

private:
    struct Entry {
        std::string message;
        Date expires;
    };
    std::mutex lock_;
    std::unordered_map<std::string, Entry> byID_;
    std::deque<std::pair<Date, std::string>> order_;  // by expiry, as kept
};

}  // namespace vevuvez::web
