// The desk screen on a small real library: the borrower's card and panel, the loan and
// reservation rows, the question after a return, and the fields with their type-ahead list as a
// librarian types, clicks and presses keys in a real window.

#include <gtest/gtest.h>

#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "Vevuvez/Screens/Desk/DeskScreen.hpp"
#include "Vevuvez/Screens/Desk/DeskStudentCard.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/Printing/LabelSheet.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// Counted in seconds, the unit Date::adding takes here: adding(-1) is one second back, adding(3 *
// 3600) three hours on and adding(-40 * day) forty days back.
constexpr double day = 86400;

// The model and the tests share one store. A test can therefore act through the window or the
// model and check the result in the store, or prepare records in the store and see what the desk
// makes of them. Printed slips and beeps are collected in the two vectors instead of leaving the
// process.
struct DeskScreenTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};
    int64_t ada = 0, ben = 0, cy = 0, dot = 0;
    std::vector<std::string> printed;
    std::vector<ui::Beep> beeps;

    // The four students are stored before the model is given the store. Ada alone gets a form and
    // a year group. The model keeps its own copy of the settings, so it has to be filled here as
    // well.
    void SetUp() override {
        ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "5B", "Year 5");
        ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
        cy = vvtest::addStudent(*library.store, "S3", "Cy", "Twombly");
        dot = vvtest::addStudent(*library.store, "S4", "Dot", "Cotton");
        model.store = library.store;
        model.settings = library.store->settings();
        // The opener belongs to the class, not to an object of this fixture, and the lambda holds
        // this. It must be taken out again in TearDown.
        ReceiptPrinter::setOpener([this](const std::string& html) { printed.push_back(html); });
        // Beeps are counted, not played: a test may lend before any window exists.
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
    }
    // Both hooks outlive the fixture and point into it. Left in place, a receipt or beep in a
    // later test would be pushed onto a vector that no longer exists.
    void TearDown() override {
        ReceiptPrinter::setOpener(nullptr);
        ui::setBeepObserver(nullptr);
    }

    // Starts from the stored settings, applies the change, then writes both the store and the
    // model's copy, so the two agree afterwards. A change made earlier to model.settings alone is
    // lost, because the model's copy is overwritten with the store's.
    void changeSettings(const std::function<void(LibrarySettings&)>& change) {
        LibrarySettings s = library.store->settings();
        change(s);
        library.store->saveSettings(s);
        model.settings = s;
    }
    // The result is dereferenced unchecked, so the id must belong to a stored student. An id whose
    // student has been deleted or merged away must not be passed.
    Student student(int64_t id) { return *library.store->student(id); }
    // Adds a new book and lends it as of the given date, so a date far enough in the past makes an
    // overdue loan. It works on the store alone. The model learns of the loan when a test chooses
    // the student or reloads the circulation lists. The returned id is the book's, not the loan's.
    int64_t lendAt(const std::string& barcode, const std::string& title, int64_t to, Date at) {
        int64_t book = vvtest::addBook(*library.store, barcode, title);
        library.store->checkOut(book, to, {}, at);
        return book;
    }
    // The main window showing the desk section.
    std::function<ui::AnyView()> desk() {
        // Returns a function that builds the view, which is what TestWindow takes. It holds this,
        // so the window must not outlive the fixture. The callback given to RootView ignores its
        // string.
        return [this] { return ui::AnyView(RootView(model, [](const std::string&) {})); };
    }
};

bool shows(const TestWindow& w, const std::string& text) { return w.findText(text).has_value(); }

// A missing text fails the test but does not stop it. The default colour is then returned so that
// the empty result is never dereferenced.
ui::RGBA colourOf(const TestWindow& w, const std::string& text) {
    auto node = w.inspect(text);
    EXPECT_TRUE(node) << text;
    return node ? node->color : ui::RGBA{};
}

}  // namespace

