// The settings that reach beyond the library's own screens: the interface language with the
// region's wording, and the school colour as every window's accent.

#include "OstrinLocalisation/AppLanguage.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Records/RegionStyle.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Font.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

void AppModel::applyLanguageSetting() {
    const LibrarySettings& current = settings.peek();
    AppFormat::setRegion(current.region);
    ostrin::AppLanguage language =
        ostrin::AppLanguages::fromRawValue(current.language).value_or(ostrin::AppLanguage::system);
    ostrin::Translator::setLanguage(language, RegionStyles::wordingRegion(current.region));
    ui::forgetTextMeasurements();
    followLanguageChange();
}

void AppModel::followLanguageChange() {
    languageRevision = languageRevision.peek() + 1;
    deskMessageText_.remake(deskMessage);
    offlineNoticeText_.remake(offlineNotice);
    if (kiosk) kiosk->languageChanged();
}

void AppModel::FollowingText::show(Observed<std::string>& line, std::function<std::string()> text) {
    make = std::move(text);
    made = make();
    line = made;
}

void AppModel::FollowingText::remake(Observed<std::string>& line) {
    if (!make || line.peek() != made) return;
    made = make();
    line = made;
}

void AppModel::applySchoolColour() {
    if (std::optional<LibrarySettings::RGB> colour = settings.peek().schoolColourRGB())
        toolkit::SystemAccent::override = toolkit::ColourValue(colour->red, colour->green, colour->blue, 1.0);
    else
        toolkit::SystemAccent::override = std::nullopt;
    languageRevision = languageRevision.peek() + 1;
    kiosk->languageRevision = kiosk->languageRevision.peek() + 1;
}

}  // namespace vevuvez::desktop
