#pragma once

// The models the desktop model owns for the student window and the school-system pane. Their
// screens fill them in; the desktop model only makes them and hands them the library.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Vevuvez/Model/KioskModel.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"
#include "VevuvezKit/Roster/RosterExchange.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"
#include "VevuvezKit/Roster/StudentSync.hpp"
#include "platform/ui/Observation.hpp"

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::desktop {

class AppModel;

// The school-system pane's model: the chosen source's credential, a Wonde access request's
// contact, one busy flag for every slow call, the status line and the plan waiting for review.
// `app` is its owner, which outlives it. The slow calls run on a worker and post back.
class SchoolSystemModel {
public:
    AppModel* app = nullptr;
    ui::Observed<std::string> token;
    ui::Observed<std::string> contactName;
    ui::Observed<std::string> contactEmail;
    ui::Observed<bool> isBusy{false};
    ui::Observed<std::string> status;
    ui::Observed<bool> statusIsError{false};
    ui::Observed<std::optional<StudentSyncPlan>> plan;
    // Start of the last sync attempt; in memory only, so a restart may try again at once.
    Date lastAttempt{-1e12};
    // How the clients reach the services; empty is the shipped transport.
    roster::Transport transport;

    // The setting's source; none for no source and for any text that isn't one exactly.
    std::optional<StudentSourceKind> source() const;
    // From the current settings and the typed or loaded `token`; none when they don't make one.
    std::unique_ptr<StudentSource> makeSource() const;
    bool canSync() const;
    std::optional<Date> lastSyncDate() const;

    void testConnection();
    void requestAccess();
    // Fetches the whole list and plans; the plan waits for review when the source never synced
    // here, when asked to, or when it marks too many leavers; otherwise it is applied.
    void sync(bool preview);
    // The given plan, else the waiting one; the review was the confirmation.
    void apply(std::optional<StudentSyncPlan> given = std::nullopt);
    void discardPlan();
    // The background loop's tick: a sync when one is due.
    void syncIfDue();

private:
    void fail(const std::string& message);
    std::shared_ptr<SchoolSystemModel*> self_ = std::make_shared<SchoolSystemModel*>(this);
};

}  // namespace vevuvez::desktop
