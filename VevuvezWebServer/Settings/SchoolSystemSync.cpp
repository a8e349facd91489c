#include "VevuvezWebServer/Settings/SchoolSystemSync.hpp"

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Roster/SourceFactory.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

namespace {

void setStatus(AppState& app, std::string text, bool isError) {
    std::lock_guard guard(app.lock);
    app.syncStatus = std::move(text);
    app.syncStatusIsError = isError;
}

std::string failureText() { return describedFailure(std::current_exception(), "Unknown error"); }

// Clears `syncing` however the run ends.
struct RunClaim {
    AppState& app;
    bool held = false;
    explicit RunClaim(AppState& state) : app(state) {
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
    auto source = makeStudentSource(settings, std::nullopt, app.rosterTransport);
    if (!source) {
        setStatus(app, tr("Fill in the connection details first."), true);
        return;
    }
    std::vector<SyncedStudent> students;
    try {
        students = std::async(std::launch::async, [&] { return source->students(); }).get();
    } catch (...) {
        setStatus(app, failureText(), true);
        return;
    }
    const std::string sourceID = source->sourceID();
    StudentSyncPlan plan;
    try {
        plan = app.withStore([&](LibraryStore& store) {
            return store.studentSyncPlan(sourceID, students, {}, true, settings.syncReturnsBooks);
        });
    } catch (...) {
        setStatus(app, failureText(), true);
        return;
    }
    auto lastSync = app.withStore([&](LibraryStore& store) { return store.lastSync(sourceID); });
    const bool confirm = plan.needsConfirmation();
    if (preview || !lastSync || confirm) {
        std::lock_guard guard(app.lock);
        app.syncStatus = confirm ? tr("This would mark %@ students as having left. Check the list before applying it.",
                                      {std::to_string(plan.leaves.size())})
                                 : tr("Check what will change, then apply it.");
        app.syncStatusIsError = confirm;
        app.syncPlan = std::move(plan);
        return;
    }
    applySyncPlan(app, plan, by);
}

void applySyncPlan(AppState& app, const StudentSyncPlan& plan, const std::optional<StaffMember>& by) {
    {
        std::lock_guard guard(app.lock);
        app.syncPlan.reset();
    }
    std::optional<std::string> failure;
    app.withStore([&](LibraryStore& store) {
        StudentSyncResult result;
        try {
            result = store.applyStudentSync(plan, true, Date::now());
        } catch (...) {
            failure = failureText();
            return;
        }
        std::string detail;
        for (const auto& part : result.summaryParts()) detail += (detail.empty() ? "" : ", ") + part;
        if (!detail.empty()) store.logActivity("Synced students", detail, by, Date::now());
        std::lock_guard guard(app.lock);
        app.syncStatus = result.summary(plan);
        app.syncStatusIsError = !result.failures.empty();
    });
    if (failure) setStatus(app, *failure, true);
}

std::optional<StudentSyncPlan> takeSyncPlan(AppState& app) {
    std::lock_guard guard(app.lock);
    return std::exchange(app.syncPlan, std::nullopt);
}

}  // namespace vevuvez::web
