#pragma once

// The school-system settings page: the connection and its secret, the connection test and the
// Wonde access request, and the sync runs with their plan preview.

#include <optional>
#include <string>

#include "VevuvezKit/Roster/StudentSync.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// What the page shows beside the settings: the last sync's words and the plan waiting for review.
struct SyncShown {
    std::string status;
    bool isError = false;
    std::optional<StudentSyncPlan> plan;
};

// The body of the page, the pending plan's card after the form. Called inside withStore.
std::string schoolSystemPage(LibraryStore& store, const Req& req, const SyncShown& sync);
// The same showing a refused save's settings and contact as typed.
std::string schoolSystemPage(LibraryStore& store, const Req& req, const SyncShown& sync, const LibrarySettings& typed);
// The card of a plan waiting for review, with its Apply and Cancel forms.
std::string syncPlanPreview(const Req& req, const StudentSyncPlan& plan);
// The settings with the posted form read into them (every field, shown or not).
LibrarySettings postedSchoolSystemSettings(LibrarySettings settings, const Req& req);

// All eight routes are behind the administrator gate.
void registerSchoolSystemRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
