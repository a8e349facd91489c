// Light or dark windows for this computer: a preference of the user's, not of the library.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Font.hpp"

namespace vevuvez::desktop {

void AppModel::setAppearance(AppAppearance chosen) {
    environment_.preferences->set("LVAppearance", rawText(chosen));
    appearance = chosen;
    ui::ColorScheme scheme = chosen == AppAppearance::light  ? ui::ColorScheme::light
                             : chosen == AppAppearance::dark ? ui::ColorScheme::dark
                                                             : ui::ColorScheme::system;
    ui::Application::shared().setColorScheme(scheme);
    ui::forgetTextMeasurements();
    languageRevision = languageRevision.peek() + 1;
    kiosk->languageRevision = kiosk->languageRevision.peek() + 1;
}

}  // namespace vevuvez::desktop
