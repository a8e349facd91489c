// The mascot drawn on the canvas: its size, where its pictures land, the confetti, missing
// pictures, the frame loop's life, and frames of every pose written to PNG.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "Vevuvez/Mascot/MascotView.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez::desktop;
using ui::testing::TestWindow;

// The clock counts seconds since 1970, so differences of its readings are good to a microsecond.
constexpr double clockTolerance = 1e-6;

// The pictures are the web server's own, found from the source folder the build passes in. Tests
// that need a folder with missing or renamed pictures copy from here into a temporary one.
const std::filesystem::path webPictures = std::filesystem::path(VV_SOURCE_DIR) / "VevuvezWebServer/Resources/Mascot";

// Puts a hand-driven clock into the shared application, so a frame comes only when a test advances
// the time. The clock and the environment variable belong to the whole process and have to be put
// back after each test.
class MascotView : public ::testing::Test {
protected:
    std::shared_ptr<ui::ManualClock> clock = std::make_shared<ui::ManualClock>();
    void SetUp() override {
        // Set before any canvas exists, because a canvas reads the setting when it loads a pose.
        animations(true);
        ui::Application::shared().setClock(clock);
    }
    // The manual clock is advanced while it is still the application's clock, so that loops
    // waiting on it get their last turn. Only then does the system clock take its place.
    void TearDown() override {
        // The loops of the test's mascots, gone by now, find nothing and end.
        clock->advance(1);
        unsetenv("VV_UI_ANIMATIONS");
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }
    static void animations(bool on) { setenv("VV_UI_ANIMATIONS", on ? "1" : "0", 1); }

    // A canvas with the pose's scene, its figure held still, one view unit per scene unit.
    static std::shared_ptr<WibbetCanvas> stillFigure(WibbetPose pose, double scale = 1) {
        auto canvas = WibbetCanvas::make(webPictures);
        WibbetScene scene = sceneOf(pose);
        scene.motions.clear();
        scene.popsIn = false;
        // The update must come first: it loads the pose's own scene, which loadScene then replaces
        // with the altered one. Asking for the scene's own height makes the view's scale 1, so
        // expected values can be written in scene units.
        canvas->update(pose, scene.height * scale);
        canvas->loadScene(scene, rawValue(pose));
        return canvas;
    }

    // Gives the first track of that name, or the number of tracks if there is none. The sprites of
    // the draw list are in the same order, so the index serves for both.
    static size_t trackIndex(const WibbetCanvas& canvas, const std::string& name) {
        const auto& tracks = canvas.tracks();
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].name == name) return i;
        return tracks.size();
    }
};

void expectNear(ui::Point got, ui::Point expected, const std::string& what) {
    EXPECT_NEAR(got.x, expected.x, 1e-6) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-6) << what;
}

// Only the height is asked for. The width follows from the pose: reading is 700 by 600, so 120
// high makes it 140 wide.
TEST_F(MascotView, AsksForItsHeightByThePosesAspectRatio) {
    TestWindow window(
        [] {
            return ui::AnyView(ui::HStack({ui::AnyView(Wibbet{WibbetPose::search, 120}).id("search"),
                                           ui::AnyView(Wibbet{WibbetPose::reading, 120}).id("reading")}));
        },
        {400, 200});
    window.update();
    EXPECT_NEAR(window.frame("search").width, 120 * 500.0 / 610, 1e-6);  // about 98.4
    EXPECT_NEAR(window.frame("search").height, 120, 1e-6);
    EXPECT_NEAR(window.frame("reading").width, 140, 1e-6);
}

