// Fast scan on a small real library, with the layer's manual clock for the idle
// finish and its beep observer: what each scan sequence says, keeps in the log
// and sounds, and the card in a real window.

#include <gtest/gtest.h>

#include "Vevuvez/Screens/Desk/DeskScreen.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/TestPixels.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::Beep;
using ui::testing::TestWindow;

namespace {

// In seconds, so day / 2 is twelve hours.
constexpr double day = 86400;
// W1 and W2 share this number, so a scan of it names a title and not one copy.
const std::string wonderISBN = "9780141354828";

// The people are chosen so that every kind of scan has someone to try it on. Ada has Boy, Ben has
// one of the two copies of Wonder, Cy already has as many books as the limit allows, Lea has left
// and Zed has nothing. Application and model read the same manual clock, so moving it moves both.
struct DeskFastScan : ::testing::Test, vvdesktop::ModelFixture {
    std::unique_ptr<vvtest::LibraryFile> library;  // made afresh by every SetUp
    // Starting at fixedNow makes a loan lent by a scan fall due on the date that due() works out.
    std::shared_ptr<ui::ManualClock> manual = std::make_shared<ui::ManualClock>(vvdesktop::fixedNow.secondsSince1970);
    std::unique_ptr<AppModel> model;
    std::vector<Beep> beeps;
    int64_t ada = 0, ben = 0, cy = 0, lea = 0, zed = 0;
    int64_t holes = 0, matilda = 0, boy = 0, wonder1 = 0, wonder2 = 0;

    AppModel::Environment clockedEnvironment() {
        AppModel::Environment e = environment();
        // The lambda holds its own shared pointer to the clock, so a model made from this
        // environment can go on reading it.
        e.now = [clock = manual] { return Date(clock->now()); };
        return e;
    }
    void SetUp() override {
        ui::Application::shared().setClock(manual);
        // The observer writes into this fixture's beeps, so it must be taken away before the
        // fixture goes; TearDown does that.
        ui::setBeepObserver([this](Beep b) { beeps.push_back(b); });
        library = std::make_unique<vvtest::LibraryFile>();
        LibraryStore& s = *library->store;
        LibrarySettings settings = s.settings();
        // The low limit is saved before the model copies the settings, and it's what makes Cy's
        // two loans below reach it.
        settings.maxLoansPerStudent = 2;
        s.saveSettings(settings);
        ada = vvtest::addStudent(s, "S1", "Ada", "Lovelace", "5B");
        ben = vvtest::addStudent(s, "S2", "Ben", "Ng");
        cy = vvtest::addStudent(s, "S3", "Cy", "Twombly");
        lea = vvtest::addStudent(s, "S9", "Lea", "Vermont");
        zed = vvtest::addStudent(s, "S7", "Zed", "Quill");
        s.markLeft(lea, false, vvdesktop::fixedNow.adding(-day));
        holes = vvtest::addBook(s, "H1", "Holes");
        matilda = vvtest::addBook(s, "M1", "Matilda");
        boy = vvtest::addBook(s, "B1", "Boy");
        wonder1 = vvtest::addBook(s, "W1", "Wonder", wonderISBN);
        wonder2 = vvtest::addBook(s, "W2", "Wonder", wonderISBN);
        const Date earlier = vvdesktop::fixedNow.adding(-day);
        s.checkOut(boy, ada, {}, earlier);
        s.checkOut(wonder1, ben, {}, earlier);
        // The ids of Cy's two books aren't kept, because the tests only count his loans.
        s.checkOut(vvtest::addBook(s, "X1", "Xylophones"), cy, {}, earlier);
        s.checkOut(vvtest::addBook(s, "X2", "Xenon"), cy, {}, earlier);
        model = std::make_unique<AppModel>(clockedEnvironment());
        // The store is put in directly, without adopt(), so the settings are copied and the
        // circulation is read by hand. The store has to be there first, since the reload reads
        // from it.
        model->store = library->store;
        model->settings = s.settings();
        model->reloadCirculation();
        // The switch is remembered from one model to the next, so it's set here and not taken for
        // granted.
        model->setFastScan(true);
    }
    // This can run twice in a row, since the tests that loop call it themselves and the framework
    // calls it again at the end; resetting an empty model does nothing. Clearing the beeps lets
    // the next round count from none. The observer and the clock belong to the whole application,
    // so both are put back for the tests that follow.
    void TearDown() override {
        model.reset();
        beeps.clear();
        ui::setBeepObserver(nullptr);
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }

