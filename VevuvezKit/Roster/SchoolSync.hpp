#pragma once

// One school-system sync as the web server and the desktop both run it: when an automatic one is
// due, and the fetch, plan and apply, with the store reached only through the caller's access so
// that nothing is held while the school's system answers.

#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Roster/RosterExchange.hpp"
#include "VevuvezKit/Roster/StudentSync.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"
#include "VevuvezKit/Store/StoreAccess.hpp"

namespace vevuvez {

class LibraryStore;

// Whether an automatic school-system sync is due: a source chosen and synced before, no plan
// waiting for confirmation, automatic sync on, its interval passed since the last sync and an hour
// since the last attempt.
bool schoolSyncDue(const LibrarySettings& settings, std::optional<Date> lastSync, bool planWaiting, Date lastAttempt,
                   Date now);

// What a sync ended with: the status line, and the plan when it waits for a person to review it.
struct SchoolSyncOutcome {
    std::string status;
    bool isError = false;
    std::optional<StudentSyncPlan> waiting;
    bool applied = false;  // a plan was applied (whether or not every change took)
};

// Fetches the chosen system's students (with `secret`, the source's credential) and plans from
// them. The plan waits when a preview was asked for, the source was never synced or too many would
// leave; otherwise it is applied for `by`. Blocks while the school's system answers. Never throws.
SchoolSyncOutcome syncStudentsFromSource(const StoreAccess& access, const LibrarySettings& settings,
                                         const std::optional<std::string>& secret, const roster::Transport& transport,
                                         bool preview, const std::optional<StaffMember>& by);

// Applies a reviewed plan (leavers confirmed) and logs "Synced students" for `by` when something
// changed. Never throws.
SchoolSyncOutcome applyStudentSyncPlan(LibraryStore& store, const StudentSyncPlan& plan,
                                       const std::optional<StaffMember>& by);

}  // namespace vevuvez
