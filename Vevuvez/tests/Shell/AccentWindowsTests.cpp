/*
 * Checks that a change of accent or appearance in the model reaches windows that are already open.
 * The fixture builds the whole app on a test library, and the test opens two of its scenes as test
 * windows. After each change to the model both windows are brought up to date, and the result is
 * judged from pixels of a fresh drawing.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

struct AccentWindowsTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    // Built after the fixture base and the library, which C++ constructs first, so environment()
    // can already be called here.
    VevuvezApp app{environment()};

    void SetUp() override { app.model().adopt(library.store); }
    void TearDown() override {
        // The override is static and outlives the fixture, so a colour left in it would carry over
        // into later tests.
        toolkit::SystemAccent::override = std::nullopt;
        app.model().setAppearance(AppAppearance::system);
    }
    ui::SceneSpec scene(const std::string& id) {
        for (ui::SceneSpec& s : app.scenes())
            if (s.id == id) return s;
        // An unknown id fails the test here instead of opening some other scene.
        throw std::out_of_range(id);
    }
};

// The colour drawn just inside the left end of a view, halfway down, as the window shows it now.
ui::Pixel leftEdge(TestWindow& w, const std::string& id) {
    const ui::Rect frame = w.frame(id);
    ui::Bitmap shot = w.render();
    // Frames are in points and the bitmap in pixels. At a scale of 2, a frame starting at x = 10
    // is read at pixel (10 + 3) * 2 = 26.
    const double scale = shot.width() / w.window().size().width;
    return shot.pixel(int((frame.x + 3) * scale), int((frame.y + frame.height / 2) * scale));
}

// A corner of the window's content, where only its background is drawn.
ui::Pixel background(TestWindow& w) {
    ui::Bitmap shot = w.render();
    return shot.pixel(shot.width() - 4, shot.height() - 4);
}

// Allows each channel to be off by 2, which covers rounding when colours are converted.
bool near(ui::Pixel p, int r, int g, int b) {
    return std::abs(p.r - r) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - b) <= 2;
}

int lightness(ui::Pixel p) { return (p.r + p.g + p.b) / 3; }

TEST_F(AccentWindowsTest, TheSchoolColourAndDarkReachEveryOpenWindowWithoutReopeningIt) {
    AppModel& model = app.model();
    model.setAppearance(AppAppearance::light);
    // Both windows open before the colour changes and are kept to the end, so neither can pick up
    // a change by being built anew.
    TestWindow main(scene("")), settings(scene("settings"));
    ASSERT_TRUE(main.find("section.Desk"));
    ASSERT_TRUE(settings.find("General"));
    EXPECT_GT(lightness(background(main)), 200);
    EXPECT_GT(lightness(background(settings)), 200);

    model.setSchoolColour(1, 0.5, 0);
    // Half of 255 rounds to 128, which is 80 in hex, hence the 255, 128, 0 looked for in the rows.
    ASSERT_EQ(model.settings.peek().schoolColour, "#FF8000");
    main.update();
    settings.update();
    const ui::Pixel mainRow = leftEdge(main, "section.Desk"), settingsRow = leftEdge(settings, "General");
    EXPECT_TRUE(near(mainRow, 255, 128, 0)) << int(mainRow.r) << "," << int(mainRow.g) << "," << int(mainRow.b);
    EXPECT_TRUE(near(settingsRow, 255, 128, 0))
        << int(settingsRow.r) << "," << int(settingsRow.g) << "," << int(settingsRow.b);
    main.writePNG("appearance-accent-light");

    model.setAppearance(AppAppearance::dark);
    main.update();
    settings.update();
    EXPECT_EQ(main.window().appearance(), ui::Appearance::dark);
    EXPECT_EQ(settings.window().appearance(), ui::Appearance::dark);
    EXPECT_LT(lightness(background(main)), 80);
    EXPECT_LT(lightness(background(settings)), 80);
    EXPECT_TRUE(near(leftEdge(main, "section.Desk"), 255, 128, 0));
    EXPECT_TRUE(near(leftEdge(settings, "General"), 255, 128, 0));
    main.writePNG("appearance-accent-dark");

    model.resetSchoolColour();
    main.update();
    EXPECT_FALSE(near(leftEdge(main, "section.Desk"), 255, 128, 0)) << "the system's accent again";
}

}  // namespace
