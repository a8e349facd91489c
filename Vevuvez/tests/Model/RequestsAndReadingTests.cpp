/*
 * Drives the model's forms for book requests, reading goals, holidays, class contacts and ratings,
 * and compares the message shown, the form fields and the library's own store. Each test fills
 * fields on one shared model, calls the method that saves or opens something, and reads the result
 * back. A form that was saved is emptied of its text while a refused one keeps it, and many checks
 * rest on that difference. Times come from a fixed clock and the London zone, so the expected
 * seconds are exact.
 */
#include <gtest/gtest.h>

#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/tests/Reading/ZoneScope.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// 2026-03-02 00:00 in London (GMT), the fixed clock's day; British summer time
// starts on 29 March and ends on 25 October.
constexpr double todayStart = 1772409600;

struct RequestsAndReadingTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    // Days begin and end by local time, and the goal times expected below include London's summer
    // time, so the zone is named here instead of being taken from the machine.
    vevuvez::testing::ZoneScope london{"Europe/London"};

    void SetUp() override {}
    // Both fields are set on each call because a refused request leaves its text in the form, and
    // the next call would otherwise inherit it.
    void request(const std::string& title, const std::string& authors = "") {
        model.requestTitle = title;
        model.requestAuthors = authors;
        model.requestBook();
    }
    // The goal saved last: the list comes by end time.
    ReadingGoal savedGoal() {
        // Going by id matters in the summer-time cases: the goal ending in March is saved after
        // the one ending in October. With no goal stored, the default one comes back.
        ReadingGoal newest;
        for (const GoalProgress& g : library.store->readingGoals(true, vvdesktop::fixedNow))
            if (g.goal.id > newest.id) newest = g.goal;
        return newest;
    }
};

TEST_F(RequestsAndReadingTest, AStaffRequestIsSavedUnlessTheLibraryHasTheTitle) {
    vvtest::addBook(*library.store, "B1", "Holes");
    // The title is matched without regard to case or outer spaces, so “ holes ” meets “Holes”, and
    // the message quotes the library's spelling.
    request(" holes ", "Louis Sachar");
    EXPECT_EQ(model.requestMessage.peek(), "“Holes” is already in the library.");
    EXPECT_EQ(model.requestTitle.peek(), " holes ") << "the form keeps its text";
    EXPECT_EQ(model.requestAuthors.peek(), "Louis Sachar");
    EXPECT_TRUE(library.store->bookRequests().empty()) << "no request for a book on the shelves";

    request("  Wonder ", "R. J. Palacio");
    EXPECT_EQ(model.requestMessage.peek(), "Saved.");
    EXPECT_EQ(model.requestTitle.peek(), "");
    EXPECT_EQ(model.requestAuthors.peek(), "");
    ASSERT_EQ(model.bookRequests.peek().size(), 1u);
    EXPECT_EQ(model.bookRequests.peek()[0].title, "Wonder");
    EXPECT_EQ(library.store->bookRequests().size(), 1u);

    // Three spaces count as an empty title. This refusal goes to the alert, while the duplicate
    // above was answered in the form's own message.
    request("   ", "Nobody");
    EXPECT_EQ(model.alertMessage.peek(), "Title is required.");
    EXPECT_EQ(model.requestAuthors.peek(), "Nobody");
}

TEST_F(RequestsAndReadingTest, AddBookStartsADraftWithAValidISBNNormalised) {
    int64_t pupil = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    struct Case {
        std::string isbn, draftISBN;
    };
    // A valid ISBN reaches the draft without its hyphens, and a ten-digit one isn't turned into
    // thirteen. For 0-14-032872-6 the weighted sum is 9 + 32 + 18 + 10 + 32 + 21 + 4 + 6 = 132, a
    // multiple of 11. 12345 has neither length, so the draft's field stays empty.
    const Case cases[] = {{"978-0-14-032872-1", "9780140328721"}, {"0-14-032872-6", "0140328726"}, {"12345", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isbn);
        BookRequest asked =
            *library.store->requestBook(pupil, "Matilda " + c.isbn, "Roald Dahl", c.isbn, "", vvdesktop::fixedNow)
                 .request;
        EXPECT_EQ(asked.isbn, c.isbn) << "the request keeps the ISBN as typed";
        model.resetBookDraft();  // the last case's draft, left unsaved, would be asked about
        // Starting on the requests page makes the move to the books page visible.
        model.section = Section::requests;
        model.newBookFromRequest(asked);
        EXPECT_EQ(model.section.peek(), Section::books);
        EXPECT_EQ(model.bookDraft.peek().id, 0) << "a new book";
        EXPECT_EQ(model.bookDraft.peek().title, "Matilda " + c.isbn);
        EXPECT_EQ(model.bookDraft.peek().authors, "Roald Dahl");
        EXPECT_EQ(model.bookDraft.peek().isbn, c.draftISBN);
        EXPECT_EQ(library.store->bookRequests()[0].state, RequestState::open) << "the request is left as it was";
    }
}