TEST_F(MascotView, EachPartsPivotLandsOnItsPlace) {
    for (WibbetPose pose : allWibbetPoses) {
        WibbetScene scene = sceneOf(pose);
        // With the figure still and the scale 1, a sprite's transform holds nothing but the part's
        // own motion and can be compared with partTransform directly.
        auto canvas = stillFigure(pose);
        // At 0.77 s the parts are turned, grown and moved; their pivots move only with their slides.
        for (double t : {0.0, 0.77}) {
            canvas->render(t);
            auto list = canvas->drawList();
            size_t drawn = 0;
            for (const auto& part : scene.parts) {
                size_t i = trackIndex(*canvas, part.sprite);
                ASSERT_LT(i, list.sprites.size());
                // Parts of one sprite: take each in turn by its place.
                while (i < list.sprites.size() &&
                       (canvas->tracks()[i].name != part.sprite || canvas->tracks()[i].origin.x != part.at.x ||
                        canvas->tracks()[i].origin.y != part.at.y))
                    ++i;
                ASSERT_LT(i, list.sprites.size()) << rawValue(pose) << " " << part.sprite;
                const auto& sprite = list.sprites[i];
                // The frame is the picture's resting place, unturned, with its pivot on the part's
                // place. All movement is in the transform.
                EXPECT_NEAR(sprite.frame.x + part.pivot.x, part.at.x, 1e-9);
                auto moved = partTransform(part, t);
                ui::Point pivot{sprite.frame.x + part.pivot.x, sprite.frame.y + part.pivot.y};
                // Turning and growing happen about the pivot and leave it where it is, so only the
                // slide's offset may show.
                expectNear(sprite.transform.apply(pivot), {part.at.x + moved.x, part.at.y + moved.y},
                           std::string(rawValue(pose)) + " " + part.sprite);
                // A negative determinant means the transform mirrors. Unlike the sign of a single
                // entry, it stays negative however far the part is turned.
                if (part.flip) {
                    EXPECT_LT(sprite.transform.a * sprite.transform.d - sprite.transform.b * sprite.transform.c, 0);
                }
                ++drawn;
            }
            EXPECT_EQ(drawn, scene.parts.size());
        }
    }
}

// The view is 200 high for a scene of 100, so the scale is 2. The point (60, 90) lies 10 right of
// the base; turned by 90 degrees it is 10 below, at (50, 100), and is drawn at (100, 200). Scaling
// before turning about an unscaled base would put it elsewhere.
TEST_F(MascotView, TheFigureTurnsAboutItsBaseAndTheViewScalesTheScene) {
    auto canvas = WibbetCanvas::make(webPictures);
    WibbetScene scene;
    scene.width = 100;
    scene.height = 100;
    scene.base = {50, 90};
    scene.motions = {{WibbetMotion::Kind::swing, 90, 1, 0}};
    scene.parts = {{"Check", {0, 0}, {60, 90}, 0, 1, false, 0, {}, std::nullopt}};
    canvas->update(WibbetPose::search, 200);
    canvas->loadScene(scene, "test");
    canvas->render(1);  // the figure at +90 degrees, clockwise
    auto list = canvas->drawList();
    ASSERT_EQ(list.sprites.size(), 1u);
    expectNear(list.sprites[0].transform.apply({60, 90}), {100, 200}, "a point right of the base goes below it");
    expectNear(list.sprites[0].transform.apply({50, 90}), {100, 180}, "the base stays");
    EXPECT_EQ(list.size, (ui::Size{200, 200}));
}

// Tracks are kept in drawing order, so a higher index is painted later and lies on top. A missing
// name gives the number of tracks, which would satisfy the first check, so the second makes sure
// the scanner is there.
TEST_F(MascotView, TheScannerIsDrawnOverTheBody) {
    auto canvas = stillFigure(WibbetPose::checkout);
    EXPECT_LT(trackIndex(*canvas, "Body"), trackIndex(*canvas, "Scanner"));
    EXPECT_LT(trackIndex(*canvas, "Scanner"), canvas->tracks().size());
}

