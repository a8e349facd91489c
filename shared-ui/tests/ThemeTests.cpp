/*
 * Checks where the accent colour comes from, how colours compare and resolve in light and dark,
 * and how the accessibility helpers act with and without their hooks. An override wins over the
 * platform's provider, which wins over a fixed purple; the text colour and tint on the accent
 * derive from the winner. Later tests draw real views to show that a redraw picks up these
 * changes. The accent and the hooks are process-wide, so the table tests reset them for each row
 * as well as between tests.
 */
#include <unordered_set>

#include "platform/ui/Controls.hpp"
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Theme/Theme.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using ui::RGBA;
using ui::testing::TestWindow;

namespace {

class ThemeTest : public ToolkitTest {};
class AccessibilityTest : public ToolkitTest {};

// Copies the channels unchanged into the drawing layer's type, so that the two kinds of colour can
// be compared exactly.
RGBA of(const ColourValue& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

TEST_F(ThemeTest, AccentResolution) {
    // The samples sit on both sides of the light and dark split: yellow needs black text on it,
    // purple and blue need white. The half-transparent yellow checks that opacity changes the tint
    // but not the text colour.
    const ColourValue purple{0.62, 0.32, 0.70, 1}, blue{0, 0, 1, 1}, yellow{1, 1, 0, 1}, halfYellow{1, 1, 0, 0.5};
    enum class Provider { none, givesNothing, givesBlue };
    struct Case {
        const char* name;
        std::optional<ColourValue> override;
        Provider provider;
        // The accent is the colour in use; the platform value leaves the override out. In the row
        // "override wins" they differ: yellow against blue.
        ColourValue accent, platform;
        RGBA onAccent;
        double tintOpacity;
    };
    const RGBA white{1, 1, 1, 1}, black{0, 0, 0, 1};
    const Case cases[] = {
        {"no hooks", std::nullopt, Provider::none, purple, purple, white, 0.35},
        {"provider gives nothing", std::nullopt, Provider::givesNothing, purple, purple, white, 0.35},
        {"provider's colour", std::nullopt, Provider::givesBlue, blue, blue, white, 0.35},
        {"override wins", yellow, Provider::givesBlue, yellow, blue, black, 0.35},
        {"override without provider", blue, Provider::none, blue, purple, white, 0.35},
        {"half opacity", halfYellow, Provider::none, halfYellow, purple, black, 0.175},
    };
    for (const auto& c : cases) {
        // Without this a row would inherit hooks from the one before it: "override without
        // provider" follows a row that installs the blue provider and would then get blue as its
        // platform colour instead of purple.
        resetHooks();
        SystemAccent::override = c.override;
        // A provider that returns nothing must lead to the same fallback as having no provider at
        // all.
        if (c.provider == Provider::givesNothing) SystemAccent::provider = [] { return std::optional<ColourValue>(); };
        if (c.provider == Provider::givesBlue)
            SystemAccent::provider = [&] { return std::optional<ColourValue>(blue); };
        EXPECT_EQ(SystemAccent::value(), c.accent) << c.name;
        EXPECT_EQ(SystemAccent::platformValue(), c.platform) << c.name;
        EXPECT_EQ(Theme::accent().light(), of(c.accent)) << c.name;
        EXPECT_EQ(Theme::accent().dark(), of(c.accent)) << c.name << ": the same in both appearances";
        EXPECT_EQ(Theme::onAccent().light(), c.onAccent) << c.name;
        // The tint scales the accent's own opacity by 0.35, so half-transparent yellow gives 0.5 *
        // 0.35 = 0.175.
        EXPECT_DOUBLE_EQ(Theme::accentTint().light().a, c.tintOpacity) << c.name;
        EXPECT_EQ(Theme::accentTint().light().r, c.accent.r) << c.name;
    }
}

TEST_F(ThemeTest, ColourRecordOperations) {
    // The comparison is strict: an opacity of exactly 0.001 still counts as invisible.
    EXPECT_FALSE(ColourValue(0, 0, 0, 0.001).isVisible());
    EXPECT_TRUE(ColourValue(0, 0, 0, 0.0011).isVisible());
    // Brightness is a weighted sum of the channels. Yellow gets 0.2126 from red plus 0.7152 from
    // green, which is 0.9278; blue alone contributes 0.0722.
    EXPECT_TRUE(ColourValue(1, 1, 0, 1).isLight()) << "yellow: 0.9278";
    EXPECT_FALSE(ColourValue(0, 0, 1, 1).isLight()) << "blue: 0.0722";
    EXPECT_FALSE(ColourValue(0.62, 0.32, 0.70, 1).isLight()) << "purple: about 0.411";
    EXPECT_TRUE(ColourValue(1, 1, 0, 0).isLight()) << "opacity does not count";
    EXPECT_EQ(ColourValue::clear(), ColourValue(0, 0, 0, 0));
    EXPECT_FALSE(ColourValue(0.2, 0.4, 0.6, 0.5).color().isAdaptive());
    EXPECT_EQ(ColourValue(0.2, 0.4, 0.6, 0.5).color().light(), (RGBA{0.2, 0.4, 0.6, 0.5}));

    // The float 0.1f is not the same number as the double 0.1, and widening keeps the difference,
    // so the stored value must be compared with double(0.1f). 1.0 has an exact float form and
    // survives unchanged.
    ColourValue widened(ResolvedColour{0.1f, 0.5f, 1.0f, 0.3f});
    EXPECT_EQ(widened.r, double(0.1f));
    EXPECT_NE(widened.r, 0.1) << "single precision, widened";
    EXPECT_EQ(widened.b, 1.0);

    std::hash<ColourValue> hash;
    EXPECT_EQ(ColourValue(-0.0, 0, 0, 1), ColourValue(0.0, 0, 0, 1));
    // Negative and positive zero compare equal but have different bits. Equal keys must hash
    // alike, or an unordered set could hold the same colour twice, so the hash may not work on the
    // raw bits alone.
    EXPECT_EQ(hash(ColourValue(-0.0, 0, -0.0, 1)), hash(ColourValue(0.0, 0, 0, 1)));
    // Red is inserted twice and kept once, which uses the hash and the equality together.
    std::unordered_set<ColourValue> set{ColourValue(1, 0, 0, 1), ColourValue(0, 1, 0, 1), ColourValue(1, 0, 0, 1)};
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(ThemeTest, ColoursAndFontsOfBothAppearances) {
    struct Case {
        const char* name;
        const ui::Color& colour;
        RGBA light, dark;
    };
    const Case cases[] = {
        {"windowBackground", Theme::windowBackground(), grey(0.93), grey(0.12)},
        {"panelBackground", Theme::panelBackground(), grey(0.94), grey(0.17)},
        {"cardBackground", Theme::cardBackground(), grey(1.0), grey(0.23)},
        {"popupBackground", Theme::popupBackground(), grey(0.97), grey(0.24)},
        {"text", Theme::text(), grey(0.05), grey(0.95)},
        {"secondaryText", Theme::secondaryText(), rgba(0, 0, 0), grey(0.66)},
        {"hairline", Theme::hairline(), rgba(0, 0, 0, 0.1), rgba(0, 0, 0, 0.5)},
        {"red", Theme::red(), rgba(0.75, 0.12, 0.12), rgba(1, 0.5, 0.5)},
        {"orange", Theme::orange(), rgba(0.64, 0.29, 0), rgba(1, 0.573, 0.188)},
        {"green", Theme::green(), rgba(0.05, 0.42, 0.12), rgba(0.188, 0.819, 0.345)},
        {"blue", Theme::blue(), rgba(0, 0.33, 0.85), rgba(0.45, 0.68, 1)},
    };
    // Both values of each colour are read directly, without a window, so this loop does not depend
    // on the appearance of the machine running the test.
    for (const auto& c : cases) {
        EXPECT_EQ(c.colour.light(), c.light) << c.name;
        EXPECT_EQ(c.colour.dark(), c.dark) << c.name;
    }
    // Equal addresses show that both calls hand out the same object instead of building a colour
    // each time.
    EXPECT_EQ(&Theme::text(), &Theme::text()) << "made once";
    EXPECT_EQ(Theme::smallFont(), ui::Font::system(11));
    EXPECT_EQ(Theme::smallBoldFont(), ui::Font::system(11, ui::Font::Weight::bold));
}

// The views resolve the adaptive colours when drawn; the accent stays as it is.
TEST_F(ThemeTest, SwitchingTheAppearanceRecoloursViewsButNotTheAccent) {
    SystemAccent::override = ColourValue(0.2, 0.6, 0.4, 1);
    auto view = [] {
        return ui::AnyView(ui::VStack({
            ui::Text("caption").foregroundColor(Theme::secondaryText()),
            ui::Rectangle().fill(Theme::cardBackground()).frame(40, 10).id("card"),
            ui::Rectangle().fill(Theme::accent()).frame(40, 10).id("accent"),
        }));
    };
    // Both windows are built by the same function and differ only in their colour scheme, so a
    // difference between them comes from resolving the colours.
    TestWindow light(view, {200, 100}, ui::ColorScheme::light), dark(view, {200, 100}, ui::ColorScheme::dark);
    ASSERT_TRUE(light.inspect("caption"));
    EXPECT_EQ(light.inspect("caption")->foreground, rgba(0, 0, 0));
    ASSERT_TRUE(dark.inspect("caption"));
    EXPECT_EQ(dark.inspect("caption")->foreground, grey(0.66));
    ASSERT_TRUE(light.inspect("card"));
    EXPECT_EQ(found(light.inspect("card")->firstOfKind("shape")).fill, grey(1));
    ASSERT_TRUE(dark.inspect("card"));
    EXPECT_EQ(found(dark.inspect("card")->firstOfKind("shape")).fill, grey(0.23));
    ASSERT_TRUE(light.inspect("accent"));
    EXPECT_EQ(found(light.inspect("accent")->firstOfKind("shape")).fill, rgba(0.2, 0.6, 0.4));
    ASSERT_TRUE(dark.inspect("accent"));
    EXPECT_EQ(found(dark.inspect("accent")->firstOfKind("shape")).fill, rgba(0.2, 0.6, 0.4));
    // The tree tells which fill was chosen; a pixel from the middle of the rectangle shows that it
    // is also what gets painted.
    ui::Point mid = dark.frame("accent").center();
    EXPECT_TRUE(ui::near(dark.render().pixel(int(mid.x), int(mid.y)), ui::RGBA{0.2, 0.6, 0.4, 1}));
}

// Nothing is cached: a redraw after a change of the school colour shows it, and clearing it
// brings back the platform's colour.
TEST_F(ThemeTest, AnOverrideShowsAtTheNextRedrawAndClearingItBringsBackTheProvider) {
    SystemAccent::provider = [] { return std::optional<ColourValue>(ColourValue(0, 0, 1, 1)); };
    // The view reads this counter while it is built, so changing it asks for a redraw after the
    // override has been set or cleared.
    ui::Observed<int> appearanceCounter{0};
    TestWindow w([&] {
        (void)*appearanceCounter;
        return ui::AnyView(ui::Rectangle().fill(Theme::accent()).frame(40, 10).id("accent"));
    });
    ASSERT_TRUE(w.inspect("accent"));
    // Looks the view up again on each call, so the answer comes from the current tree and not from
    // one kept from before the redraw.
    auto fill = [&] { return found(found(w.inspect("accent")).firstOfKind("shape")).fill; };
    EXPECT_EQ(fill(), rgba(0, 0, 1));
    SystemAccent::override = ColourValue(1, 1, 0, 1);
    appearanceCounter = 1;
    w.update();
    EXPECT_EQ(fill(), rgba(1, 1, 0));
    // The provider was left installed throughout, so blue comes back and not the fallback purple.
    SystemAccent::override.reset();
    appearanceCounter = 2;
    w.update();
    EXPECT_EQ(fill(), rgba(0, 0, 1));
}

TEST_F(ThemeTest, TheLayersOwnControlsAndFocusRingTakeTheAccentAndTheSchoolColour) {
    ui::Observed<bool> on{true};
    ui::Observed<int> redraw{0};
    TestWindow w([&] {
        (void)*redraw;
        return ui::AnyView(ui::VStack({ui::Toggle("Lend", on.binding()).id("box"),
                                       ui::Toggle("Sound", on.binding(), ui::ToggleStyle::onOffSwitch).id("switch")}));
    });
    // Skips white and nearly transparent shapes, so that the first one left is the part of the
    // control painted in the accent. An accent of pure white could not be found this way.
    auto fillOf = [&](const char* id) {
        return found(found(w.inspect(id)).first([](const ViewNode& v) {
                   return v.kind == "shape" && v.fill && v.fill->a > 0.5 && !(v.fill == rgba(1, 1, 1));
               }))
            .fill;
    };
    // Neither an override nor a provider is set yet, so both controls show the fallback.
    EXPECT_EQ(fillOf("box"), SystemAccent::fallback().color().light());
    EXPECT_EQ(fillOf("switch"), SystemAccent::fallback().color().light());
    SystemAccent::override = ColourValue(0.1, 0.5, 0.2, 1);
    redraw = 1;
    w.update();
    EXPECT_EQ(fillOf("box"), rgba(0.1, 0.5, 0.2));
    EXPECT_EQ(fillOf("switch"), rgba(0.1, 0.5, 0.2));
    // Tab moves the focus to the first control, the box. Its ring lies outside the frame, so the
    // pixel is taken 2 to the left of the edge at half height, with a wider tolerance than for a
    // plain fill.
    w.press(ui::Key::tab);
    ui::Rect box = w.frame("box");
    EXPECT_TRUE(ui::near(w.render().pixel(int(box.x - 2), int(box.midY())), {0.1, 0.5, 0.2, 1}, 60))
        << "the focus ring";
}

TEST_F(ThemeTest, ObservingTheAccentNeedsTheChangeHook) {
    int ran = 0;
    // The final count of 1 also proves that this callback was dropped and not kept for a hook
    // installed later.
    SystemAccent::observe([&] { ++ran; });  // no hook: nothing happens
    std::function<void()> registered;
    // The hook only receives the callback and stores it; the test then plays the platform's part
    // by calling it.
    SystemAccent::onChange = [&](std::function<void()> callback) { registered = std::move(callback); };
    SystemAccent::observe([&] { ++ran; });
    // Calling an empty std::function throws, so the test stops here if nothing was registered.
    ASSERT_TRUE(registered);
    registered();
    EXPECT_EQ(ran, 1);
}

TEST_F(AccessibilityTest, LabelsAndButtonsWithAndWithoutTheHooks) {
    struct Case {
        // The first three flags choose the hooks to install; the next three state what the screen
        // reader should then find.
        const char* name;
        bool labelHook, labelHookGivesNothing, buttonHook;
        bool labelShown, buttonShown, buttonIsButton;
    };
    const Case cases[] = {
        {"no hooks", false, false, false, false, false, false},
        {"label hook", true, false, false, true, true, true},
        {"label hook giving nothing", true, true, false, false, false, false},
        {"both hooks", true, false, true, true, true, true},
    };
    for (const auto& c : cases) {
        resetHooks();
        if (c.labelHook) installLabelHook();
        // Comes after the normal label hook because it replaces it: the row that gives nothing
        // sets both flags.
        if (c.labelHookGivesNothing)
            PlatformAccessibility::makeLabel = [](const std::string&, const std::optional<std::string>&, bool) {
                return std::optional<ui::AnyView>();
            };
        if (c.buttonHook) installButtonHook();
        // One counter belongs to the card's own tap handler and the other to the action given to
        // the accessible button, so the test can tell which of them a click reached.
        int under = 0, hooked = 0;
        TestWindow w(
            [&] {
                return ui::AnyView(
                    ui::VStack(ui::HorizontalAlignment::center, 10,
                               {
                                   accessibleLabel(ui::Text("Scan").frame(120, 24).id("field"), "Scan a book",
                                                   "Scan or type a book's barcode to count it."),
                                   accessibleButton(ui::Rectangle()
                                                        .fill(ui::Color(0, 0, 0, 0.0001))
                                                        .frame(120, 24)
                                                        .onTapGesture([&] { ++under; })
                                                        .id("card"),
                                                    "Open", std::nullopt, [&] { ++hooked; }),
                               }));
            },
            {300, 120});
        auto views = w.accessibleViews();
        // Each flag counts as 0 or 1: the label hook alone gives 2, because the button falls back
        // to a label element, and a hook that gives nothing leaves 0. The ASSERT that follows
        // protects the indexing further down.
        size_t expected = size_t(c.labelShown) + size_t(c.buttonShown);
        ASSERT_EQ(views.size(), expected) << c.name;
        if (c.labelShown) {
            EXPECT_EQ(views[0].info.label, "Scan a book") << c.name;
            EXPECT_EQ(views[0].info.hint, "Scan or type a book's barcode to count it.") << c.name;
            EXPECT_FALSE(views[0].info.isButton) << c.name;
            EXPECT_EQ(views[0].frame, w.frame("field")) << c.name << ": laid over the view, its size";
        }
        if (c.buttonShown) {
            EXPECT_EQ(views.back().info.label, "Open") << c.name;
            // Still true when only the label hook is installed: the fallback label for a button is
            // marked as a button, while the one for the text field is not.
            EXPECT_EQ(views.back().info.isButton, c.buttonIsButton) << c.name;
            EXPECT_EQ(views.back().frame, w.frame("card")) << c.name;
        }
        // The element is laid over the view and takes no room of its own, so the size stays 120 by
        // 24 in each row, with hooks or without.
        EXPECT_EQ(w.frame("field").size(), (ui::Size{120, 24})) << c.name << ": layout unchanged";
        w.click("card");
        // Only the platform's button runs the action; on the label road the click reaches the view.
        EXPECT_EQ(hooked, c.buttonHook ? 1 : 0) << c.name;
        // With the check above, this means that one click runs exactly one of the two handlers,
        // never both and never neither.
        EXPECT_EQ(under, c.buttonHook ? 0 : 1) << c.name;
    }
}
