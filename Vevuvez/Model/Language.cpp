// The settings that reach beyond the library's own screens: the interface language with the
// region's wording, and the school colour as every window's accent.

#include <algorithm>

#include "OstrinLocalisation/AppLanguage.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Records/RegionStyle.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Font.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

// The order matters: region and language are set first, with an unknown stored language falling
// back to the system's, then text measurements made for the old wording are forgotten, and only
// then are the shown texts made again.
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
    for (auto& [line, text] : followingLines_) text.remake(*line);
    makeBookShelfLines();
    // The log is modified only if some entry can make its text again; the others keep the text
    // they were logged with.
    if (std::ranges::any_of(fastLog.peek(), [](const FastScanEntry& e) { return e.make != nullptr; }))
        fastLog.modify([](std::vector<FastScanEntry>& log) {
            for (FastScanEntry& entry : log)
                if (entry.make) entry.text = (*entry.make)();
        });
    if (kiosk) kiosk->languageChanged();
}

// Lines are kept by address, so `line` must stay in place as long as its entry does. Showing
// another text on the same line replaces its maker.
void AppModel::showFollowing(Observed<std::string>& line, std::function<std::string()> text) {
    followingLines_[&line].show(line, std::move(text));
}

void AppModel::FollowingText::show(Observed<std::string>& line, std::function<std::string()> text) {
    make = std::move(text);
    made = make();
    line = made;
}

// Only a line still showing what was last made here is translated again; if something else has
// been written to it since, that text stays.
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
    // No wording changes here; raising both revisions makes the windows that follow them draw
    // again in the new accent.
    languageRevision = languageRevision.peek() + 1;
    kiosk->languageRevision = kiosk->languageRevision.peek() + 1;
}

}  // namespace vevuvez::desktop