TEST_F(MascotView, CelebrateRainsThirtyPiecesTheSameEveryTime) {
    auto canvas = WibbetCanvas::make(webPictures);
    canvas->update(WibbetPose::celebrate, 300);
    EXPECT_EQ(canvas->tracks().size(), sceneOf(WibbetPose::celebrate).parts.size());  // no confetti prop
    ASSERT_EQ(canvas->confetti().size(), 30u);
    const auto& first = canvas->confetti()[0];
    // Fixed values, not ranges: the pieces have to come out the same on every run, and a change in
    // how they are made or in the order of the draws shows here.
    EXPECT_NEAR(first.start, 1.18864, 1e-9);
    EXPECT_NEAR(first.x, 0.6851, 1e-9);
    EXPECT_NEAR(first.speed, 38.572, 1e-9);
    EXPECT_NEAR(first.spin, 227.232, 1e-9);
    EXPECT_NEAR(canvas->confetti()[1].start, 1.88156, 1e-9);
    EXPECT_EQ(canvas->confetti()[0].color, (ui::RGBA{0xE8 / 255.0, 0x75 / 255.0, 0x8F / 255.0, 1}));
    EXPECT_EQ(canvas->confetti()[7].color, (ui::RGBA{0xF2 / 255.0, 0x99 / 255.0, 0x4A / 255.0, 1}));
    auto numbers = [&] {
        std::vector<double> all;
        for (const auto& p : canvas->confetti()) all.insert(all.end(), {p.start, p.x, p.speed, p.spin});
        return all;
    };
    auto before = numbers();
    // Loading another pose clears the pieces. Loading celebrate again must make the same ones, so
    // the numbers start afresh with each load and do not run on.
    canvas->load(WibbetPose::search);
    EXPECT_TRUE(canvas->confetti().empty());
    canvas->load(WibbetPose::celebrate);
    EXPECT_EQ(numbers(), before);

    // The pieces start at different times, and the draw list holds only those falling at the
    // moment. The check asks for more than ten at once, not for all thirty.
    size_t mostShown = 0;
    for (double t = 0; t < 6.6; t += 0.05) {
        canvas->render(t);
        mostShown = std::max(mostShown, canvas->drawList().confetti.size());
    }
    EXPECT_GT(mostShown, 10u);
    // At 1.3 s the first piece has fallen for 0.11 s and the second, due at 1.88 s, has not begun,
    // so entry 0 of the draw list is piece 0.
    canvas->render(1.3);
    auto list = canvas->drawList();
    ASSERT_FALSE(list.confetti.empty());  // the first piece has started
    // The factor 1.1 and the offset of 0.05 spread the pieces a little past both edges. Here 1.1 *
    // 0.6851 - 0.05 puts the piece at 0.70361 of the width.
    EXPECT_NEAR(list.confetti[0].frame.x, list.size.width * (1.1 * 0.6851 - 0.05), 1e-9);
    // It falls straight down from just above the top, turning about its centre.
    ui::Point centre = list.confetti[0].frame.center();
    // The fall is speed times age plus 12 times the age squared, begun 8 above the frame. After
    // 0.11136 s that is 4.30 + 0.15 - 8, about 3.56 above the frame's centre. The opacity falls
    // towards 0.1 over 3.2 s and is about 0.969 here.
    double age = 1.3 - 1.18864;
    expectNear(list.confetti[0].transform.apply(centre), {centre.x, centre.y + 38.572 * age - 8 + 12 * age * age},
               "the first piece");
    EXPECT_NEAR(list.confetti[0].opacity, 1 - 0.9 * age / 3.2, 1e-9);
    // Painted in its colour, over the window's background.
    animations(false);
    TestWindow window(
        [canvas] { return wibbetCanvasContent(canvas, WibbetPose::celebrate, 300).background(ui::Color::white()); },
        {list.size.width, 300});
    window.update();
    // Rendered again after the window's update, so that the painted frame is the one the list
    // above was taken from.
    canvas->render(1.3);
    // The sample lies 2 units from the centre in the piece's own frame and goes through its
    // transform, so it stays on the piece however it is turned. The expected colour is blended
    // with white: the red part is 0.969 * 0xE8 / 255 + 0.031, about 0.913.
    ui::Point painted = list.confetti[0].transform.apply({centre.x, centre.y + 2});
    ui::Pixel pixel = window.render().pixel(int(painted.x), int(painted.y));
    double o = list.confetti[0].opacity;
    EXPECT_TRUE(
        ui::near(pixel, {o * 0xE8 / 255.0 + (1 - o), o * 0x75 / 255.0 + (1 - o), o * 0x8F / 255.0 + (1 - o), 1}, 12))
        << int(pixel.r) << " " << int(pixel.g) << " " << int(pixel.b);
    canvas->render(6.6);
    EXPECT_TRUE(canvas->drawList().confetti.empty());
}

