/*
 * Carries a log entry to and from JSON under the same five keys; toJson sends the stored action,
 * and only shownAction translates it.
 */
#include "VevuvezKit/Staff/ActivityEntry.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

std::string ActivityEntry::shownAction() const { return tr(action); }

Json ActivityEntry::toJson() const {
    return {
        {"id", id}, {"at", json::fromDate(at)}, {"who", who}, {"action", action}, {"detail", detail},
    };
}

ActivityEntry ActivityEntry::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    // Designated initialisers must follow the order in which the struct declares its members.
    return ActivityEntry{
        .id = read<int64_t>(j, "id"),
        .at = read<Date>(j, "at"),
        .who = read<std::string>(j, "who"),
        .action = read<std::string>(j, "action"),
        .detail = read<std::string>(j, "detail"),
    };
}

}  // namespace vevuvez
