// The Loans pane with its school-holidays group, and the class-teachers group, on a real library
// file with a fixed clock, typed into as a librarian types.

#include <gtest/gtest.h>

#include "Vevuvez/Screens/Settings/LoanSettings.hpp"
#include "Vevuvez/Screens/Settings/SchoolCalendarSettings.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/BookServices.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::appearanceName;
using vvdesktop::shows;

namespace {

// Seconds in a day: the clock's adding takes seconds, so adding(-3 * day) is three days before the
// fixed now.
constexpr double day = 86400;

// Every window a test opens shares the fixture's one model and one library, so a setting changed
// in one window shows in the next one opened. The windows keep a pointer to the fixture and must
// not outlive it.
struct LoanPaneTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    // Reads the store afresh and not the model's copy, so a value that reached the model but was
    // never saved fails the test.
    LibrarySettings stored() { return library.store->settings(); }
    std::unique_ptr<TestWindow> pane(ui::ColorScheme scheme = ui::ColorScheme::light) {
        // Laid out from the top, as the settings window's scroll view does.
        return std::make_unique<TestWindow>(
            [this] {
                return ui::AnyView(LoanSettings(model))
                    .frame({.maxWidth = ui::infinity,
                            .maxHeight = ui::infinity,
                            .alignment = ui::Alignment::topLeading()});
            },
            ui::Size{640, 1150}, scheme);
    }
    // Replaces the field's whole text, then updates the window so that the checks see the redrawn
    // pane. A failed ASSERT here leaves this helper alone: the calling test records the failure
    // and runs on.
    void type(TestWindow& w, const std::string& id, const std::string& text) {
        ASSERT_TRUE(w.replaceText(id, text)) << id;
        w.update();
    }
};

