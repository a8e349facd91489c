#pragma once

// The staff accounts page: GET /settings/staff and its add, role, password and disable posts.

#include <optional>
#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// What the add form was sent, shown again when the store refused it; never its password.
struct TypedAccount {
    std::string displayName, username;
    StaffRole role = StaffRole::librarian;
};

// The whole page in the staff frame, its add form empty or holding what was typed. Called inside
// withStore.
std::string staffAccountsPage(LibraryStore& store, const Req& req,
                              const std::optional<TypedAccount>& typed = std::nullopt);

void registerStaffAccountRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