TEST_F(RequestsAndReadingTest, AddBookOverAnUnsavedDraftAsksFirst) {
    BookRequest asked =
        *library.store->requestBook(std::nullopt, "Wonder", "R. J. Palacio", "", "", vvdesktop::fixedNow).request;
    model.open(Section::books);
    model.newBook();
    // Typing a title turns the new draft into unsaved work, which is why the next call has to ask.
    model.bookDraft.modify([](Book& b) { b.title = "Half typed"; });
    model.newBookFromRequest(asked);
    ASSERT_TRUE(model.pendingLeave.peek()) << "the unsaved draft is asked about";
    EXPECT_EQ(model.bookDraft.peek().title, "Half typed") << "nothing is filled in before the answer";
    // False drops the draft and lets the waiting request through. The search below finds no “Half
    // typed” book, so nothing was saved on the way.
    model.resolvePendingLeave(false);
    EXPECT_EQ(model.bookDraft.peek().title, "Wonder");
    EXPECT_EQ(model.bookDraft.peek().authors, "R. J. Palacio");
    EXPECT_TRUE(library.store->searchBooks("Half typed").empty());
}

TEST_F(RequestsAndReadingTest, GoalsRunFromTheStartOfTheirFirstDayToTheLastSecondOfTheirLast) {
    struct Case {
        const char* name;
        std::string from, to;
        int64_t target;
        double startsAt, endsAt, savedTarget;
    };
    const Case cases[] = {
        // 60 days on is 1 May, in summer time: its last second is 22:59:59 UTC.
        {"no dates", "", "", 20, todayStart, 1777676399, 20},
        {"unreadable dates, target 0", "soon", "later", 0, todayStart, 1777676399, 1},
        // The clocks go back at 02:00 on 25 October: that day has 25 hours.
        {"ending on the day the clocks go back", "1/10/2026", "25/10/2026", 5, 1790809200, 1792972799, 5},
        // They go forward at 01:00 on 29 March: 23 hours.
        {"ending on the day the clocks go forward", "2026-03-02", "29/03/2026", 5, todayStart, 1774825199, 5},
    };
    // A goal's end follows the calendar day, not a count of 24 hours. 25 October starts at 23:00
    // UTC on the 24th, 1792882800, and 25 hours less one second later is 1792972799; adding 86399
    // seconds would stop an hour early.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.goalName = std::string("Read 20");
        model.goalGroup = std::string("5B");
        model.goalTarget = c.target;
        model.goalFromText = c.from;
        model.goalToText = c.to;
        model.saveReadingGoal();
        EXPECT_EQ(model.readingMessage.peek(), "Saved.");
        ReadingGoal goal = savedGoal();
        EXPECT_EQ(goal.startsAt.secondsSince1970, c.startsAt);
        EXPECT_EQ(goal.endsAt.secondsSince1970, c.endsAt);
        EXPECT_EQ(goal.target, c.savedTarget);
        EXPECT_EQ(goal.group, "5B");
        Calendar london = Calendar::current();
        // One second later must fall on another day, whatever the length of this one.
        EXPECT_NE(london.day(goal.endsAt), london.day(goal.endsAt.adding(1))) << "the day's last second";
        EXPECT_EQ(model.goalName.peek(), "");
        EXPECT_EQ(model.goalFromText.peek(), "");
        EXPECT_EQ(model.goalTarget.peek(), c.target) << "the target stays";
        EXPECT_EQ(model.readingGoals.peek().size(), library.store->readingGoals(true, vvdesktop::fixedNow).size());
    }
}

