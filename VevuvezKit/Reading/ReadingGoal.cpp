/*
 * Works out how much time a reading goal has left and how far it has come, and turns both records
 * into JSON and back. The keys written by each toJson are the ones its fromJson reads, so the two
 * have to change together.
 */
#include "VevuvezKit/Reading/ReadingGoal.hpp"

#include <algorithm>
#include <cmath>

namespace vevuvez {

// With 90000 seconds to go, 1.04 days round up to 2. Once the end has passed the difference is
// negative and max turns it into 0.
int64_t ReadingGoal::daysLeft(Date from) const {
    double days = endsAt.secondsSince(from) / 86400.0;
    return std::max<int64_t>(0, int64_t(std::ceil(days)));
}

Json ReadingGoal::toJson() const {
    return {{"id", id},
            {"name", name},
            {"target", target},
            {"group", group},
            {"startsAt", json::fromDate(startsAt)},
            {"endsAt", json::fromDate(endsAt)}};
}

ReadingGoal ReadingGoal::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return ReadingGoal{
        .id = read<int64_t>(j, "id"),
        .name = read<std::string>(j, "name"),
        .target = read<int64_t>(j, "target"),
        .group = read<std::string>(j, "group"),
        .startsAt = read<Date>(j, "startsAt"),
        .endsAt = read<Date>(j, "endsAt"),
    };
}

double GoalProgress::fraction() const {
    // Keeps the division below away from a zero target, and agrees with reached(), which holds for
    // a target of 0 as soon as count is 0. Otherwise 7 of 20 gives 0.35 and 25 of 20 is cut to 1.
    if (goal.target < 1) return 1;
    return std::min(1.0, double(count) / double(goal.target));
}

Json GoalProgress::toJson() const { return {{"goal", goal.toJson()}, {"count", count}}; }

GoalProgress GoalProgress::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return GoalProgress{.goal = readRecord<ReadingGoal>(j, "goal"), .count = read<int64_t>(j, "count")};
}

}  // namespace vevuvez
