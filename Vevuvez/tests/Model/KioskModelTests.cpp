// The student window's model on a real encrypted library with a fixed clock: the search and its
// selection, the tabs, the home feed and the reading sheet, and the pupils' own actions with the
// sentences they are shown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/HomeFeedPrinter.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ::testing::HasSubstr;

namespace {

// In seconds, the unit Date::adding is given throughout: adding(-day) is this time yesterday and
// adding(30 * day) is thirty days ahead.
constexpr double day = 86400;
// Expected for an unknown ID on every screen. The home page and the reading sheet also give it to
// a pupil who has left, while borrowing gives a leaver a sentence of their own.
const std::string notFound = "We couldn't find that ID. Check it and try again, or ask a librarian.";
// Expected where a pupil can do nothing about the error, including exceptions that are no
// LibraryError.
const std::string general = "Something went wrong. Please ask a librarian.";

// Members are built in the order they are declared, so library has to stand above kiosk, which
// takes library.store in its initialiser.
struct KioskTest : ::testing::Test {
    vvtest::LibraryFile library;
    Date clock = vvdesktop::fixedNow;
    KioskModel kiosk{library.store};
    std::vector<SoundEffect> sounds;
    int changes = 0;
    int coverCancels = 0;

    KioskTest() {
        // Reads the member at each call instead of copying it, so the kiosk and the direct store
        // calls of a test share one time.
        kiosk.now = [this] { return clock; };
        kiosk.onSound = [this](SoundEffect s) { sounds.push_back(s); };
        kiosk.onChange = [this] { ++changes; };
        kiosk.cancelPendingCoverFetches = [this] { ++coverCancels; };
    }

    LibraryStore& store() { return *library.store; }
    // Reads the whole record, changes it and writes it back, so settings a test does not name keep
    // their values. It writes to the store alone: tests of tabs() and actions() call
    // kiosk.reload() before they look.
    void changeSettings(const std::function<void(LibrarySettings&)>& change) {
        LibrarySettings s = store().settings();
        change(s);
        store().saveSettings(s);
    }
    // ASSERT macros need a function returning void, so a missing title is reported with EXPECT and
    // an empty listing is returned. When several titles match, the first is taken.
    BookListing listing(const std::string& title) {
        auto rows = store().listings(title, false, true);
        EXPECT_FALSE(rows.empty()) << title;
        return rows.empty() ? BookListing{} : rows.front();
    }
    // Takes the ISBN as well, so that two barcodes with the same title and ISBN can stand for two
    // copies of one book.
    int64_t copyOf(const std::string& barcode, const std::string& title, const std::string& isbn) {
        return vvtest::addBook(store(), barcode, title, isbn);
    }
    // Lends through the store and past the kiosk, so it makes no sound and leaves the changes
    // counter alone. That is why tests can expect 0 changes after lending.
    void lend(int64_t book, int64_t student) { store().checkOut(book, student, {}, clock); }

