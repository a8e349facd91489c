#pragma once

#include <string>

namespace vevuvez::desktop {

// Opens an http or https address in the default browser (xdg-open, given the address as one
// argument); any other text is refused. False when refused or not started.
bool openInBrowser(const std::string& address);

}  // namespace vevuvez::desktop
