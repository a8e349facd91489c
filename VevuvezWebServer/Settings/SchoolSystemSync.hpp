#pragma once

// The web server's school-system sync: one run at a time, the school's list fetched on a thread of
// its own with no lock held, the plan kept for review or applied, and the outcome in the state's
// status line.

#include <optional>

#include "VevuvezKit/Roster/StudentSync.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez::web {

class AppState;

// Fetches the chosen system's students and plans from them. The plan waits in syncPlan when a
// preview was asked for, the source was never synced or too many would leave; otherwise it is
// applied for `by`. Returns at once while another run is going.
void syncStudents(AppState& app, bool preview, const std::optional<StaffMember>& by);
// Applies a reviewed plan (leavers confirmed), dropping any pending one first, and logs
// "Synced students" for `by` when something changed.
void applySyncPlan(AppState& app, const StudentSyncPlan& plan, const std::optional<StaffMember>& by);
// The pending plan, no longer pending: two takers at once never both get it.
std::optional<StudentSyncPlan> takeSyncPlan(AppState& app);

}  // namespace vevuvez::web
