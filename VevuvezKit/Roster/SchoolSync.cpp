/*
 * Runs a sync in three steps: fetch the students from the school's system, plan against the
 * library store, then apply the plan or hand it back. The fetch comes before the first access, and
 * planning and applying each take an access of their own. Failures in these steps become an
 * outcome with isError set. A plan held for review comes back in waiting; applyStudentSyncPlan
 * serves both that plan and the direct path.
 */
#include "VevuvezKit/Roster/SchoolSync.hpp"

#include <algorithm>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"
#include "VevuvezKit/Roster/SourceFactory.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Reads the exception being handled, so it must be called inside a catch block.
std::string failureText() { return describedFailure(std::current_exception(), "Unknown error"); }

}  // namespace

bool schoolSyncDue(const LibrarySettings& settings, std::optional<Date> lastSync, bool planWaiting, Date lastAttempt,
                   Date now) {
    if (!fromRawValue<StudentSourceKind>(settings.studentSyncSource)) return false;
    if (planWaiting || !settings.syncAutomatically) return false;
    // A first sync is always started by a person.
    if (!lastSync) return false;
    // A stored interval of 0 or less counts as one hour. With 24 hours, a sync 25 hours old is
    // due, but not if the last attempt was 20 minutes ago; that second test keeps failing attempts
    // an hour apart.
    double interval = double(std::max<int64_t>(settings.syncIntervalHours, 1)) * 3600;
    return now.secondsSince1970 - lastSync->secondsSince1970 >= interval &&
           now.secondsSince1970 - lastAttempt.secondsSince1970 >= 3600;
}

SchoolSyncOutcome syncStudentsFromSource(const StoreAccess& access, const LibrarySettings& settings,
                                         const std::optional<std::string>& secret, const roster::Transport& transport,
                                         bool preview, const std::optional<StaffMember>& by) {
    auto source = makeStudentSource(settings, secret, transport);
    if (!source) return {.status = tr("Fill in the connection details first."), .isError = true};
    std::vector<SyncedStudent> students;
    try {
        students = source->students();
    } catch (...) {
        return {.status = failureText(), .isError = true};
    }
    const std::string sourceID = source->sourceID();
    StudentSyncPlan plan;
    std::optional<Date> lastSync;
    std::optional<std::string> failure;
    access([&](LibraryStore& store) {
        // Caught inside the callback, so a store failure comes out as text and doesn't unwind
        // through access.
        try {
            plan = store.studentSyncPlan(sourceID, students, {}, true, settings.syncReturnsBooks);
            lastSync = store.lastSync(sourceID);
        } catch (...) {
            failure = failureText();
        }
    });
    if (failure) return {.status = *failure, .isError = true};
    const bool confirm = plan.needsConfirmation();
    if (preview || !lastSync || confirm) {
        // Fields are initialised in order, so status counts the leavers before plan is moved into
        // waiting. Only a plan that needs confirmation is flagged as an error; a plain preview or
        // first sync is not.
        return {.status = confirm
                              ? VevuvezLocalisation::plural(
                                    int64_t(plan.leaves.size()),
                                    "This would mark %@ student as having left. Check the list before applying it.",
                                    "This would mark %@ students as having left. Check the list before applying it.")
                              : tr("Check what will change, then apply it."),
                .isError = confirm,
                .waiting = std::move(plan)};
    }
    SchoolSyncOutcome applied;
    access([&](LibraryStore& store) { applied = applyStudentSyncPlan(store, plan, by); });
    return applied;
}

SchoolSyncOutcome applyStudentSyncPlan(LibraryStore& store, const StudentSyncPlan& plan,
                                       const std::optional<StaffMember>& by) {
    StudentSyncResult result;
    try {
        result = store.applyStudentSync(plan, true, Date::now());
    } catch (...) {
        return {.status = failureText(), .isError = true};
    }
    std::string detail;
    // With no parts, detail stays empty and nothing is logged.
    for (const auto& part : result.summaryParts()) detail += (detail.empty() ? "" : ", ") + part;
    try {
        if (!detail.empty()) store.logActivity("Synced students", detail, by, Date::now());
    } catch (...) {
        // The students are synced all the same; the log misses one line.
    }
    // applied is true even when some changes failed, and isError then reports them; a throw from
    // applyStudentSync has already returned with applied false.
    return {.status = result.summary(plan), .isError = !result.failures.empty(), .applied = true};
}

}  // namespace vevuvez
