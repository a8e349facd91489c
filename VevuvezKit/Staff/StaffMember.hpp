#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// Administrators hold every permission; librarians none.
enum class StaffRole { admin, librarian };

template <>
struct RawValues<StaffRole> {
    static constexpr std::array<std::string_view, 2> texts{"admin", "librarian"};
};

// "Administrator" or "Librarian", translated.
std::string title(StaffRole role);
inline bool isAdministrator(StaffRole role) { return role == StaffRole::admin; }

// What only administrators may do; every check of one is the test isAdministrator().
enum class Permission { manageSettings, deleteRecords, importData, waiveFines };

// A staff account as it travels. Salt, hash, failures and lock stay in the table.
struct StaffMember {
    int64_t id = 0;
    std::string username;
    std::string displayName;
    StaffRole role = StaffRole::librarian;
    bool disabled = false;

    bool isAdministrator() const { return vevuvez::isAdministrator(role); }

    Json toJson() const;
    // Every key required; a role of another text is a decoding error.
    static StaffMember fromJson(const Json& json);
    friend bool operator==(const StaffMember&, const StaffMember&) = default;
};

// An account as the sign-ins made to it stand on it (LibraryStore::staffStanding): the member, and
// a stamp of the account's own identity and password (its id, the password's salt and key), so
// another password, or another library's account of the same id, gives another stamp.
struct StaffStanding {
    StaffMember member;
    std::string stamp;
};

}  // namespace vevuvez
