#pragma once

#include <cstdint>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// One entry of the activity log: when, who (a display name as it was then), what, and detail.
struct ActivityEntry {
    int64_t id = 0;
    Date at;
    std::string who;
    std::string action;
    std::string detail;

    // The action as staff read it: stored in English whatever the interface language, shown in
    // the language of the moment (an older entry written translated shows as it was written).
    std::string shownAction() const;

    Json toJson() const;
    // Every key required.
    static ActivityEntry fromJson(const Json& json);
    friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

}  // namespace vevuvez
