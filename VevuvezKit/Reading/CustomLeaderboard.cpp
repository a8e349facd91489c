#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

Json CustomLeaderboard::toJson() const {
    return {
        {"id", id},
        {"measure", json::fromRawEnum(measure)},
        {"period", json::fromRawEnum(period)},
        {"subject", subject},
        {"byClass", byClass},
        {"name", name},
    };
}

CustomLeaderboard CustomLeaderboard::fromJson(const Json& j) {
    using namespace json;
    return CustomLeaderboard{
        .id = read<std::string>(j, "id"),
        .measure = readRawEnum<LeaderboardMeasure>(j, "measure"),
        .period = readRawEnum<LeaderboardPeriod>(j, "period"),
        .subject = read<std::string>(j, "subject"),
        .byClass = read<bool>(j, "byClass"),
        .name = read<std::string>(j, "name"),
    };
}

}  // namespace vevuvez