TEST_F(MascotView, AMissingPictureLeavesAnEmptyMovingArea) {
    vvtest::TempFolder folder;
    std::filesystem::create_directories(folder.path / "parts");
    std::filesystem::copy_file(webPictures / "parts/Body.png", folder.path / "parts/Body.png");
    auto canvas = WibbetCanvas::make(folder.path);
    // Half the scene's height of 610, so the view is 250 by 305 and fills the window used below
    // exactly.
    canvas->update(WibbetPose::search, 305);
    size_t tail = trackIndex(*canvas, "Tail"), body = trackIndex(*canvas, "Body");
    ASSERT_LT(tail, canvas->tracks().size());
    // The track is there without an image. It keeps its place in the order and its motion, so the
    // indices still match those of the draw list.
    EXPECT_FALSE(canvas->tracks()[tail].image);
    EXPECT_TRUE(canvas->tracks()[body].image);
    // Taken at time 0, where the tail's swing has weight 0. At 1.7 s, one full period, the swing
    // adds its whole 5 degrees.
    double resting = canvas->tracks()[tail].transform.rotation;
    canvas->render(1.7);
    EXPECT_NEAR(canvas->tracks()[tail].transform.rotation, resting + 5, 1e-9);  // it moves all the same

    animations(false);
    TestWindow window(
        [canvas] { return wibbetCanvasContent(canvas, WibbetPose::search, 305).background(ui::Color::white()); },
        {250, 305});
    canvas->render(0);
    window.update();
    ui::Bitmap shot = window.render();
    auto list = canvas->drawList();
    // Takes a point of a sprite's resting frame through its transform to a pixel. This works
    // without an offset because the canvas fills the window from its corner.
    auto at = [&](size_t i, ui::Point p) {
        ui::Point q = list.sprites[i].transform.apply(p);
        return shot.pixel(int(q.x), int(q.y));
    };
    const auto& bodyFrame = list.sprites[body].frame;
    EXPECT_FALSE(ui::near(at(body, bodyFrame.center()), {1, 1, 1, 1}, 8));
    // The tail's area outside the body shows the background.
    const auto& tailFrame = list.sprites[tail].frame;
    EXPECT_TRUE(ui::near(at(tail, {tailFrame.x + 10, tailFrame.y + tailFrame.height - 10}), {1, 1, 1, 1}, 2));
}

// A part needs its sprite's size to be placed, so one without an entry in the table is dropped and
// the rest of the scene still loads. The table is searched without regard to letter case: of the
// two added parts only the lower-case body gets a track, hence parts + 1.
TEST_F(MascotView, ASpriteMissingFromTheTableLeavesItsPartOut) {
    auto canvas = WibbetCanvas::make(webPictures);
    WibbetScene scene = sceneOf(WibbetPose::search);
    size_t parts = scene.parts.size();
    scene.parts.push_back({"Unheard-Of", {0, 0}, {10, 10}, 0, 1, false, 0, {}, std::nullopt});
    scene.parts.push_back({"body", {0, 0}, {10, 10}, 0, 1, false, 0, {}, std::nullopt});  // in the table, other case
    canvas->update(WibbetPose::search, 100);
    canvas->loadScene(scene, "search");
    EXPECT_EQ(canvas->tracks().size(), parts + 1 + scene.props.size());
    EXPECT_EQ(trackIndex(*canvas, "Unheard-Of"), canvas->tracks().size());
}

TEST_F(MascotView, PicturesAreFoundWhateverTheirLetterCase) {
    vvtest::TempFolder folder;
    auto parts = folder.path / "parts";
    std::filesystem::create_directories(parts);
    // Two files that differ only in case can lie side by side only on a file system that tells
    // them apart.
    for (const char* name : {"tail.png", "TAIL.png", "wing.PNG"})
        std::filesystem::copy_file(webPictures / "parts/Tail.png", parts / name);
    // A folder is listed in no promised order, so taking the first match as listed could change
    // between runs or machines. Sorted, capitals come before small letters and TAIL.png wins.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WibbetCanvas::spriteFile(parts, "Tail"), parts / "TAIL.png");  // sorted, first
    EXPECT_EQ(WibbetCanvas::spriteFile(parts, "Wing"), parts / "wing.PNG");
    // A file with exactly the asked name goes before any other spelling, even one that sorts
    // earlier. It is found although it was added after the first searches.
    std::filesystem::copy_file(webPictures / "parts/Tail.png", parts / "Tail.png");
    EXPECT_EQ(WibbetCanvas::spriteFile(parts, "Tail"), parts / "Tail.png");
    EXPECT_FALSE(WibbetCanvas::spriteFile(parts, "Head"));
    // A folder that does not exist gives no file, the same as a missing picture, and throws
    // nothing.
    EXPECT_FALSE(WibbetCanvas::spriteFile(folder.path / "absent", "Tail"));
    auto canvas = WibbetCanvas::make(folder.path);
    canvas->update(WibbetPose::search, 100);
    EXPECT_TRUE(canvas->tracks()[trackIndex(*canvas, "Tail")].image);
}