// The first half checks the text drawn in place of a photo, one window for each case. The second
// half gives the model a picture and reads pixels from the rendered card.
TEST_F(DeskScreenTest, TheCardShowsInitialsUnlessThereIsAPhoto) {
    struct Case {
        const char *first, *last, *year, *form, *initials, *groups;
    };
    // Initials are the first letters of the names present, in capitals, and this holds beyond
    // ASCII: "émile" gives "É". With no name at all the card shows "?". Year and form are joined
    // by a dot, and an empty one takes its dot with it, so "" and "5B" give just "5B".
    const Case cases[] = {
        {"Ada", "Lovelace", "Year 5", "5B", "AL", "Year 5 · 5B"},
        {"", "lovelace", "", "5B", "L", "5B"},
        {"émile", "", "", "", "É", nullptr},
        {"", "", "Year 2", "", "?", "Year 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initials);
        Student s;
        s.firstName = c.first;
        s.lastName = c.last;
        s.yearGroup = c.year;
        s.form = c.form;
        TestWindow w([&] { return ui::AnyView(DeskStudentCard(model, s)); });
        EXPECT_TRUE(shows(w, c.initials));
        // With neither year nor form there is no group text to look for, so the missing line is
        // proved by counting: two texts and no third.
        if (c.groups)
            EXPECT_TRUE(shows(w, c.groups));
        else
            EXPECT_EQ(w.texts().size(), 2u) << "the initials and the name only";
    }

    // A photo in pure blue stands in for the initials, cut round.
    ui::Bitmap blue(60, 60);
    // One flat, saturated colour makes every point of the picture recognisable after scaling, so
    // single pixels are enough to tell picture from card.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) blue.setPixel(x, y, {0, 0, 255, 255});
    auto file = folder.path / "photo.png";
    ASSERT_TRUE(blue.writePNG(file));
    std::string why;
    // The picture's contents go straight into the model's field and no student is chosen on the
    // desk. The card is drawn for Ada, whose initials must now give way.
    model.deskStudentPhoto = readFile(file, why);
    const Student shown = student(ada);
    // Padding of 10 and the top leading alignment pin the card to a known place in the window. The
    // pixel positions below depend on it: the picture's middle is at x = 10 + 84 + 26 = 120 and y
    // = 10 + 26 = 36.
    TestWindow w([&] {
        return DeskStudentCard(model, shown)
            .padding(10)
            .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()});
    });
    EXPECT_FALSE(shows(w, "AL"));
    ui::Bitmap drawn = w.render();
    // The picture sits 84 in from the card's edge, 52 across.
    EXPECT_TRUE(ui::near(drawn.pixel(10 + 84 + 26, 10 + 26), ui::RGBA{0, 0, 1, 1}, 8));
    // This point is 2 across and 2 down from the picture's corner, so 24 away from its middle in
    // both directions, which is about 34 in a straight line. The circle's radius is 26, so the
    // point lies outside it. The wide tolerance of 60 demands a colour clearly unlike blue, not
    // just a slightly different one.
    EXPECT_FALSE(ui::near(drawn.pixel(10 + 84 + 2, 10 + 2), ui::RGBA{0, 0, 1, 1}, 60)) << "the corner is cut away";
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Covers")) << "no photo file is written";
}

// Works through who may waive a fine, then through the difference between a fine of nothing and no
// fine at all.
TEST_F(DeskScreenTest, TheFinesRowShowsEvenANothingOwedAndWaiveOnlyForAnAdministrator) {
    changeSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 10;
    });
    int64_t holes = lendAt("B1", "Holes", ada, vvdesktop::fixedNow.adding(-40 * day));
    // The book comes back forty days after it was lent, which leaves one fine. That is confirmed
    // before any panel is drawn, since the loop below reads element 0 of the list.
    library.store->checkIn(holes, true, vvdesktop::fixedNow);
    ASSERT_EQ(library.store->outstandingFines(ada).size(), 1u);

    struct Case {
        const char* who;
        std::optional<StaffRole> signedIn;
        bool waive;
    };
    const Case cases[] = {{"logins off", std::nullopt, true},
                          {"librarian", StaffRole::librarian, false},
                          {"administrator", StaffRole::admin, true}};
    // Both login fields are set afresh for each case, so nobody stays signed in from the case
    // before. With logins off there is no staff member at all and Waive is still offered; of the
    // two signed-in roles only the administrator sees it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        model.loginsEnabled = c.signedIn.has_value();
        model.currentStaff = std::nullopt;
        if (c.signedIn) model.currentStaff = StaffMember{.username = c.who, .role = *c.signedIn};
        model.chooseDeskStudent(student(ada));
        TestWindow w([&] { return ui::AnyView(DeskStudentPanel(model)); }, {600, 300});
        // The amount is read back from the store, so the check does not depend on the loan period
        // or on how the days are counted.
        const int64_t owed = library.store->outstandingFines(ada)[0].fine.amount;
        EXPECT_TRUE(shows(w, "Owes " + Money::format(owed, "£") + " in fines"));
        EXPECT_TRUE(shows(w, "Paid"));
        EXPECT_EQ(shows(w, "Waive"), c.waive);
    }

    // Fines that add up to nothing still show the row.
    model.deskStudentFines.modify([](std::vector<FineDetail>& fines) { fines[0].fine.amount = 0; });
    {
        TestWindow w([&] { return ui::AnyView(DeskStudentPanel(model)); }, {600, 300});
        EXPECT_TRUE(shows(w, "Owes £0.00 in fines"));
    }
    TestWindow w([&] { return ui::AnyView(DeskStudentPanel(model)); }, {600, 300});
    // Paid must reach the store and also refresh the panel. The book was already returned, so with
    // the fine gone the panel has no loans to list, yet it still offers the receipt.
    ASSERT_TRUE(w.click("Paid"));
    w.update();
    EXPECT_TRUE(library.store->outstandingFines(ada).empty());
    EXPECT_FALSE(shows(w, "Paid")) << "no fines, no row";
    EXPECT_TRUE(shows(w, "No books out."));
    EXPECT_TRUE(shows(w, "Print Receipt"));
}