    // The pupil's road: the title opened, the action chosen, the ID typed and sent.
    KioskStep act(KioskAction action, const std::string& title, const std::string& code) {
        // The listing is fetched anew for each call, so the kiosk is given the availability left
        // by whatever the test did just before.
        kiosk.select(listing(title));
        // The step is set directly without asking actions(). A case can therefore try something
        // the window would not offer, such as borrowing a book that is out.
        kiosk.step = KioskStep::enterID(action);
        kiosk.studentCode = code;
        kiosk.perform();
        // This is the finished step with its sentence, or still the ID step when the code was
        // blank.
        return kiosk.step.peek();
    }
};

// All cases run on one library, which is set up first so that each refusal has exactly one cause.
TEST_F(KioskTest, PupilsAreToldEachOutcomeInASentence) {
    const int64_t ada = vvtest::addStudent(store(), "S1", "Ada", "Lovelace", "7B");
    const int64_t sam = vvtest::addStudent(store(), "S2", "Sam", "Jones");
    const int64_t kit = vvtest::addStudent(store(), "S3", "Kit", "Marlowe");
    vvtest::addStudent(store(), "S4", "Jo", "March");
    changeSettings([](LibrarySettings& s) { s.studentsCanReturn = true; });
    // Five loans bring Kit to the limit. The limit itself is not set here, so the five in the
    // expected sentence comes from the default settings.
    for (int i = 0; i < 5; ++i)
        lend(vvtest::addBook(store(), "F" + std::to_string(i), "Filler " + std::to_string(i)), kit);
    vvtest::addBook(store(), "B1", "Borrowable");
    lend(vvtest::addBook(store(), "B2", "Someone Elses"), sam);
    const int64_t queued = vvtest::addBook(store(), "B3", "Popular");
    lend(queued, sam);
    // Two reservations are made before the cases start, Ada's and then Kit's, which makes Jo
    // number 3 when S4 reserves the same book.
    store().reserve(queued, ada, clock);
    store().reserve(queued, kit, clock);
    // Out to Sam with no reservation, so the first pupil who asks is first in line and gets the
    // other wording.
    lend(vvtest::addBook(store(), "B4", "Wanted Alone"), sam);

    // The loop dereferences cue without a check, so a new case has to name a sound.
    struct Case {
        const char* what;
        KioskAction action;
        std::string title, code;
        bool success;
        std::string text;
        std::optional<SoundEffect> cue;
    };
    // The order matters, because successes stay in the library. “already reserved” needs the
    // reservation made by “alone in the queue”, and “given back” needs the loan made by
    // “borrowed”. The codes “s3” and “ S1\n” also show that case and surrounding blanks are
    // ignored.
    const Case cases[] = {
        {"unknown ID", KioskAction::borrow, "Borrowable", "NOPE", false, notFound, SoundEffect::error},
        {"five out, limit five", KioskAction::borrow, "Borrowable", "s3", false,
         "You already have 5 books out. Bring one back first, then try again!", SoundEffect::error},
        {"someone else has it", KioskAction::borrow, "Someone Elses", "S1", false,
         "Somebody else has this book right now. You can reserve it!", SoundEffect::error},
        {"not out to this pupil", KioskAction::giveBack, "Someone Elses", "S1", false,
         "That ID doesn't match the person who borrowed this book. Ask a librarian for help.", SoundEffect::error},
        {"third in the queue", KioskAction::reserve, "Popular", "S4", true,
         "Done, Jo! You're number 3 in line for “Popular”.", SoundEffect::reserved},
        {"alone in the queue", KioskAction::reserve, "Wanted Alone", "S1", true,
         "Done, Ada! You're first in line for “Wanted Alone”. A librarian will tell you when it's back.",
         SoundEffect::reserved},
        {"already reserved", KioskAction::reserve, "Wanted Alone", "S1", false,
         "You've already reserved this book. We'll let you know when it's back.", SoundEffect::error},
        {"on the shelf", KioskAction::reserve, "Borrowable", "S1", false,
         "Good news, this book is on the shelf! You can borrow it now.", SoundEffect::error},
        {"borrowed", KioskAction::borrow, "Borrowable", " S1\n", true,
         "Enjoy “Borrowable”, Ada! Please bring it back by 16 Mar 2026.", SoundEffect::checkedOut},
        {"given back", KioskAction::giveBack, "Borrowable", "S1", true,
         "Thank you, Ada! “Borrowable” is back. Please put it on the returns shelf.", SoundEffect::checkedIn},
    };
    for (const auto& c : cases) {
        sounds.clear();
        // The counter runs on through the loop, so each case is judged by the difference: 1 after
        // a success, 0 after a refusal.
        const int before = changes;
        KioskStep step = act(c.action, c.title, c.code);
        // Compares the success flag and the sentence together, so the right words with the wrong
        // flag would fail too.
        EXPECT_EQ(step, KioskStep::finished(c.success, c.text)) << c.what;
        EXPECT_EQ(sounds, std::vector<SoundEffect>{*c.cue}) << c.what;
        EXPECT_EQ(changes - before, c.success ? 1 : 0) << c.what << ": onChange only on success";
        // The typed ID is cleared after refusals as well as successes.
        EXPECT_EQ(kiosk.studentCode.peek(), "") << c.what;
    }
    // Asks the store itself after the last case, since the thank-you sentence alone would not
    // prove that the loan was closed.
    EXPECT_FALSE(store().activeLoan(store().listings("Borrowable", false, true).front().book.id));
}

// A code that is empty once trimmed is not treated as an unknown ID: the pupil stays on the same
// step, with no error sentence and no sound.
TEST_F(KioskTest, AnIDOfBlanksLeavesTheIDStep) {
    vvtest::addBook(store(), "B1", "Borrowable");
    KioskStep step = act(KioskAction::borrow, "Borrowable", " \t\n ");
    EXPECT_EQ(step, KioskStep::enterID(KioskAction::borrow));
    EXPECT_TRUE(sounds.empty());
    EXPECT_EQ(changes, 0);
}

// A switch is turned off between choosing the action and sending the ID, so the action was allowed
// when the sheet opened and is refused when it is carried out.
TEST_F(KioskTest, ActionsSwitchedOffMeanwhileGetTheGeneralText) {
    vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    const int64_t sam = vvtest::addStudent(store(), "S2", "Sam", "Jones");
    vvtest::addBook(store(), "B1", "Borrowable");
    // Sam has this book, not Ada. Giving it back as S1 would normally bring the sentence about the
    // wrong borrower, so the general text shows that the switch is what refused it.
    lend(vvtest::addBook(store(), "B2", "Out"), sam);
    struct Case {
        KioskAction action;
        const char* title;
        std::function<void(LibrarySettings&)> off;
    };
    const Case cases[] = {
        {KioskAction::borrow, "Borrowable", [](LibrarySettings& s) { s.studentsCanBorrow = false; }},
        {KioskAction::giveBack, "Out", [](LibrarySettings& s) { s.studentsCanReturn = false; }},
        {KioskAction::reserve, "Out", [](LibrarySettings& s) { s.studentsCanReserve = false; }},
    };
    for (const auto& c : cases) {
        // The case before left one switch off. Turning all three on again keeps each case to a
        // single cause.
        changeSettings(
            [](LibrarySettings& s) { s.studentsCanBorrow = s.studentsCanReturn = s.studentsCanReserve = true; });
        kiosk.select(listing(c.title));
        kiosk.step = KioskStep::enterID(c.action);
        changeSettings(c.off);  // by staff, with the sheet open
        kiosk.studentCode = "S1";
        kiosk.perform();
        EXPECT_EQ(kiosk.step.peek(), KioskStep::finished(false, general)) << title(c.action);
    }
    EXPECT_EQ(changes, 0);
}

// One pupil holds both copies of a title, and the ID alone cannot say which copy is in their hand.
TEST_F(KioskTest, GivingBackReturnsTheFirstOpenLoanInCopiesOrder) {
    const int64_t ada = vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    changeSettings([](LibrarySettings& s) { s.studentsCanReturn = true; });
    const int64_t first = copyOf("C1", "Twice", "9780000000001");
    const int64_t second = copyOf("C2", "Twice", "9780000000001");
    // The second copy is lent first on purpose. Were the oldest loan closed, C2 would come back;
    // the test expects C1, the first in the order of the copies.
    lend(second, ada);
    lend(first, ada);
    KioskStep step = act(KioskAction::giveBack, "Twice", "S1");
    ASSERT_TRUE(step.success) << step.message;
    EXPECT_FALSE(store().activeLoan(first));
    EXPECT_TRUE(store().activeLoan(second));
}

// Gives the same book back twice, with ratings off and then on, so that the setting is the one
// thing that differs.
TEST_F(KioskTest, TheRatingQuestionFollowsAGiveBackWhenRatingsAreOn) {
    const int64_t ada = vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    const int64_t book = vvtest::addBook(store(), "B1", "Loved Book");
    changeSettings([](LibrarySettings& s) {
        s.studentsCanReturn = true;
        s.bookRatings = false;
    });
    lend(book, ada);
    act(KioskAction::giveBack, "Loved Book", "S1");
    EXPECT_FALSE(kiosk.ratingFor.peek());

    changeSettings([](LibrarySettings& s) { s.bookRatings = true; });
    // The first give-back closed the loan, so the book has to be lent again before it can be
    // returned a second time.
    lend(book, ada);
    act(KioskAction::giveBack, "Loved Book", "S1");
    // The prompt carries the book, the pupil and both names, because the typed ID has been cleared
    // by the time the pupil answers.
    EXPECT_EQ(kiosk.ratingFor.peek(), (RatePrompt{book, ada, "Ada", "Loved Book"}));
    EXPECT_FALSE(kiosk.rated.peek());
    kiosk.rate(BookRating::loved);
    EXPECT_TRUE(kiosk.rated.peek());
    auto answers = store().studentRatings(ada);
    ASSERT_EQ(answers.size(), 1u);
    // Pins the stored number of “loved” to 3. Renumbering the enum would change the meaning of
    // answers already saved in a library.
    EXPECT_EQ(int64_t(answers.begin()->second), 3);
    // Closing the details clears the question and its answered mark together, so neither is left
    // for the next book opened.
    kiosk.closeDetails();
    EXPECT_FALSE(kiosk.ratingFor.peek());
    EXPECT_FALSE(kiosk.rated.peek());
}

// The clock is fixed, so both loans fall due on the same day and only the way the date is written
// differs.
TEST_F(KioskTest, DueDatesAreWrittenInTheInterfaceLanguage) {
    vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    vvtest::addBook(store(), "B1", "Erster");
    vvtest::addBook(store(), "B2", "Zweiter");
    // The language is shared by the whole process, so it is set here instead of relying on what an
    // earlier test left.
    ostrin::Translator::setLanguage(ostrin::AppLanguage::english, std::nullopt);
    EXPECT_THAT(act(KioskAction::borrow, "Erster", "S1").message, HasSubstr("16 Mar 2026"));
    ostrin::Translator::setLanguage(ostrin::AppLanguage::german, std::nullopt);
    // The sentence is kept and English put back before the check, so that later tests do not run
    // in German.
    std::string german = act(KioskAction::borrow, "Zweiter", "S1").message;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::english, std::nullopt);
    EXPECT_THAT(german, HasSubstr("16.03.2026"));
}