// The rows run in order in one window on one library, so each starts from what the row before
// left. Moving a finePerDay row changes what the next one proves.
TEST_F(LoanPaneTest, TypedValuesAreStoredWithinTheirRangesAndShownAsStored) {
    // Fines come first: with them off the fee fields take no typing.
    model.setFinesEnabled(true);
    auto w = pane();
    struct Case {
        const char* field;
        const char* typed;
        // Picks the setting to compare, so that the same check serves the store's settings and the
        // model's copy.
        std::function<int64_t(const LibrarySettings&)> read;
        int64_t stored;
        const char* shown;  // what the field then shows; none: not asked
    };
    // Out-of-range values are pulled to the nearest limit and not refused: 0 loan days become 1,
    // and 1000 become 365. Money is stored in hundredths, so 2.5 is 250 and the 1000.00 limit is
    // 100000. Text that is no amount, such as "lots", leaves the stored 250 alone and stays in the
    // field.
    const Case cases[] = {
        {"loanDays", "0", [](const LibrarySettings& s) { return s.loanDays; }, 1, "1"},
        {"loanDays", "1000", [](const LibrarySettings& s) { return s.loanDays; }, 365, "365"},
        {"maxLoans", "0", [](const LibrarySettings& s) { return s.maxLoansPerStudent; }, 0, "0"},
        {"maxLoans", "100", [](const LibrarySettings& s) { return s.maxLoansPerStudent; }, 99, "99"},
        {"graceDays", "-4", [](const LibrarySettings& s) { return s.fineGraceDays; }, 0, "0"},
        {"finePerDay", "1000.00", [](const LibrarySettings& s) { return s.finePerDay; }, 100000, "1000.00"},
        // The money field keeps an amount as typed while the stored one doesn't move.
        {"finePerDay", "2000.00", [](const LibrarySettings& s) { return s.finePerDay; }, 100000, nullptr},
        {"fineMax", "20000.00", [](const LibrarySettings& s) { return s.fineMaxPerLoan; }, 1000000, "10000.00"},
        {"fineBlockAt", "20000.00", [](const LibrarySettings& s) { return s.fineBlockAt; }, 1000000, "10000.00"},
        {"finePerDay", "2.5", [](const LibrarySettings& s) { return s.finePerDay; }, 250, "2.5"},
        {"finePerDay", "lots", [](const LibrarySettings& s) { return s.finePerDay; }, 250, "lots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        type(*w, c.field, c.typed);
        EXPECT_EQ(c.read(stored()), c.stored);
        // The model's copy must follow the store after each entry, since the screens are drawn
        // from the model.
        EXPECT_EQ(c.read(model.settings.peek()), c.stored);
        if (c.shown) {
            EXPECT_EQ(w->fieldText(c.field), c.shown);
        }
    }

    struct Currency {
        const char* typed;
        const char* stored;
    };
    // A symbol is cut to three letters, EURO becoming EUR, and the field is rewritten to match. An
    // empty symbol is kept as empty, with no default put in its place.
    for (const Currency& c : {Currency{"EURO", "EUR"}, Currency{"", ""}, Currency{"€", "€"}}) {
        type(*w, "currency", c.typed);
        EXPECT_EQ(stored().currencySymbol, c.stored) << c.typed;
        EXPECT_EQ(w->fieldText("currency"), c.stored) << c.typed;
    }
}

// Ada reserves while Ben has the book, so his return three days before now makes her reservation
// ready. That age of three days is what the hold lengths 0, 4 and 2 are measured against.
TEST_F(LoanPaneTest, AShorterHoldExpiresAReadyReservationAtOnceAndZeroKeepsItForEver) {
    const int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    const int64_t ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
    const int64_t book = vvtest::addBook(*library.store, "B1", "Holes");
    library.store->checkOut(book, ben, {}, clock.adding(-10 * day));
    library.store->reserve(book, ada, clock.adding(-9 * day));
    library.store->checkIn(book, true, clock.adding(-3 * day));  // ready for Ada since then
    ASSERT_TRUE(library.store->readyReservation(book));

    auto w = pane();
    // The two lengths that keep the reservation are tried before the one that ends it: once
    // expired it is gone from the list, and a longer hold would have nothing left to keep.
    type(*w, "holdDays", "0");
    EXPECT_EQ(stored().reservationHoldDays, 0);
    EXPECT_TRUE(library.store->readyReservation(book)) << "kept for ever";
    type(*w, "holdDays", "4");
    EXPECT_TRUE(library.store->readyReservation(book)) << "three days ready is within four";
    type(*w, "holdDays", "2");
    EXPECT_EQ(stored().reservationHoldDays, 2);
    // Three days ready is more than two. Typing the new length is the one step since the last
    // check, with no return or restart in between.
    EXPECT_FALSE(library.store->readyReservation(book)) << "expired, and nobody else waits";
    EXPECT_TRUE(library.store->reservations(book).empty());
}

TEST_F(LoanPaneTest, WithFinesOffTheFeeRowsKeepTheirValuesAndTakeNoTyping) {
    model.setFinesEnabled(true);
    auto w = pane();
    type(*w, "finePerDay", "0.20");
    type(*w, "currency", "$");
    // The same label switches fines off here and on again further down; each click flips the
    // present state.
    ASSERT_TRUE(w->click("Charge fines for late books"));
    w->update();
    ASSERT_FALSE(stored().finesEnabled);
    for (const char* field : {"currency", "finePerDay", "graceDays", "fineMax", "fineBlockAt"}) {
        SCOPED_TRACE(field);
        auto node = w->inspect(field);
        ASSERT_TRUE(node);
        // The disabled mark may sit on the field's own node or below it, or on a group that
        // encloses it, so both directions are searched.
        EXPECT_TRUE(node->first([](const ui::testing::ViewNode& v) {
            return v.disabled;
        }) || w->tree().first([&](const ui::testing::ViewNode& v) {
            return v.disabled && v.first([&](const ui::testing::ViewNode& in) { return in.id == field; });
        })) << "shown greyed out";
    }
    // Called directly and its result ignored, because type() asserts that the text was taken,
    // which a greyed-out field may refuse. The stored 20 is the 0.20 typed earlier.
    w->replaceText("finePerDay", "9.99");
    w->update();
    EXPECT_EQ(stored().finePerDay, 20) << "a greyed-out field takes no typing";
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        // A new window for each colour scheme, drawn from the same model, so the picture shows the
        // settings as they stand at this point.
        auto shot = pane(scheme);
        shot->writePNG("loans-pane-fines-off-" + appearanceName(scheme));
    }

    // Switching fines back on brings back the amounts from before, and the next typed value must
    // reach the store again.
    ASSERT_TRUE(w->click("Charge fines for late books"));
    w->update();
    EXPECT_EQ(w->fieldText("finePerDay"), "0.20");
    EXPECT_EQ(w->fieldText("currency"), "$");
    type(*w, "finePerDay", "0.30");
    EXPECT_EQ(stored().finePerDay, 30);
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        auto shot = pane(scheme);
        shot->writePNG("loans-pane-fines-on-" + appearanceName(scheme));
    }
}

