// The connection to the school information system: testing it, asking Wonde for access, planning a
// sync for review or applying it, and the automatic sync when it is due.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/SubModels.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Roster/SourceFactory.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// A slow call's outcome: nothing for success, else what went wrong.
using Failure = std::optional<std::string>;

// Turns a thrown standard exception into a value, so the outcome of background work can be handed
// to the calling thread like any other result. Other exception types are not caught here.
template <class Work>
Failure failureOf(Work&& work) {
    try {
        work();
        return std::nullopt;
    } catch (const std::exception& error) {
        return describe(error);
    }
}

// Runs `work` on a worker; back on this thread its failure, or `succeeded`, is the status line.
void runReporting(std::weak_ptr<SchoolSystemModel*> weak, std::function<void()> work, std::string succeeded) {
    ui::runInBackground<Failure>([work = std::move(work)] { return failureOf(work); },
                                 [weak, succeeded = std::move(succeeded)](Failure failure) {
                                     // The window may have closed while the work ran. The weak
                                     // pointer then gives nothing and the outcome is dropped
                                     // without touching a model that no longer exists.
                                     auto model = weak.lock();
                                     if (!model) return;
                                     SchoolSystemModel& m = **model;
                                     m.status = failure ? *failure : succeeded;
                                     m.statusIsError = failure.has_value();
                                     // Cleared after success and failure alike. If it stayed set,
                                     // the next test, access request or sync would return at its
                                     // busy check.
                                     m.isBusy = false;
                                 });
}

// What the planning worker hands back: either a plan, or no plan and the failure text. An empty
// lastSync beside a plan means no earlier sync is recorded, and sync() then holds the plan for
// review.
struct PlanOutcome {
    std::optional<StudentSyncPlan> plan;
    std::optional<Date> lastSync;
    std::string failure;
};

}  // namespace

std::optional<StudentSourceKind> SchoolSystemModel::source() const {
    if (!app) return std::nullopt;
    return studentSourceKind(app->settings.peek().studentSyncSource);
}

// Builds a fresh source from the present settings and token at each call, so edited details count
// from the next call on. Callers treat null as connection details that aren't filled in.
std::unique_ptr<StudentSource> SchoolSystemModel::makeSource() const {
    if (!app) return nullptr;
    return makeStudentSource(app->settings.peek(), token.peek(), transport);
}

// Builds a source just to see whether it can be built, then drops it.
bool SchoolSystemModel::canSync() const { return makeSource() != nullptr; }

