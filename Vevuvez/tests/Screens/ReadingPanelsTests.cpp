/*
 * Checks the suggestion panel, the rating prompt, the rating faces and the model's reading helpers
 * against a real library store. Tests put students, books, loans and ratings into the store, drive
 * the model or click in a test window, and then compare the model's state with the texts drawn.
 * The rating tests build on the same fixture but switch ratings on and work from the desk section.
 * A window draws from the fixture's model, so it has to be updated after a click or a model change
 * before its texts are read. The folder of face pictures is shared by the whole process, and a
 * test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Reading/RatingIcon.hpp"
#include "Vevuvez/Reading/SuggestionInsightPanel.hpp"
#include "Vevuvez/Screens/Desk/DeskStudentCard.hpp"
#include "Vevuvez/Screens/Students/StudentsView.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::shows;

namespace {

// In seconds, the unit that adding() takes here, so -10 * day is 864000 seconds earlier.
constexpr double day = 86400;
const std::string nothingNote = "Nothing on the shelf scores well for this student yet.";
const std::string closingNote =
    "Only the library's own records are used. Setting a reading level or reading age on the student's record "
    "changes these.";

// Holds helpers that write straight to the store and windows that draw from the model, so a test
// can prepare records without going through the screens.
struct ReadingPanelsTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    void SetUp() override { model.section = Section::students; }
    // The builder captures this fixture and reads its model whenever the window draws, so the
    // window must not outlive the test.
    std::unique_ptr<TestWindow> panel(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(SuggestionInsightPanel(model)); },
                                            ui::Size{520, 700}, scheme);
    }
    // Returns what the store saved rather than the local record, because callers need the id for
    // loans, copies and ratings. An omitted level stays empty and omitted ages stay 0.
    Book book(const std::string& barcode, const std::string& title, const std::string& authors = "",
              const std::string& level = "", int64_t ageFrom = 0, int64_t ageTo = 0) {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.authors = authors;
        b.readingLevel = level;
        b.ageFrom = ageFrom;
        b.ageTo = ageTo;
        return library.store->saveBook(b);
    }
    // Borrowed and given back the week before, then loved.
    void readAndLoved(int64_t student, const Book& b) {
        // The loan must exist before it can be checked in, and the rating carries the same moment
        // as the return: lent ten days before the fixed clock, back and rated seven days before.
        library.store->checkOut(b.id, student, {}, vvdesktop::fixedNow.adding(-10 * day));
        library.store->checkIn(b.id, false, vvdesktop::fixedNow.adding(-7 * day));
        library.store->rateBook(student, b.id, BookRating::loved, vvdesktop::fixedNow.adding(-7 * day));
    }
    int cards(const TestWindow& w) {
        // Card ids run from 0 without gaps, so the first id not found is the count. With
        // insight.pick.0 to insight.pick.5 present, the loop stops at 6.
        int n = 0;
        while (w.find("insight.pick." + std::to_string(n))) ++n;
        return n;
    }
};

// ─── Why these suggestions ───────────────────────────────────────────────────────────────────

TEST_F(ReadingPanelsTest, OpenedWithNobodySelectedTheButtonIsAll) {
    auto w = panel();
    ASSERT_TRUE(w->find("insight.toggle"));
    EXPECT_EQ(w->find("insight.toggle")->text, "Why These Suggestions?");
    ASSERT_TRUE(w->click("insight.toggle"));
    w->update();
    EXPECT_TRUE(model.showSuggestionInsight.peek());
    // The full list of texts is compared: with no student the panel opens, but draws neither
    // profile nor notes.
    EXPECT_EQ(w->texts(), std::vector<std::string>{"Hide Why These Suggestions"});
}

// The library holds no books and Ann has no loans, so there is nothing to suggest, yet her profile
// still has lines to show.
TEST_F(ReadingPanelsTest, NothingScoringWellShowsTheProfileAndBothNotesButNoCards) {
    const int64_t ann = vvtest::addStudent(*library.store, "S1", "Ann", "Young");
    model.selectStudent(*library.store->student(ann));
    auto w = panel();
    ASSERT_TRUE(w->click("insight.toggle"));
    w->update();
    ASSERT_TRUE(model.suggestionInsight.peek());
    // This refers into the model's own value, so it may be used only until the panel is closed
    // further down, which clears that value.
    const SuggestionInsight& insight = *model.suggestionInsight.peek();
    EXPECT_TRUE(insight.picks.empty());
    ASSERT_FALSE(insight.profile.empty());
    for (const std::string& line : insight.profile) EXPECT_TRUE(shows(*w, line)) << line;
    EXPECT_TRUE(shows(*w, nothingNote));
    EXPECT_TRUE(shows(*w, closingNote));
    EXPECT_EQ(cards(*w), 0);

    // Closing drops what was loaded.
    ASSERT_TRUE(w->click("insight.toggle"));
    w->update();
    EXPECT_FALSE(model.suggestionInsight.peek());
    EXPECT_EQ(w->texts(), std::vector<std::string>{"Why These Suggestions?"});
}

TEST_F(ReadingPanelsTest, APickWithoutDetailsShowsItsTitleAlone) {
    // The insight is set by hand instead of loaded for a student, which gives exact control over
    // which pick has details.
    model.showSuggestionInsight = true;
    BookSuggestion bare{.book = Book{.title = "Holes"}, .reason = "Because", .score = 2, .details = {}};
    BookSuggestion told{.book = Book{.title = "Wonder"}, .reason = "Because", .score = 1, .details = {"+1.0  Liked"}};
    model.suggestionInsight = SuggestionInsight{.profile = {"Reads a lot"}, .picks = {bare, told}};
    auto w = panel();
    ASSERT_TRUE(w->find("insight.pick.0"));
    EXPECT_EQ(w->find("insight.pick.0")->text, "Holes");
    ASSERT_TRUE(w->find("insight.pick.1"));
    // The found text joins the card's title and its detail with one space. The double space after
    // +1.0 belongs to the detail itself.
    EXPECT_EQ(w->find("insight.pick.1")->text, "Wonder +1.0  Liked");
    EXPECT_FALSE(shows(*w, "Because")) << "the reason and score are not shown";
    EXPECT_FALSE(shows(*w, nothingNote));
}

TEST_F(ReadingPanelsTest, AnOpenPanelFollowsTheSelectionWithSixCardsAtMost) {
    const int64_t ann = vvtest::addStudent(*library.store, "S1", "Ann", "Young");
    const int64_t bob = vvtest::addStudent(*library.store, "S2", "Bob", "Young");
    // Ann's loved book and the nine unread ones share an author, which gives the suggestions
    // something to score on.
    readAndLoved(ann, book("F1", "First Fox", "Ann Fox"));
    for (int i = 0; i < 9; ++i) book("N" + std::to_string(i), "Fox Tale " + std::to_string(i), "Ann Fox");
    auto w = panel();
    // Closed: opening a pupil loads nothing.
    model.selectStudent(*library.store->student(ann));
    EXPECT_FALSE(model.suggestionInsight.peek());

    // Ann was selected while the panel was closed, so opening it has to load her insight then and
    // there.
    ASSERT_TRUE(w->click("insight.toggle"));
    w->update();
    ASSERT_TRUE(model.suggestionInsight.peek());
    EXPECT_EQ(model.suggestionInsight.peek()->picks.size(), 6u) << "nine fit; the model asks for six";
    EXPECT_EQ(cards(*w), 6);
    // A copy, not a reference: selecting Bob replaces the insight this profile came from.
    const auto annProfile = model.suggestionInsight.peek()->profile;

    model.selectStudent(*library.store->student(bob));
    w->update();
    ASSERT_TRUE(model.suggestionInsight.peek());
    const SuggestionInsight& bobs = *model.suggestionInsight.peek();
    EXPECT_NE(bobs.profile, annProfile);
    for (const std::string& line : bobs.profile) EXPECT_TRUE(shows(*w, line)) << line;
    // A line that both profiles contain is rightly still on screen, so only lines that are Ann's
    // alone must have gone.
    for (const std::string& line : annProfile) {
        if (std::find(bobs.profile.begin(), bobs.profile.end(), line) == bobs.profile.end()) {
            EXPECT_FALSE(shows(*w, line)) << line;
        }
    }
    // This must be fatal, because the loop below uses each card without checking that it was
    // found.
    ASSERT_EQ(cards(*w), int(bobs.picks.size()));
    // Only the start is compared, since the details follow the title in a card's text.
    for (size_t i = 0; i < bobs.picks.size(); ++i)
        EXPECT_TRUE(w->find("insight.pick." + std::to_string(i))->text.starts_with(bobs.picks[i].book.title));
}

// ─── The rating prompt ───────────────────────────────────────────────────────────────────────

struct RatingPromptTest : ReadingPanelsTest {
    // Replaces the base SetUp rather than adding to it. The model keeps its own settings, so after
    // the store is changed they have to be read again or the model would still work with the old
    // ones.
    void SetUp() override {
        library.store->updateSettings([](LibrarySettings& s) { s.bookRatings = true; });
        model.settings = library.store->settings();
        model.section = Section::desk;
    }
    std::unique_ptr<TestWindow> prompt() {
        return std::make_unique<TestWindow>(
            [this] {
                // With no open question the window shows a plain text instead, so the prompt is
                // never built from an empty value and the window can still be drawn after an
                // answer.
                const auto& asked = model.ratePrompt.get();
                return asked ? ui::AnyView(RatingPrompt(model, *asked)) : ui::AnyView(ui::Text("none"));
            },
            ui::Size{520, 160});
    }
    // The loan is written straight to the store, but the return goes through the model, because it
    // is the model's return that raises the question.
    void lendAndReturn(const Book& b, int64_t student) {
        library.store->checkOut(b.id, student, {}, vvdesktop::fixedNow.adding(-3 * day));
        model.returnLoan(b, true);
    }
};

// Two books come back one after the other, and the second return replaces the question about the
// first.
TEST_F(RatingPromptTest, TheLastReturnAsksAndOneAnswerIsSaved) {
    const int64_t ann = vvtest::addStudent(*library.store, "S1", "Ann", "Young");
    Book holes = book("H1", "Holes");
    Book wonder = book("W1", "Wonder");
    lendAndReturn(holes, ann);
    lendAndReturn(wonder, ann);
    ASSERT_TRUE(model.ratePrompt.peek());
    EXPECT_EQ(model.ratePrompt.peek()->bookID, wonder.id);
    auto w = prompt();
    EXPECT_TRUE(shows(*w, "Ask Ann: did you like Wonder?"));

    ASSERT_TRUE(w->click("rating.loved"));
    w->update();
    EXPECT_FALSE(model.ratePrompt.peek());
    EXPECT_EQ(model.deskMessage.peek(), "Thank you! Your answer is saved.");
    EXPECT_FALSE(model.deskMessageIsError.peek());
    // The first answer cleared the question, so this call has no book to rate and the saved rating
    // must stay as loved.
    model.saveRating(BookRating::notForMe);  // a second answer finds no question
    const auto ratings = library.store->studentRatings(ann);
    // Ratings are keyed by title, not by book id, and Holes has no entry because its question was
    // replaced before it was answered.
    EXPECT_EQ(ratings, (std::map<std::string, BookRating>{{wonder.titleKey(), BookRating::loved}}));
    ASSERT_EQ(model.books.peek().size(), 2u) << "the Books list is read again";
}

TEST_F(RatingPromptTest, AnotherCopyOfTheSameTitleReplacesTheRating) {
    const int64_t cara = vvtest::addStudent(*library.store, "S9", "Cara", "Okafor");
    Book first = book("C1", "Coraline");
    // One more copy gives a second record with its own id but the same title key.
    library.store->addCopies(first.id, 1, vvdesktop::fixedNow);
    Book second;
    for (const Book& copy : library.store->copies(first.id))
        if (copy.id != first.id) second = copy;
    // The loop leaves an unsaved Book behind if it finds no other copy, and this stops the test
    // before that book is lent.
    ASSERT_NE(second.id, 0);
    lendAndReturn(first, cara);
    model.saveRating(BookRating::notForMe);
    lendAndReturn(second, cara);
    EXPECT_EQ(model.ratePrompt.peek()->bookID, second.id);
    model.saveRating(BookRating::okay);
    // One entry remains although two different book ids were rated: the second answer falls on the
    // same title key and replaces the first.
    EXPECT_EQ(library.store->studentRatings(cara),
              (std::map<std::string, BookRating>{{first.titleKey(), BookRating::okay}}));
}

TEST_F(RatingPromptTest, WithoutThePicturesTheFacesAreCharactersAtMostOfTheSize) {
    // Kept by value, because the folder itself is overwritten below and must be restored for the
    // tests that follow in this process.
    const std::filesystem::path kept = RatingIcon::facesFolder();
    ASSERT_TRUE(std::filesystem::exists(kept / "loved.png"));
    // The rating is captured by value, since the window goes on using its builder after this
    // lambda has returned.
    auto face = [](BookRating r) {
        return TestWindow([r] { return ui::AnyView(RatingIcon(r, 40)).id("face"); }, ui::Size{60, 60});
    };
    // A face drawn from its picture file has no text node, which is how the picture and the
    // character are told apart.
    EXPECT_FALSE(face(BookRating::loved).inspect("face")->firstOfKind("text")) << "the picture";
    RatingIcon::facesFolder() = kept / "not-here";
    const std::pair<BookRating, std::string> cases[] = {
        {BookRating::notForMe, "\U0001F641"}, {BookRating::okay, "\U0001F610"}, {BookRating::loved, "\U0001F600"}};
    for (const auto& [rating, character] : cases) {
        TestWindow w = face(rating);
        ASSERT_TRUE(w.inspect("face"));
        auto text = w.inspect("face")->firstOfKind("text");
        ASSERT_TRUE(text) << character;
        EXPECT_EQ(text->text, character);
        // The icon is asked for at 40 and the character is drawn at 34, which is 85% of it.
        EXPECT_DOUBLE_EQ(text->font.size, 34);
    }
    RatingIcon::facesFolder() = kept;
}

// ─── The model's reading helpers ─────────────────────────────────────────────────────────────

TEST_F(ReadingPanelsTest, FilteredBookIDs) {
    // The three books separate the two filters: two share a level, and two share an age range
    // across different levels.
    const Book gold = book("G1", "Gold Young", "", "Gold", 5, 8);
    const Book goldOlder = book("G2", "Gold Older", "", "Gold", 12, 14);
    const Book silver = book("S1", "Silver Older", "", "Silver", 12, 14);
    struct Case {
        std::string level, age;
        std::optional<std::set<int64_t>> ids;
    };
    // No value means that no filter applies, which differs from an empty set, where nothing
    // matches. An age that is not a number, such as 12a, is ignored, so Gold with 12a gives both
    // Gold books. Spaces round a number are dropped: 12 lies within 12 to 14 but not 5 to 8, so
    // Gold with 12 leaves only the older one.
    const Case cases[] = {
        {"", "", std::nullopt},
        {"", "12a", std::nullopt},
        {"Gold", "12a", std::set<int64_t>{gold.id, goldOlder.id}},
        {"Gold", " 12 ", std::set<int64_t>{goldOlder.id}},
        {"", "12", std::set<int64_t>{goldOlder.id, silver.id}},
    };
    for (const Case& c : cases) {
        model.bookLevelFilter = c.level;
        model.bookAgeFilter = c.age;
        EXPECT_EQ(model.filteredBookIDs(), c.ids) << "“" << c.level << "” “" << c.age << "”";
    }
    // The age filter is still 12 from the last case, so a filter is active when the store goes
    // away. The answer must then be an empty set, not the missing value that would mean
    // everything.
    model.store = nullptr;
    EXPECT_EQ(model.filteredBookIDs(), std::set<int64_t>{}) << "a filter without a library shows nothing";
}

TEST_F(ReadingPanelsTest, WithJourneysOffAnOpenedStudentStillShowsTheSummaryOptOut) {
    library.store->updateSettings([](LibrarySettings& s) { s.readingJourney = false; });
    model.settings = library.store->settings();
    const int64_t ann = vvtest::addStudent(*library.store, "S1", "Ann", "Young");
    readAndLoved(ann, book("B1", "Holes"));
    library.store->setSummaryOptOut(ann, true, vvdesktop::fixedNow);
    // A link left from earlier must be cleared when a student's reading is loaded, or it would
    // stand beside the wrong child.
    model.familyLinkText = std::string("an old link");
    model.loadStudentReading(*library.store->student(ann));
    EXPECT_FALSE(model.studentJourney.peek());
    EXPECT_TRUE(model.studentSummaryOptedOut.peek());
    EXPECT_EQ(model.familyLinkText.peek(), "");

    // With the switch on again the same student has to be loaded once more, and her one returned
    // loan counts as one book read.
    library.store->updateSettings([](LibrarySettings& s) { s.readingJourney = true; });
    model.settings = library.store->settings();
    model.loadStudentReading(*library.store->student(ann));
    ASSERT_TRUE(model.studentJourney.peek());
    EXPECT_EQ(model.studentJourney.peek()->booksRead, 1);
}

// ─── Pictures ────────────────────────────────────────────────────────────────────────────────

TEST_F(RatingPromptTest, Pictures) {
    const int64_t ann = vvtest::addStudent(*library.store, "S1", "Ann", "Young");
    const int64_t bob = vvtest::addStudent(*library.store, "S2", "Bob", "Young");
    readAndLoved(ann, book("F1", "First Fox", "Ann Fox"));
    for (int i = 0; i < 4; ++i) book("N" + std::to_string(i), "Fox Tale " + std::to_string(i), "Ann Fox");
    // The panel is marked open before any student is selected, so each selection in the loop loads
    // an insight.
    model.showSuggestionInsight = true;
    // Raises the question that the prompt pictures need. Nothing here answers it, so it stays open
    // for both schemes.
    lendAndReturn(book("W1", "Wonder"), ann);
    const std::filesystem::path kept = RatingIcon::facesFolder();
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = vvdesktop::appearanceName(scheme);
        model.selectStudent(*library.store->student(ann));
        EXPECT_TRUE(std::filesystem::exists(panel(scheme)->writePNG("insight-cards-" + suffix)));
        model.selectStudent(*library.store->student(bob));
        EXPECT_TRUE(std::filesystem::exists(panel(scheme)->writePNG("insight-nothing-" + suffix)));
        // Uses the question without a check, which holds because the return above raised it. A new
        // window is made at each call, so it draws with the folder set at that moment.
        auto asked = [&] {
            return TestWindow([this] { return ui::AnyView(RatingPrompt(model, *model.ratePrompt.get())).padding(12); },
                              ui::Size{460, 120}, scheme);
        };
        EXPECT_TRUE(std::filesystem::exists(asked().writePNG("rating-prompt-" + suffix)));
        RatingIcon::facesFolder() = kept / "not-here";
        EXPECT_TRUE(std::filesystem::exists(asked().writePNG("rating-prompt-characters-" + suffix)));
        // Put back within the loop, so the dark round starts with the pictures again.
        RatingIcon::facesFolder() = kept;
    }
}

}  // namespace