TEST_F(DeskScreenTest, ThePanelListsTheLoansAndMarksTheOverdueOne) {
    lendAt("B1", "Earlier", ada, vvdesktop::fixedNow.adding(-20 * day));
    lendAt("B2", "Later", ada, vvdesktop::fixedNow.adding(-day));
    lendAt("B3", "Fresh", ada, vvdesktop::fixedNow);
    // Choosing the student loads her loans into the model. The due dates can be edited only after
    // that, and choosing her again would load the stored dates over them.
    model.chooseDeskStudent(student(ada));
    // Due one second ago and later today, whatever the loan period gave them.
    model.deskStudentLoans.modify([](std::vector<LoanDetail>& loans) {
        // The loans are told apart by title, so the order of the list does not matter. "Fresh"
        // keeps the due date it was given.
        for (LoanDetail& loan : loans) {
            if (loan.bookTitle == "Earlier") loan.loan.dueAt = vvdesktop::fixedNow.adding(-1);
            if (loan.bookTitle == "Later") loan.loan.dueAt = vvdesktop::fixedNow.adding(3 * 3600);
        }
    });
    TestWindow w([&] { return ui::AnyView(DeskStudentPanel(model)); }, {600, 400});
    EXPECT_TRUE(shows(w, "3 books out:"));
    // Rows are counted by the view's full type name, namespaces included. If LoanRow is renamed or
    // moved to another namespace, this string has to change with it or the count drops to zero.
    const auto rows =
        w.tree().all([](const ui::testing::ViewNode& n) { return n.type == "vevuvez::desktop::LoanRow"; });
    EXPECT_EQ(rows.size(), 3u);

    // One second past the due time is enough for "Overdue", while a loan due three hours from now
    // still reads "Due". The pair brackets the moment at which the wording and the colour change.
    const std::string earlier = "Overdue · " + AppFormat::dateText(vvdesktop::fixedNow.adding(-1));
    const std::string later = "Due " + AppFormat::dateText(vvdesktop::fixedNow.adding(3 * 3600));
    ASSERT_TRUE(shows(w, earlier));
    ASSERT_TRUE(shows(w, later));
    // Theme colours differ by appearance, so they must be resolved for one before they can be
    // compared with the colour that was drawn.
    ui::Appearance light = ui::Appearance::light;
    EXPECT_EQ(colourOf(w, earlier), toolkit::Theme::red().resolved(light));
    EXPECT_EQ(colourOf(w, later), toolkit::Theme::secondaryText().resolved(light));

    // With the name switched on, as lists of many students show it.
    EXPECT_EQ(loanDetailLine(model, model.deskStudentLoans.peek()[0], true).rfind("Ada Lovelace · ", 0), 0u);
}

// Ada has two reservations in different states: Holes has come back and is held for her, while
// Wild is still out with Dot. The store ends up with four reservations in all, one for Holes and
// three for Wild.
TEST_F(DeskScreenTest, ReservationRowsTellReadyFromWaitingAndCancelInTheStore) {
    int64_t holes = lendAt("B1", "Holes", dot, vvdesktop::fixedNow.adding(-day));
    int64_t wild = lendAt("B2", "Wild", dot, vvdesktop::fixedNow.adding(-day));
    library.store->reserve(holes, ada, vvdesktop::fixedNow.adding(-3600));
    // Ada reserves after Ben and Cy, which puts her third in line. Wild is never returned in this
    // test, so all three keep waiting.
    for (int64_t who : {ben, cy, ada}) library.store->reserve(wild, who, vvdesktop::fixedNow.adding(-3000 + who));
    library.store->checkIn(holes, false, vvdesktop::fixedNow);  // Ada's Holes is now ready
    model.chooseDeskStudent(student(ada));
    ASSERT_EQ(model.deskStudentReservations.peek().size(), 2u);

    // The ready reservation is found by its title, not by its position. The reference points at an
    // element of the list, so it is used only up to the click on Cancel, which changes that list.
    const ReservationDetail& ready = model.deskStudentReservations.peek()[0].bookTitle == "Holes"
                                         ? model.deskStudentReservations.peek()[0]
                                         : model.deskStudentReservations.peek()[1];
    // The last day comes from the hold period in the settings. The result may be empty, so it is
    // asserted before the expected text is built from it.
    auto until = ready.reservation.holdEnds(model.settings.peek().reservationHoldDays);
    ASSERT_TRUE(until);
    const std::string readyLine = "Ready to collect until " + AppFormat::dateText(*until);
    TestWindow w([&] { return ui::AnyView(DeskStudentPanel(model)); }, {600, 400});
    EXPECT_TRUE(shows(w, "Reserved"));
    ASSERT_TRUE(shows(w, readyLine));
    EXPECT_EQ(colourOf(w, readyLine), toolkit::Theme::green().resolved(ui::Appearance::light));
    ASSERT_TRUE(shows(w, "Waiting, number 3 in line"));
    EXPECT_EQ(colourOf(w, "Waiting, number 3 in line"),
              toolkit::Theme::secondaryText().resolved(ui::Appearance::light));

    // With a hold of 0 days the line carries no date at all. The line is built directly here, once
    // without and once with the student's name in front.
    changeSettings([](LibrarySettings& s) { s.reservationHoldDays = 0; });
    EXPECT_EQ(reservationStateLine(model, ready, false), "Ready to collect");
    EXPECT_EQ(reservationStateLine(model, ready, true), "Ada Lovelace · Ready to collect");

    // Cancel on the waiting one: gone from the store and from the panel.
    auto cancels = w.tree().all([](const ui::testing::ViewNode& n) { return n.kind == "text" && n.text == "Cancel"; });
    // Both rows have a button with the same text, so a click by text could not choose between
    // them. The second one is clicked by the middle of its frame.
    ASSERT_EQ(cancels.size(), 2u);
    w.clickAt({cancels[1].frame.midX(), cancels[1].frame.midY()});
    w.update();
    EXPECT_EQ(model.deskStudentReservations.peek().size(), 1u);
    EXPECT_EQ(library.store->reservations(std::nullopt, ada).size(), 1u);
    // Four reservations less the cancelled one leaves three, across all students. The test never
    // loads this list itself, so the count also shows that cancelling did.
    EXPECT_EQ(model.reservations.peek().size(), 3u) << "the circulation lists were reloaded too";
    EXPECT_FALSE(shows(w, "Waiting, number 3 in line") && shows(w, readyLine));
}

