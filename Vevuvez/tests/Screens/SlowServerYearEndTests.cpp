// Year end, Change All and the duplicates over a server held still (SIGSTOP): each is asked while
// it answers nothing, the window keeps answering, and what was asked is written once and shown
// once it is let go.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using vvdesktop::HeldServer;
using vvdesktop::SlowServerTest;

// Asks the model for year-end, Change All and duplicate work while the server process is held,
// then reads the library directly to see what was written. SetUp adds a Year 5 and a Year 6
// student, two students of the same name and two books of the same title to whatever
// SlowServerTest provides. The first test walks a table of cases over one library, so later cases
// build on what earlier ones left. Each case goes through whileHeld first, and its check runs
// after that has returned. The second test follows a value the server turns down.
struct SlowYearEndTest : SlowServerTest {
    int64_t fifth = 0, sixth = 0, sam = 0, samAgain = 0, matilda = 0, matildaAgain = 0;
    void SetUp() override {
        SlowServerTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // looked for here before the library is used.
        if (HasFatalFailure()) return;
        LibraryStore direct = served.direct();
        fifth = vvtest::addStudent(direct, "F1", "Fay", "Fifth", "5A", "Year 5");
        sixth = vvtest::addStudent(direct, "X1", "Sid", "Sixth", "6A", "Year 6");
        // The same name under two codes makes the pair that groupOf(sam) must find. sam is the
        // record kept later and samAgain the one that must disappear.
        sam = vvtest::addStudent(direct, "D1", "Sam", "Jones");
        samAgain = vvtest::addStudent(direct, "D2", "Sam", "Jones");
        // The titles match but the ISBNs differ, so the case that opens a member can tell from the
        // draft which one was loaded. Change All later expects five books in all, these two
        // included.
        matilda = vvtest::addBook(direct, "B000007", "Matilda", "9780142410370");
        matildaAgain = vvtest::addBook(direct, "B000008", "Matilda", "9780141365466");
    }
    // `act` while the server is held, the desk's Book field taking keys meanwhile.
    void whileHeld(const std::function<void()>& act) {
        SlowServerTest::whileHeld(act, [&] {
            // This runs for each case, and text left over from the one before could make the field
            // read more than the exact "B0000" compared below.
            model.deskBookCode = std::string();
            ASSERT_TRUE(w->focus("desk.book"));
            typeSlowly("B0000");
            EXPECT_EQ(w->fieldText("desk.book"), "B0000");
        });
    }
    // Finds the group holding this id in the model's last search and returns a copy of it. The
    // result is empty both when there has been no search and when no group has the id.
    std::optional<DuplicateGroup> groupOf(int64_t id) {
        if (!model.duplicates.peek()) return std::nullopt;
        for (const DuplicateGroup& g : model.duplicates.peek()->groups)
            for (const DuplicateMember& m : g.members)
                if (m.id == id) return g;
        return std::nullopt;
    }
};

