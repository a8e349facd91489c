#include "VevuvezKit/Roster/SyncInterval.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

std::string syncIntervalTitle(int64_t hours) {
    switch (hours) {
        case 6:
            return tr("6 hours");
        case 12:
            return tr("12 hours");
        case 24:
            return tr("Day");
        case 72:
            return tr("3 days");
        default:
            return VevuvezLocalisation::plural(hours, "%@ hour", "%@ hours");
    }
}

}  // namespace vevuvez
