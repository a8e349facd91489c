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
#include "VevuvezKit/Roster/RosterExchange.hpp"
#include "VevuvezKit/Roster/StudentSync.hpp"
#include "platform/ui/Observation.hpp"

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::desktop {

class AppModel;

// The school-system pane's model. `app` is its owner, which outlives it.
class SchoolSystemModel {
public:
    AppModel* app = nullptr;
    std::string token;

    // The background loop's sync of a library here, when one is due: the school's list fetched,
    // planned and applied on a worker with a store of its own, the outcome brought back here. A
    // plan that needs a person waits in `plan`.
    void syncIfDue();
    ui::Observed<std::optional<StudentSyncPlan>> plan;
    ui::Observed<std::string> status;
    ui::Observed<bool> statusIsError{false};
    ui::Observed<bool> isSyncing{false};
    Date lastAttempt{-62135596800.0};  // the distant past
    // How the school's system is reached; empty: the shipped transport. Tests put their own in place.
    roster::Transport transport;

private:
    std::shared_ptr<SchoolSystemModel*> self_ = std::make_shared<SchoolSystemModel*>(this);
};

}  // namespace vevuvez::desktop
