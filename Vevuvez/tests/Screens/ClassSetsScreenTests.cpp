/*
 * Takes the class-sets screen through its work: find a borrower, enter barcodes one to a line,
 * then lend or return them together. The borrower, the codes and the outcome are held by the
 * model, so a test can type them in the window or set them on the model and update. Lending and
 * returning are checked against the store's current loans as well as the message.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Screens/ClassSetsScreen.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using namespace vvdesktop;

namespace {

struct ClassSetsScreenTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    int64_t teacher = 0;

    void SetUp() override {
        model.settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
        // Tess has no form and shows "Staff" in its place, while Teo shows his form, 4C. Both
        // names begin with "Te", so one search finds the two.
        teacher = vvtest::addStudent(*library.store, "T1", "Tess", "Teacher", "", "Staff");
        vvtest::addStudent(*library.store, "T2", "Teo", "Tanner", "4C");
        // The barcodes are C1 to C3; codes such as NOPE are meant to match nothing.
        for (const char* code : {"C1", "C2", "C3"})
            vvtest::addBook(*library.store, code, std::string("Set copy ") + code);
    }
};

TEST_F(ClassSetsScreenTest, FindTheBorrowerThenLendAndReturnTheTypedCodes) {
    TestWindow w([&] { return ui::AnyView(ClassSetsView(model)); }, {760, 700});
    EXPECT_FALSE(w.find("classSets.lend")) << "no borrower: only the borrower field";

    // A single letter fits both borrowers but is too short to search with; the second letter
    // brings up the matches.
    ASSERT_TRUE(w.replaceText("classSets.borrower", "T"));
    w.update();
    EXPECT_FALSE(shows(w, "Tess Teacher")) << "one letter offers nobody";
    ASSERT_TRUE(w.replaceText("classSets.borrower", "Te"));
    w.update();
    EXPECT_TRUE(shows(w, "Staff · T1"));
    EXPECT_TRUE(shows(w, "4C · T2"));
    ASSERT_TRUE(w.click("classSets.match." + std::to_string(teacher)));
    w.update();
    ASSERT_TRUE(w.find("classSets.chosen"));
    EXPECT_EQ(w.find("classSets.chosen")->text, "Tess Teacher · Staff");
    EXPECT_FALSE(shows(w, "4C · T2")) << "the matches go once a borrower is chosen";
    EXPECT_EQ(w.fieldText("classSets.borrower"), "");

    ASSERT_TRUE(w.focus("classSets.codes"));
    w.type("C1");
    // The unknown code stands between two good ones, so the test shows that a failure in the
    // middle does not stop those after it.
    for (const char* code : {"NOPE", "C2"}) {
        w.press(ui::Key::enter);  // a new line in the editor
        w.type(code);
    }
    w.update();
    EXPECT_EQ(model.classSetCodes.peek(), "C1\nNOPE\nC2");
    ASSERT_TRUE(w.click("classSets.lend"));
    w.update();
    ASSERT_TRUE(w.find("classSets.message"));
    EXPECT_EQ(w.find("classSets.message")->text, "2 books lent.");
    EXPECT_TRUE(shows(w, "NOPE: No book matches that barcode."));
    // The codes that worked are taken out of the box and the one that failed stays, ready to be
    // corrected.
    EXPECT_EQ(model.classSetCodes.peek(), "NOPE");
    EXPECT_TRUE(shows(w, "2 books out:"));
    EXPECT_TRUE(shows(w, "Set copy C1"));
    EXPECT_EQ(library.store->currentLoans(teacher).size(), 2u);

    // Replaces the leftover code, so this return has no failure and the earlier line about NOPE
    // must go. C1 remains out.
    model.classSetCodes = std::string("C2");
    w.update();
    ASSERT_TRUE(w.click("classSets.return"));
    w.update();
    EXPECT_EQ(w.find("classSets.message")->text, "1 book returned.");
    EXPECT_FALSE(shows(w, "NOPE: No book matches that barcode."));
    EXPECT_TRUE(shows(w, "1 book out:"));
    EXPECT_EQ(library.store->currentLoans(teacher).size(), 1u);

    ASSERT_TRUE(w.click("classSets.clear"));
    w.update();
    EXPECT_FALSE(w.find("classSets.lend"));
    EXPECT_FALSE(shows(w, "1 book out:"));
    EXPECT_EQ(w.find("classSets.message")->text, "1 book returned.") << "Clear keeps the message";
}

// The card number is T2 but is typed as "t2", so the search must ignore case. Enter chooses the
// borrower straight away, without a click on a match.
TEST_F(ClassSetsScreenTest, ReturnInTheBorrowerFieldFindsByCardNumber) {
    TestWindow w([&] { return ui::AnyView(ClassSetsView(model)); }, {760, 500});
    ASSERT_TRUE(w.focus("classSets.borrower"));
    w.type("t2");
    w.press(ui::Key::enter);
    w.update();
    ASSERT_TRUE(w.find("classSets.chosen"));
    EXPECT_EQ(w.find("classSets.chosen")->text, "Teo Tanner · 4C");
    // With no match, the button gives a message that quotes the entry.
    ASSERT_TRUE(w.replaceText("classSets.borrower", "Nobody"));
    w.update();
    ASSERT_TRUE(w.click("classSets.find"));
    w.update();
    ASSERT_TRUE(w.find("classSets.message"));
    EXPECT_EQ(w.find("classSets.message")->text, "No student matches “Nobody”.");
}

TEST_F(ClassSetsScreenTest, Pictures) {
    Student tess = *library.store->student(teacher);
    model.chooseClassSetStudent(tess);
    // The run leaves a result with a failed code in it, and the box is then filled again. This is
    // done once before the loop, so both appearances draw the same state.
    model.classSetCodes = std::string("C1\nC2\nLOST-9");
    model.runClassSet(true);
    model.classSetCodes = std::string("LOST-9\nC3");
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w([&] { return ui::AnyView(ClassSetsView(model)); }, {760, 640}, scheme);
        EXPECT_TRUE(std::filesystem::exists(w.writePNG(std::string("class-sets-") + appearanceName(scheme))));
    }
}

}  // namespace