// The question is raised by a real check-in at the desk, then hidden, skipped and finally
// answered. Ratings have to be switched on before the book is returned.
TEST_F(DeskScreenTest, TheRatingQuestionSavesOneFaceOrIsSkipped) {
    changeSettings([](LibrarySettings& s) { s.bookRatings = true; });
    int64_t holes = lendAt("B1", "Holes", ada, vvdesktop::fixedNow.adding(-day));
    // This is the path a librarian takes: the mode, a code in the Book field, then entering it.
    // Returning the book directly in the store would not go through the desk.
    model.deskMode = DeskMode::checkIn;
    model.deskBookCode = std::string("B1");
    model.deskEnterBook();
    ASSERT_TRUE(model.ratePrompt.peek());

    TestWindow w(desk(), {1000, 600});
    EXPECT_TRUE(shows(w, "Ask Ada: did you like Holes?"));
    // The faces are collected by the hint they share. Comparing the whole list checks their
    // number, names and order together, so a fourth face would fail as well.
    std::vector<std::string> named;
    for (const auto& v : w.accessibleViews())
        if (v.info.hint == "Saves the child's answer.") named.push_back(v.info.label);
    EXPECT_EQ(named, (std::vector<std::string>{"Loved it", "It was OK", "Not for me"}));
    EXPECT_LT(w.frame("rating.loved").x, w.frame("rating.okay").x);
    EXPECT_LT(w.frame("rating.okay").x, w.frame("rating.notForMe").x);
    ASSERT_TRUE(w.findText("Skip"));
    EXPECT_LT(w.frame("rating.notForMe").x, w.findText("Skip")->frame.x);

    // Not in Check Out, and not with ratings off.
    model.deskMode = DeskMode::checkOut;
    w.update();
    EXPECT_FALSE(shows(w, "Ask Ada: did you like Holes?"));
    // Changing the mode or the setting only hides the question; the model keeps it. That is why
    // Skip can still be clicked once both are back as they were.
    model.deskMode = DeskMode::checkIn;
    model.settings.modify([](LibrarySettings& s) { s.bookRatings = false; });
    w.update();
    EXPECT_FALSE(shows(w, "Ask Ada: did you like Holes?"));
    model.settings.modify([](LibrarySettings& s) { s.bookRatings = true; });
    w.update();

    // The message is remembered so that Skip can be shown to leave it alone. Answering, further
    // down, does replace it.
    const std::string before = model.deskMessage.peek();
    ASSERT_TRUE(w.click("Skip"));
    w.update();
    EXPECT_FALSE(model.ratePrompt.peek());
    EXPECT_EQ(model.deskMessage.peek(), before);
    EXPECT_TRUE(library.store->studentRatings(ada).empty());

    // Skip has cleared the question and the book is already back, so the question is put up again
    // by hand with the same book and student.
    model.ratePrompt = RatePrompt{holes, ada, "Ada", "Holes"};
    w.update();
    ASSERT_TRUE(w.click("rating.loved"));
    w.update();
    EXPECT_FALSE(model.ratePrompt.peek());
    EXPECT_EQ(model.deskMessage.peek(), "Thank you! Your answer is saved.");
    EXPECT_FALSE(model.deskMessageIsError.peek());
    // One answer is stored, and its value is the second part of the entry.
    auto answers = library.store->studentRatings(ada);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.begin()->second, BookRating::loved);
}

// The desk's fields reach a screen reader by the names of their rows, with their hints, not by
// their placeholders.
TEST_F(DeskScreenTest, TheFieldsAreNamedByTheirRowsWithTheirHints) {
    TestWindow w(desk(), {1000, 600});
    const auto nodes = w.screenReaderNodes();
    // Role and name must both match. The search runs over one snapshot of the window, and an empty
    // result lets the assertion fail before anything is dereferenced.
    auto field = [&](const std::string& name) -> std::optional<ui::testing::ScreenReaderNode> {
        for (const auto& n : nodes)
            if (n.role == "field" && n.name == name) return n;
        return std::nullopt;
    };
    // The Book field is the telling case: its placeholder is "Book barcode, ISBN or title", so
    // finding it as "Book" shows that the row gave the name.
    ASSERT_TRUE(field("Book"));
    EXPECT_EQ(field("Book")->description, "Type or scan a book's barcode or ISBN, or part of its title.");
    ASSERT_TRUE(field("Student ID or name"));
    EXPECT_EQ(field("Student ID or name")->description, "Type or scan a student's ID, or part of their name.");
}

