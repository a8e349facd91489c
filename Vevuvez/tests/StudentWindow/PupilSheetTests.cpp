// The big button, the ID step, the outcome with its rating question, and the top readers.

#include <gtest/gtest.h>

#include "Vevuvez/Mascot/MascotPose.hpp"
#include "Vevuvez/StudentWindow/HomeTab.hpp"
#include "Vevuvez/StudentWindow/KioskPalette.hpp"
#include "Vevuvez/StudentWindow/PupilSheets.hpp"
#include "Vevuvez/tests/StudentWindow/StudentViewsSupport.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using namespace vvkiosk;
using ui::testing::TestWindow;
using ui::testing::ViewNode;

namespace {

// Checks the sheets a pupil meets after choosing an action: the ID step, the outcome with its
// rating question, the top readers, and the big button. The tests put the kiosk model straight
// into the step they need, draw the sheet and read texts, colours and sizes from the tree. Clicks
// go through the window and must come back as a changed step, an emptied field or a call to
// onChange. The mascot's pose is recognised by its size, since the height is fixed and the width
// follows the pose's aspect ratio.
TEST(BigButtonView, AnEmptyTitleKeepsItsShapeAndHoverOnlyDimsTheFill) {
    SpokenNames spoken;
    for (const std::string& title : {std::string(), std::string("Borrow")}) {
        int pressed = 0;
        TestWindow w([&] { return ui::AnyView(BigButton(title, kioskBlue(), [&] { ++pressed; })).id("button"); },
                     {300, 100});
        w.update();
        // A copy of the tree as it is now. It doesn't follow later updates, which is why the
        // button is inspected again after the hover.
        const ViewNode node = *w.inspect("button");
        const auto shape = node.first([](const ViewNode& n) { return n.kind == "shape"; });
        const auto text = node.firstOfKind("text");
        ASSERT_TRUE(shape && text);
        EXPECT_DOUBLE_EQ(shape->cornerRadius, 24);
        // The fill is 44 wider and 24 higher than the text, that is 22 at either side and 12 above
        // and below. Measuring against the text node makes the check hold for an empty title too.
        EXPECT_DOUBLE_EQ(shape->frame.width - text->frame.width, 44) << title;
        EXPECT_DOUBLE_EQ(shape->frame.height - text->frame.height, 24) << title;
        EXPECT_EQ(shape->fill->a, 1);

        w.hover(w.frame("button").center());
        w.update();
        const ViewNode hovered = *w.inspect("button");
        const auto dim = hovered.first([](const ViewNode& n) { return n.kind == "shape"; });
        // Hovering lowers the opacity of the fill from 1 to 0.9. The blue channel and the white
        // text are checked as well, so dimming the whole button or swapping its colour would fail.
        EXPECT_DOUBLE_EQ(dim->fill->a, 0.9);
        EXPECT_EQ(dim->fill->b, kioskBlue().light().b);
        EXPECT_EQ(found(hovered.firstOfKind("text")).color, ui::Color::white().light());

        // Clicking by position and not by name also works for the round in which the title is
        // empty.
        w.clickAt(w.frame("button").center());
        EXPECT_EQ(pressed, 1) << title;
        const auto spokenNow = spokenButtons(w);
        ASSERT_FALSE(spokenNow.empty());
        EXPECT_EQ(spokenNow.front(), (std::pair<std::string, std::string>{title, ""}));
        if (!title.empty()) {
            EXPECT_EQ(spokenNow.size(), 1u);
        }
    }
}

// The three actions map to three poses. Going back returns to the details and drops the ID, so the
// next action doesn't start with the last one's input.
TEST_F(StudentViews, TheIDStepsMascotFollowsTheActionAndBackEmptiesTheField) {
    vvtest::addBook(store(), "B1", "Holes");
    kiosk.reload();
    const std::pair<KioskAction, WibbetPose> poses[] = {
        {KioskAction::borrow, WibbetPose::checkout},
        {KioskAction::giveBack, WibbetPose::checkin},
        {KioskAction::reserve, WibbetPose::search},
    };
    for (auto [action, pose] : poses) {
        kiosk.select(listing("Holes"));
        // The step is set directly. The book's only copy is on the shelf, so the details would not
        // lead to giving back or reserving it.
        kiosk.step = KioskStep::enterID(action);
        TestWindow w([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 520});
        w.update();
        // With the height fixed at 150, the width of 150 times the aspect ratio is what tells one
        // pose from another.
        EXPECT_NEAR(w.frame("mascot").width, 150 * aspectRatio(pose), 1e-6) << title(action);
        EXPECT_NEAR(w.frame("mascot").height, 150, 1e-6);
        EXPECT_TRUE(w.findText(title(action)));
        ASSERT_TRUE(w.focus("studentCode"));
        w.type("S9");
        ASSERT_TRUE(w.click("back"));
        w.update();
        EXPECT_EQ(kiosk.step.peek(), KioskStep::details());
        EXPECT_EQ(kiosk.studentCode.peek(), "");
    }
}

// A failed outcome shows its message in red with the searching mascot and offers another try. That
// try starts again from the details with an empty ID field.
TEST_F(StudentViews, AFailureSaysOopsWithoutConfettiOrRating) {
    vvtest::addBook(store(), "B1", "Holes");
    kiosk.reload();
    kiosk.select(listing("Holes"));
    // A prompt is set on purpose: the question must stay away because the outcome failed, not
    // because there was nothing to ask.
    kiosk.ratingFor = RatePrompt{1, 1, "Ada", "Holes"};
    kiosk.studentCode = std::string("S1");
    kiosk.step = KioskStep::finished(false, "We couldn't find that ID.");
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow shot([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 520}, scheme);
        shot.update();
        shot.writePNG(scheme == ui::ColorScheme::light ? "student-result-failed-light" : "student-result-failed-dark");
    }
    TestWindow w([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 520});
    w.update();
    ASSERT_TRUE(w.inspect("outcome"));
    EXPECT_EQ(found(w.inspect("outcome")->firstOfKind("text")).color, kioskRed().light());
    EXPECT_TRUE(shows(w, "Oops!"));
    EXPECT_NEAR(w.frame("mascot").width, 150 * aspectRatio(WibbetPose::search), 1e-6);
    EXPECT_NEAR(w.frame("mascot").height, 150, 1e-6);
    EXPECT_FALSE(shows(w, "Did you like it?"));
    // After a failure "OK" is blue. The successful outcome further down expects it in green.
    EXPECT_EQ(fillOf(w, "ok"), kioskBlue().light());
    ASSERT_TRUE(w.find("tryAgain"));
    ASSERT_TRUE(w.click("tryAgain"));
    EXPECT_EQ(kiosk.step.peek(), KioskStep::details());
    EXPECT_EQ(kiosk.studentCode.peek(), "");
}