TEST_F(RequestsAndReadingTest, HolidaysNeedAReadableFirstDayAndAName) {
    struct Case {
        std::string name, from, to, message;
        size_t stored;
    };
    // The cases share one library, so the stored counts run on: four refusals leave 0, then two
    // saves make 1 and 2. An unreadable first day is refused even beside a readable last one,
    // while an unreadable last day is ignored and the holiday lasts one day.
    const Case cases[] = {
        {"Christmas", "Christmas", "", "Type dates like 25/12/2026.", 0},
        {"Christmas", "", "1/1/2027", "Type dates like 25/12/2026.", 0},
        {"Christmas", "1/1/2027", "25/12/2026", "Check the name and that the last day isn't before the first.", 0},
        {"   ", "25/12/2026", "1/1/2027", "Check the name and that the last day isn't before the first.", 0},
        {" Christmas ", "25/12/2026", "1/1/2027", "Saved.", 1},
        {"Inset day", "4/1/2027", "not a day", "Saved.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.from);
        model.holidayName = c.name;
        model.holidayFromText = c.from;
        model.holidayToText = c.to;
        model.addHoliday();
        EXPECT_EQ(model.holidayMessage.peek(), c.message);
        EXPECT_EQ(library.store->settings().holidays().size(), c.stored);
        EXPECT_EQ(model.holidayFromText.peek(), c.message == "Saved." ? "" : c.from);
    }
    auto holidays = library.store->settings().holidays();
    ASSERT_EQ(holidays.size(), 2u);
    EXPECT_EQ(holidays[0].name, "Christmas");
    EXPECT_EQ(holidays[0].start, "2026-12-25");
    EXPECT_EQ(holidays[0].end, "2027-01-01");
    EXPECT_EQ(holidays[1].start, "2027-01-04");
    EXPECT_EQ(holidays[1].end, "2027-01-04") << "no last day: one day";
}

TEST_F(RequestsAndReadingTest, ClassContactsAndReadingSettingsAreReadBack) {
    model.contactGroup = std::string(" 5B ");
    model.contactName = std::string("Ms Reed");
    model.contactEmail = std::string("reed@school.example");
    model.setClassContact();
    auto contacts = library.store->classContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].group, "5B");
    EXPECT_EQ(contacts[0].email, "reed@school.example");
    EXPECT_EQ(model.classContacts.peek().size(), 1u);
    EXPECT_EQ(model.contactGroup.peek(), "");

    // The save above emptied the class, so filling in a name alone leaves the class as the missing
    // part.
    model.contactName = std::string("No class");
    model.setClassContact();
    EXPECT_EQ(model.alertMessage.peek(), "Class is required.");
    EXPECT_EQ(model.contactName.peek(), "No class") << "kept for another try";
}

TEST_F(RequestsAndReadingTest, ARatingIsStoredAndThePromptGoes) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    model.saveRating(BookRating::loved);
    EXPECT_EQ(model.deskMessage.peek(), "") << "no prompt: nothing happens";
    // The prompt takes the book's id before the pupil's. Both are int64_t, so the compiler
    // wouldn't notice them swapped.
    model.ratePrompt = RatePrompt{holes, ada, "Ada", "Holes"};
    model.saveRating(BookRating::loved);
    EXPECT_FALSE(model.ratePrompt.peek());
    EXPECT_EQ(model.deskMessage.peek(), "Thank you! Your answer is saved.");
    EXPECT_FALSE(model.deskMessageIsError.peek());
    auto tallies = library.store->ratingTallies();
    ASSERT_EQ(tallies.size(), 1u);
    EXPECT_EQ(tallies.begin()->second.loved, 1) << "read back from the library";
    ASSERT_EQ(model.ratingTallies.peek().size(), 1u) << "the books list reloaded";
    EXPECT_EQ(model.ratingTallies.peek().begin()->second.loved, 1);
}

}  // namespace
