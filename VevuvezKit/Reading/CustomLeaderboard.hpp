#pragma once

#include <string>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"

namespace vevuvez {

// A leaderboard defined by staff, kept in the settings as a JSON array of these.
struct CustomLeaderboard {
    std::string id = UUID::random().uuidString();
    LeaderboardMeasure measure = LeaderboardMeasure::books;
    LeaderboardPeriod period = LeaderboardPeriod::month;
    std::string subject;  // empty for all books
    bool byClass = false;
    std::string name;  // empty for a generated title

    Json toJson() const;
    static CustomLeaderboard fromJson(const Json& json);
    friend bool operator==(const CustomLeaderboard&, const CustomLeaderboard&) = default;
};

}  // namespace vevuvez