TEST_F(LoanPaneTest, ALibrarianSignedInChangesNothing) {
    vvtest::addAdministrator(*library.store);
    StaffMember librarian = library.store->addStaff("amy", "Amy Shelf", "a long password", StaffRole::librarian);
    // The sign-in is set straight on the model, with no password typed; the pane's refusal has to
    // follow from these two values.
    model.loginsEnabled = true;
    model.currentStaff = librarian;
    const LibrarySettings before = stored();
    auto w = pane();
    type(*w, "loanDays", "30");
    type(*w, "currency", "EUR");
    ASSERT_TRUE(w->click("Look up book details online"));
    // Whole settings are compared, so a change to any one of them fails, not just to the three
    // tried here.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(w->fieldText("loanDays"), std::to_string(before.loanDays)) << "the field shows the setting again";
}

// ─── School holidays ───

struct HolidayTest : LoanPaneTest {
    // Fills all three inputs even when a value is empty: a refused holiday leaves its text behind,
    // which would otherwise slip into the next entry.
    void add(TestWindow& w, const std::string& name, const std::string& first, const std::string& last) {
        type(w, "holidayName", name);
        type(w, "holidayFrom", first);
        type(w, "holidayTo", last);
        ASSERT_TRUE(w.click("Add Holiday"));
        w.update();
    }
};

TEST_F(HolidayTest, TheFormStoresOneOrMoreDaysAndRefusesWhatCannotBeAHoliday) {
    auto w = pane();
    EXPECT_TRUE(shows(*w, "No holidays added."));
    struct Case {
        const char *name, *first, *last, *message;
        // The period the store should gain; nullopt when the form must refuse the entry.
        std::optional<HolidayPeriod> added;
    };
    // Has to outlive the cases, which hold a pointer into its text.
    const std::string check = "Check the name and that the last day isn't before the first.";
    // Names are trimmed, and days are typed day first but stored year first. A last day that is
    // empty or unreadable makes a one-day holiday: "soon" after 03/03/2026 ends on 2026-03-03. An
    // unreadable first day is refused with the message about dates, while a blank name or a
    // reversed range gets the other one.
    const Case cases[] = {
        {" Half term\t", "16/02/2026", "20/02/2026", "Saved.", HolidayPeriod{"Half term", "2026-02-16", "2026-02-20"}},
        {"Inset", "06/01/2026", "", "Saved.", HolidayPeriod{"Inset", "2026-01-06", "2026-01-06"}},
        {"Strike", "03/03/2026", "soon", "Saved.", HolidayPeriod{"Strike", "2026-03-03", "2026-03-03"}},
        {"Backwards", "20/02/2026", "16/02/2026", check.c_str(), std::nullopt},
        {"   ", "16/02/2026", "20/02/2026", check.c_str(), std::nullopt},
        {"Nameless day", "", "20/02/2026", "Type dates like 25/12/2026.", std::nullopt},
        {"Half term", "26/10/2026", "30/10/2026", "Saved.", HolidayPeriod{"Half term", "2026-10-26", "2026-10-30"}},
    };
    std::vector<HolidayPeriod> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        add(*w, c.name, c.first, c.last);
        EXPECT_EQ(model.holidayMessage.peek(), c.message);
        EXPECT_TRUE(shows(*w, c.message));
        if (c.added) expected.push_back(*c.added);
        // Compared in order: the list keeps the order of adding, not of dates, so February's half
        // term stays ahead of the January day. After a refusal it must equal the list before it.
        EXPECT_EQ(stored().holidays(), expected);
        // The inputs are emptied only by a saved holiday.
        EXPECT_EQ(w->fieldText("holidayName"), c.added ? "" : c.name);
    }
    EXPECT_TRUE(shows(*w, "2026-01-06 – 2026-01-06"));

    // Two periods named alike: Remove takes the one in its own row.
    ASSERT_TRUE(w->click("holiday.remove.0"));
    w->update();
    // Row 0 is the February half term, the first added; October's, of the same name, must remain
    // last.
    expected.erase(expected.begin());
    EXPECT_EQ(stored().holidays(), expected);
    EXPECT_EQ(stored().holidays().back().start, "2026-10-26");
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark})
        pane(scheme)->writePNG("loans-pane-holidays-" + appearanceName(scheme));
}

