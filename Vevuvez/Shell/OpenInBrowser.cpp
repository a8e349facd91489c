#include "Vevuvez/Shell/OpenInBrowser.hpp"

#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

bool openInBrowser(const std::string& address) {
    // mailto: and files are for other callers; a web page link never opens anything but a page.
    if (!address.starts_with("https://") && !address.starts_with("http://")) return false;
    return ui::openWithDefaultProgram(address);
}

}  // namespace vevuvez::desktop
