// The student window locked as a kiosk, and the staff's way out of it.

#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/StudentWindow/KioskLock.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::desktop {

void KioskModel::engageLock() {
    std::weak_ptr<int> alive = alive_;
    KioskLock::shared().lock(tr("Student Library"), 20, [this, alive] {
        if (alive.lock()) locked = true;
    });
}

void KioskModel::requestExit() {
    if (!exitNeedsSecret()) {
        locked = false;
        KioskLock::shared().unlock();
        return;
    }
    exitSecret = std::string();
    exitProblem = std::string();
    exitOpen = true;
}

void KioskModel::submitExit() {
    if (exitCheck(exitSecret.peek())) {
        // A staff password is not kept in the model once used.
        exitSecret = std::string();
        exitOpen = false;
        locked = false;
        KioskLock::shared().unlock();
        return;
    }
    exitSecret = std::string();
    exitProblem = tr("That isn't right. Try again.");
}

void KioskModel::cancelExit() {
    exitOpen = false;
    exitSecret = std::string();
    exitProblem = std::string();
}

}  // namespace vevuvez::desktop