// A canvas gets an update each time its view is built again. Only a new pose may reload the scene
// and set the time back to 0; the same pose keeps playing, and a new height changes the size
// alone.
TEST_F(MascotView, UpdatesReloadOnlyForANewPose) {
    auto canvas = WibbetCanvas::make(webPictures);
    canvas->update(WibbetPose::search, 120);
    EXPECT_EQ(canvas->loadCount(), 1);
    clock->advance(0.5);
    EXPECT_NEAR(*canvas->lastRenderedTime(), 0.5, clockTolerance);  // it plays before it is first shown

    canvas->update(WibbetPose::search, 120);
    EXPECT_EQ(canvas->loadCount(), 1);
    EXPECT_NEAR(*canvas->lastRenderedTime(), 0.5, clockTolerance);

    // Doubling the height between two frames leaves the time running: 0.5 s before and 0.1 s after
    // make 0.6.
    canvas->update(WibbetPose::search, 240);
    EXPECT_EQ(canvas->loadCount(), 1);
    EXPECT_NEAR(canvas->size().height, 240, 1e-9);
    EXPECT_NEAR(canvas->size().width, 240 * 500.0 / 610, 1e-9);
    clock->advance(0.1);
    EXPECT_NEAR(*canvas->lastRenderedTime(), 0.6, clockTolerance);  // the time goes on

    canvas->update(WibbetPose::checkin, 240);
    EXPECT_EQ(canvas->loadCount(), 2);
    EXPECT_EQ(*canvas->lastRenderedTime(), 0);
    clock->advance(0.1);
    EXPECT_NEAR(*canvas->lastRenderedTime(), 0.1, clockTolerance);
}

TEST_F(MascotView, ANewSceneStartsSeenWhole) {
    auto canvas = WibbetCanvas::make(webPictures);
    canvas->update(WibbetPose::checkout, 120);
    EXPECT_EQ(canvas->opacity(), 0);
    // A quarter of the 0.2 s fade. The next scene has no opacity of its own, so loading it must
    // set the canvas back to 1, or search would stay at 0.25.
    canvas->render(0.05);
    EXPECT_NEAR(canvas->opacity(), 0.25, 1e-9);
    canvas->update(WibbetPose::search, 120);
    EXPECT_EQ(canvas->opacity(), 1);
    EXPECT_EQ(canvas->drawList().opacity, 1);
}

TEST_F(MascotView, WithAnimationsOffThePoseStandsStill) {
    animations(false);
    auto canvas = WibbetCanvas::make(webPictures);
    canvas->update(WibbetPose::search, 120);
    EXPECT_FALSE(canvas->isPlaying());
    EXPECT_EQ(*canvas->lastRenderedTime(), 0);
    // A scene that pops in shows its settled frame, not its invisible first one.
    canvas->update(WibbetPose::checkout, 120);
    EXPECT_FALSE(canvas->isPlaying());
    // The standing frame of a pop-in is taken at 1.5 s, where the scale is exactly 1 and the
    // opacity full. Time 0, which search uses, would show nothing.
    EXPECT_EQ(*canvas->lastRenderedTime(), 1.5);
    EXPECT_EQ(canvas->opacity(), 1);
    clock->advance(1);
    EXPECT_EQ(*canvas->lastRenderedTime(), 1.5);
    // Read again at each load.
    animations(true);
    canvas->update(WibbetPose::reading, 120);
    EXPECT_TRUE(canvas->isPlaying());
}

