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
    // Pressed again while the first is checked: checked once.
    if (exitChecking_) return;
    const std::string typed = exitSecret.peek();
    // A staff password is not kept in the model once used.
    exitSecret = std::string();
    exitChecking_ = true;
    const int64_t number = ++exitsChecked_;
    sayWaitingAfterPatience(&KioskModel::exitWaits_,
                            [this, number] { return exitChecking_ && exitsChecked_ == number; });
    std::weak_ptr<int> alive = alive_;
    exitCheckThen(typed, [this, alive](bool letsOut) {
        if (alive.expired()) return;
        exitChecking_ = exitWaits_ = false;
        sayWhetherWaiting();
        if (!letsOut) {
            exitProblem = tr("That isn't right. Try again.");
            return;
        }
        exitOpen = false;
        locked = false;
        KioskLock::shared().unlock();
    });
}

void KioskModel::cancelExit() {
    exitOpen = false;
    exitSecret = std::string();
    exitProblem = std::string();
}

}  // namespace vevuvez::desktop