// Runs the same outcome on a model with a store and on one without. In both, choosing a face
// replaces the question with the thanks and calls onChange once.
TEST_F(StudentViews, AfterAGiveBackTheFacesAskAndTheThanksNameThePupilEvenWithoutAStore) {
    vvtest::addBook(store(), "B1", "Holes");
    kiosk.reload();
    const BookListing holes = listing("Holes");
    for (bool withStore : {true, false}) {
        // A fresh model for each round, declared before the windows so that it outlives them. Its
        // count of changes starts again at 0.
        KioskModel k(withStore ? library.store : nullptr);
        int changed = 0;
        k.onChange = [&] { ++changed; };
        k.now = [this] { return clock; };
        k.selected = holes;
        k.ratingFor = RatePrompt{holes.id(), 999, "Ada", "Holes"};  // no such pupil: storing fails
        k.step = KioskStep::finished(true, "Thanks for bringing back “Holes”, Ada!");
        // The pictures are taken in the first round alone. The second would write the same file
        // names again.
        if (withStore)
            for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
                TestWindow shot([&] { return ui::AnyView(BookSheet(k)); }, {600, 560}, scheme);
                shot.update();
                shot.writePNG(scheme == ui::ColorScheme::light ? "student-result-rating-light"
                                                               : "student-result-rating-dark");
            }
        TestWindow w([&] { return ui::AnyView(BookSheet(k)); }, {600, 560});
        w.update();
        EXPECT_TRUE(shows(w, "All done!"));
        ASSERT_TRUE(w.inspect("outcome"));
        EXPECT_EQ(found(w.inspect("outcome")->firstOfKind("text")).color, kioskGreen().light());
        // A success draws the mascot 190 high, against 150 on the ID step and after a failure.
        EXPECT_NEAR(w.frame("mascot").height, 190, 1e-6);
        std::vector<std::string> faces;
        // The sheet has other buttons too. The faces are picked out by their shared hint, and the
        // list then checks their names and their order from worst to best.
        for (const auto& [name, hint] : spokenButtons(w))
            if (hint == "Saves your answer.") faces.push_back(name);
        EXPECT_EQ(faces, (std::vector<std::string>{"Not for me", "It was OK", "Loved it"}));
        ASSERT_TRUE(w.click("rating.loved"));
        w.update();
        EXPECT_TRUE(shows(w, "Thank you, Ada! Your answer is saved.")) << withStore;
        EXPECT_FALSE(shows(w, "Did you like it?"));
        EXPECT_EQ(changed, 1);
    }
    // Without a prompt: the title, the message and "OK" only.
    kiosk.select(holes);
    kiosk.step = KioskStep::finished(true, "Enjoy it!");
    TestWindow w([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 560});
    w.update();
    EXPECT_FALSE(shows(w, "Did you like it?"));
    EXPECT_FALSE(w.find("tryAgain"));
    EXPECT_EQ(fillOf(w, "ok"), kioskGreen().light());
    w.writePNG("student-result-plain-light");
}

