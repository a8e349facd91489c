/*
 * Drives the class set part of the model, where many barcodes are lent to or taken back from one
 * borrower in a single run. A borrower is chosen first, then run() fills the codes field and calls
 * runClassSet(), which leaves a message, a list of problems and the failed lines in the field. The
 * tests compare these with the loans read back from the library itself. Choosing a borrower by
 * typing goes from classSetQuery through updateClassSetMatches() to findClassSetStudent().
 */
#include <gtest/gtest.h>

#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

struct ClassSetModelTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    std::vector<ui::Beep> beeps;
    // The borrower is kept as an id and not as a record, so choose() reads the current record each
    // time.
    int64_t teacher = 0;

    void SetUp() override {
        // The activity log records only what a signed-in member of staff did.
        model.currentStaff = library.store->addStaff("desk", "Desk Helper", "pass word 1", StaffRole::librarian);
        teacher = vvtest::addStudent(*library.store, "T1", "Tess", "Teacher", "", "Staff");
        // C1 to C4 all start on the shelf, and the loan counts expected below rest on that.
        for (int i = 1; i <= 4; ++i)
            vvtest::addBook(*library.store, "C" + std::to_string(i), "Copy " + std::to_string(i));
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
    }
    // The observer captures this fixture, which GoogleTest destroys after the test. TearDown also
    // runs after a failed ASSERT, so the observer never outlives it.
    void TearDown() override { ui::setBeepObserver(nullptr); }

    void choose() { model.chooseClassSetStudent(*library.store->student(teacher)); }
    // Without choose() beforehand the run does nothing. The beeps are cleared just before it, so
    // afterwards the vector holds the sounds of this run alone.
    void run(bool lending, const std::string& codes) {
        model.classSetCodes = codes;
        beeps.clear();
        model.runClassSet(lending);
    }
    std::vector<std::string> problemCodes() {
        std::vector<std::string> codes;
        for (const auto& p : model.classSetProblems.peek()) codes.push_back(p.code);
        return codes;
    }
};

TEST_F(ClassSetModelTest, LendingAndReturningKeepOnlyTheFailedLinesAsTyped) {
    choose();
    struct Case {
        const char* name;
        bool lending;
        // Lines may end in any of several ways, and empty ones between them are passed over: the
        // first case holds three codes however they are separated.
        std::string codes;
        std::string message;
        // A failed line goes back as typed, with its spaces, while its problem carries the trimmed
        // code: “  NOPE1 ” in the field, “NOPE1” in the list. The lines left over are joined with
        // a plain newline.
        std::string codesLeft;
        std::vector<std::string> problems;
        ui::Beep beep;
        size_t outAfter;
    };
    // The cases share one library and depend on their order: C1 to C3 go out (3), C4 joins them
    // (4), C1 comes back (3), and returning C1 again fails because it is already in (3).
    const Case cases[] = {
        {"three good codes, every kind of line end",
         true,
         "C1\r\nC2\v\f\n\nC3\n",
         "3 books lent.",
         "",
         {},
         ui::Beep::information,
         3},
        {"one good, two unknown, one inside a pasted line separator",
         true,
         "C4\n  NOPE1 \xE2\x80\xA8NOPE2\r\n",
         "1 book lent.",
         "  NOPE1 \nNOPE2",
         {"NOPE1", "NOPE2"},
         ui::Beep::error,
         4},
        {"one back", false, "C1", "1 book returned.", "", {}, ui::Beep::information, 3},
        {"none back", false, "NOPE3\nC1", "0 books returned.", "NOPE3\nC1", {"NOPE3", "C1"}, ui::Beep::error, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.lending, c.codes);
        EXPECT_EQ(model.classSetMessage.peek(), c.message);
        EXPECT_EQ(model.classSetCodes.peek(), c.codesLeft);
        EXPECT_EQ(problemCodes(), c.problems);
        // A run beeps once however many lines it has, and one failed line is enough to make that
        // the error beep.
        EXPECT_EQ(beeps, std::vector<ui::Beep>{c.beep});
        EXPECT_EQ(library.store->currentLoans(teacher).size(), c.outAfter) << "read back from the library";
        EXPECT_EQ(model.classSetLoans.peek().size(), c.outAfter) << "the borrower's loans reloaded";
        EXPECT_EQ(model.activeLoans.peek().size(), c.outAfter) << "the circulation lists reloaded";
    }
    ASSERT_FALSE(model.classSetProblems.peek().empty());
    EXPECT_EQ(model.classSetProblems.peek()[0].message, "No book matches that barcode.");
}

TEST_F(ClassSetModelTest, TheActivityLogNamesTheBorrowerAndTheCount) {
    choose();
    run(true, "C1\nC2\nC3\nNOPE");
    run(false, "C2");
    std::vector<std::string> entries;
    for (const ActivityEntry& e : library.store->recentActivity(-1))
        if (e.action.find("class set") != std::string::npos) entries.push_back(e.action + " / " + e.detail);
    // The newest entry comes first. The count is of the copies that went through, so four lines
    // with one unknown code are logged as 3.
    EXPECT_EQ(entries, (std::vector<std::string>{"Returned a class set / Tess Teacher: 1",
                                                 "Lent a class set / Tess Teacher: 3"}));
}

