/*
 * Runs a school-system sync for the web server and leaves the result in AppState. syncStudents
 * claims the run, copies the settings, fetches without holding app.lock and then publishes plan
 * and status together. A waiting plan stays in app.syncPlan until takeSyncPlan hands it over for
 * applySyncPlan.
 */
#include "VevuvezWebServer/Settings/SchoolSystemSync.hpp"

#include <functional>
#include <mutex>
#include <string>

#include "VevuvezKit/Roster/SchoolSync.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

namespace {

void setStatus(AppState& app, std::string text, bool isError) {
    std::lock_guard guard(app.lock);
    app.syncStatus = std::move(text);
    app.syncStatusIsError = isError;
}

// Clears `syncing` however the run ends.
struct RunClaim {
    AppState& app;
    bool held = false;
    explicit RunClaim(AppState& state) : app(state) {
        // Testing and setting `syncing` under one lock lets just one of two simultaneous callers
        // win. The loser has `held` false, so its destructor leaves the winner's claim alone.
        std::lock_guard guard(app.lock);
        if (app.syncing) return;
        app.syncing = true;
        app.lastSyncAttempt = Date::now();
        held = true;
    }
    ~RunClaim() {
        if (!held) return;
        std::lock_guard guard(app.lock);
        app.syncing = false;
    }
};

}  // namespace

void syncStudents(AppState& app, bool preview, const std::optional<StaffMember>& by) {
    RunClaim run(app);
    if (!run.held) return;
    LibrarySettings settings = app.withStore([](LibraryStore& store) { return store.settings(); });
    SchoolSyncOutcome outcome = syncStudentsFromSource(
        [&](const std::function<void(LibraryStore&)>& work) {
            app.withStore([&](LibraryStore& store) { work(store); });
        },
        settings, std::nullopt, app.rosterTransport, preview, by);
    std::lock_guard guard(app.lock);
    // An applied run has no waiting plan, so this clears an outdated one. A run that neither waits
    // nor applies, such as a failed fetch, leaves the earlier plan for review.
    if (outcome.waiting || outcome.applied) app.syncPlan = std::move(outcome.waiting);
    app.syncStatus = std::move(outcome.status);
    app.syncStatusIsError = outcome.isError;
}

void applySyncPlan(AppState& app, const StudentSyncPlan& plan, const std::optional<StaffMember>& by) {
    {
        std::lock_guard guard(app.lock);
        app.syncPlan.reset();
    }
    // setStatus takes app.lock while the store is held; keep that order elsewhere.
    app.withStore([&](LibraryStore& store) {
        SchoolSyncOutcome outcome = applyStudentSyncPlan(store, plan, by);
        setStatus(app, std::move(outcome.status), outcome.isError);
    });
}

std::optional<StudentSyncPlan> takeSyncPlan(AppState& app) {
    std::lock_guard guard(app.lock);
    return std::exchange(app.syncPlan, std::nullopt);
}

}  // namespace vevuvez::web
