/*
 * Tests windows from their pixels to the desktop around them: drawing and appearance, image
 * decoding, scenes and menu bars, delayed and background work, beeps and opening files. The
 * rendering tests lay shapes out at known places and read single pixels, so their coordinates
 * follow from the paddings and sizes in the same test. Many tests act on the one shared
 * Application, so whatever they change there, such as its clock, colour scheme or open windows, is
 * put back before they end. Delayed work and finished results are delivered while processEvents()
 * or an update runs, or when a manual clock is advanced.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/ui/Canvas.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::TestWindow;

namespace {

// Red in the light appearance and blue in the dark, so one pixel tells which of the two was used.
const Color swatchColour = Color::adaptive(Color(1, 0, 0), Color(0, 0, 1));

// Places three shapes from the top left corner: the swatch covers 10 to 50 both ways, the green
// square 60 to 90, and the circle 100 to 120 across and 10 to 30 down. The outer frame fills the
// window, which keeps these numbers the same at any window size that holds them.
AnyView colourPage() {
    return AnyView(ZStack(Alignment::topLeading(),
                          {
                              Rectangle().fill(swatchColour).frame(40, 40).padding(10).id("swatch"),
                              RoundedRectangle(8)
                                  .fill(Color(0, 0.5, 0))
                                  .frame(30, 30)
                                  .opacity(0.5)
                                  .padding(EdgeInsets{60, 60, 0, 0}),
                              Circle()
                                  .fill(Color::white())
                                  .frame(20, 20)
                                  .border(Color::black(), 2)
                                  .padding(EdgeInsets{10, 100, 0, 0}),
                          }))
        .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
}

}  // namespace

TEST(Rendering, AdaptiveColoursFollowTheAppearance) {
    struct Case {
        ColorScheme scheme;
        RGBA swatch, background;
    };
    // Each case pairs a scheme with the swatch and background it should give; the window gets the
    // scheme when it is made.
    for (auto c : {Case{ColorScheme::light, {1, 0, 0, 1}, Color::windowBackground().light()},
                   Case{ColorScheme::dark, {0, 0, 1, 1}, Color::windowBackground().dark()}}) {
        TestWindow w(colourPage, {200, 120}, c.scheme);
        Bitmap b = w.render();
        ASSERT_EQ(b.width(), 200);
        EXPECT_TRUE(near(b.pixel(30, 30), c.swatch)) << int(c.scheme);
        // A point 10 short of the right and bottom edges, clear of all three shapes.
        EXPECT_TRUE(near(b.pixel(190, 110), c.background)) << int(c.scheme);
        // Green at half opacity over the background.
        Pixel half = b.pixel(75, 75);
        // Half of the green 0.5 plus half of what lies behind it, on a scale of 255. The square's
        // own share is 0.25 × 255, about 64.
        EXPECT_NEAR(half.g, (0.5 * 0.5 + c.background.g * 0.5) * 255, 3);
        // The border is drawn, the circle inside it is white.
        EXPECT_TRUE(near(b.pixel(110, 20), {1, 1, 1, 1}, 4));
        w.writePNG(c.scheme == ColorScheme::dark ? "colours-dark" : "colours-light");
    }
}

// A dimmed group far from the window's corner is drawn in its place, and only there.
TEST(Rendering, ADimmedGroupIsDrawnWhereItStands) {
    // The insets put the group at x 200 to 240 and y 150 to 170, as two squares of 20 side by side
    // without a gap.
    TestWindow w(
        [] {
            return AnyView(ZStack(Alignment::topLeading(),
                                  {
                                      HStack(VerticalAlignment::top, 0,
                                             {Rectangle().fill(Color(0, 0, 0)).frame(20, 20),
                                              Rectangle().fill(Color(0, 0, 0)).frame(20, 20)})
                                          .opacity(0.5)
                                          .padding(EdgeInsets{150, 200, 0, 0}),
                                  }))
                .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        },
        {320, 240}, ColorScheme::light);
    Bitmap b = w.render();
    const RGBA background = Color::windowBackground().light();
    // Black at half opacity leaves half of the background. One point is taken in each square, so a
    // group cut off or moved would show.
    EXPECT_NEAR(b.pixel(210, 160).r, background.r * 255 / 2, 3);
    EXPECT_NEAR(b.pixel(230, 160).r, background.r * 255 / 2, 3);
    // These three points lie 5 outside the group, to its left, its right and above it, and must be
    // untouched.
    EXPECT_TRUE(near(b.pixel(195, 160), background));
    EXPECT_TRUE(near(b.pixel(245, 160), background));
    EXPECT_TRUE(near(b.pixel(210, 145), background));
}

TEST(Rendering, ABorderFollowsTheCircleOrRoundedShapeItBorders) {
    // With a padding of 10 and gaps of 20, the three shapes start at x = 10, 70 and 130, each 40
    // wide and 10 from the top.
    TestWindow w(
        [] {
            return AnyView(HStack(VerticalAlignment::top, 20,
                                  {
                                      Circle().fill(Color::white()).frame(40, 40).border(Color::black(), 2),
                                      Rectangle()
                                          .fill(Color::white())
                                          .frame(40, 40)
                                          .cornerRadius(10)
                                          .border(Color::black(), 2),
                                      Rectangle().fill(Color::white()).frame(40, 40).border(Color::black(), 2),
                                  })
                               .padding(10))
                .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        },
        {200, 60}, ColorScheme::light);
    Bitmap b = w.render();
    RGBA back = Color::windowBackground().light();
    EXPECT_TRUE(near(b.pixel(30, 11), {0, 0, 0, 1}, 40)) << "the circle's top";
    // One pixel inside the corner of the circle's square: a border drawn along the frame would be
    // black here.
    EXPECT_TRUE(near(b.pixel(11, 11), back, 4)) << "no square corner around the circle";
    EXPECT_TRUE(near(b.pixel(71, 11), back, 4)) << "the rounded corner";
    EXPECT_TRUE(near(b.pixel(90, 11), {0, 0, 0, 1}, 40));
    // The same place in the plain rectangle's corner, where the border must be black.
    EXPECT_TRUE(near(b.pixel(131, 11), {0, 0, 0, 1}, 40)) << "a rectangle keeps its square border";
}

TEST(Rendering, AppearanceChangesApplyLiveToOpenWindows) {
    // The window is opened with the system scheme, so it follows what is set on the application
    // afterwards.
    TestWindow w(colourPage, {200, 120}, ColorScheme::system);
    Application::shared().setColorScheme(ColorScheme::dark);
    EXPECT_TRUE(near(w.render().pixel(30, 30), {0, 0, 1, 1}));
    Application::shared().setColorScheme(ColorScheme::light);
    EXPECT_TRUE(near(w.render().pixel(30, 30), {1, 0, 0, 1}));
    // The application is shared between tests, so the scheme goes back to the system's for those
    // that follow.
    Application::shared().setColorScheme(ColorScheme::system);
}

TEST(Rendering, CanvasNestsTransformsAndGroupOpacity) {
    TestWindow w(
        [] {
            return AnyView(Canvas([](GraphicsContext& g) {
                               g.save();
                               g.translate(10, 10);
                               g.scale(2, 2);
                               // A point p lands at 10 + 2p, so the far edge at 10 lands at 30.
                               // Pixel 29 is therefore the last red one, and 31 must not be red.
                               g.fillRect({0, 0, 10, 10}, Color(1, 0, 0));  // covers 10...30
                               // Without this the squares below would be moved and doubled in size
                               // as well.
                               g.restore();
                               // Two overlapping squares drawn as one group at half opacity: the overlap is no darker.
                               g.beginGroup(0.5);
                               g.fillRect({40, 10, 20, 20}, Color(0, 0, 0));
                               g.fillRect({50, 10, 20, 20}, Color(0, 0, 0));
                               g.endGroup();
                           }).frame(100, 40))
                .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        },
        {100, 40}, ColorScheme::light);
    Bitmap b = w.render();
    EXPECT_TRUE(near(b.pixel(29, 29), {1, 0, 0, 1}));
    EXPECT_FALSE(near(b.pixel(31, 31), {1, 0, 0, 1}));
    // The squares cover x 40 to 60 and 50 to 70, so 45 lies in one and 55 in both. Dimmed one by
    // one, the overlap would keep a quarter of the background; as a group it keeps half, like the
    // rest.
    Pixel single = b.pixel(45, 20), overlap = b.pixel(55, 20);
    EXPECT_EQ(single, overlap);
    EXPECT_NEAR(single.r, Color::windowBackground().light().r * 255 / 2, 3);
}

TEST(Transform, ConcatenatesInOrder) {
    // The transform written last applies first: (1, 1) is scaled to (2, 2) and then moved to (12,
    // 2). The other order would give (22, 2).
    Transform t = Transform::translation(10, 0).concatenating(Transform::scale(2, 2));
    EXPECT_EQ(t.apply({1, 1}), (Point{12, 2}));
    // The angle is in degrees and turns (1, 0) onto (0, 1). The sine and cosine come out in
    // floating point, hence a tolerance instead of an exact comparison.
    Point r = Transform::rotation(90).apply({1, 0});
    EXPECT_NEAR(r.x, 0, 1e-12);
    EXPECT_NEAR(r.y, 1, 1e-12);
}

TEST(Images, DecodePNGJPEGAndWebP) {
    for (const char* format : {"PNG", "JPEG", "WEBP"}) {
        QImage img(12, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray bytes;
        // The buffer writes straight into the byte array, so the array is declared first and
        // outlives it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Stops here if Qt can't write the format, which keeps a missing encoder apart from a
        // failure to decode.
        ASSERT_TRUE(img.save(&buffer, format)) << format;
        ImageSource source = ImageSource::fromBytes(std::string_view(bytes.constData(), size_t(bytes.size())));
        EXPECT_TRUE(source.isValid()) << format;
        EXPECT_EQ(source.size(), (Size{12, 8})) << format;
    }
}

// A cover of 600 × 900, red above and blue below, as a JPEG.
std::string coverJPEG() {
    QImage img(600, 900, QImage::Format_RGB32);
    img.fill(Qt::red);
    // The lower half, rows 450 to 899, turns blue. The two colours show later whether a scaled
    // cover is whole and the right way up.
    for (int y = 450; y < 900; ++y)
        for (int x = 0; x < 600; ++x) img.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
}

TEST(Images, DecodedOnceAtTheSizeShownAcrossRedrawsOfFreshSources) {
    const std::string bytes = coverJPEG();
    // Empties the cache so that the entries and bytes checked below belong to this test's image
    // alone.
    detail::clearImageCache();
    // The number of decodes is compared with this starting value, so decodes made by earlier tests
    // don't count.
    size_t decodes = detail::imageCacheStats().decodes;
    Observed<int> redraws{0};
    TestWindow w(
        [&] {
            (void)*redraws;
            // A fresh source at every redraw, as views made from the model give.
            return AnyView(Image(ImageSource::fromBytes(bytes)).resizable().frame(40, 60).id("cover"));
        },
        {100, 100});
    // Asking for the size must not decode the picture. It comes after the starting count was
    // taken, so a full decode here would break the check of one decode below.
    EXPECT_EQ(ImageSource::fromBytes(bytes).size(), (Size{600, 900})) << "the natural size comes from the header";
    Bitmap shot = w.render();
    // Each assignment makes the content run again and build a new source from the same bytes. The
    // cache must know the picture by what it holds, since the source object differs every time.
    for (int i = 1; i <= 5; ++i) {
        redraws = i;
        shot = w.render();
    }
    auto stats = detail::imageCacheStats();
    EXPECT_EQ(stats.decodes, decodes + 1) << "one decode for six redraws";
    EXPECT_EQ(stats.entries, 1u);
    // 40 × 60 pixels of four bytes are 9,600 bytes; the natural size would take 2,160,000.
    EXPECT_LE(stats.bytes, size_t(40 * 60 * 4)) << "decoded at the size shown, not 600 × 900";
    Rect f = w.frame("cover");
    // Ten below the top edge is in the red half and ten above the bottom edge in the blue, as the
    // halves of the 60 high picture meet at 30.
    EXPECT_TRUE(near(shot.pixel(int(f.midX()), int(f.y + 10)), {1, 0, 0, 1}, 40));
    EXPECT_TRUE(near(shot.pixel(int(f.midX()), int(f.maxY() - 10)), {0, 0, 1, 1}, 40));
}

TEST(Images, AFileWithADecodeSizeIsDecodedOnceAtThatSizeWhateverItIsDrawnAt) {
    // The process number in the name keeps test runs going on at the same time from sharing the
    // file.
    auto file = std::filesystem::temp_directory_path() / ("vv-cover-" + std::to_string(::getpid()) + ".jpg");
    {
        // The stream closes at the end of this block, so the file is complete before an image
        // source reads it.
        std::ofstream out(file, std::ios::binary);
        out << coverJPEG();
    }
    detail::clearImageCache();
    const size_t decodes = detail::imageCacheStats().decodes;
    Observed<double> side{40};
    TestWindow w(
        [&] {
            // Twice the larger side of 60 × 90: decoded with 180 pixels for 900.
            return AnyView(Image(ImageSource::fromFile(file, 180)).resizable().frame(*side, *side * 1.5));
        },
        {200, 200});
    w.render();
    // The picture is drawn at 40 × 60, 60 × 90 and 100 × 150 in turn. With a fixed decode size all
    // three must use the same cached pixels.
    side = 60;
    w.render();
    side = 100;
    Bitmap shot = w.render();
    auto stats = detail::imageCacheStats();
    EXPECT_EQ(stats.decodes, decodes + 1);
    // 180 is the longer side after decoding, so 600 × 900 becomes 120 × 180, or 86,400 bytes.
    EXPECT_EQ(stats.bytes, size_t(120 * 180 * 4));
    // Centred, 100 × 150: red above, blue below.
    EXPECT_TRUE(near(shot.pixel(100, 40), {1, 0, 0, 1}, 40));
    EXPECT_TRUE(near(shot.pixel(100, 160), {0, 0, 1, 1}, 40));
    std::filesystem::remove(file);
}

TEST(Windows, ScenesOpenOnceAndTitlesFollowTheModel) {
    Observed<std::string> school{""};
    SceneSpec help;
    help.id = "help-test";
    // Reads the model each time the title is made, so a change of the school's name reaches a
    // window already open.
    help.title = [&] { return school->empty() ? std::string("Help") : *school + " – Help"; };
    help.content = [] { return AnyView(Text("Topics")); };
    help.defaultSize = {320, 240};
    help.minimumSize = Size{200, 100};
    Application& app = Application::shared();
    app.addScene(help);
    // Adding a scene makes it known by its id but opens no window.
    EXPECT_FALSE(app.window("help-test"));
    Window& first = app.openWindow("help-test");
    Window& again = app.openWindow("help-test");
    EXPECT_EQ(&first, &again) << "a second request focuses the open window";
    app.processEvents();
    EXPECT_EQ(first.size(), (Size{320, 240}));
    EXPECT_EQ(first.title(), "Help");
    school = "Hill School";
    app.processEvents();
    EXPECT_EQ(first.title(), "Hill School – Help");
    first.close();
    // A closed scene window stays alive as an object: the reference is still good, and opening the
    // same id shows that very window again.
    EXPECT_FALSE(first.isOpen());
    app.openWindow("help-test");
    EXPECT_TRUE(first.isOpen());
    first.close();
    EXPECT_THROW(app.openWindow("no-such-window"), std::out_of_range);
    // The scene's window reads this test's model for its title: it goes with the test.
    app.closeAllWindows();
}

TEST(Windows, MenuBarAcceleratorsAndDynamicItems) {
    Observed<std::vector<std::string>> undo{std::vector<std::string>{}};
    std::vector<std::string> ran;
    SceneSpec main;
    main.id = "";
    main.content = [] { return AnyView(Text("Main")); };
    main.defaultSize = {300, 200};
    main.menuBar = [&] {
        // The title is made anew on each build of the menu bar, from the first entry of the undo
        // list when there is one.
        std::string undoTitle = undo->empty() ? "Undo Last Change" : "Undo " + undo->front();
        return std::vector<MenuItem>{
            MenuItem::submenu(
                "File",
                {
                    MenuItem::item(
                        "New Book", [&] { ran.push_back("book"); }, KeyboardShortcut{"n", {.ctrl = true}}),
                    MenuItem::item(
                        "New Student", [&] { ran.push_back("student"); },
                        KeyboardShortcut{"n", {.ctrl = true, .shift = true}}),
                    MenuItem::item(
                        "Labels & Cards", [&] { ran.push_back("labels"); },
                        KeyboardShortcut{"1", {.ctrl = true, .shift = true}}),
                    MenuItem::separator(),
                    MenuItem::item(
                        "Help", [&] { ran.push_back("help"); }, KeyboardShortcut{"?", {.ctrl = true}}),
                }),
            MenuItem::submenu("Edit", {MenuItem::item(undoTitle, [&] { ran.push_back("undo"); })}),
        };
    };
    TestWindow w(main);
    auto bar = w.menuBar();
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0].children[0].shortcut, "Ctrl+N");
    EXPECT_EQ(bar[0].children[1].shortcut, "Ctrl+Shift+N");
    EXPECT_EQ(bar[0].children[2].title, "Labels & Cards") << "as drawn: the \"&\" is no mnemonic mark";
    EXPECT_EQ(bar[1].children[0].title, "Undo Last Change");

    w.pressShortcut("n", {.ctrl = true});
    w.pressShortcut("n", {.ctrl = true, .shift = true});
    w.pressShortcut("?", {.ctrl = true, .shift = true});  // the sign needs Shift on the keyboard
    w.pressShortcut("1", {.ctrl = true, .shift = true});  // typed as "!", the key is still 1
    // No item asks for Alt+N, so this must run nothing: five presses give four entries.
    w.pressShortcut("n", {.alt = true});
    EXPECT_EQ(ran, (std::vector<std::string>{"book", "student", "help", "labels"}));

    undo = std::vector<std::string>{"Lent a book"};
    w.update();
    // The menu bar is read again because the earlier copy still holds the old title.
    EXPECT_EQ(w.menuBar()[1].children[0].title, "Undo Lent a book");
    EXPECT_TRUE(w.chooseMenuBarItem({"Edit", "Undo Lent a book"}));
    EXPECT_EQ(ran.back(), "undo");
}

// A menu bar built again as what it reads changes keeps only the menus it shows: a window open
// all day rebuilds it at every change of the undo list.
TEST(Windows, AMenuBarBuiltAgainKeepsOnlyTheMenusItShows) {
    Observed<int> changes{0};
    int chosen = -1;
    SceneSpec main;
    main.id = "";
    main.content = [] { return AnyView(Text("Main")); };
    main.defaultSize = {300, 200};
    main.menuBar = [&] {
        // Reading the counter here ties the menu bar to it, so each assignment causes a rebuild.
        const int at = changes.get();
        return std::vector<MenuItem>{
            MenuItem::submenu(
                "File", {MenuItem::item("Save", [] {}), MenuItem::submenu("Guides", {MenuItem::item("First", [] {})})}),
            MenuItem::submenu("Edit", {MenuItem::item("Undo " + std::to_string(at), [&chosen, at] { chosen = at; })}),
        };
    };
    TestWindow w(main);
    // Counts every QMenu among the widgets of the whole application, so menus left over from an
    // earlier build are found even when no menu bar shows them.
    auto menusAlive = [] {
        int menus = 0;
        for (QWidget* widget : QApplication::allWidgets()) menus += qobject_cast<QMenu*>(widget) != nullptr;
        return menus;
    };
    // Taken as the starting number, so menus belonging to anything else count on both sides of the
    // comparison.
    const int shown = menusAlive();
    ASSERT_GE(shown, 3) << "File, its Guides and Edit";
    for (int i = 1; i <= 50; ++i) {
        changes = i;
        w.update();
    }
    EXPECT_EQ(menusAlive(), shown);
    // The item's action holds its own copy of the number, so 50 shows that the action of the
    // newest build ran and not one from an earlier bar.
    EXPECT_TRUE(w.chooseMenuBarItem({"Edit", "Undo 50"}));
    EXPECT_EQ(chosen, 50);
}

TEST(Tasks, DelaysRunOnTheInjectedClockAndResultsComeBackToTheUIThread) {
    // Time stands still on this clock until the test advances it, so the delays are checked
    // without waiting for them.
    auto clock = std::make_shared<ManualClock>();
    Application& app = Application::shared();
    app.setClock(clock);
    std::vector<std::string> ran;
    after(2.0, [&] { ran.push_back("two"); });
    // Due at the same moment as "one", so its absence below is owed to the cancelling and not to
    // the time.
    TaskHandle cancelled = after(1.0, [&] { ran.push_back("cancelled"); });
    after(1.0, [&] { ran.push_back("one"); });
    cancelled.cancel();
    app.processEvents();
    EXPECT_TRUE(ran.empty());
    // Passes the delay of 1.0 but not that of 2.0. The next half second reaches 2.0 exactly, which
    // already counts as due.
    clock->advance(1.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"one"}));
    clock->advance(0.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"one", "two"}));
    // Gives up the manual clock, which would otherwise hold up the delays of later tests.
    app.setClock(nullptr);

    std::thread::id uiThread = std::this_thread::get_id(), workThread, doneThread;
    int result = 0;
    runInBackground<int>(
        [&] {
            workThread = std::this_thread::get_id();
            return 42;
        },
        [&](int r) {
            doneThread = std::this_thread::get_id();
            result = r;
        });
    // The result is handed over while events are processed, so the thread has to keep doing that.
    // The loop ends at the first result other than 0, or after 200 rounds of 5 milliseconds.
    for (int i = 0; i < 200 && result == 0; ++i) {
        app.processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, 42);
    EXPECT_NE(workThread, uiThread);
    EXPECT_EQ(doneThread, uiThread);
    // The worker still runs a little after it posted its result: joined, it can't outlive the test.
    EXPECT_TRUE(waitForBackgroundWork(30));
}

// An animation renewing itself faster than its step runs (as a painting mascot on a busy machine)
// takes one step per call; what is asked for at once still runs through in the same call.
TEST(Tasks, ACallRunsWhatIsDueAsItBeginsAndWhatIsAskedForAtOnce) {
    Application& app = Application::shared();
    // This test runs on real time, as it depends on how long a step takes compared with its delay.
    app.setClock(nullptr);
    int steps = 0;
    bool stop = false;
    std::function<void()> step = [&] {
        ++steps;
        // The next step is due after 1 millisecond while this one takes at least 3, so it is
        // already due when this one returns. A call that kept looking for due work would run on
        // through all of them.
        if (!stop && steps < 50) after(0.001, step);  // bounded, so a call that chases it still ends
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    };
    after(0, step);
    app.processEvents();
    EXPECT_EQ(steps, 1);
    // Waits past the delay of 1 millisecond, so the step asked for is surely due when the next
    // call begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app.processEvents();
    EXPECT_EQ(steps, 2);
    // Lets the step still waiting run once more without asking for another. None is then left to
    // refer to this test's variables after they are gone.
    stop = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app.processEvents();

    int chained = 0;
    std::function<void()> link = [&] {
        // Each link asks for the next with no delay. All five must run within the one call below,
        // unlike the steps above, which had a delay.
        if (++chained < 5) after(0, link);
    };
    after(0, link);
    app.processEvents();
    EXPECT_EQ(chained, 5);
}

TEST(Windows, TheWayOutWaitsForWorkersStillRunning) {
    Application::shared();
    // Set on one thread and read on another, hence atomic.
    std::atomic<bool> release{false}, finished{false};
    runInBackground(
        [&] {
            // Waits for the release, but for no more than 1000 rounds of 5 milliseconds, so the
            // worker ends even if the release never comes.
            for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Goes on for a while after the release, so the second wait has something to wait for.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        },
        [] {});
    // The time runs out while the worker is held back, which gives false. The worker refers to
    // this test's variables, so it must have ended before they go.
    EXPECT_FALSE(waitForBackgroundWork(0.05));
    release = true;
    EXPECT_TRUE(waitForBackgroundWork(10));
    EXPECT_TRUE(finished);
    // With no worker left, even a wait of no time succeeds.
    EXPECT_TRUE(waitForBackgroundWork(0));
}

TEST(Windows, FramesInWindowCoordinatesAreReported) {
    std::vector<Rect> reported;
    Observed<double> top{10};
    TestWindow w(
        [&] {
            return AnyView(Rectangle()
                               .frame(20, 20)
                               .onFrameChange([&](Rect r) { reported.push_back(r); })
                               .padding(Edges::top, *top))
                .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
        },
        {100, 100});
    // The view is built again, since an equal value notifies too, but its frame stays at y = 10.
    top = 10;  // same frame: no second report
    w.update();
    top = 30;
    w.update();
    // The first showing counts as a report, so one real move gives two entries.
    EXPECT_EQ(reported, (std::vector<Rect>{{0, 10, 20, 20}, {0, 30, 20, 20}}));
}

TEST(Desktop, BeepsReachTheObserver) {
    std::vector<Beep> beeps;
    setBeepObserver([&](Beep b) { beeps.push_back(b); });
    beep(Beep::error);
    beep(Beep::information);
    // The observer refers to the local list, so it is taken off before the list goes out of scope.
    setBeepObserver({});
    EXPECT_EQ(beeps, (std::vector<Beep>{Beep::error, Beep::information}));
}

TEST(Desktop, OpensWithTheDefaultProgramThroughAnArgumentVector) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "vv-ui-open";
    // Clears what a run that ended early may have left, since the log is appended to and old lines
    // would spoil the comparison.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path log = dir / "args";
    {
        std::ofstream script(dir / "xdg-open");
        // Stands in for the desktop's opener and writes each argument it gets on a line of its
        // own. An address or path split at its spaces would show up as several lines.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n";
    }
    // The script must be marked as executable, or it can't be started by name.
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    // A space and a semicolon would split this name if it went through a shell; it must arrive as
    // one argument, unchanged.
    fs::path file = dir / "report; rm -rf x.pdf";
    std::ofstream(file) << "x";
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Put in front of the old search path, so the script is found before any real xdg-open.
    setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);

    EXPECT_TRUE(openWithDefaultProgram("https://example.org/a b?c=$(x)"));
    EXPECT_TRUE(openWithDefaultProgram(file.string()));
    // Three things must be refused: a word that reads as an option, a file that doesn't exist and
    // an address of a scheme that isn't to be opened.
    EXPECT_FALSE(openWithDefaultProgram("--help"));
    EXPECT_FALSE(openWithDefaultProgram((dir / "missing.pdf").string()));
    EXPECT_FALSE(openWithDefaultProgram("javascript:alert(1)"));
    setenv("PATH", oldPath.c_str(), 1);

    std::vector<std::string> lines;
    // The opened program runs at its own pace, so the log is read again every 10 milliseconds, up
    // to 200 times, until both lines are there.
    for (int i = 0; i < 200 && lines.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Each round reads the whole file from the start, so the lines of the round before are
        // dropped first.
        lines.clear();
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    // The two programs may write in either order. Sorted, the path comes first, as "/" stands
    // before "h".
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{file.string(), "https://example.org/a b?c=$(x)"}));
    fs::remove_all(dir);
}