TEST_F(ClassSetModelTest, NoSoundWithSoundsOffAndNothingWithoutCodesOrBorrower) {
    run(true, "C1");
    EXPECT_TRUE(library.store->currentLoans(teacher).empty()) << "no borrower chosen";
    choose();
    run(true, "\n \r\n");
    EXPECT_EQ(model.classSetMessage.peek(), "") << "only blank lines: nothing happens";
    model.settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
    // With sounds on, this mixed run would give the error beep. That C1 can still be lent also
    // shows that the first run, without a borrower, left it alone.
    run(true, "C1\nNOPE");
    EXPECT_EQ(model.classSetMessage.peek(), "1 book lent.");
    EXPECT_TRUE(beeps.empty());
}

TEST_F(ClassSetModelTest, TheBorrowerFieldSearchesFromTwoCharactersWithoutLeavers) {
    for (int i = 0; i < 8; ++i)
        vvtest::addStudent(*library.store, "A" + std::to_string(i), "Abby", "Ab" + std::to_string(i));
    int64_t leaver = vvtest::addStudent(*library.store, "L1", "Abe", "Left");
    library.store->markLeft(leaver, false, vvdesktop::fixedNow);

    model.classSetQuery = std::string("a");
    model.updateClassSetMatches();
    EXPECT_TRUE(model.classSetMatches.peek().empty()) << "one letter";
    // The spaces and the line break around the text are ignored. Eight students called Abby match,
    // but the list stops at six.
    model.classSetQuery = std::string(" ab\n");
    model.updateClassSetMatches();
    ASSERT_EQ(model.classSetMatches.peek().size(), 6u);
    for (const Student& s : model.classSetMatches.peek()) EXPECT_NE(s.id, leaver);
    // The limit of six could have hidden the leaver by chance, so this query is one that nobody
    // else matches.
    model.classSetQuery = std::string("Left");
    model.updateClassSetMatches();
    EXPECT_TRUE(model.classSetMatches.peek().empty()) << "leavers are not offered";
}

TEST_F(ClassSetModelTest, FindingChoosesByNumberThenTheOnlyMatch) {
    int64_t ann = vvtest::addStudent(*library.store, "AB12", "Ann", "Abbot", "5B");
    vvtest::addStudent(*library.store, "X2", "Abe", "Abbot");

    // A card number wins even though its text matches several names.
    model.classSetQuery = std::string("ab12");
    model.updateClassSetMatches();
    model.classSetQuery = std::string("Abbot");
    model.updateClassSetMatches();
    ASSERT_EQ(model.classSetMatches.peek().size(), 2u);
    // The two Abbots are still the last matches looked up, so only the card number can settle the
    // choice here.
    model.classSetQuery = std::string(" AB12 ");
    model.findClassSetStudent();
    ASSERT_TRUE(model.classSetStudent.peek());
    EXPECT_EQ(model.classSetStudent.peek()->id, ann);
    EXPECT_EQ(model.classSetQuery.peek(), "");
    EXPECT_TRUE(model.classSetMatches.peek().empty());

    model.classSetQuery = std::string("Abbot");
    model.updateClassSetMatches();
    model.findClassSetStudent();
    // An ambiguous name leaves the earlier choice standing and keeps the list open.
    EXPECT_EQ(model.classSetStudent.peek()->id, ann) << "two matches: the librarian picks";
    EXPECT_EQ(model.classSetMatches.peek().size(), 2u);

    model.classSetQuery = std::string("Tess");
    model.updateClassSetMatches();
    model.findClassSetStudent();
    EXPECT_EQ(model.classSetStudent.peek()->id, teacher) << "the only match";

    model.classSetQuery = std::string("Nobody");
    model.updateClassSetMatches();
    model.findClassSetStudent();
    EXPECT_EQ(model.classSetMessage.peek(), "No student matches “Nobody”.");
    EXPECT_EQ(model.classSetStudent.peek()->id, teacher);
}

TEST_F(ClassSetModelTest, ClearKeepsTheLastMessageAndProblems) {
    choose();
    run(true, "C1\nNOPE");
    model.classSetCodes = std::string("C2");
    model.clearClassSetStudent();
    EXPECT_FALSE(model.classSetStudent.peek());
    EXPECT_TRUE(model.classSetLoans.peek().empty());
    EXPECT_EQ(model.classSetCodes.peek(), "");
    EXPECT_EQ(model.classSetMessage.peek(), "1 book lent.");
    EXPECT_EQ(problemCodes(), std::vector<std::string>{"NOPE"});
    choose();
    EXPECT_EQ(model.classSetMessage.peek(), "") << "choosing a borrower starts afresh";
    EXPECT_TRUE(model.classSetProblems.peek().empty());
    // The loan of C1 is read from the library again, since clearing the borrower had emptied the
    // list.
    EXPECT_EQ(model.classSetLoans.peek().size(), 1u);
}

TEST_F(ClassSetModelTest, AFailedRunIsOneAlertAndLeavesTheFields) {
    // The model gets a store on top of the failing backend, while library.store still goes
    // straight to the library and can be trusted to answer in the last check.
    auto backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
    model.store = std::make_shared<LibraryStore>(backend);
    choose();
    // Counting begins after choose(), so its reads aren't counted and the first call of the run is
    // the one that fails. The typed codes must survive for another try.
    backend->failAt = 1;
    backend->counting = true;
    run(true, "C1\nC2");
    EXPECT_EQ(model.alertMessage.peek(), "The library couldn't be read.");
    EXPECT_EQ(model.classSetCodes.peek(), "C1\nC2");
    EXPECT_EQ(model.classSetMessage.peek(), "");
    EXPECT_TRUE(beeps.empty());
    EXPECT_TRUE(library.store->currentLoans(teacher).empty());
}

}  // namespace