// The desk's controls reach a screen reader with their own roles and states: the buttons beside
// the fields, the mode tabs, the Fast scan box, the header's glyph buttons by their actions, and
// the returned books' rows with their cells.
TEST_F(DeskScreenTest, TheControlsReachAScreenReaderWithTheirRolesAndStates) {
    TestWindow w(desk(), {1000, 600});
    // The role is part of the search because names repeat: "Check Out" is both a page tab and the
    // button beside the Book field. The nodes are passed in because the list is taken again after
    // each change.
    auto find = [](const std::vector<ui::testing::ScreenReaderNode>& nodes, const std::string& role,
                   const std::string& name) -> std::optional<ui::testing::ScreenReaderNode> {
        for (const auto& n : nodes)
            if (n.role == role && n.name == name) return n;
        return std::nullopt;
    };
    auto nodes = w.screenReaderNodes();
    EXPECT_TRUE(find(nodes, "button", "Find"));
    ASSERT_TRUE(find(nodes, "button", "Check Out"));
    EXPECT_EQ(find(nodes, "button", "Check Out")->description, "") << "the Book row's name is the field's";
    ASSERT_TRUE(find(nodes, "page tab", "Check Out"));
    EXPECT_TRUE(find(nodes, "page tab", "Check Out")->selected);
    ASSERT_TRUE(find(nodes, "page tab", "Check In"));
    EXPECT_FALSE(find(nodes, "page tab", "Check In")->selected);
    ASSERT_TRUE(find(nodes, "check box", "Fast scan"));
    EXPECT_FALSE(find(nodes, "check box", "Fast scan")->checked);
    EXPECT_FALSE(find(nodes, "button", "Fast scan")) << "the box's label is no button of its own";
    EXPECT_TRUE(find(nodes, "button", "Back"));
    EXPECT_TRUE(find(nodes, "menu button", "Menu"));
    ASSERT_TRUE(find(nodes, "list item", "Desk"));
    EXPECT_TRUE(find(nodes, "list item", "Desk")->selected);
    // Goes over the whole window: a state must not be written into a name as ", selected", and
    // whatever can take the focus must have a name.
    for (const auto& n : nodes) {
        EXPECT_EQ(n.name.find(", selected"), std::string::npos) << n.name;
        EXPECT_TRUE(!n.focusable || !n.name.empty()) << n.role;
    }

    // The loan and the return are made in the store behind the model's back, so the circulation
    // lists must be reloaded before the row can appear in Check In.
    int64_t book = lendAt("B1", "Holes", ada, vvdesktop::fixedNow);
    library.store->checkIn(book, false, vvdesktop::fixedNow);
    model.deskMode = DeskMode::checkIn;
    model.reloadCirculation();
    w.update();
    nodes = w.screenReaderNodes();
    // Starting at the size of the list stands for "not found". The assertion on row + 2 then
    // catches both a missing row and a row without two nodes after it, before either is read.
    size_t row = nodes.size();
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].role == "list item" && nodes[i].name.rfind("Holes", 0) == 0) row = i;
    ASSERT_LT(row + 2, nodes.size()) << "a returned book's row";
    // One level deeper means that the title is a child of the row and not the next item beside it.
    EXPECT_EQ(nodes[row + 1].depth, nodes[row].depth + 1);
    EXPECT_EQ(nodes[row + 1].name, "Holes");
    EXPECT_EQ(nodes[row + 2].name, "Ada Lovelace");
    ASSERT_TRUE(find(nodes, "page tab", "Check In"));
    EXPECT_TRUE(find(nodes, "page tab", "Check In")->selected);

    model.setFastScan(true);
    w.update();
    nodes = w.screenReaderNodes();
    ASSERT_TRUE(find(nodes, "check box", "Fast scan"));
    EXPECT_TRUE(find(nodes, "check box", "Fast scan")->checked);
}

// A student found by a scan or picked from the list hands the keyboard to the Book field, so the
// scanner's next code (a book) lands there; clicking back into the Student field still works.
TEST_F(DeskScreenTest, AStudentFoundByAScanOrAPickSendsTheNextScanToTheBookField) {
    TestWindow w(desk(), {1000, 600});
    ASSERT_TRUE(w.focus("desk.student"));
    w.type("S1");
    w.press(ui::Key::enter);
    w.update();
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(w.focusedFieldId(), "desk.book");
    // Nothing is focused by the test before this typing. The letters land in the Book field only
    // because finding the student moved the focus, and the student's code stays "S1".
    w.type("B7");
    EXPECT_EQ(model.deskBookCode.peek(), "B7");
    EXPECT_EQ(model.deskStudentCode.peek(), "S1");

    // Both fields' state is put back, because "B7" was typed but never entered and would still be
    // standing there.
    model.clearDeskStudent();
    model.deskBookCode = std::string();
    w.update();
    ASSERT_TRUE(w.focus("desk.student"));
    EXPECT_FALSE(model.deskBookFocused.peek()) << "the binding follows the focus away";
    w.type("Twom");
    w.update();
    ASSERT_FALSE(model.suggestions.peek().empty());
    // No row is highlighted when the list opens, so one Down is needed to reach the first. Without
    // it Return would submit the text in the field instead of choosing a row.
    w.press(ui::Key::down);
    w.press(ui::Key::enter);
    w.update();
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(model.deskStudent.peek()->id, cy);
    EXPECT_EQ(w.focusedFieldId(), "desk.book");
}