// A read that fails gives the same empty answer as a source that has never synced, so callers
// can't tell the two apart.
std::optional<Date> SchoolSystemModel::lastSyncDate() const {
    if (!app || !app->store) return std::nullopt;
    std::optional<StudentSourceKind> kind = source();
    if (!kind) return std::nullopt;
    try {
        return app->store->lastSync(app->settings.peek().studentSyncSource);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Sets the status line only. A caller that has already set isBusy must clear it itself, as sync()
// does.
void SchoolSystemModel::fail(const std::string& message) {
    status = message;
    statusIsError = true;
}

void SchoolSystemModel::testConnection() {
    if (!app || !makeSource()) {
        fail(tr("Fill in the connection details first."));
        return;
    }
    if (isBusy.peek()) return;
    isBusy = true;
    status = tr("Checking…");
    statusIsError = false;
    // The worker gets copies of the settings and the token, so it never reads the model's fields
    // from another thread. runReporting() clears isBusy when the outcome is back.
    runReporting(
        self_,
        [settings = app->settings.peek(), secret = token.peek(), transport = transport] {
            testStudentSource(settings, secret, transport);
        },
        tr("Connected. Vevuvez can read this school's students."));
}

void SchoolSystemModel::requestAccess() {
    // Empty when there is no app, so the check that follows covers a missing app and a missing ID
    // with one message.
    const std::string schoolID = app ? text::trimmed(app->settings.peek().wondeSchoolID) : std::string();
    if (!app || source() != StudentSourceKind::wonde || schoolID.empty()) {
        fail(tr("Enter the school ID first."));
        return;
    }
    // The first word is the first name, everything after the first space the last.
    const std::string name = text::trimmed(contactName.peek());
    const size_t space = name.find(' ');
    // Without a space, find gives npos and substr takes the whole text as the first name. "one two
    // three" splits into "one" and "two three"; "one" leaves the last name empty, which the next
    // check accepts.
    const std::string firstName = name.substr(0, space);
    const std::string lastName = space == std::string::npos ? std::string() : name.substr(space + 1);
    const std::string email = contactEmail.peek();
    if (firstName.empty() || !isValidEmailAddress(email)) {
        fail(tr("Enter your name and a valid email address."));
        return;
    }
    const LibrarySettings& s = app->settings.peek();
    // A shared pointer keeps the client alive until the worker has finished with it, and lets the
    // closure be copied, which std::function requires.
    auto client = std::make_shared<WondeClient>(
        schoolID, s.wondeRegion, WondeClient::Options{s.wondeIDField, s.wondeLegalNames, s.wondeIncludeEmails},
        token.peek(), transport);
    if (isBusy.peek()) return;
    isBusy = true;
    runReporting(
        self_, [client, firstName, lastName, email] { client->requestAccess(firstName, lastName, email); },
        tr("Requested. Wonde will contact the school to approve it; then press Test Connection."));
}

// Plans on a worker, then back on this thread either applies the plan or keeps it for review. A
// library on a server is left alone, as it is in syncIfDue(). Each early return after isBusy is
// set has to clear it again.
void SchoolSystemModel::sync(bool preview) {
    if (!app || !app->store || app->store->isRemote()) return;
    // Converted to a shared pointer so that the background closure can own the source while it
    // fetches.
    std::shared_ptr<StudentSource> made = makeSource();
    if (!made) {
        fail(tr("Fill in the connection details first."));
        return;
    }
    if (isBusy.peek()) return;
    isBusy = true;
    // Set before the outcome is known, so a failed try counts as well. syncIfDue() passes this
    // time on when it asks whether a sync is due.
    lastAttempt = app->now();
    status = tr("Syncing…");
    statusIsError = false;
    std::shared_ptr<LibraryStore> store = app->store;
    // The worker plans on a connection of its own; the model's stays with this thread.
    std::shared_ptr<LibraryStore> own;
    try {
        own = store->openWriter();
    } catch (const std::exception& error) {
        fail(describe(error));
        isBusy = false;
        return;
    }
    if (!own) {
        status = std::string();
        isBusy = false;
        return;
    }
    // Read on this thread before the worker starts; the plan is made with this value even if the
    // setting changes meanwhile.
    const bool returnBooks = app->settings.peek().syncReturnsBooks;
    std::weak_ptr<SchoolSystemModel*> weak = self_;
    ui::runInBackground<PlanOutcome>(
        [own, made, returnBooks] {
            PlanOutcome outcome;
            try {
                outcome.plan = own->fetchStudentSyncPlan(*made, true, returnBooks);
                // Read before anything is applied, so it tells of an earlier sync and not of this
                // one.
                outcome.lastSync = own->lastSync(made->sourceID());
            } catch (const std::exception& error) {
                // The plan may already be set when lastSync() throws. Clearing it matters because
                // the follow-up looks only at the plan to decide whether the work failed.
                outcome.plan = std::nullopt;
                outcome.failure = describe(error);
            }
            return outcome;
        },
        [weak, store, preview](PlanOutcome outcome) {
            auto model = weak.lock();
            if (!model) return;
            SchoolSystemModel& m = **model;
            if (!outcome.plan) {
                m.fail(outcome.failure);
                m.isBusy = false;
                return;
            }
            // Planned for a library no longer in use: nothing to review or apply.
            if (!m.app || m.app->store != store) {
                m.status = std::string();
                m.isBusy = false;
                return;
            }
            const StudentSyncPlan& plan = *outcome.plan;
            const bool confirm = plan.needsConfirmation();
            // A plan waits for review in three cases: no earlier sync, a preview was asked for, or
            // the plan itself needs confirmation. Otherwise it is applied straight away.
            if (!outcome.lastSync || preview || confirm) {
                // Kept where apply() finds it when called without a plan, and where discardPlan()
                // can drop it.
                m.plan = plan;
                m.status = confirm
                               ? VevuvezLocalisation::plural(
                                     int64_t(plan.leaves.size()),
                                     "This would mark %@ student as having left. Check the list before applying it.",
                                     "This would mark %@ students as having left. Check the list before applying it.")
                               : tr("Check what will change, then apply it.");
                m.statusIsError = confirm;
            } else {
                m.apply(plan);
            }
            m.isBusy = false;
        });
}

// Applies the plan it is given or, without one, the plan waiting for review. With neither it does
// nothing. It writes through the model's own store, on the calling thread.
void SchoolSystemModel::apply(std::optional<StudentSyncPlan> given) {
    if (!app || !app->store) return;
    std::optional<StudentSyncPlan> chosen = given ? std::move(given) : plan.peek();
    if (!chosen) return;
    // Dropped before the attempt, so the same plan can't be applied twice. After a failure a new
    // sync has to make a new one.
    plan = std::nullopt;
    StudentSyncResult result;
    try {
        result = app->store->applyStudentSync(*chosen, true, app->now());
    } catch (const std::exception& error) {
        fail(describe(error));
        return;
    }
    status = result.summary(*chosen);
    // Single failures come back in the result without an exception. The summary is still shown,
    // but marked as an error, and the steps below go on.
    statusIsError = !result.failures.empty();
    const std::vector<std::string> parts = result.summaryParts();
    // A sync with nothing to sum up leaves no entry in the activity log. Otherwise the parts are
    // joined with commas, so "a" and "b" become "a, b".
    if (!parts.empty() && app->store) {
        std::string detail;
        for (const std::string& part : parts) detail += (detail.empty() ? "" : ", ") + part;
        app->store->logActivity("Synced students", detail, app->currentStaff.peek(), app->now());
    }
    app->reloadStudents();
    app->reloadCirculation();
}

void SchoolSystemModel::discardPlan() {
    plan = std::nullopt;
    status = tr("Nothing was changed.");
    statusIsError = false;
}

}  // namespace vevuvez::desktop