    // Takes the field's route without a window: the code is placed in the field and then
    // submitted. An empty code is therefore Return pressed on its own.
    void scan(const std::string& code) {
        model->fastCode = code;
        model->submitFastScan();
    }
    // The clock moves first and the events run after it, so a finish that has fallen due is
    // carried out before the test looks.
    void wait(double seconds) {
        manual->advance(seconds);
        ui::Application::shared().processEvents();
    }
    std::vector<std::string> log() const {
        std::vector<std::string> texts;
        for (const FastScanEntry& e : model->fastLog.peek()) texts.push_back(e.text);
        return texts;
    }
    // Uses the model's own settings and date format, so the expected text follows the loan period
    // and the regional format instead of a date written here.
    std::string due() const {
        return AppFormat::dateText(model->settings.peek().dueDate(vvdesktop::fixedNow, Calendar::current()));
    }
    // Gives a word for no student, so that a table row can expect it like any name.
    std::string deskStudent() const {
        return model->deskStudent.peek() ? model->deskStudent.peek()->fullName() : std::string("nobody");
    }
};

}  // namespace

TEST_F(DeskFastScan, EachScanSequenceSaysLogsAndSoundsWhatItDid) {
    struct Case {
        const char* what;
        std::vector<std::string> scans;  // "" is Return on its own
        std::vector<std::string> log;    // newest first; the first is the message shown
        std::vector<Beep> beeps;
        const char* selected;
        bool isError;
    };
    // Worked out once, before the loop replaces the model. It stays right because every SetUp uses
    // the same settings and the same starting time.
    const std::string dueText = due();
    // The rows also fix how a code is read. "s7" finds card S7 and " M1\n" finds M1, so case and
    // surrounding blanks don't count. A name needs three letters: "Qu" matches nobody, "Qui" finds
    // Quill. Choosing or finishing a student makes no sound, a loan or return gives the
    // information beep and a refusal the error beep, so card, book, book sounds twice.
    const std::vector<Case> cases{
        {"a book first", {"H1"}, {"Scan a student card first, then “Holes”."}, {Beep::error}, "nobody", true},
        {"card, book, book",
         {"s7", "H1", " M1\n"},
         {"Matilda out to Zed Quill, due " + dueText + ".", "Holes out to Zed Quill, due " + dueText + ".",
          "Zed Quill. Scan their books."},
         {Beep::information, Beep::information},
         "Zed Quill",
         false},
        {"a book already out to the same child",
         {"S1", "B1"},
         {"Boy returned from Ada Lovelace.", "Ada Lovelace. Scan their books."},
         {Beep::information},
         "Ada Lovelace",
         false},
        {"the shared ISBN with nobody chosen takes back the copy that is out",
         {wonderISBN},
         {"Wonder returned from Ben Ng."},
         {Beep::information},
         "nobody",
         false},
        {"a leaver's card", {"S9"}, {"Lea Vermont has left the school."}, {Beep::error}, "Lea Vermont", true},
        {"an unknown code", {"zzz"}, {"No student or book matches “zzz”."}, {Beep::error}, "nobody", true},
        {"two letters of a name", {"Qu"}, {"No student or book matches “Qu”."}, {Beep::error}, "nobody", true},
        {"three letters of a name", {"Qui"}, {"Zed Quill. Scan their books."}, {}, "Zed Quill", false},
        {"Return alone with a student",
         {"S1", ""},
         {"Finished with Ada Lovelace. Scan a student card.", "Ada Lovelace. Scan their books."},
         {},
         "nobody",
         false},
        {"the same card again",
         {"S1", "S1"},
         {"Finished with Ada Lovelace. Scan a student card.", "Ada Lovelace. Scan their books."},
         {},
         "nobody",
         false},
        {"the next student's card replaces the first",
         {"S1", "S2"},
         {"Ben Ng. Scan their books.", "Ada Lovelace. Scan their books."},
         {},
         "Ben Ng",
         false},
        {"Return alone with nothing to do", {""}, {}, {}, "nobody", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a new library, because a loan or a chosen student left by one row
        // would change what the next one's scans mean.
        SetUp();
        for (const std::string& code : c.scans) scan(code);
        EXPECT_EQ(log(), c.log);
        // The message is the newest log entry, and with an empty log it's empty too.
        EXPECT_EQ(model->deskMessage.peek(), c.log.empty() ? "" : c.log.front());
        EXPECT_EQ(model->deskMessageIsError.peek(), c.isError);
        EXPECT_EQ(beeps, c.beeps);
        EXPECT_EQ(deskStudent(), c.selected);
        // A scan that did nothing stays in the field (selected, so the next scan replaces it).
        const bool didNothing = c.isError && std::string(c.selected) == "nobody";
        // A leaver's card is an error as well, but it does choose Lea, so the field is emptied.
        // After "H1" or "zzz" with nobody chosen, the code is still there.
        EXPECT_EQ(model->fastCode.peek(), didNothing ? c.scans.back() : "");
        EXPECT_FALSE(model->fastPrompt.peek());
        TearDown();
    }
}

// Cy has two loans and the limit is two, so the first book scanned for him already raises the
// question.
TEST_F(DeskFastScan, AtTheLimitTheQuestionWaitsInTheFieldAndReturnLends) {
    scan("S3");
    scan("H1");
    EXPECT_EQ(model->deskMessage.peek(), "“Holes” needs a decision.");
    EXPECT_TRUE(model->deskMessageIsError.peek());
    EXPECT_EQ(model->fastPrompt.peek(),
              "Cy Twombly has reached the loan limit of 2 books. Lend “Holes” "
              "anyway? Press Return to lend it anyway, "
              "or scan something else to cancel.");
    EXPECT_FALSE(model->pendingOverride.peek()) << "no dialog opens";
    EXPECT_EQ(beeps, std::vector<Beep>{Beep::error});
    // Counted in the library itself: while the question waits, nothing has been lent.
    EXPECT_EQ(library->store->currentLoans(cy).size(), 2u);

    // Return on the empty field is the yes. It takes Cy from two loans to three, past the limit.
    scan("");
    EXPECT_EQ(library->store->currentLoans(cy).size(), 3u);
    EXPECT_EQ(model->deskMessage.peek(), "Holes out to Cy Twombly, due " + due() + ".");
    EXPECT_FALSE(model->fastPrompt.peek());
    // One entry each for the card, the book that needs a decision and the loan. The question
    // itself adds none.
    EXPECT_EQ(log().size(), 3u);
    EXPECT_EQ(beeps, (std::vector<Beep>{Beep::error, Beep::information}));
}

TEST_F(DeskFastScan, AnotherScanDropsTheWaitingQuestionAndIsHandled) {
    scan("S3");
    scan("H1");
    ASSERT_TRUE(model->fastPrompt.peek());
    // One scan does two things here: it cancels the question about Holes and chooses Ada.
    scan("S1");
    EXPECT_FALSE(model->fastPrompt.peek());
    // The prompt is only the words; this is the loan behind them. Were it left, the next Return
    // could still lend Holes.
    EXPECT_FALSE(model->fastPendingOverride);
    EXPECT_EQ(model->deskMessage.peek(), "Ada Lovelace. Scan their books.");
    scan("");  // nothing waits any more: Return finishes Ada
    // Cy still has two loans, so the last Return finished Ada and didn't answer the old question.
    EXPECT_EQ(library->store->currentLoans(cy).size(), 2u);
    EXPECT_EQ(model->deskMessage.peek(), "Finished with Ada Lovelace. Scan a student card.");
}

namespace {

// Another desk lends the copy to Ben just before this desk's loan reaches the
// library.
class AnotherDesk : public vvdesktop::FailingBackend {
public:
    using FailingBackend::FailingBackend;
    // The copy to lend and the student who gets it. While book is 0 the backend only passes calls
    // on.
    int64_t book = 0, to = 0;
    // Steps in at the last moment, when this desk's "checkOut" call is already on its way. The
    // rival loan is made first and the call then goes on as usual, so it meets a copy that is out.
    std::string call(std::string_view name, const std::string& body) override {
        if (name == "checkOut" && book) {
            store()->checkOut(book, to, {}, vvdesktop::fixedNow);
            // The rival loan happens once; later check-outs pass straight through.
            book = 0;
        }
        return FailingBackend::call(name, body);
    }
};

}  // namespace

TEST_F(DeskFastScan, ACopyThatWentOutMeanwhileIsOfferedAsAReservation) {
    auto backend = std::make_shared<AnotherDesk>(library->store);
    backend->book = holes;
    backend->to = ben;
    // Only the store is swapped, after SetUp has read the circulation. Until the loan is tried,
    // Holes is in as far as this desk can tell.
    model->store = std::make_shared<LibraryStore>(backend);
    scan("S1");
    // The desk tries to lend Holes to Ada, Ben gets it first, and the refused loan turns into an
    // offer to reserve.
    scan("H1");
    EXPECT_EQ(model->deskMessage.peek(), "“Holes” is out to Ben Ng.");
    EXPECT_EQ(model->fastPrompt.peek(),
              "“Holes” is out to Ben Ng. Reserve it for Ada Lovelace? Press "
              "Return to reserve it, or scan something "
              "else to cancel.");
    // As with the loan limit, the question stays in the field and the value for the normal desk's
    // question stays empty.
    EXPECT_FALSE(model->pendingReserve.peek());
    scan("");
    // Read from the library under the wrapper, which shows that the reservation really arrived
    // there.
    auto reserved = library->store->reservations(holes);
    ASSERT_EQ(reserved.size(), 1u);
    EXPECT_EQ(reserved[0].reservation.studentID, ada);
    EXPECT_EQ(model->deskMessage.peek(), "Holes reserved for Ada Lovelace. It's out to Ben Ng for now.");
    EXPECT_EQ(beeps, (std::vector<Beep>{Beep::error, Beep::information}));
}

TEST_F(DeskFastScan, NothingScannedFor45SecondsFinishesTheStudent) {
    const std::string finished =
        "Finished with Ada Lovelace (nothing was "
        "scanned for a while). Scan a student card.";
    scan("S1");
    wait(44);
    EXPECT_EQ(deskStudent(), "Ada Lovelace");
    // 44 + 1 = 45: the finish comes on the 45th second itself, not after it.
    wait(1);
    EXPECT_EQ(deskStudent(), "nobody");
    EXPECT_EQ(model->deskMessage.peek(), finished);
    EXPECT_EQ(log().front(), finished);
    // The student is finished without a sound, and so was the card that chose her.
    EXPECT_TRUE(beeps.empty());

    // Errors do not touch: a failed scan at 30 seconds leaves the finish at 45.
    scan("S1");
    wait(30);
    scan("nothing like it");
    // 30 + 15 = 45 seconds since the card. Had the failed scan started the count again, Ada would
    // have stayed until 75.
    wait(15);
    EXPECT_EQ(model->deskMessage.peek(), finished);

    // A lend at 40 seconds moves the finish to 45 seconds after the lend.
    scan("S1");
    wait(40);
    scan("H1");
    // 50 seconds after the card but only 10 after the loan, so the first deadline has passed
    // without effect.
    wait(10);
    EXPECT_EQ(deskStudent(), "Ada Lovelace");
    // 10 + 35 = 45 seconds after the loan.
    wait(35);
    EXPECT_EQ(model->deskMessage.peek(), finished);

    // A student finished by hand is not finished again, and a waiting question
    // goes with the finish.
    scan("S2");
    scan("");
    // A count left running after the finish by hand would put the "nothing was scanned" message in
    // place of Ben's.
    wait(45);
    EXPECT_EQ(model->deskMessage.peek(), "Finished with Ben Ng. Scan a student card.");
    scan("S3");
    scan("M1");
    ASSERT_TRUE(model->fastPrompt.peek());
    // The full 45 seconds are counted from the question, the later of the two scans.
    wait(45);
    EXPECT_FALSE(model->fastPrompt.peek());
    EXPECT_FALSE(model->fastPendingOverride);
    EXPECT_EQ(model->deskMessage.peek(),
              "Finished with Cy Twombly (nothing was scanned for a while). Scan "
              "a student card.");
}

TEST_F(DeskFastScan, TheLogKeepsTheSixNewest) {
    // Seven failed scans make seven entries for six places, so the one for "zz1" drops off the
    // end.
    for (int i = 1; i <= 7; ++i) scan("zz" + std::to_string(i));
    EXPECT_EQ(log(),
              (std::vector<std::string>{"No student or book matches “zz7”.", "No student or book matches “zz6”.",
                                        "No student or book matches “zz5”.", "No student or book matches “zz4”.",
                                        "No student or book matches “zz3”.", "No student or book matches “zz2”."}));
}

TEST_F(DeskFastScan, OfflineEveryScanIsRefused) {
    // Only the flag is set and the store could still answer, so the refusal has to come from the
    // flag.
    model->isOffline = true;
    scan("S1");
    EXPECT_EQ(model->deskMessage.peek(),
              "Fast scan needs the library connection. Switch it off to use the "
              "desk offline.");
    EXPECT_TRUE(model->deskMessageIsError.peek());
    // Unlike a code that matches nothing, a code refused offline is cleared from the field, and
    // the refusal isn't logged.
    EXPECT_EQ(model->fastCode.peek(), "");
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(deskStudent(), "nobody");
}

TEST_F(DeskFastScan, SwitchingOffLeavesCheckOutWithNothingWaitingAndIsRemembered) {
    scan("S3");
    scan("H1");
    ASSERT_TRUE(model->fastPrompt.peek());
    // Set to check-in beforehand so that the mode has something to change from; otherwise the
    // check for check-out below would prove little.
    model->deskMode = DeskMode::checkIn;
    model->setFastScan(false);
    EXPECT_FALSE(model->fastScan.peek());
    EXPECT_EQ(model->deskMode.peek(), DeskMode::checkOut);
    EXPECT_FALSE(model->fastPrompt.peek());
    EXPECT_FALSE(model->fastPendingOverride);
    // The waiting question is dropped, not handed over to the normal desk as a question of its
    // own.
    EXPECT_FALSE(model->pendingOverride.peek());
    EXPECT_EQ(model->deskMessage.peek(), "");
    // Only the question and the message go. The student stays chosen, so the normal desk can carry
    // on with Cy.
    EXPECT_EQ(deskStudent(), "Cy Twombly");
    // A second model, made only for this line, starts with the switch as the first one left it.
    // The same is tried for on, below.
    EXPECT_FALSE(AppModel(clockedEnvironment()).fastScan.peek());
    model->setFastScan(true);
    EXPECT_TRUE(AppModel(clockedEnvironment()).fastScan.peek());
}

TEST_F(DeskFastScan, TheCardKeepsTheFocusAndShowsTheQuestion) {
    // The window opens on the model SetUp prepared, and nothing is clicked before the first scan,
    // so the focus has to be in the field from the start.
    TestWindow w([this] { return ui::AnyView(RootView(*model, [](const std::string&) {})); }, {1000, 640});
    EXPECT_EQ(w.focusedFieldId(), "desk.fastfield");
    EXPECT_FALSE(w.find("desk.mode")) << "no mode tabs in fast scan";
    EXPECT_FALSE(w.find("desk.book"));
    EXPECT_TRUE(
        w.findText("Scan a student card, then their books. A book that "
                   "is out is taken back."));
    EXPECT_TRUE(w.tree().first([](const auto& n) { return n.placeholder == "Scan a student card"; }));
    // Typing goes to whichever field has the focus. The second code only arrives if the first
    // Return left the focus where it was.
    for (const char* code : {"S3", "H1"}) {
        w.type(code);
        w.press(ui::Key::enter);
        w.update();
        EXPECT_EQ(w.focusedFieldId(), "desk.fastfield") << code;
        EXPECT_EQ(w.fieldText("desk.fastfield"), "");
    }
    // The placeholder follows the state: it asked for a card before and asks for a book now that
    // Cy is chosen.
    EXPECT_TRUE(
        w.tree().first([](const auto& n) { return n.placeholder == "Scan a book (or the next student's card)"; }));
    EXPECT_TRUE(w.findText("Cy Twombly"));
    auto prompt = w.inspect("desk.fastprompt");
    ASSERT_TRUE(prompt);
    auto words = prompt->firstOfKind("text");
    ASSERT_TRUE(words);
    // Part of the sentence is enough to know the question by; its full wording is checked in the
    // test of the limit.
    EXPECT_NE(words->text.find("Press Return to lend it anyway"), std::string::npos);
    EXPECT_EQ(words->color, toolkit::Theme::orange().resolved(ui::Appearance::light));
    EXPECT_TRUE(w.findText("Cy Twombly. Scan their books.")) << "the earlier message under the question";
    w.press(ui::Key::enter);
    w.update();
    EXPECT_EQ(w.focusedFieldId(), "desk.fastfield");
    EXPECT_FALSE(w.find("desk.fastprompt"));
    EXPECT_TRUE(w.findText("Holes out to Cy Twombly, due " + due() + "."));

    // The switch turns it off again and the normal fields come back.
    ASSERT_TRUE(w.click("Fast scan"));
    w.update();
    EXPECT_FALSE(model->fastScan.peek());
    EXPECT_TRUE(w.find("desk.book"));
}

TEST_F(DeskFastScan, ScreenshotsOfTheCard) {
    // The whole scene is played once for each appearance, with its own library, because the scans
    // change what is lent.
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const bool light = scheme == ui::ColorScheme::light;
        const std::string suffix = light ? "-light" : "-dark";
        SCOPED_TRACE(suffix);
        const ui::Appearance look = light ? ui::Appearance::light : ui::Appearance::dark;
        SetUp();
        // Leaves four entries, newest first: Matilda's loan, the unknown code, Holes' loan and the
        // card. Zed ends with two loans, which reaches the limit without going over it, so no
        // question gets in the way.
        scan("S7");
        scan("H1");
        scan("zzz");
        scan("M1");
        TestWindow w([this] { return ui::AnyView(RootView(*model, [](const std::string&) {})); }, {1000, 640}, scheme);
        w.writePNG("fast-scan" + suffix);
        // A text's colour: its strongest pixel against the colour most of its own area has.
        auto ink = [&](const std::string& id) {
            // Drawn anew at each call, so the same helper also serves after the scans further down
            // have changed the window.
            const ui::Bitmap drawn = w.render();
            const ui::Rect r = w.frame(id);
            const ui::Pixel ground = ui::testing::dominantColour(drawn, r);
            // A pixel's channels run from 0 to 255 and the colour wanted here from 0 to 1, hence
            // the divisions.
            return ui::testing::strongestColour(drawn, r, {ground.r / 255.0, ground.g / 255.0, ground.b / 255.0, 1});
        };
        const double background = [&] {
            const ui::Pixel p = ui::testing::dominantColour(w.render(), {0, 0, 1000, 640});
            // The sum runs from 0 to 765. Above 600 means a light window, with channels over 200
            // on average, and below 200 a dark one, with channels under about 67.
            return p.r + p.g + p.b;
        }();
        if (light)
            EXPECT_GT(background, 600);
        else
            EXPECT_LT(background, 200);

        // The newest message in the text colour, the earlier ones under it: the unknown code's in
        // red, the others in the secondary colour; the card of the pupil being served above.
        const std::vector<FastScanEntry> entries = model->fastLog.peek();
        // Checked before the entries are used by index, as entries[1] has to be the unknown code.
        ASSERT_EQ(entries.size(), 4u);
        ASSERT_TRUE(w.find("desk.faststatus"));
        ASSERT_TRUE(w.inspect("desk.faststatus"));
        EXPECT_TRUE(w.inspect("desk.faststatus")->firstText("Matilda out to Zed Quill, due " + due() + "."));
        // The tolerance of 70 leaves room for smoothed letters, where even the strongest pixel may
        // fall short of the full colour.
        EXPECT_TRUE(ui::near(ink("desk.faststatus"), toolkit::Theme::text().resolved(look), 70));
        EXPECT_TRUE(w.findText("Zed Quill"));
        ASSERT_TRUE(w.findText("Zed Quill"));
        EXPECT_LT(w.findText("Zed Quill")->frame.maxY(), w.frame("desk.faststatus").y);
        // Starts at the lower edge of the message, so the first row must clear it entirely. After
        // that, each row's top only has to lie below the top of the row before.
        double above = w.frame("desk.faststatus").maxY();
        // Starts at 1 because entry 0 is the one shown as the message.
        for (size_t i = 1; i < entries.size(); ++i) {
            const std::string id = "fastlog." + entries[i].id;
            SCOPED_TRACE(entries[i].text);
            ASSERT_TRUE(w.find(id));
            EXPECT_GT(w.frame(id).y, above) << "newest first";
            above = w.frame(id).y;
            EXPECT_EQ(entries[i].isError, i == 1) << "only the unknown code is an error";
            const ui::RGBA colour = entries[i].isError ? toolkit::Theme::red().resolved(look)
                                                       : toolkit::Theme::secondaryText().resolved(look);
            EXPECT_TRUE(ui::near(ink(id), colour, 70));
        }

        // Return finishes Zed and S3 chooses Cy, who is at the limit. W2 is the copy of Wonder
        // that is in; W1 is out to Ben and would have been taken back, with no question asked.
        scan("");
        scan("S3");
        scan("W2");
        // The window was made before these scans, so it has to catch up with the model before it's
        // drawn.
        w.update();
        w.writePNG("fast-scan-prompt" + suffix);
        // A pupil at the limit: the question to lend anyway in orange in place of the message.
        ASSERT_TRUE(w.find("desk.fastprompt"));
        EXPECT_FALSE(w.find("desk.faststatus"));
        ASSERT_TRUE(w.inspect("desk.fastprompt"));
        auto prompt = w.inspect("desk.fastprompt")->firstOfKind("text");
        ASSERT_TRUE(prompt);
        EXPECT_NE(prompt->text.find("Press Return to lend it anyway"), std::string::npos);
        EXPECT_TRUE(ui::near(ink("desk.fastprompt"), toolkit::Theme::orange().resolved(look), 70));
        EXPECT_TRUE(w.findText("Cy Twombly"));
        EXPECT_FALSE(w.findText("Zed Quill")) << "the next pupil's card in place of the last";
        TearDown();
    }
}