// Medals follow the rank stored in the entry and not the position in the list. The number at the
// end of a row is books or pages, depending on the board's measure.
TEST_F(StudentViews, TopReadersShowMedalsForTiesAndTheMeasureOfEachBoard) {
    {
        TestWindow w([&] { return ui::AnyView(LeadersSheet(kiosk, true)); }, {700, 400});
        w.update();
        EXPECT_TRUE(shows(w, "Nobody has finished a book yet this time. Be the first!"));
        EXPECT_FALSE(w.find("section.0"));
    }
    // An entry starts with its rank and the pupil's id and ends with books and pages. Ada and Sam
    // tie at 9 books and share rank 1 although their pages differ, so the next rank is 3.
    LeaderboardSection school{"This term",
                              std::nullopt,
                              LeaderboardMeasure::books,
                              {{1, 11, "Ada L.", "7B", 9, 900},
                               {1, 12, "Sam J.", "7C", 9, 800},
                               {3, 13, "Kit M.", "7B", 4, 400},
                               {4, 14, "Jo M.", "7A", 2, 200}}};
    LeaderboardSection pages{"Pages", std::string("7B"), LeaderboardMeasure::pages, {{1, 21, "Ada L.", "7B", 9, 912}}};
    kiosk.leaderBoards = std::vector<LeaderboardSection>{school, pages};
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow shot([&] { return ui::AnyView(LeadersSheet(kiosk, true)); }, {700, 640}, scheme);
        shot.update();
        shot.writePNG(scheme == ui::ColorScheme::light ? "student-leaders-light" : "student-leaders-dark");
    }
    TestWindow w([&] { return ui::AnyView(LeadersSheet(kiosk, true)); }, {700, 640});
    w.update();
    // Rows are found by pupil id. Both at rank 1 get gold, rank 3 gets bronze, nobody gets silver,
    // and rank 4 shows its plain number. Ada's second row ends in 912, her pages, because that
    // board counts pages.
    const std::pair<std::string, std::string> rows[] = {
        {"entry.11", "\U0001F947 Ada L. 9"}, {"entry.12", "\U0001F947 Sam J. 9"},   {"entry.13", "\U0001F949 Kit M. 4"},
        {"entry.14", "4 Jo M. 2"},           {"entry.21", "\U0001F947 Ada L. 912"},
    };
    for (const auto& [id, text] : rows) {
        ASSERT_TRUE(w.find(id)) << id;
        EXPECT_EQ(w.find(id)->text, text);
    }
    ASSERT_TRUE(w.inspect("section.0"));
    // A board without a class has no class label at all, not an empty one.
    EXPECT_FALSE(w.inspect("section.0")->first([](const ViewNode& n) { return n.id == "className"; }));
    ASSERT_TRUE(w.inspect("section.1"));
    // The rows' own texts leave the class out, as the table above shows, so a "7B" found here
    // comes from the section's heading.
    EXPECT_TRUE(w.inspect("section.1")->first([](const ViewNode& n) { return n.text == "7B"; }));
}

}  // namespace