// Checks the mapping alone, without any store call. Names, sums and reasons carried by an error
// stay out of the pupil's sentence: “Sam” becomes “Somebody else” and £1.00 is not mentioned. The
// loan count is the one value passed on, here 3.
TEST_F(KioskTest, EveryRefusalHasItsPupilText) {
    const std::pair<LibraryError, std::string> cases[] = {
        {LibraryError::bookOnLoan("T", "Sam"), "Somebody else has this book right now. You can reserve it!"},
        {LibraryError::loanLimitReached("Ada", 3),
         "You already have 3 books out. Bring one back first, then try again!"},
        {LibraryError::bookReserved("T", "Sam"),
         "This book is being kept for someone who reserved it. Ask a librarian if you'd like to be next."},
        {LibraryError::bookAvailable("T"), "Good news, this book is on the shelf! You can borrow it now."},
        {LibraryError::alreadyHaveBook("T"), "You already have this book."},
        {LibraryError::alreadyReserved("T"), "You've already reserved this book. We'll let you know when it's back."},
        {LibraryError::notBorrower("T"),
         "That ID doesn't match the person who borrowed this book. Ask a librarian for help."},
        {LibraryError::finesOutstanding("Ada", "£1.00"), "Please see a librarian before you borrow another book."},
        {LibraryError::studentHasLeft("Ada"), "That ID isn't active any more. Please see a librarian."},
        {LibraryError::aboveReadingLevel("Ada", "T", "why"),
         "This book is for older readers. Ask a librarian to help you choose."},
        {LibraryError::missingField("Borrowing"), general},
        {LibraryError::bookNotFound(), general},
        {LibraryError::studentNotFound(), general},
        {LibraryError::bookNotOnLoan("T"), general},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(KioskModel::pupilMessage(error), text) << error.description();
    // The text of a foreign exception, “disk full”, must not reach the pupil.
    EXPECT_EQ(KioskModel::pupilMessage(std::runtime_error("disk full")), general);
}

TEST_F(KioskTest, ALeaverIsRefusedByTheStoreWithTheirOwnText) {
    // The leaving date is a day before the clock, so the pupil has already left when the ID is
    // sent.
    store().markLeft(vvtest::addStudent(store(), "S9", "Lee", "Gone"), false, clock.adding(-day));
    vvtest::addBook(store(), "B1", "Borrowable");
    EXPECT_EQ(act(KioskAction::borrow, "Borrowable", "S9"),
              KioskStep::finished(false, "That ID isn't active any more. Please see a librarian."));
}

// Walks through the outcomes of asking: nobody identified, a title the library has, a new title
// and a title the store refuses.
TEST_F(KioskTest, AskingForABookTheLibraryHasNamesItsTitle) {
    vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    vvtest::addBook(store(), "B1", "The Hobbit");
    kiosk.askTitle = "x";
    kiosk.askForBook();  // nobody identified
    EXPECT_EQ(kiosk.askNote.peek(), "");
    // The ask form takes its pupil from the reading sheet, so a reader has to be identified there
    // before askForBook() does anything.
    kiosk.select(StudentTab::reading);
    kiosk.readingCode = "S1";
    kiosk.identifyReader();
    ASSERT_TRUE(kiosk.readingStudent.peek());

    // Typed in lower case, yet the answer names the book as the library writes it, “The Hobbit”.
    kiosk.askTitle = "the hobbit";
    kiosk.askAuthors = "Tolkien";
    kiosk.askForBook();
    EXPECT_EQ(kiosk.askNote.peek(), "Good news! We already have “The Hobbit”. Search for it in the library.");
    EXPECT_EQ(kiosk.askTitle.peek(), "");
    EXPECT_EQ(kiosk.askAuthors.peek(), "");
    // Asking for a book the library already has still counts as a change.
    EXPECT_EQ(changes, 1);

    kiosk.askTitle = "Dragons Anew";
    kiosk.askForBook();
    EXPECT_EQ(kiosk.askNote.peek(), "Thanks, Ada! The librarian will see your idea.");

    kiosk.askTitle = "   ";  // the store wants a title
    kiosk.askAuthors = "Someone";
    kiosk.askForBook();
    EXPECT_EQ(kiosk.askNote.peek(), general);
    // A refused request keeps what was typed, where a successful one empties the fields. The count
    // stays at 2 from the two requests before.
    EXPECT_EQ(kiosk.askAuthors.peek(), "Someone");
    EXPECT_EQ(changes, 2);
}

// A model can exist before a library is open. Each call here must return quietly and leave the
// defaults in place.
TEST_F(KioskTest, WithoutAStoreThereAreDefaultsAndNothingHappens) {
    KioskModel bare;
    bare.homeCode = "S1";
    bare.readingCode = "S1";
    bare.reload();
    EXPECT_EQ(bare.settings.peek(), LibrarySettings{});
    EXPECT_EQ(bare.schoolName.peek(), "");
    EXPECT_TRUE(bare.listings.peek().empty());
    EXPECT_FALSE(bare.featured.peek());
    EXPECT_EQ(bare.feed.peek(), HomeFeed::empty());
    bare.identifyHome();
    bare.identifyReader();
    bare.openLeaders();
    // The codes are still there because nothing was looked up; with a store, identifyHome()
    // empties its field even for an unknown ID.
    EXPECT_EQ(bare.homeCode.peek(), "S1");
    EXPECT_EQ(bare.readingCode.peek(), "S1");
    EXPECT_FALSE(bare.leadersOpen.peek());
}

// A selection may lie outside the rows on show, so reload() cannot rely on the list to find it
// again.
TEST_F(KioskTest, TheSelectionIsFoundAgainOrDropped) {
    // Fifty titles from “Atlas 100” to “Atlas 149” sort before “Zebra Days”, which puts that book
    // 51st, past the 48 rows the list holds.
    for (int i = 0; i < 50; ++i) vvtest::addBook(store(), "A" + std::to_string(i), "Atlas " + std::to_string(100 + i));
    const int64_t zebra = vvtest::addBook(store(), "Z1", "Zebra Days");
    const int64_t sam = vvtest::addStudent(store(), "S2", "Sam", "Jones");
    kiosk.search = "";
    kiosk.select(listing("Zebra Days"));
    ASSERT_EQ(kiosk.listings.peek().size(), 48u);
    ASSERT_TRUE(kiosk.selected.peek());
    EXPECT_TRUE(kiosk.selected.peek()->availability.isAvailable());
    // Lent behind the kiosk's back. The selection still says available until reload() replaces it
    // with a fresh record.
    lend(zebra, sam);
    kiosk.reload();
    ASSERT_TRUE(kiosk.selected.peek());  // beyond the 48 rows, found by its title
    EXPECT_TRUE(kiosk.selected.peek()->availability.onLoanValue());

    store().checkIn(zebra, false, clock);
    store().deleteBook(zebra, clock);
    kiosk.reload();
    // Once the book is deleted the search by title finds nothing, and the selection has to be
    // dropped instead of showing the old record.
    EXPECT_FALSE(kiosk.selected.peek());
}

TEST_F(KioskTest, TheTabsFollowTheSettings) {
    // Reloads first, because the tabs follow the settings the model last read and not the store's
    // latest.
    auto titles = [&] {
        kiosk.reload();
        std::vector<std::string> out;
        for (const auto& [tab, text] : kiosk.tabs()) out.push_back(text);
        return out;
    };
    changeSettings([](LibrarySettings& s) {
        s.readingJourney = false;
        s.studentRequests = false;
        s.leaderboard = LeaderboardMode::off;
    });
    EXPECT_EQ(titles(), (std::vector<std::string>{"Home", "Search"}));
    // readingJourney is still off here, so the Reading tab appears for studentRequests alone.
    changeSettings([](LibrarySettings& s) {
        s.studentRequests = true;
        s.leaderboard = LeaderboardMode::school;
    });
    EXPECT_EQ(titles(), (std::vector<std::string>{"Home", "Search", "Reading", "Top readers"}));
}

TEST_F(KioskTest, HomeIdentificationKeepsThePupilAndSkipsLeavers) {
    const int64_t ada = vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    store().markLeft(vvtest::addStudent(store(), "S9", "Lee", "Gone"), false, clock.adding(-day));

    // Blanks are ignored here too and bring up no problem text.
    kiosk.homeCode = "  \n";
    kiosk.identifyHome();
    EXPECT_EQ(kiosk.homeProblem.peek(), "");
    kiosk.homeCode = "s1";
    kiosk.identifyHome();
    EXPECT_EQ(kiosk.homeStudentID.peek(), ada);
    EXPECT_FALSE(kiosk.feed.peek().recommendationsNeedCard);
    // A leaver and an unknown ID are answered alike. Neither replaces the pupil identified before,
    // so homeStudentID and the feed stay Ada's.
    for (const char* code : {"S9", "NOPE"}) {
        kiosk.homeCode = code;
        kiosk.identifyHome();
        EXPECT_EQ(kiosk.homeProblem.peek(), notFound) << code;
        EXPECT_EQ(kiosk.homeStudentID.peek(), ada) << code;
        EXPECT_EQ(kiosk.homeCode.peek(), "");
        EXPECT_FALSE(kiosk.feed.peek().recommendationsNeedCard) << "the feed is still Ada's";
    }
    // A failed ID on the home page is silent, whereas the reading sheet plays the error sound.
    EXPECT_TRUE(sounds.empty());
}

// A goal is shown when its group is the pupil's form or year, whatever the case, or when the group
// is empty. Ada is in 7B and Year 7, so “7b” and “YEAR 7” match and “8A” does not.
TEST_F(KioskTest, TheReadingSheetShowsThePupilsGoals) {
    vvtest::addStudent(store(), "S1", "Ada", "Lovelace", "7B", "Year 7");
    store().markLeft(vvtest::addStudent(store(), "S9", "Lee", "Gone"), false, clock.adding(-day));
    auto goal = [&](const std::string& name, const std::string& group) {
        // An id of 0 saves a new record, which is why four calls give four goals. The dates run
        // from yesterday to thirty days ahead, so all are current at the fixed clock.
        store().saveReadingGoal({0, name, 10, group, clock.adding(-day), clock.adding(30 * day)});
    };
    goal("Form goal", "7b");
    goal("Year goal", "YEAR 7");
    goal("Everyone", "");
    goal("Other form", "8A");

    kiosk.select(StudentTab::reading);
    EXPECT_TRUE(kiosk.readingOpen.peek());
    kiosk.readingCode = "S9";
    kiosk.identifyReader();
    EXPECT_EQ(kiosk.readingProblem.peek(), notFound);
    EXPECT_EQ(sounds, std::vector<SoundEffect>{SoundEffect::error});
    EXPECT_FALSE(kiosk.readingStudent.peek());

    kiosk.readingCode = "S1";
    kiosk.identifyReader();
    EXPECT_EQ(kiosk.readingProblem.peek(), "");
    std::vector<std::string> shown;
    for (const auto& g : kiosk.readingGoals.peek()) shown.push_back(g.goal.name);
    EXPECT_THAT(shown, ::testing::UnorderedElementsAre("Form goal", "Year goal", "Everyone"));
    EXPECT_TRUE(kiosk.readingJourney.peek());
    // Closing forgets the pupil and their journey, so the next one to open the sheet starts
    // without them.
    kiosk.closeReading();
    EXPECT_FALSE(kiosk.readingStudent.peek());
    EXPECT_FALSE(kiosk.readingJourney.peek());
}

// Queued covers are dropped when the pupil moves to another tab, but not when Home is chosen while
// already showing, since the same covers are still wanted.
TEST_F(KioskTest, ChoosingHomeAgainReloadsTheFeedAndKeepsQueuedCovers) {
    kiosk.select(StudentTab::home);
    EXPECT_TRUE(kiosk.feed.peek().news.empty());
    // Dated a minute before the clock, so it is already published when the feed is read again.
    store().saveNews({0, "Book fair", "On Friday", clock.adding(-60), std::nullopt});
    kiosk.select(StudentTab::home);
    ASSERT_EQ(kiosk.feed.peek().news.size(), 1u);
    EXPECT_EQ(coverCancels, 0);
    kiosk.select(StudentTab::search);
    EXPECT_EQ(coverCancels, 1);
    kiosk.select(StudentTab::leaders);
    EXPECT_TRUE(kiosk.leadersOpen.peek());
    EXPECT_EQ(coverCancels, 2);
}

// Nobody has typed an ID yet, so the choice rests on the book and the settings alone. A book on
// loan offers giving back whoever has it; the borrower is checked later.
TEST_F(KioskTest, TheActionsOfferedFollowAvailability) {
    changeSettings([](LibrarySettings& s) { s.studentsCanReturn = true; });
    // actions() uses the settings held by the model, so each change in the store needs a reload()
    // before it shows.
    kiosk.reload();
    const int64_t sam = vvtest::addStudent(store(), "S2", "Sam", "Jones");
    vvtest::addBook(store(), "B1", "On Shelf");
    lend(vvtest::addBook(store(), "B2", "On Loan"), sam);
    using A = KioskAction;
    EXPECT_EQ(kiosk.actions(listing("On Loan")), (std::vector<A>{A::giveBack, A::reserve}));
    EXPECT_EQ(kiosk.actions(listing("On Shelf")), (std::vector<A>{A::borrow}));
    changeSettings([](LibrarySettings& s) { s.studentsCanReserve = false; });
    kiosk.reload();
    EXPECT_EQ(kiosk.actions(listing("On Loan")), (std::vector<A>{A::giveBack}));
}

}  // namespace

