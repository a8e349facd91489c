// Family links: the private page of one child for the family, made by the library's web server,
// the invitations that carry such links, and stopping every link at once. Also the reminders
// lists the invitations wait in, and opening the Batch Add panel.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

namespace {

// Turns the student open in the form, or the whole library, into family links that are shown as
// text or queued as emails. A request first copies the student id, the address and the time, then
// hands storeWork a job that talks to the store and returns a second step, which updates the
// screen. The link shown needs a connected HTTP server, while the emails also accept an address
// from the settings. Both mail requests end by reading the reminders lists again, so that new
// emails appear there.
constexpr int64_t familyLinkDays = 365;

// The server this store is connected to over HTTP, or none.
const HTTPRemoteBackend* webServer(const std::shared_ptr<LibraryStore>& store) {
    // The cast gives null when the store has no remote or one of another kind, so callers test the
    // result first. The pointer is borrowed from the store and must not outlive it.
    return store ? dynamic_cast<const HTTPRemoteBackend*>(store->remote().get()) : nullptr;
}

// Cuts the slashes at both ends and keeps those inside: “/a/b/” has its first other character at 1
// and its last at 3, so the 3 characters “a/b” remain. An address that is empty or nothing but
// slashes gives an empty string.
std::string withoutSlashes(const std::string& address) {
    const size_t first = address.find_first_not_of('/');
    if (first == std::string::npos) return {};
    return address.substr(first, address.find_last_not_of('/') - first + 1);
}

}  // namespace

// A typed address wins over the server's own, and blanks alone count as not typed. With neither
// the result is empty, and the mail requests pass that on as it is.
std::string AppModel::familyBaseURL() const {
    std::string configured = text::trimmed(settings.peek().familyBaseURL);
    if (!configured.empty()) return configured;
    if (const HTTPRemoteBackend* server = webServer(store)) return server->baseURL();
    return {};
}

void AppModel::familyLink() {
    const int64_t studentID = studentDraft.peek().id;
    const HTTPRemoteBackend* server = webServer(store);
    if (!server || studentID == 0) {
        familyLinkText =
            tr("Family links come from the Vevuvez web server. Connect to it in Settings, or make the "
               "link from a child's page on the web.");
        return;
    }
    // The address is copied into the job here, so the server object is not needed later. With its
    // end slashes gone, “/family/” joins on with a single slash.
    storeWork(
        [this, studentID, base = withoutSlashes(server->baseURL()), at = now()](LibraryStore& on) -> DeskApply {
            const std::string token = on.familyToken(studentID, familyLinkDays, at);
            return [this, studentID, link = base + "/family/" + token] {
                // Another student opened meanwhile shows no link of this one.
                if (studentDraft.peek().id == studentID) familyLinkText = link;
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::queueFamilyLinkEmail() {
    const int64_t studentID = studentDraft.peek().id;
    if (!store || studentID == 0) return;
    storeWork(
        [this, studentID, base = familyBaseURL(), at = now()](LibraryStore& on) -> DeskApply {
            // A list of one id limits the run to this student; queueFamilyLinkEmails passes
            // nullopt instead of a list.
            FamilyMailResult result = on.queueFamilyLinkEmails(std::vector<int64_t>{studentID}, base, at);
            return [this, studentID, result] {
                if (studentDraft.peek().id == studentID)
                    familyLinkText = result.queued == 0 ? tr("Add a parent email on the student's page first.")
                                                        : tr("The email is ready to send under Reminders.");
                // Stands outside the check above, because the queue may have changed even when
                // another student is open by now.
                refreshReminders();
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::queueFamilyLinkEmails() {
    if (!store) return;
    storeWork(
        [this, base = familyBaseURL(), at = now()](LibraryStore& on) -> DeskApply {
            FamilyMailResult result = on.queueFamilyLinkEmails(std::nullopt, base, at);
            return [this, result] {
                std::string message =
                    result.queued == 0
                        ? tr("No emails were lined up.")
                        : VevuvezLocalisation::plural(result.queued, "%@ email is ready to send under Reminders.",
                                                      "%@ emails are ready to send under Reminders.");
                if (result.noAddress >= 1) message += " " + noParentEmail(result.noAddress);
                readingMessage = message;
                refreshReminders();
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::resetFamilyLinks() {
    if (!store) return;
    storeWork(
        [this](LibraryStore& on) -> DeskApply {
            on.resetFamilyLinks();
            return [this] { showFollowing(readingMessage, [] { return tr("Every family link has been stopped."); }); };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::refreshReminders() {
    if (!store) {
        pendingReminders.set({});
        reminderHistory.set({});
        return;
    }
    readAtDesk([this, at = now()](LibraryStore& on) -> DeskApply {
        // Two separate reads, so a failure in one does not cost the other its result.
        std::vector<PendingReminder> pending = readOrEmpty([&] { return on.pendingReminders(at); });
        std::vector<ReminderLogEntry> history = readOrEmpty([&] { return on.reminderHistory(reminderHistoryShown); });
        return [this, pending, history] {
            pendingReminders = pending;
            reminderHistory = history;
        };
    });
}

void AppModel::startBatchAdd() {
    // A batch already begun is kept, so opening the panel again does not empty it.
    if (!batchAdd.peek()) batchAdd = BatchAdd{};
    bulkEdit = std::nullopt;
    duplicates = std::nullopt;
    batchVisible = true;
}

}  // namespace vevuvez::desktop
