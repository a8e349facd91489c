#pragma once

// The school-system settings page: the connection and its secret, the connection test and the
// Wonde access request, and the sync runs with their plan preview.

#include <optional>
#include <string>

#include "VevuvezKit/Roster/StudentSync.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The body of the page, the pending plan's card after the form. Called inside withStore.
std::string schoolSystemPage(LibraryStore& store, const Req& req, const std::string& status, bool isError,
                             const std::optional<StudentSyncPlan>& plan);
// The card of a plan waiting for review, with its Apply and Cancel forms.
std::string syncPlanPreview(const Req& req, const StudentSyncPlan& plan);
// Reads the posted form into the settings (every field, shown or not) and saves them. Called
// inside withStore.
void saveSchoolSystemSettings(LibraryStore& store, const Req& req);

// All eight routes are behind the administrator gate.
void registerSchoolSystemRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
