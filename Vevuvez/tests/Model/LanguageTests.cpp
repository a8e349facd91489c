/*
 * Checks that the language, region, school colour and appearance a user picks reach the
 * process-wide state that windows draw from: the translator, the formats, the accent override and
 * the application's colour scheme. The tests change a setting, let the model apply it, then read
 * that global state back. Observer counts and revision numbers are taken before the call, so a
 * missing or an extra notification shows as a wrong difference. Since the state outlives a test,
 * the fixture sets a known language first and resets most of it afterwards.
 */
#include <gtest/gtest.h>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ostrin::AppLanguage;
using ostrin::Translator;

namespace {

// How often the translator told its observers; one observer for the whole test program.
int& translationChanges() {
    // The static's initialiser registers the observer, so it happens once however many tests call
    // this. The observer enters this function again, which is defined only once the static is
    // initialised, so onChange must not call it while registering.
    static int count = [] {
        Translator::onChange([] { ++translationChanges(); });
        return 0;
    }();
    return count;
}

struct LanguageTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::TempFolder files;
    // Needs the folder's path, so it stands after files. Members go in reverse order: the model
    // first, then this pointer, then the folder.
    std::shared_ptr<LibraryStore> store =
        std::make_shared<LibraryStore>((files.path / "Library.sqlite").string(), LibraryKey::random().bytes);
    AppModel model{environment()};
    AppLanguage systemLanguage = AppLanguage::system;  // what "system" resolves to on this computer

    void SetUp() override {
        // Called for its side effect: the observer is registered before the first language change.
        translationChanges();
        Translator::setLanguage(AppLanguage::system, std::nullopt);
        // Asking for "system" and reading back gives the concrete language that an unknown code
        // must fall back to.
        systemLanguage = Translator::language();
        Translator::setLanguage(AppLanguage::english, std::nullopt);
        model.adopt(store);
    }
    void TearDown() override {
        Translator::setLanguage(AppLanguage::system, std::nullopt);
        AppFormat::setRegion(RegionStyle::uk);
        toolkit::SystemAccent::override = std::nullopt;
    }
    // Sets language and region together and applies them once, so a step that changes both still
    // makes one observer call.
    void use(const std::string& language, RegionStyle region) {
        model.settings.modify([&](LibrarySettings& s) {
            s.language = language;
            s.region = region;
        });
        model.applyLanguageSetting();
    }
};

TEST_F(LanguageTest, TheTranslatorFollowsTheLanguageAndTheRegionsWordingOnlyWhenTheyChange) {
    struct Case {
        std::string language;
        RegionStyle region;
        AppLanguage expected;
        std::optional<std::string> wording;
        int changes;  // observer calls this step makes
    };
    // The rows run in order on one model, so each count depends on the row before. The second
    // repeats the first: 0. The third changes only the wording: 1. The fourth drops the US wording
    // as it falls back to the system language: 1. The last resolves to the same pair: 0.
    const std::vector<Case> cases = {
        {"fr", RegionStyle::uk, AppLanguage::french, std::nullopt, 1},
        {"fr", RegionStyle::uk, AppLanguage::french, std::nullopt, 0},
        {"fr", RegionStyle::us, AppLanguage::french, "US", 1},
        {"xx", RegionStyle::uk, systemLanguage, std::nullopt, 1},
        {"", RegionStyle::uk, systemLanguage, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + "/" + std::string(rawValue(c.region)));
        const int before = translationChanges();
        use(c.language, c.region);
        EXPECT_EQ(Translator::language(), c.expected);
        EXPECT_EQ(Translator::region(), c.wording);
        EXPECT_EQ(AppFormat::region(), c.region);
        EXPECT_EQ(translationChanges() - before, c.changes);
    }
}

TEST_F(LanguageTest, TheSchoolColourIsTheAccentOrNothingAndBothWindowsRebuild) {
    struct Case {
        std::string colour;
        std::optional<toolkit::ColourValue> accent;
    };
    // Hex 80 is 128, hence 128/255 for green. The rows without an accent follow rows that set one,
    // so they prove that an old override is cleared.
    const std::vector<Case> cases = {
        {"#FF8000", toolkit::ColourValue(1, 128.0 / 255, 0, 1)},
        {"", std::nullopt},
        {"#00ff00", toolkit::ColourValue(0, 1, 0, 1)},
        {"#GG0000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        model.settings.modify([&](LibrarySettings& s) { s.schoolColour = c.colour; });
        // Both revisions must rise by exactly one on every row, even where the colour can't be
        // parsed.
        const int64_t own = model.languageRevision.peek(), kiosk = model.kiosk->languageRevision.peek();
        model.applySchoolColour();
        ASSERT_EQ(toolkit::SystemAccent::override.has_value(), c.accent.has_value());
        if (c.accent) {
            EXPECT_NEAR(toolkit::SystemAccent::override->r, c.accent->r, 1e-9);
            EXPECT_NEAR(toolkit::SystemAccent::override->g, c.accent->g, 1e-9);
            EXPECT_NEAR(toolkit::SystemAccent::override->b, c.accent->b, 1e-9);
            EXPECT_EQ(toolkit::SystemAccent::override->a, 1.0);
        }
        EXPECT_EQ(model.languageRevision.peek(), own + 1);
        EXPECT_EQ(model.kiosk->languageRevision.peek(), kiosk + 1);
    }
}

TEST_F(LanguageTest, AdoptingAStoreAppliesItsLanguageAndColour) {
    // Saved straight to the store, behind the model's back, so only the second adopt can bring
    // these values in.
    LibrarySettings settings = store->settings();
    settings.language = "fr";
    settings.schoolColour = "#FF8000";
    store->saveSettings(settings);
    model.adopt(store);
    EXPECT_EQ(Translator::language(), AppLanguage::french);
    ASSERT_TRUE(toolkit::SystemAccent::override);
    EXPECT_EQ(toolkit::SystemAccent::override->r, 1.0);
}

TEST_F(LanguageTest, TheAppearanceIsStoredForThisComputerAndAppliedToEveryWindow) {
    platform::Preferences& prefs = *model.environment().preferences;
    for (auto [chosen, text, scheme] : std::vector<std::tuple<AppAppearance, std::string, ui::ColorScheme>>{
             {AppAppearance::dark, "Dark", ui::ColorScheme::dark},
             {AppAppearance::dark, "Dark", ui::ColorScheme::dark},  // the same again still writes
             {AppAppearance::light, "Light", ui::ColorScheme::light},
             {AppAppearance::system, "System", ui::ColorScheme::system}}) {
        SCOPED_TRACE(text);
        // Without this the repeated dark row would pass on the value that the first one left.
        prefs.remove("LVAppearance");
        const int64_t own = model.languageRevision.peek(), kiosk = model.kiosk->languageRevision.peek();
        model.setAppearance(chosen);
        EXPECT_EQ(prefs.stringValue("LVAppearance", ""), text);
        EXPECT_EQ(model.appearance.peek(), chosen);
        EXPECT_EQ(ui::Application::shared().colorScheme(), scheme);
        EXPECT_EQ(model.languageRevision.peek(), own + 1);
        EXPECT_EQ(model.kiosk->languageRevision.peek(), kiosk + 1);
    }
    model.setAppearance(AppAppearance::dark);
    // Never adopts a store, so the appearance can only come from the shared preferences.
    AppModel restarted(environment());
    EXPECT_EQ(restarted.appearance.peek(), AppAppearance::dark);
    model.setAppearance(AppAppearance::system);
}

}  // namespace
