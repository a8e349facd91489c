// The reading sheet: the ID form, the greeting, level, streak, stickers, goals and the bars.

#include <gtest/gtest.h>

#include "Vevuvez/StudentWindow/KioskPalette.hpp"
#include "Vevuvez/StudentWindow/ReadingSheet.hpp"
#include "Vevuvez/tests/StudentWindow/StudentViewsSupport.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using namespace vvkiosk;
using ui::testing::TestWindow;
using ui::testing::ViewNode;

namespace {

// Checks the reading sheet from the ID form to a pupil's journey with its level, streak, stickers
// and goals. Small builders make a pupil, a journey and a goal, and the tests place them directly
// in the kiosk model, so no loans have to be created. The sheet shows the form while no reading
// pupil is set and the journey once there is one. Bars are checked by comparing the drawn width
// with the full track. The tests that measure a bar update the window twice before reading it.
Student pupil(const std::string& first, const std::string& last) {
    Student s;
    s.id = 1;
    s.admissionNumber = "S1";
    s.firstName = first;
    s.lastName = last;
    return s;
}

// The level is worked out from the number of books by the real rule, while streak and stickers are
// made up. There are 22 stickers so that rows of five leave a short last row. Those with an even
// number are earned and the odd ones are not.
ReadingJourney journey(int64_t booksRead, int64_t streak) {
    ReadingJourney j;
    j.booksRead = booksRead;
    j.streakWeeks = streak;
    j.level = ReadingLevel::forBooks(booksRead);
    for (int i = 0; i < 22; ++i)
        j.stickers.push_back({"s" + std::to_string(i), "\u2B50", "Sticker " + std::to_string(i),
                              "Read " + std::to_string(i) + " books", i % 2 == 0});
    return j;
}

// The goal starts 30 days before it ends, so one that ends a little after the test's clock is
// already running.
ReadingGoal goal(int64_t id, int64_t target, Date endsAt) {
    return {id, "Goal " + std::to_string(id), target, "", Date(endsAt.secondsSince1970 - 30 * day), endsAt};
}

// Looks for the filled part inside the node with the given id, so several bars on one sheet don't
// get mixed up.
double barWidth(TestWindow& w, const std::string& id) {
    return found(found(w.inspect(id)).first([](const ViewNode& n) { return n.id == "bar"; })).frame.width;
}

// On a track of 200, a fraction of -0.5 draws 0, 0.25 draws 50 and 1.7 draws 200. Values out of
// range are held at the ends and never drawn outside the track.
TEST(ReadingBar, FractionsOutsideZeroToOneDrawEmptyAndFull) {
    for (auto [fraction, share] : {std::pair{-0.5, 0.0}, {0.25, 0.25}, {1.7, 1.0}}) {
        // The fraction is copied into a named capture because a structured binding can't be
        // captured directly before C++20.
        TestWindow w([f = fraction] { return ui::AnyView(ProgressBar(f, kioskGreen()).frame(200, 40)).id("p"); },
                     {240, 60});
        w.update();
        w.update();
        EXPECT_DOUBLE_EQ(barWidth(w, "p"), 200 * share) << fraction;
    }
}

// Embedded in another view the form has no "Back", as there is nothing of its own to return to.
// Enter in the ID field shows the journey, and "Done" leads back to the form.
TEST_F(StudentViews, TheIDFormHasBackOnlyWhenStandingAlone) {
    for (bool embedded : {true, false}) {
        TestWindow w([&] { return ui::AnyView(ReadingSheet(kiosk, embedded)); }, {700, 600});
        w.update();
        EXPECT_TRUE(w.find("showMe"));
        EXPECT_EQ(w.find("back").has_value(), !embedded);
    }
    // A pupil found by the ID typed gets the journey.
    vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    // The pupil was added straight to the store, so the kiosk is reloaded before the ID is typed.
    kiosk.reload();
    TestWindow w([&] { return ui::AnyView(ReadingSheet(kiosk, true)); }, {800, 1600});
    w.update();
    ASSERT_TRUE(w.focus("readingCode"));
    w.type("S1");
    w.press(ui::Key::enter);
    w.update();
    EXPECT_TRUE(shows(w, "Hi Ada!"));
    ASSERT_TRUE(w.click("done"));
    w.update();
    EXPECT_TRUE(w.find("readingCode"));
}

// The pupil has no first name, so the greeting falls back to the last name. The rows cover the
// singular and plural of books and weeks, and a streak of 0, which has no line at all.
TEST_F(StudentViews, TheJourneyCountsBooksStreaksAndStickers) {
    kiosk.readingStudent = pupil("", "Lovelace");
    struct Case {
        int64_t booksRead, streak;
        std::string line, streakLine;  // streakLine empty: none
    } cases[] = {
        {1, 0, "1 book read", ""},
        {0, 1, "0 books read", "\U0001F525 1 week reading"},
        {2, 5, "2 books read", "\U0001F525 5 weeks in a row!"},
    };
    for (const Case& c : cases) {
        kiosk.readingJourney = journey(c.booksRead, c.streak);
        TestWindow w([&] { return ui::AnyView(ReadingSheet(kiosk, true)); }, {800, 1400});
        w.update();
        ASSERT_TRUE(w.find("greeting"));
        EXPECT_EQ(w.find("greeting")->text, "Hi Lovelace!");
        // Compares the beginning of the line alone: rfind with position 0 asks whether the text
        // starts there. What follows the dot depends on the level and is left open.
        EXPECT_EQ(levelLine(*kiosk.readingJourney.peek()).rfind(c.line + " \u00B7 ", 0), 0u) << c.line;
        EXPECT_EQ(w.find("streak").has_value(), !c.streakLine.empty());
        if (!c.streakLine.empty()) {
            ASSERT_TRUE(w.find("streak"));
            EXPECT_EQ(w.find("streak")->text, c.streakLine);
        }
    }
    std::vector<size_t> rowSizes;
    TestWindow w([&] { return ui::AnyView(ReadingSheet(kiosk, true)); }, {800, 1400});
    w.update();
    // Asks for rows by number until one is missing, so an extra row would show up in the sizes.
    // The prefix with its dot matches the stickers but not the ids of the rows.
    for (int row = 0; w.find("stickerRow." + std::to_string(row)); ++row)
        rowSizes.push_back(w.inspect("stickerRow." + std::to_string(row))
                               ->all([](const ViewNode& n) { return n.id.rfind("sticker.", 0) == 0; })
                               .size());
    EXPECT_EQ(rowSizes, (std::vector<size_t>{5, 5, 5, 5, 2}));
    // Finds a node drawn with less than full opacity. An earned sticker has none, and one not yet
    // earned is drawn at 0.4.
    const auto faded = [&](const std::string& id) {
        return w.inspect(id)->first([](const ViewNode& n) { return n.opacity < 1; });
    };
    EXPECT_FALSE(faded("sticker.s0"));
    ASSERT_TRUE(faded("sticker.s1"));
    EXPECT_DOUBLE_EQ(faded("sticker.s1")->opacity, 0.4);
    ASSERT_TRUE(w.inspect("sticker.s1"));
    // The tooltip of a sticker still to be earned says what it takes, while an earned one gives
    // its name.
    EXPECT_EQ(found(w.inspect("sticker.s1")->first([](const ViewNode& n) { return !n.tooltip.empty(); })).tooltip,
              "Read 1 books");
    ASSERT_TRUE(w.inspect("sticker.s0"));
    EXPECT_EQ(found(w.inspect("sticker.s0")->first([](const ViewNode& n) { return !n.tooltip.empty(); })).tooltip,
              "Sticker 0");
}

TEST_F(StudentViews, AtTheTopLevelTheBarIsFullAndTheLineSaysSo) {
    kiosk.readingStudent = pupil("Ada", "Lovelace");
    ReadingJourney top = journey(1000, 0);
    // Makes sure that 1000 books really is the last level. If a higher one were added, the test
    // would stop here and not further down with a puzzling width.
    ASSERT_FALSE(top.level.booksToNext);
    kiosk.readingJourney = top;
    TestWindow w([&] { return ui::AnyView(ReadingSheet(kiosk, true)); }, {800, 1400});
    w.update();
    w.update();
    EXPECT_EQ(levelLine(top), "1000 books read \u00B7 You are at the top. Amazing!");
    const ViewNode bar = found(w.inspect("levelBar"));
    const double track = found(bar.first([](const ViewNode& n) { return n.kind == "shape"; })).frame.width;
    // Two widths of 0 would also be equal, so the track has to be shown to have a size first.
    EXPECT_GT(track, 0);
    EXPECT_DOUBLE_EQ(barWidth(w, "levelBar"), track);
}

// A goal that is reached counts as done even after its end, and one that ended short is just
// "Finished". The bar still shows the share reached, here 4 of 10.
TEST_F(StudentViews, GoalsSayHowTheyStand) {
    const Date now = clock;
    const Date ended{now.secondsSince1970 - day};
    const Date in30Hours{now.secondsSince1970 + 30 * 3600};
    struct Case {
        GoalProgress progress;
        std::string line;
        double share;
    } cases[] = {
        {{goal(1, 0, in30Hours), 0}, "\U0001F389 We did it!", 1},
        {{goal(2, 10, ended), 10}, "\U0001F389 We did it!", 1},
        {{goal(3, 10, ended), 4}, "Finished", 0.4},
        {{goal(4, 20, in30Hours), 5}, "2 days left", 0.25},
    };
    kiosk.readingStudent = pupil("Ada", "Lovelace");
    kiosk.readingJourney = journey(3, 0);
    std::vector<GoalProgress> goals;
    for (const Case& c : cases) goals.push_back(c.progress);
    kiosk.readingGoals = goals;
    TestWindow w([&] { return ui::AnyView(ReadingSheet(kiosk, true)); }, {800, 2000});
    w.update();
    w.update();
    for (const Case& c : cases) {
        const std::string id = "goal." + std::to_string(c.progress.goal.id);
        EXPECT_EQ(goalLine(c.progress, now), c.line) << id;
        const ViewNode card = found(w.inspect(id));
        const ViewNode goalBar = found(card.first([](const ViewNode& n) { return n.id == "goalBar"; }));
        const auto track = found(goalBar.first([](const ViewNode& n) { return n.kind == "shape"; }));
        const auto bar = found(card.first([](const ViewNode& n) { return n.id == "bar"; }));
        EXPECT_NEAR(bar.frame.width, track.frame.width * c.share, 1e-6) << id;
    }
    // With the journey turned off: no level, stickers or goals, but "Done".
    changeSettings([](LibrarySettings& s) { s.readingJourney = false; });
    TestWindow off([&] { return ui::AnyView(ReadingSheet(kiosk, true)); }, {800, 900});
    off.update();
    EXPECT_FALSE(off.find("levelCard"));
    EXPECT_FALSE(off.find("goal.1"));
    EXPECT_TRUE(off.find("askCard"));
    EXPECT_TRUE(off.find("done"));
}

// Fills the parts the other tests leave empty, the suggestions and the note on a request, so that
// the pictures show a complete sheet.
TEST_F(StudentViews, TheReadingSheetIsDrawnLightAndDark) {
    kiosk.readingStudent = pupil("Ada", "Lovelace");
    kiosk.readingJourney = journey(4, 3);
    kiosk.readingGoals = std::vector<GoalProgress>{{goal(1, 20, Date(clock.secondsSince1970 + 5 * day)), 12}};
    Book book;
    book.id = 5;
    book.title = "Holes";
    book.authors = "Louis Sachar";
    kiosk.readingPicks = std::vector<BookSuggestion>{{book, "Because you liked Wonder", 1, {}}};
    kiosk.askNote = std::string("Thanks! The librarian will look for it.");
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w([&] { return ui::AnyView(ReadingSheet(kiosk, true)); }, {800, 1500}, scheme);
        w.update();
        w.update();
        w.writePNG(scheme == ui::ColorScheme::light ? "student-reading-light" : "student-reading-dark");
        EXPECT_TRUE(w.find("picksCard"));
        EXPECT_TRUE(shows(w, "Because you liked Wonder"));
    }
    // Clearing the pupil is enough to bring the form back, even with a journey, goals and
    // suggestions still in the model.
    kiosk.readingStudent = std::nullopt;
    TestWindow form([&] { return ui::AnyView(ReadingSheet(kiosk, false)); }, {700, 600});
    form.update();
    form.writePNG("student-reading-form-light");
}

}  // namespace