// A canvas that was never shown keeps playing, so being outside a window is not enough to end the
// loop. It ends when the canvas has been in a window and is no longer there.
TEST_F(MascotView, TheLoopEndsOnceTheShownMascotIsTakenAway) {
    auto canvas = WibbetCanvas::make(webPictures);
    ui::Observed<bool> shown{true};
    TestWindow window([&] {
        return shown.get() ? wibbetCanvasContent(canvas, WibbetPose::search, 120) : ui::AnyView(ui::Text("gone"));
    });
    window.update();
    clock->advance(0.1);
    EXPECT_TRUE(canvas->wasLoaded());
    EXPECT_TRUE(canvas->isInWindow());
    int paints = window.window().paintCount();
    clock->advance(0.02);
    window.update();
    EXPECT_GT(window.window().paintCount(), paints);  // every frame is painted
    EXPECT_NEAR(*canvas->lastRenderedTime(), 0.12, clockTolerance);

    shown = false;
    window.update();
    EXPECT_FALSE(canvas->isInWindow());
    // Leaving the window does not stop the loop at once; the next tick notices it. That tick must
    // end the loop without drawing, so the last rendered time stays at 0.12.
    clock->advance(0.1);
    EXPECT_FALSE(canvas->isPlaying());
    clock->advance(0.1);
    EXPECT_NEAR(*canvas->lastRenderedTime(), 0.12, clockTolerance);  // the last frame stays

    // A new pose starts a new loop.
    canvas->update(WibbetPose::reading, 120);
    EXPECT_TRUE(canvas->isPlaying());
}

// The waiting frame callback must not own the canvas, or a discarded mascot would play on and
// never be freed. After the canvas is gone the callback still comes due, and advancing the clock
// shows that it copes with finding nothing.
TEST_F(MascotView, ADiscardedMascotsLoopFindsNothingAndEnds) {
    std::weak_ptr<WibbetCanvas> weak;
    {
        auto canvas = WibbetCanvas::make(webPictures);
        canvas->update(WibbetPose::celebrate, 120);
        weak = canvas;
    }
    EXPECT_TRUE(weak.expired());  // the loop does not keep it alive
    clock->advance(0.1);
}

// The mascot lies over the button and is clicked in its middle. The press has to reach the button,
// so the mascot takes no part in hit testing.
TEST_F(MascotView, ClicksReachTheViewBeneath) {
    int pressed = 0;
    TestWindow window(
        [&] {
            return ui::AnyView(ui::ZStack({ui::AnyView(ui::Button("Beneath", [&] { ++pressed; }).frame(200, 200)),
                                           ui::AnyView(Wibbet{WibbetPose::search, 150}).id("mascot")}));
        },
        {300, 300});
    window.update();
    ui::Rect mascot = window.frame("mascot");
    window.clickAt(mascot.center());
    EXPECT_EQ(pressed, 1);
}

// Frames of every pose at four times and standing still, light and dark, for the eye.
TEST_F(MascotView, FramesOfEveryPoseAreWrittenToPNG) {
    // With animations off the window first shows the standing frame, which is written as the still
    // picture. The moving frames then come only from the explicit render calls.
    animations(false);
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        std::string schemeName = scheme == ui::ColorScheme::light ? "light" : "dark";
        for (WibbetPose pose : allWibbetPoses) {
            auto canvas = WibbetCanvas::make(webPictures);
            double height = 300;
            TestWindow window([canvas, pose, height] { return wibbetCanvasContent(canvas, pose, height).padding(10); },
                              {height * aspectRatio(pose) + 20, height + 20}, scheme);
            window.update();
            std::string name = "mascot-" + std::string(rawValue(pose));
            EXPECT_TRUE(std::filesystem::exists(window.writePNG(name + "-still-" + schemeName)));
            for (double t : {0.0, 0.1, 0.5, 2.0}) {
                canvas->render(t);
                char label[16];
                std::snprintf(label, sizeof label, "%.1fs", t);
                ui::Bitmap shot = window.render();
                // Something of the mascot is drawn, except in the invisible first frame of a pop-in.
                bool anything = false;
                // The canvas has a padding of 10 on every side, so pixel (2, 2) is always
                // background. Anything that differs from it belongs to the mascot, and looking at
                // every fourth pixel is enough to find it.
                ui::Pixel corner = shot.pixel(2, 2);
                for (int y = 0; y < shot.height() && !anything; y += 4)
                    for (int x = 0; x < shot.width() && !anything; x += 4) anything = !(shot.pixel(x, y) == corner);
                bool invisible = t == 0 && sceneOf(pose).popsIn;
                // Compared both ways: a pop-in's first frame must be empty, and every other frame
                // must show something.
                EXPECT_EQ(anything, !invisible) << name << " " << label << " " << schemeName;
                EXPECT_TRUE(std::filesystem::exists(window.writePNG(name + "-" + label + "-" + schemeName)));
            }
        }
    }
}

}  // namespace