namespace {

// The desktop model's one student-window model: the library it opens, its clock, and its lists
// after a pupil's change.
struct KioskInDesktopTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    // Base classes are built before members, so environment() from ModelFixture can already be
    // used here.
    AppModel model{environment()};
    std::vector<ui::Beep> beeps;
    void SetUp() override {
        // The observer is shared by the process and points at this fixture, so TearDown() has to
        // remove it before the fixture is destroyed.
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
    }
    void TearDown() override { ui::setBeepObserver(nullptr); }
};

TEST_F(KioskInDesktopTest, TheDesktopHandsOverItsLibraryClockAndReloads) {
    LibrarySettings s = library.store->settings();
    s.schoolName = "Hill School";
    library.store->saveSettings(s);
    vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    vvtest::addBook(*library.store, "B1", "Borrowable");
    // The settings were saved before this call. adopt() must make the kiosk read them, as the test
    // itself never reloads it.
    model.adopt(library.store);
    KioskModel& kiosk = *model.kiosk;
    EXPECT_EQ(kiosk.schoolName.peek(), "Hill School");
    // Moved after the library was adopted, which shows that the kiosk asks the desktop's clock
    // each time and did not keep its first value.
    clock = vvdesktop::fixedNow.adding(3 * day);
    EXPECT_EQ(kiosk.now(), clock);

    kiosk.select(library.store->listings("Borrowable", false, true).front());
    kiosk.step = KioskStep::enterID(KioskAction::borrow);
    kiosk.studentCode = "S1";
    kiosk.perform();
    ASSERT_TRUE(kiosk.step.peek().success) << kiosk.step.peek().message;
    ASSERT_EQ(model.activeLoans.peek().size(), 1u);  // the desk's lists follow
    EXPECT_EQ(model.activeLoans.peek().front().loan.loanedAt, clock);
    EXPECT_EQ(beeps, std::vector<ui::Beep>{ui::Beep::information});

    s.soundsEnabled = false;
    library.store->saveSettings(s);
    // The saved setting has no effect until the models read it again.
    model.reloadAll();
    // The book chosen earlier is still selected, so setting the step is enough for a second
    // attempt. Its unknown ID would sound an error if sounds were on.
    kiosk.step = KioskStep::enterID(KioskAction::borrow);
    kiosk.studentCode = "NOPE";
    kiosk.perform();
    EXPECT_EQ(beeps.size(), 1u);  // the library's sounds are off
}

}  // namespace