TEST_F(HolidayTest, ADueDateOverAHolidayIsMovedPastIt) {
    const int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    const int64_t book = vvtest::addBook(*library.store, "B1", "Holes");
    auto w = pane();
    // Both settings are typed before the book is lent, because the due date is worked out at
    // checkout.
    type(*w, "loanDays", "14");
    add(*w, "Spring break", "09/03/2026", "13/03/2026");
    ASSERT_EQ(model.holidayMessage.peek(), "Saved.");
    // Lent on Monday 2 March for 14 days: five days closed on the way make it Saturday the 21st,
    // and a moved due date never falls at a weekend.
    Loan loan = library.store->checkOut(book, ada, {}, clock);
    // Compares day numbers, so the time of day in dueAt plays no part. Without the holiday the
    // date would be Monday the 16th.
    EXPECT_EQ(Calendar::current().day(loan.dueAt), *HolidayPeriod::dayNumber("2026-03-23"));
}

TEST_F(HolidayTest, AHolidayListThatCannotBeReadIsNeverOverwritten) {
    const std::string unreadable = R"([{"name": "Half term", "start": "2026-02-16", "end": )";
    LibrarySettings s = stored();
    s.holidaysJSON = unreadable;
    library.store->saveSettings(s);
    // The text was saved past the model, which keeps its own copy of the settings and must be
    // given the new one.
    model.settings = stored();

    auto w = pane();
    add(*w, "Easter", "30/03/2026", "10/04/2026");
    EXPECT_EQ(stored().holidaysJSON, unreadable);
    ASSERT_TRUE(model.alertMessage.peek()) << "the decode error is reported";
    EXPECT_FALSE(model.alertMessage.peek()->empty());
    EXPECT_NE(model.holidayMessage.peek(), "Saved.");
    EXPECT_EQ(w->fieldText("holidayName"), "Easter") << "what was typed stays";

    // Cleared so that the alert checked below can come from the removal alone.
    model.alertMessage = std::nullopt;
    // Removing has to decode the list first, just as adding does; when that fails, nothing may be
    // written back, not even an empty list.
    model.removeHoliday(0);
    EXPECT_EQ(stored().holidaysJSON, unreadable);
    EXPECT_TRUE(model.alertMessage.peek());
}

// ─── Class teachers ───

struct TeacherTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    std::unique_ptr<TestWindow> group(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(TeacherSettings(model)); }, ui::Size{560, 520},
                                            scheme);
    }
    // Unlike the holiday helper's inputs, these may be left empty except for the class, which the
    // library requires.
    void add(TestWindow& w, const std::string& group, const std::string& name, const std::string& email) {
        ASSERT_TRUE(w.replaceText("contactGroup", group));
        ASSERT_TRUE(w.replaceText("contactName", name));
        ASSERT_TRUE(w.replaceText("contactEmail", email));
        ASSERT_TRUE(w.click("Add Teacher"));
        w.update();
    }
};