// On this computer's library too, a scan that did nothing stays selected in its field, so the
// next scan replaces it rather than joining it.
TEST_F(DeskScreenTest, AFailedScanOnThisComputersLibraryIsReplacedByTheNextScan) {
    vvtest::addBook(*library.store, "B0004", "Holes");
    TestWindow w(desk(), {1000, 600});
    ASSERT_TRUE(w.focus("desk.student"));
    // The field is not cleared between the scans. If the failed code were not replaced, the second
    // lookup would be for "XYZ9S1" and find nobody.
    for (const char* scan : {"XYZ9", "S1"}) {
        w.type(scan);
        w.press(ui::Key::enter);
        w.update();
    }
    ASSERT_TRUE(model.deskStudent.peek()) << model.deskMessage.peek();
    EXPECT_EQ(model.deskStudent.peek()->id, ada);
    ASSERT_EQ(w.focusedFieldId(), "desk.book");
    // The same pair again in the Book field, which got the focus when Ada was found. The loan
    // checked below can exist only if "B0004" was entered on its own.
    for (const char* scan : {"XYZ9", "B0004"}) {
        w.type(scan);
        w.press(ui::Key::enter);
        w.update();
    }
    EXPECT_EQ(library.store->currentLoans(ada).size(), 1u) << model.deskMessage.peek();
    EXPECT_EQ(w.fieldText("desk.book"), "");
}

TEST_F(DeskScreenTest, EachModeHasItsFieldsAndATabEmptiesOnlyTheBookField) {
    TestWindow w(desk(), {1000, 600});
    ASSERT_TRUE(w.inspect("desk.student"));
    EXPECT_EQ(w.tree().first([](const auto& n) { return n.placeholder == "Student ID or name"; }).has_value(), true);
    EXPECT_TRUE(w.tree().first([](const auto& n) { return n.placeholder == "Book barcode, ISBN or title"; }));
    EXPECT_TRUE(shows(w, "Find"));
    EXPECT_FALSE(shows(w, "Clear")) << "only once a student is chosen";
    EXPECT_TRUE(shows(w, "Scan or type a student ID, then a book."));

    ASSERT_TRUE(w.focus("desk.student"));
    w.type("Lov");
    ASSERT_TRUE(w.focus("desk.book"));
    w.type("Hol");
    // In Check Out mode the tab is the only text reading "Check In", so the click is certain to
    // land on it. Afterwards the button beside the field reads the same, as counted below.
    ASSERT_TRUE(w.click("Check In"));
    w.update();
    EXPECT_EQ(model.deskMode.peek(), DeskMode::checkIn);
    EXPECT_EQ(model.deskBookCode.peek(), "");
    EXPECT_EQ(model.deskStudentCode.peek(), "Lov");
    EXPECT_FALSE(w.find("desk.student")) << "no student row in Check In";
    EXPECT_TRUE(w.tree().first([](const auto& n) { return n.placeholder == "Book barcode, title or borrower"; }));
    EXPECT_EQ(w.fieldText("desk.book"), "");
    // The mode button beside the field follows the mode.
    auto labels = w.tree().all([](const auto& n) { return n.kind == "text" && n.text == "Check In"; });
    EXPECT_EQ(labels.size(), 2u) << "the tab and the button beside the field";

    // The student is chosen while the desk is in Check In, which has no student row. Going back to
    // Check Out shows that the choice is kept, and only then is there a Clear button to click.
    model.chooseDeskStudent(student(ada));
    ASSERT_TRUE(w.click("Check Out"));
    w.update();
    EXPECT_TRUE(shows(w, "Clear"));
    EXPECT_TRUE(shows(w, "Ada Lovelace"));
    ASSERT_TRUE(w.click("Clear"));
    w.update();
    EXPECT_FALSE(model.deskStudent.peek());
}

TEST_F(DeskScreenTest, TheToursFindTheirFiveTargets) {
    // The real guide targets are replaced by empty views whose ids can be looked up. The hook must
    // be in place before the window is built, and it is shared by the whole program, so it is
    // reset at the end. The loop uses EXPECT, which does not leave the test early and skip that
    // reset.
    toolkit::GuideCenter::makeTarget = [](const std::string& target) {
        return std::optional<ui::AnyView>(ui::AnyView(ui::EmptyView()).id("guide:" + target));
    };
    TestWindow w(desk(), {1000, 600});
    for (const char* target : {"desk.mode", "desk.fast", "desk.student", "desk.book", "desk.message"})
        EXPECT_TRUE(w.find(std::string("guide:") + target)) << target;
    toolkit::GuideCenter::makeTarget = nullptr;
}

// Ten books and nine students each exceed the eight rows the list may show. The books are the
// first ones in a new library, and the tests rely on their ids running from 1: "suggestion.b7" is
// Harbour 7, and book 1 is Harbour 1.
struct TypeAhead : DeskScreenTest {
    void SetUp() override {
        DeskScreenTest::SetUp();
        for (int i = 1; i <= 10; ++i)
            vvtest::addBook(*library.store, "H" + std::to_string(i), "Harbour " + std::to_string(i));
        for (int i = 1; i <= 9; ++i)
            vvtest::addStudent(*library.store, "T" + std::to_string(i), "Tam", "Tamsin" + std::to_string(i));
    }
};

