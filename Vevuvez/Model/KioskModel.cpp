// The student window's model as far as the desktop model drives it.

#include "Vevuvez/Model/SubModels.hpp"

namespace vevuvez::desktop {

void KioskModel::reload() { reloads = reloads.peek() + 1; }

}  // namespace vevuvez::desktop
