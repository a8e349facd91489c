#pragma once

// Reading goals staff set for a class or the whole school, and their progress.

#include <cstdint>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

struct ReadingGoal {
    int64_t id = 0;  // 0 until saved
    std::string name;
    int64_t target = 0;  // returned books aimed at
    std::string group;   // a form or a year group; empty for everyone
    Date startsAt;
    Date endsAt;

    // Whole days from `from` until the end, rounded up; never below 0.
    int64_t daysLeft(Date from) const;

    Json toJson() const;
    static ReadingGoal fromJson(const Json& json);
    friend bool operator==(const ReadingGoal&, const ReadingGoal&) = default;
};

struct GoalProgress {
    ReadingGoal goal;
    int64_t count = 0;  // loans returned inside the window by the goal's pupils

    int64_t id() const { return goal.id; }
    // 1 for a target below 1; otherwise count / target, at most 1.
    double fraction() const;
    bool reached() const { return count >= goal.target; }

    Json toJson() const;
    static GoalProgress fromJson(const Json& json);
    friend bool operator==(const GoalProgress&, const GoalProgress&) = default;
};

}  // namespace vevuvez