TEST_F(TypeAhead, ThreeLettersOpenAtMostEightAndTheBookCardWaits) {
    TestWindow w(desk(), {1000, 900});
    ASSERT_TRUE(w.focus("desk.book"));
    // Two letters must not open the list. The third does, and the Backspace further down goes back
    // to two and closes it again.
    w.type("Ha");
    w.update();
    EXPECT_FALSE(w.find("suggestion.b1"));
    w.type("r");
    w.update();
    // The ids are matched by their common beginning. Ten titles fit "Har", so a count of eight
    // comes from the limit and not from a lack of matches.
    auto rows = w.tree().all([](const auto& n) { return n.id.rfind("suggestion.", 0) == 0; });
    EXPECT_EQ(rows.size(), 8u);
    EXPECT_TRUE(shows(w, "Harbour 1"));

    // A book entered earlier stays on the desk but is hidden while the list is open.
    model.deskBook = library.store->book(1);
    w.update();
    EXPECT_FALSE(w.tree().first([](const auto& n) { return n.type == "vevuvez::desktop::DeskBookCard"; }));
    w.press(ui::Key::backspace);
    w.update();
    EXPECT_FALSE(model.suggestionField.peek()) << "two letters close it";
    EXPECT_TRUE(w.tree().first([](const auto& n) { return n.type == "vevuvez::desktop::DeskBookCard"; }));
}

TEST_F(TypeAhead, KeysMoveTheHighlightAndReturnChoosesOrSubmits) {
    TestWindow w(desk(), {1000, 900});
    ASSERT_TRUE(w.focus("desk.student"));
    w.type("Tamsin");
    w.update();
    ASSERT_EQ(model.suggestions.peek().size(), 8u);

    struct Step {
        ui::Key key;
        int64_t index;
    };
    // An index of -1 means nothing is highlighted. Two Downs reach row 1, two Ups go back past row
    // 0 to -1, and a further Up stays there instead of wrapping round to the last row.
    for (Step s : {Step{ui::Key::down, 0}, Step{ui::Key::down, 1}, Step{ui::Key::up, 0}, Step{ui::Key::up, -1},
                   Step{ui::Key::up, -1}}) {
        w.press(s.key);
        w.update();
        EXPECT_EQ(model.suggestionIndex.peek(), s.index);
        EXPECT_EQ(w.fieldText("desk.student"), "Tamsin") << "arrows never reach the field";
        EXPECT_EQ(w.focusedFieldId(), "desk.student");
    }

    // Escape closes the list and leaves the text and the focus.
    w.press(ui::Key::escape);
    w.update();
    EXPECT_TRUE(model.suggestions.peek().empty());
    EXPECT_EQ(w.fieldText("desk.student"), "Tamsin");
    EXPECT_EQ(w.focusedFieldId(), "desk.student");

    // Return with nothing highlighted is the field's own: nine Tamsins are not one student.
    w.type("1");
    w.update();
    ASSERT_FALSE(model.suggestions.peek().empty());
    w.press(ui::Key::enter);
    w.update();
    EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "T1") << "the field's lookup took the only Tamsin1";

    model.clearDeskStudent();
    w.update();
    // The whole text is replaced, since clearing the student is followed here by a fresh lookup.
    // "Tamsin" fits nine students, and with no row highlighted the lookup picks none of them and
    // says so.
    ASSERT_TRUE(w.replaceText("desk.student", "Tamsin"));
    w.update();
    w.press(ui::Key::enter);
    w.update();
    EXPECT_FALSE(model.deskStudent.peek());
    EXPECT_EQ(model.deskMessage.peek(), "No student matches “Tamsin”.");

    // Return on a highlighted row chooses that row.
    ASSERT_TRUE(w.replaceText("desk.student", "Tamsin"));
    w.update();
    // Two Downs put the highlight at index 1, the second row, hence Tamsin2. Return takes that row
    // although the same text matched nobody a moment ago.
    w.press(ui::Key::down);
    w.press(ui::Key::down);
    w.press(ui::Key::enter);
    w.update();
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(model.deskStudent.peek()->lastName, "Tamsin2");
    EXPECT_TRUE(model.suggestions.peek().empty());
    EXPECT_EQ(w.fieldText("desk.student"), model.deskStudentCode.peek());
    EXPECT_EQ(w.focusedFieldId(), "desk.book") << "a picked student hands the keyboard to the Book field";
}

TEST_F(TypeAhead, AClickOnABookLendsItToTheChosenStudent) {
    model.chooseDeskStudent(student(ada));
    TestWindow w(desk(), {1000, 900});
    ASSERT_TRUE(w.focus("desk.book"));
    w.type("Harbour 7");
    w.update();
    // The click alone lends the book, with no Return after it, because a student is already
    // chosen. The loan is checked in the store, then the emptied field and the singular "1 book"
    // on screen.
    ASSERT_TRUE(w.click("suggestion.b7"));
    w.update();
    auto loans = library.store->currentLoans(ada);
    ASSERT_EQ(loans.size(), 1u);
    EXPECT_EQ(loans[0].bookTitle, "Harbour 7");
    EXPECT_EQ(w.fieldText("desk.book"), "");
    EXPECT_TRUE(shows(w, "1 book out:"));
}

TEST_F(DeskScreenTest, PrintReceiptSendsTheStudentsSlipToThePrinter) {
    lendAt("B1", "Holes", ada, vvdesktop::fixedNow);
    model.chooseDeskStudent(student(ada));
    TestWindow w(desk(), {1000, 700});
    ASSERT_TRUE(w.click("Print Receipt"));
    w.update();
    // The slip was caught by the opener set in SetUp. Exactly one is expected, so a click that
    // printed twice would fail.
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("Holes"), std::string::npos);
    EXPECT_EQ(model.deskMessage.peek(), "Receipt for Ada Lovelace sent to the printer.");
    EXPECT_TRUE(shows(w, "Receipt for Ada Lovelace sent to the printer."));
}