// On a library file the feed of an opening comes from a worker with a connection of its own: the
// window has an empty feed at first, marked as being read, and the feed once the answer is back.
TEST_F(KioskTest, AnOpeningReadsTheFeedOnAWorker) {
    store().saveNews({0, "Book fair", "On Friday", clock.adding(-60), std::nullopt});
    // Emptied first, so that any news seen later must come from the worker's answer.
    kiosk.feed = HomeFeed::empty();
    kiosk.opening();
    kiosk.windowAppeared();
    // Has to be checked before events are processed, since the answer is delivered through them.
    EXPECT_TRUE(kiosk.feedReading.peek());
    EXPECT_TRUE(kiosk.feed.peek().news.empty()) << "not read on this thread";
    // Waits at most 400 times 5 ms, about two seconds. Sleeping alone would not do:
    // processEvents() is what lets the answer arrive on this thread.
    for (int i = 0; i < 400 && kiosk.feedReading.peek(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ui::Application::shared().processEvents();
    }
    EXPECT_FALSE(kiosk.feedReading.peek());
    ASSERT_EQ(kiosk.feed.peek().news.size(), 1u);

    // A read made here meanwhile is newer than the worker's answer, which is dropped.
    kiosk.windowClosed();
    kiosk.opening();
    kiosk.windowAppeared();
    ASSERT_TRUE(kiosk.feedReading.peek());
    store().saveNews({0, "Quiz", "On Monday", clock.adding(-30), std::nullopt});
    // Reads on this thread, which ends the waiting state and makes the answer still under way out
    // of date.
    kiosk.loadFeed();
    EXPECT_FALSE(kiosk.feedReading.peek());
    ASSERT_EQ(kiosk.feed.peek().news.size(), 2u);
    // The worker is left to finish and its answer is delivered before the last check. Otherwise
    // the test could pass simply because the old answer had not come yet.
    EXPECT_TRUE(ui::waitForBackgroundWork(5));
    ui::Application::shared().processEvents();
    EXPECT_EQ(kiosk.feed.peek().news.size(), 2u);
}