// Each action taken while the server is held, one after another as a librarian would, a big one
// pressed twice: the window answers throughout, and each is written once and shown afterwards.
TEST_F(SlowYearEndTest, YearEndChangeAllAndDuplicatesAskedWhileTheServerIsHeldAreWrittenOnceAndShown) {
    {
        // This loan is the single book that Return All Books finds, hence "1 book returned." in
        // its check. The braces close the direct store before the first case starts.
        LibraryStore direct = served.direct();
        direct.checkOut(direct.bookByBarcode("B000001")->id, sam, {}, clock);
    }
    // Reads the open Change All panel, so it may be called only once that panel exists. That is
    // why the case calls it inside its act and not while the table is being built. When no field
    // matches, the failure is recorded and an empty field returned.
    const auto publisher = [&] {
        for (const BulkField& f : model.bulkEdit.peek()->fields)
            if (f.title == "Publisher") return f;
        ADD_FAILURE() << "no Publisher among the fields";
        return BulkField{};
    };
    // Filled by one lambda and read by another, so it lives outside the table and both capture it
    // by reference.
    DuplicateMember opened;
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The order of the rows matters: a plan comes before it is applied, the panel is opened before
    // a detail is chosen, and groups are found before they are merged. The lambdas look things up
    // when they run, so each sees the state the row before it left.
    const Case cases[] = {
        {"Return All Books, pressed twice",
         [&] {
             // Both calls are made before any answer can come. A second return that got through
             // would show as another activity line.
             model.returnAllBooks();
             model.returnAllBooks();
         },
         [&] {
             EXPECT_TRUE(vvdesktop::lentAtServer(served).empty());
             EXPECT_EQ(activityLines("Returned all books"), 1);
             EXPECT_EQ(model.yearEndMessage.peek(), "1 book returned.");
         }},
        {"Plan the Rollover", [&] { model.planRollover(); },
         [&] {
             ASSERT_TRUE(model.rolloverPlan.peek());
             ASSERT_TRUE(model.rolloverPreview.peek());
         }},
        {"Apply Rollover, pressed twice",
         [&] {
             model.applyRollover();
             model.applyRollover();
         },
         [&] {
             LibraryStore direct = served.direct();
             // Fay starts in Year 5, so one rollover puts her in Year 6. A second would treat her
             // as this one treated Sid, who was in Year 6 and has left; that is why hasLeft is
             // checked for both.
             EXPECT_EQ(direct.student(fifth)->yearGroup, "Year 6") << "moved up once";
             EXPECT_FALSE(direct.student(fifth)->hasLeft());
             EXPECT_TRUE(direct.student(sixth)->hasLeft());
             EXPECT_EQ(activityLines("Ran the year-end rollover"), 1);
             EXPECT_FALSE(model.rolloverPlan.peek());
             // Fay is the one who moved up and Sid the one who left. Only the start of the message
             // is compared, so more text may follow it.
             EXPECT_TRUE(model.yearEndMessage.peek().starts_with("1 student moved up and 1 left the school."))
                 << model.yearEndMessage.peek();
         }},
        {"Change All opened", [&] { model.openBulkEdit(BulkTarget::books); },
         [&] {
             // An ASSERT leaves just this lambda, which is enough to keep the lines below from
             // reading an empty optional.
             ASSERT_TRUE(model.bulkEdit.peek());
             EXPECT_EQ(model.bulkEdit.peek()->ids.size(), 5u);
             EXPECT_TRUE(model.bulkEdit.peek()->preview);
         }},
        {"its detail chosen and value typed",
         [&] {
             model.chooseBulkField(publisher());
             // Three values in a row, as keystrokes would give them, with no answer in between. An
             // answer for "W" or "Wa" must not be what the panel ends up showing.
             for (const char* typed : {"W", "Wa", "Walker"}) model.setBulkValue(typed);
         },
         [&] {
             ASSERT_TRUE(model.bulkEdit.peek() && model.bulkEdit.peek()->preview);
             EXPECT_EQ(model.bulkEdit.peek()->preview->changing, 5) << "the preview of the last value typed";
             EXPECT_EQ(model.bulkEdit.peek()->value, "Walker");
         }},
        {"Change All applied, pressed twice",
         [&] {
             model.applyBulkEdit();
             model.applyBulkEdit();
         },
         [&] {
             for (const Book& b : served.direct().searchBooks("", 20)) EXPECT_EQ(b.publisher, "Walker") << b.title;
             // Counts by the start of the wording, so a second change logged with another number,
             // such as "for 0 books", is caught too. The five-book line below would not show it.
             int64_t changes = 0;
             for (const ActivityEntry& entry : served.direct().recentActivity(40))
                 changes += entry.action.starts_with("Changed Publisher") ? 1 : 0;
             EXPECT_EQ(changes, 1) << "one change logged";
             EXPECT_EQ(activityLines("Changed Publisher for 5 books"), 1);
             EXPECT_FALSE(model.bulkEdit.peek());
         }},
        {"Find Duplicates of students", [&] { model.findDuplicates(BulkTarget::students); },
         [&] {
             ASSERT_TRUE(groupOf(sam));
             EXPECT_EQ(groupOf(sam)->members.size(), 2u);
         }},
        {"a student kept, pressed twice",
         [&] {
             // The group is copied once so that both presses pass the same members. It must still
             // be in the model from the search in the row before.
             const DuplicateGroup group = *groupOf(sam);
             // The order of the two members is not assumed; whichever one is sam is kept.
             const DuplicateMember kept = group.members[0].id == sam ? group.members[0] : group.members[1];
             model.keepDuplicateStudent(kept, group.members);
             model.keepDuplicateStudent(kept, group.members);
         },
         [&] {
             EXPECT_EQ(served.direct().searchStudents("Jones", 10, true).size(), 1u);
             EXPECT_FALSE(served.direct().student(samAgain));
             EXPECT_EQ(activityLines("Merged duplicate students"), 1);
             EXPECT_FALSE(groupOf(sam)) << "the groups found again";
             EXPECT_FALSE(model.alertMessage.peek()) << model.alertMessage.peek().value_or("");
         }},
        {"Find Duplicates of books", [&] { model.findDuplicates(BulkTarget::books); },
         [&] { ASSERT_TRUE(groupOf(matilda)); }},
        {"a member opened",
         [&] {
             // Takes the second member, and at() throws if the group has fewer than two. It is
             // stored so the check can compare the id and ISBN with what was opened.
             opened = groupOf(matilda)->members.at(1);
             model.openDuplicate(opened, BulkTarget::books);
         },
         [&] {
             EXPECT_EQ(model.selectedBookID.peek(), opened.id);
             EXPECT_EQ(model.bookDraft.peek().isbn, opened.isbn);
         }},
        {"Find Duplicates of books again", [&] { model.findDuplicates(BulkTarget::books); },
         [&] { ASSERT_TRUE(groupOf(matilda)); }},
        {"the books made copies, pressed twice",
         [&] {
             // Copied before the first press, so the second sends the same list whatever has
             // become of the model's groups.
             const std::vector<DuplicateMember> members = groupOf(matilda)->members;
             model.makeDuplicateCopies(members);
             model.makeDuplicateCopies(members);
         },
         [&] {
             EXPECT_EQ(served.direct().copies(matilda).size(), 2u);
             EXPECT_EQ(activityLines("Made duplicate books into copies"), 1);
             EXPECT_FALSE(groupOf(matilda));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal failure while the server is held ends the whole test, since the rows after it
        // depend on this one having been carried out.
        ASSERT_NO_FATAL_FAILURE(whileHeld(c.act));
        c.check();
    }
    EXPECT_FALSE(model.alertMessage.peek()) << model.alertMessage.peek().value_or("");
    expectNoStepWaitedForTheServer();
}

// A change the server refuses is said in the panel as it was before, and the next press sends again.
TEST_F(SlowYearEndTest, AChangeAllTheServerRefusesIsSaidInThePanelAndCanBeSentAgain) {
    model.openBulkEdit(BulkTarget::books);
    // Waits for both the work to settle and the panel to exist, because the next line reads
    // through the optional.
    ASSERT_TRUE(keepAnswering([&] { return settled() && model.bulkEdit.peek(); }));
    // A copy, so that the iterator found in it stays valid while chooseBulkField and setBulkValue
    // change the panel's own state.
    const std::vector<BulkField> fields = model.bulkEdit.peek()->fields;
    const auto numeric = std::find_if(fields.begin(), fields.end(), [](const BulkField& f) { return f.isNumeric(); });
    ASSERT_NE(numeric, fields.end());
    model.chooseBulkField(*numeric);
    // A word given to a numeric field, which the preview answers with an error.
    model.setBulkValue("many");
    ASSERT_TRUE(keepAnswering([&] { return settled(); }));
    const std::string refused = model.bulkEdit.peek()->error;
    ASSERT_FALSE(refused.empty()) << "the preview refuses it already";
    // The preview's error is wiped so that the same text seen after the press can only have come
    // from the press itself. It is wiped again before the second press for the same reason.
    model.bulkEdit.modify([](std::optional<BulkEditState>& s) { s->error.clear(); });
    ASSERT_NO_FATAL_FAILURE(whileHeld([&] { model.applyBulkEdit(); }));
    ASSERT_TRUE(model.bulkEdit.peek()) << "the panel stays";
    EXPECT_EQ(model.bulkEdit.peek()->error, refused);
    model.bulkEdit.modify([](std::optional<BulkEditState>& s) { s->error.clear(); });
    // Pressed with the server running. The guard against double presses must have let go once the
    // refusal came back, or no error would return here.
    model.applyBulkEdit();
    ASSERT_TRUE(keepAnswering([&] { return settled(); }));
    EXPECT_EQ(model.bulkEdit.peek()->error, refused) << "sent again once the first had its answer";
    EXPECT_FALSE(model.alertMessage.peek());
}

}  // namespace