// Takes a label all the way round: HTML to PDF, PDF to picture, picture to barcode text, and that
// text typed into the desk. The second book has a neighbouring number, so lending the right copy
// depends on every character being read.
TEST_F(DeskScreenTest, AScannerReadingAPrintedLabelLendsThatCopy) {
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    // A missing tool fails the test here with a clear cause, not later as an unreadable label.
    ASSERT_TRUE(vevuvez::testing::programExists("zbarimg") && vevuvez::testing::programExists("pdftoppm"));
    int64_t holes = vvtest::addBook(*library.store, "LIB-00042", "Holes");
    vvtest::addBook(*library.store, "LIB-00043", "Wild");
    const std::string html = LabelRenderer::labelsHTML({BookLabel(*library.store->book(holes))},
                                                       LabelSheet::bookSheets()[0], "School", 0, false, false);
    // No margin is added and the page size comes from the page itself, so the label sheet's own
    // layout decides where the label lands.
    auto printedPage =
        platform::printPage({.html = html, .margins = platform::PageMargins::uniform(0), .pageSizeFromPage = true});
    ASSERT_TRUE(printedPage.printed()) << printedPage.failure;
    const auto pdf = folder.path / "label.pdf";
    vevuvez::testing::writeFile(pdf, printedPage.pdf);
    // With -singlefile pdftoppm adds only ".png" to the given name, without a page number. That is
    // why the output is "label" here and "label.png" is read below.
    vevuvez::testing::runProgram(
        {"pdftoppm", "-r", "300", "-gray", "-png", "-singlefile", pdf.string(), (folder.path / "label").string()});
    // All symbologies are switched off and Code 128 alone is switched on again, so a label in
    // another kind of barcode would not be read. With --raw the output is the bare code without
    // the type in front.
    auto read = vevuvez::testing::runProgram(
        {"zbarimg", "--quiet", "--raw", "-Sdisable", "-Scode128.enable", (folder.path / "label.png").string()});
    ASSERT_EQ(read.status, 0) << read.err;
    const std::string scanned = read.out;  // with the line end a scanner's Return stands for
    ASSERT_EQ(vevuvez::testing::readFile(folder.path / "label.png").substr(1, 3), "PNG");

    model.chooseDeskStudent(student(ada));
    TestWindow w(desk(), {1000, 700});
    ASSERT_TRUE(w.focus("desk.book"));
    // Sent one character at a time, as a scanner does. The line end zbarimg writes after the code
    // becomes Return, which enters the book.
    for (char c : scanned) {
        if (c == '\n')
            w.press(ui::Key::enter);
        else
            w.type(std::string(1, c));
    }
    w.update();
    auto loans = library.store->currentLoans(ada);
    ASSERT_EQ(loans.size(), 1u);
    EXPECT_EQ(loans[0].loan.bookID, holes);
    EXPECT_EQ(w.fieldText("desk.book"), "");
}

// Pictures of the desk in its main states, light and dark, for a person to look at.
TEST_F(DeskScreenTest, ScreenshotsOfTheDesk) {
    // Ratings are on so that the check-in below raises the question. Ada gets an old loan, a newer
    // one and a reservation, and three titles begin with "Hol" to fill the suggestions.
    changeSettings([](LibrarySettings& s) { s.bookRatings = true; });
    int64_t holes = lendAt("B1", "Holes", ada, vvdesktop::fixedNow.adding(-20 * day));
    lendAt("B2", "The Wild Robot", ada, vvdesktop::fixedNow.adding(-2 * day));
    int64_t wild = lendAt("B3", "Wonder", ben, vvdesktop::fixedNow.adding(-3 * day));
    library.store->reserve(wild, ada, vvdesktop::fixedNow.adding(-3600));
    vvtest::addBook(*library.store, "B4", "Holes and Hills");
    vvtest::addBook(*library.store, "B5", "Hollow Pines");
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::light ? "-light" : "-dark";
        // The same model serves both appearances, so whatever the light pass left behind is
        // cleared before the dark pass opens its window.
        model.clearDeskStudent();
        model.deskMode = DeskMode::checkOut;
        model.deskMessage = std::string();
        model.reloadCirculation();
        TestWindow w(desk(), {1000, 640}, scheme);
        w.writePNG("desk-empty" + suffix);

        model.deskStudentCode = std::string("S1");
        model.deskFindStudent();
        w.update();
        w.writePNG("desk-student-chosen" + suffix);

        ASSERT_TRUE(w.focus("desk.book"));
        w.type("Hol");
        w.press(ui::Key::down);
        w.update();
        w.writePNG("desk-suggestions" + suffix);
        // Escape closes the list but keeps the text, so the field has to be emptied separately
        // before the desk changes mode.
        w.press(ui::Key::escape);
        model.deskBookCode = std::string();

        model.deskMode = DeskMode::checkIn;
        model.deskBookCode = std::string("B1");
        model.deskEnterBook();
        w.update();
        w.writePNG("desk-rating" + suffix);

        // Dropping the question without an answer leaves the returned books alone in the picture.
        model.ratePrompt = std::nullopt;
        w.update();
        w.writePNG("desk-check-in-recent" + suffix);
        // Back out again for the other appearance.
        library.store->checkOut(holes, ada, {}, vvdesktop::fixedNow.adding(-20 * day));
    }
}