TEST_F(TeacherTest, ASecondContactForAClassReplacesTheFirstAndEmptyDetailsShowAnEmptyLine) {
    library.store->setClassContact({"5C", "Mr Old", "old@school.example"});
    auto w = group();
    EXPECT_TRUE(shows(*w, "Mr Old · old@school.example")) << "loaded when the group appears";
    add(*w, "7B", "Ms Reed", "reed@school.example");
    // Class names match without regard to case or surrounding spaces, so this replaces the 7B
    // contact; with 5C that leaves two.
    add(*w, " 7b ", "Mr Stone", "stone@school.example");
    ASSERT_EQ(library.store->classContacts().size(), 2u);
    EXPECT_TRUE(shows(*w, "Mr Stone · stone@school.example"));
    EXPECT_FALSE(shows(*w, "Ms Reed · reed@school.example"));
    EXPECT_EQ(w->fieldText("contactGroup"), "");

    auto emptyTexts = [&] {
        return w->tree().all([](const ui::testing::ViewNode& v) { return v.kind == "text" && v.text.empty(); }).size();
    };
    // Counted before and after, since the window may hold other empty texts of its own.
    const size_t before = emptyTexts();
    add(*w, "8A", "", "");
    EXPECT_TRUE(shows(*w, "8A"));
    EXPECT_EQ(emptyTexts(), before + 1) << "the second line is there, empty";

    ASSERT_TRUE(w->click("teacher.remove.5C"));
    w->update();
    EXPECT_FALSE(shows(*w, "Mr Old · old@school.example"));
    // Three classes less 5C leaves 7B and 8A.
    EXPECT_EQ(library.store->classContacts().size(), 2u);
}

TEST_F(TeacherTest, AFailedSaveKeepsWhatWasTypedAndShowsTheError) {
    auto w = group();
    // A class of only spaces is refused by the library.
    add(*w, "   ", "Ms Blank", "blank@school.example");
    ASSERT_TRUE(model.alertMessage.peek());
    EXPECT_EQ(w->fieldText("contactName"), "Ms Blank");
    EXPECT_EQ(w->fieldText("contactEmail"), "blank@school.example");
}

}  // namespace

TEST_F(LoanPaneTest, GoogleBooksChosenWithAKeyIsWhereThisComputerLooksBooksUp) {
    vvtest::BookServiceFake google(vvtest::BookServiceFake::Kind::googleBooks, "AIza-school");
    google.add({.isbn = "9780261103344", .title = "The Hobbit"});
    // Sends lookups to the local fake, and has to stay in force until the last lookup is done.
    vevuvez::testing::ScopedEnv url("VEVUVEZ_LOOKUP_URL", google.address().c_str());
    auto w = pane();
    EXPECT_TRUE(shows(*w, "Open Library needs no key."));
    // The key field appears once a service that takes a key is chosen, so it can be typed into
    // only after the menu choice.
    EXPECT_FALSE(w->find("lookup.key"));
    // The picker is found by its current choice, and clicking it opens the menu used next.
    ASSERT_TRUE(w->click("Open Library"));
    ASSERT_TRUE(w->chooseMenuItem({"Google Books"}));
    w->update();
    type(*w, "lookup.key", "AIza-school");
    EXPECT_EQ(model.bookLookupService.peek(), BookLookupService::googleBooks);
    // The choice is saved as this exact word, which a later start has to read back.
    EXPECT_EQ(environment().preferences->stringValue("Vevuvez.bookLookup", ""), "googlebooks");
    EXPECT_EQ(BookLookup::savedKey(), "AIza-school");

    // Uses the model that was open all along: a new service and key take effect without a restart.
    auto found = model.lookup.lookup("9780261103344");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "The Hobbit");
    EXPECT_EQ(google.requests().back().header("X-Goog-Api-Key"), "AIza-school");
    // The pages it shares with the school's other computers ask there too.
    EXPECT_EQ(web::AppState::bookLookup().configuration().service, BookLookupService::googleBooks);
    EXPECT_EQ(web::AppState::bookLookup().configuration().key, "AIza-school");

    // A model made afresh on this computer looks up where this one chose.
    AppModel again(environment());
    // The new model shares nothing with the first but the environment and what was saved, so both
    // values must come from there.
    EXPECT_EQ(again.bookLookupService.peek(), BookLookupService::googleBooks);
    EXPECT_EQ(again.lookup.configuration().key, "AIza-school");
    // The saved key and the web pages' lookup are reached through static calls, not through this
    // fixture, so they are put back here for the tests that follow; the checks confirm that both
    // changes got there.
    model.setLookupKey("");
    model.setBookLookupService(BookLookupService::openLibrary);
    EXPECT_EQ(BookLookup::savedKey(), "");
    EXPECT_EQ(web::AppState::bookLookup().configuration().service, BookLookupService::openLibrary);
}
