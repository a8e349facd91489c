// Fast scan: one field for every scan at the desk, the questions asked in the field itself, and
// the student finished when nothing was scanned for a while.

#include "Vevuvez/Model/AppModel.hpp"

namespace vevuvez::desktop {

void AppModel::setFastScan(bool on) {
    fastScan = on;
    environment_.preferences->set("Vevuvez.fastScan", on);
    deskMode = DeskMode::checkOut;
    fastCode = std::string();
    fastPrompt = std::nullopt;
    fastPendingOverride = std::nullopt;
    fastPendingReserve = std::nullopt;
    pendingOverride = std::nullopt;
    pendingReserve = std::nullopt;
    clearSuggestions();
    deskMessage = std::string();
}

}  // namespace vevuvez::desktop
