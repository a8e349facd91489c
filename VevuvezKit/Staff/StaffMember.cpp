/*
 * Moves a staff account to and from JSON under five keys and gives its role a translated title.
 */
#include "VevuvezKit/Staff/StaffMember.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

// Any role other than admin is titled Librarian, so a further role would need its own case here.
std::string title(StaffRole role) { return tr(role == StaffRole::admin ? "Administrator" : "Librarian"); }

// The role travels as its raw text, not as title().
Json StaffMember::toJson() const {
    return {
        {"id", id},
        {"username", username},
        {"displayName", displayName},
        {"role", json::fromRawEnum(role)},
        {"disabled", disabled},
    };
}

StaffMember StaffMember::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return StaffMember{
        .id = read<int64_t>(j, "id"),
        .username = read<std::string>(j, "username"),
        .displayName = read<std::string>(j, "displayName"),
        .role = readRawEnum<StaffRole>(j, "role"),
        .disabled = read<bool>(j, "disabled"),
    };
}

}  // namespace vevuvez
