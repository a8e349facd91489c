#pragma once

// Whether the desktop wants animations: the environment variable VV_UI_ANIMATIONS ("0" or "off"
// for none, anything else for on) when it is set, else the desktop's enable-animations setting.
// Read anew at every call; on when the setting can't be read.

namespace ui {

bool animationsEnabled();

}  // namespace ui