// A scan that lends a held copy to the pupil it waits for takes the hold off the desk's lists, and
// a plain return leaves the queue as it was read.
TEST_F(DeskFastScan, LendingAHeldCopyToItsReaderClearsTheHold) {
    LibraryStore& s = *library->store;
    // The order in time matters: Boy went out a day ago, was reserved twelve hours ago and came
    // back six hours ago, so the return finds Zed waiting and the copy is held for him.
    s.reserve(boy, zed, vvdesktop::fixedNow.adding(-day / 2));
    s.checkIn(boy, true, vvdesktop::fixedNow.adding(-day / 4));
    // Both changes went straight to the store, so the model only knows of the hold after reading
    // the circulation again.
    model->reloadCirculation();
    ASSERT_EQ(model->reservations.peek().size(), 1u);

    scan("S7");
    ASSERT_EQ(model->deskStudentReservations.peek().size(), 1u);
    scan("B1");
    EXPECT_EQ(model->deskMessage.peek(), "Boy out to Zed Quill, due " + due() + ".");
    // The test doesn't reload after the scan, so the loan itself has to take the hold off both
    // lists, the desk's and the student's.
    EXPECT_TRUE(model->reservations.peek().empty());
    EXPECT_TRUE(model->deskStudentReservations.peek().empty());

    // The first scan lends Holes to Zed as his second book, still within the limit, and the second
    // takes it back.
    scan("H1");
    scan("H1");
    EXPECT_EQ(model->deskMessage.peek(), "Holes returned from Zed Quill.");
    EXPECT_TRUE(model->reservations.peek().empty());
    // Boy is the one loan left, so the return took back Holes and nothing else.
    EXPECT_EQ(s.currentLoans(zed).size(), 1u);
}
