// The Students pane over a real library file with a fixed clock: what pupils may do, the lock and
// its way out, library news, the automatic shelves and the reading lists, and the student
// window following each change.

#include <gtest/gtest.h>

#include <algorithm>

#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Screens/Settings/StudentSettings.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/TestPixels.hpp"
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using ui::testing::ViewNode;
using vvdesktop::isDisabled;
using vvdesktop::shows;

namespace {

// Shows the student settings pane in a test window over a library file and follows each change
// into the store and into model.kiosk, which holds the student window's state. SetUp sets the UK
// region before anything is typed, because dates are read and shown by it, and hands the store to
// the model with adopt. Tests act through the pane or on the model, and update the window before
// reading it again. Two of them swap the store, one for a backend that fails on demand and one for
// a library served over HTTP. The last test also compares drawn colours and positions.
struct StudentsPane : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::TempFolder files;
    LibraryKey key = LibraryKey::random();
    std::string path = (files.path / "Library.sqlite").string();
    // Built from the key and path declared above it, so those three must keep their order.
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(path, key.bytes);
    AppModel model{environment()};
    // Read when the fixture is constructed, before SetUp changes the region. The setting is shared
    // by the whole process, so TearDown must put this value back for the tests that follow.
    RegionStyle region = AppFormat::region();

    void SetUp() override {
        AppFormat::setRegion(RegionStyle::uk);
        store->setOnboardingDone();
        model.adopt(store);
        // An empty function takes this hook's place, so calling it does nothing in these tests.
        model.kiosk->cancelPendingCoverFetches = [] {};
    }
    void TearDown() override { AppFormat::setRegion(region); }
    // The pane is stretched to the window and held at its top left corner. The builder reads this
    // fixture's model, so the window must go before the fixture does.
    std::unique_ptr<TestWindow> pane(ui::ColorScheme scheme = ui::ColorScheme::light) {
        auto w = std::make_unique<TestWindow>(
            [this] {
                return ui::AnyView(StudentWindowSettings(model))
                    .frame({.maxWidth = ui::infinity,
                            .maxHeight = ui::infinity,
                            .alignment = ui::Alignment::topLeading()});
            },
            ui::Size{720, 1300}, scheme);
        w->update();
        return w;
    }
};

// One model is taken through the states in turn: unlocked, locked without a PIN, locked with one,
// logins on, somebody signed in, and back again. Each step starts from what the last one left.
TEST_F(StudentsPane, TheLockAndLoginsDecideThePINRowAndWhoMayLeave) {
    StaffMember head = vvtest::addAdministrator(*store);
    auto w = pane();
    EXPECT_FALSE(w->find("exitPIN")) << "lock off: no PIN row";
    w->click("Lock the student window while it is open");
    w->update();
    EXPECT_TRUE(model.locksStudentWindow());
    EXPECT_TRUE(model.kiosk->lockRequested());
    ASSERT_TRUE(w->find("exitPIN"));
    // The administrator added above does not count here: a staff record alone asks for no secret
    // while loginsEnabled is off.
    EXPECT_FALSE(model.kiosk->exitNeedsSecret()) << "no PIN, no logins: anyone may leave";
    EXPECT_TRUE(shows(*w,
                      "The student window fills the screen and can't be closed or switched away from. Staff "
                      "leave with the Staff button and the PIN above; with no PIN and no staff logins, anyone can "
                      "use it. This computer only."));

    // Spaces at both ends and one in the middle show what is trimmed. The outer ones are dropped
    // when the PIN is kept, and the inner one belongs to it.
    ASSERT_TRUE(w->replaceText("exitPIN", " 12 34 "));
    w->update();
    EXPECT_EQ(w->fieldText("exitPIN"), " 12 34 ") << "the field shows what was typed, masked";
    EXPECT_TRUE(model.kiosk->exitNeedsSecret());
    // Only "12 34" lets staff out. The text given on the way out is compared as typed, so " 12 34
    // " is refused although that is what was entered in the settings, and "1234" lacks the inner
    // space.
    for (const auto& [typed, lets] : std::vector<std::pair<std::string, bool>>{
             {"12 34", true}, {" 12 34 ", false}, {"1234", false}, {"12 34 ", false}})
        EXPECT_EQ(model.kiosk->exitCheck(typed), lets) << typed;
    // Reads the raw preference. Searching for the trimmed form would find the PIN with or without
    // its outer spaces.
    const std::string kept = model.environment().preferences->stringValue("LVStudentExitPIN", "");
    EXPECT_EQ(kept.find("12 34"), std::string::npos) << "never kept as typed";

    // A pane shown afresh never shows the stored PIN.
    w.reset();
    w = pane();
    EXPECT_EQ(w->fieldText("exitPIN"), "");
    ASSERT_TRUE(w->find("removePIN"));

    model.loginsEnabled = true;
    w->update();
    EXPECT_FALSE(w->find("exitPIN")) << "logins on: no PIN row";
    EXPECT_TRUE(shows(*w,
                      "The student window fills the screen and can't be closed or switched away from. Staff "
                      "leave with the Staff button and their own password. This computer only."));
    // Logins being on does not shut out the PIN until somebody is signed in. Once currentStaff is
    // set, that person's password works and the PIN no longer does.
    EXPECT_TRUE(model.kiosk->exitCheck("12 34")) << "nobody signed in: the earlier PIN";
    model.currentStaff = head;
    EXPECT_FALSE(model.kiosk->exitCheck("12 34"));
    EXPECT_TRUE(model.kiosk->exitCheck("correct horse"));

    // Both are undone, since the rest of the test is about the PIN alone and the row with
    // removePIN shows only while logins are off.
    model.loginsEnabled = false;
    model.currentStaff = std::nullopt;
    w->update();
    w->click("removePIN");
    w->update();
    EXPECT_FALSE(model.hasStudentExitPIN());
    EXPECT_FALSE(model.kiosk->exitNeedsSecret());
    EXPECT_FALSE(w->find("removePIN"));

    w->click("Lock the student window while it is open");
    w->update();
    EXPECT_FALSE(model.locksStudentWindow());
    EXPECT_FALSE(w->find("exitPIN"));
}

TEST_F(StudentsPane, ALibrarianCannotChangeWhatPupilsMayDoWhileLoginsAreOn) {
    vvtest::addAdministrator(*store);
    StaffMember librarian = store->addStaff("sam", "Sam Reed", "a long password", StaffRole::librarian);
    auto w = pane();
    // The starting value is read and not assumed, so the check is that the click changed it,
    // whichever way it stood.
    const bool returns = store->settings().studentsCanReturn;
    w->click("Give books back");
    w->update();
    EXPECT_NE(store->settings().studentsCanReturn, returns) << "with logins off anyone may";
    model.loginsEnabled = true;
    model.currentStaff = librarian;
    // Taken after the librarian is signed in. The click must leave this value alone in the store
    // and in the model's copy, or the pane would show a switch that was never saved.
    const bool before = store->settings().studentsCanBorrow;
    w->click("Borrow books");
    w->update();
    EXPECT_EQ(store->settings().studentsCanBorrow, before);
    EXPECT_EQ(model.settings->studentsCanBorrow, before);
}

TEST_F(StudentsPane, NewsIsAddedUntilTheEndOfTheTypedDayAndShowsOnTheStudentWindow) {
    // The student window is put on its home tab before any news exists; its feed is read further
    // down.
    model.kiosk->select(StudentTab::home);
    auto w = pane();
    EXPECT_TRUE(shows(*w, "No news yet."));
    EXPECT_FALSE(w->inspect("news.1"));
    EXPECT_TRUE(isDisabled(*w, "addNews"));
    // Spaces alone must not count as a title, so the button stays disabled.
    w->replaceText("newsTitle", "   ");
    w->update();
    EXPECT_TRUE(isDisabled(*w, "addNews")) << "a title of spaces";

    w->replaceText("newsTitle", " Book fair ");
    w->replaceText("newsBody", "In the hall");
    // Day first, as the UK region set in SetUp reads it.
    w->replaceText("newsEnds", "31/03/2026");
    w->update();
    EXPECT_FALSE(isDisabled(*w, "addNews"));
    w->click("addNews");
    w->update();
    ASSERT_EQ(model.newsItems->size(), 1u);
    const NewsItem saved = model.newsItems->front();
    EXPECT_EQ(saved.title, "Book fair") << "sent as typed; the store keeps titles trimmed";
    // The end is worked out in the local calendar: noon on 31 March gives that day's number,
    // adding 1 gives 1 April, and startOfDay gives its first moment. The item therefore runs
    // through the whole of the day that was typed.
    const Calendar local = Calendar::current();
    ASSERT_TRUE(saved.expiresAt);
    // Noon UTC of 31 March is 31 March in every zone the tests run in.
    EXPECT_EQ(*saved.expiresAt, local.startOfDay(local.day(Date{1774958400.0}) + 1)) << "midnight ending 31 March";
    EXPECT_EQ(model.newsTitle.peek(), "");
    EXPECT_EQ(model.newsEndsText.peek(), "");
    EXPECT_EQ(model.homeMessage.peek(), "Saved.");
    // The row shows the date of the stored moment, so an item typed as ending on 31 March reads
    // "Until 1 Apr 2026".
    EXPECT_TRUE(shows(*w, AppFormat::dateText(saved.postedAt) + " \u00B7 Until 1 Apr 2026"));
    EXPECT_FALSE(shows(*w, "No news yet."));
    ASSERT_EQ(model.kiosk->feed->news.size(), 1u) << "the student window shows it at once";

    w->replaceText("newsTitle", "Quiz");
    // Text that is no date does not stop the save: the item is stored without an end.
    w->replaceText("newsEnds", "the 40th of Smarch");
    w->click("addNews");
    w->update();
    ASSERT_EQ(model.newsItems->size(), 2u);
    // Looks for the item by its title, so nothing depends on the order of the list.
    for (const NewsItem& item : model.newsItems.peek()) {
        if (item.title == "Quiz") {
            EXPECT_FALSE(item.expiresAt) << "an unreadable date: no end";
        }
    }

    // Past its end it stays listed, marked.
    clock = Date{1775088000.0};  // 2 April 2026
    // The news is read again with the clock on 2 April, past the end at the start of 1 April. Book
    // fair is now marked, while Quiz has no end to pass.
    model.loadReadingLists();
    w->update();
    EXPECT_TRUE(shows(*w, "Book fair \u00B7 Expired"));
    EXPECT_TRUE(shows(*w, "Quiz"));

    ASSERT_TRUE(w->inspect("news." + std::to_string(saved.id)));
    w->click("Delete");
    w->update();
    EXPECT_EQ(model.newsItems->size(), 1u);
}

TEST_F(StudentsPane, AFailingNewsSaveShowsTheErrorAndKeepsTheForm) {
    auto backend = std::make_shared<vvdesktop::FailingBackend>(store);
    // The failing backend wraps the fixture's own store, which stays at hand to show what was
    // really written.
    model.store = std::make_shared<LibraryStore>(backend);
    auto w = pane();
    w->replaceText("newsTitle", "Book fair");
    w->replaceText("newsEnds", "31/03/2026");
    // Counting is switched on only after the pane is built and the form filled, so the call that
    // fails is the first one made by the click.
    backend->failAt = 1;
    backend->counting = true;
    w->click("addNews");
    w->update();
    EXPECT_EQ(model.alertMessage.peek(), std::optional<std::string>("The library couldn't be read."));
    EXPECT_EQ(model.newsTitle.peek(), "Book fair");
    EXPECT_EQ(model.newsEndsText.peek(), "31/03/2026");
    // Asked of the real store, not through the failing backend. With the form still filled, the
    // news can be sent again.
    EXPECT_TRUE(store->news(true).empty());
}

TEST_F(StudentsPane, AutomaticShelvesAreSwitchedAsASortedSet) {
    vvtest::addBook(*store, "B1", "Holes");
    auto w = pane();
    EXPECT_TRUE(shows(*w, "Not enough books yet to make automatic lists."));
    // Set in the order short, loved and loved again, and stored as "loved,short": sorted, with
    // nothing held twice.
    model.setAutoListOption("short", true);
    model.setAutoListOption("loved", true);
    model.setAutoListOption("loved", true);
    EXPECT_EQ(store->settings().autoReadingLists, "loved,short");
    // Switching off a shelf that was never on leaves the stored text as it was.
    model.setAutoListOption("genre-poetry", false);
    EXPECT_EQ(store->settings().autoReadingLists, "loved,short");
    model.setAutoListOption("short", false);
    EXPECT_EQ(store->settings().autoReadingLists, "loved");
    EXPECT_EQ(model.kiosk->settings->autoReadingLists, "loved") << "the student window is read again";
}

TEST(ReadingListSummary, CountsAndGroups) {
    using Entry = ReadingList::Entry;
    // The audience may be split by ";" or ",", and is shown joined with ", ". Parts that are blank
    // are dropped, so " , ,  " leaves no group and no dot after the count.
    struct Case {
        size_t entries;
        std::string audience;
        std::string shown;
    } cases[] = {{0, "", "0 books"},
                 {1, "", "1 book"},
                 {2, "Year 5; 7R", "2 books \u00B7 Year 5, 7R"},
                 {3, " , ,  ", "3 books"}};
    for (const Case& c : cases) {
        ReadingList list;
        list.audience = c.audience;
        // The entries are all alike because only their number is used.
        list.entries.assign(c.entries, Entry{"k", "t", "a"});
        EXPECT_EQ(readingListSummary(list), c.shown);
    }
}

TEST_F(StudentsPane, AReadingListIsBuiltFromBarcodesAndTitlesAndReachesItsAudience) {
    // H1 and H2 share an ISBN and are two copies of one title, so adding both barcodes must give a
    // single entry.
    vvtest::addBook(*store, "H1", "Holes", "9780000000011");
    vvtest::addBook(*store, "H2", "Holes", "9780000000011");
    vvtest::addBook(*store, "M1", "Matilda");
    // Ada's form is written "7r" and her year is 8, so the audience "Year 5; 7R" can reach her
    // only through the form, with case ignored. Bo matches neither part.
    const int64_t pupil = vvtest::addStudent(*store, "S1", "Ada", "Lovelace", "7r", "Year 8");
    const int64_t other = vvtest::addStudent(*store, "S2", "Bo", "Li", "6B", "Year 6");
    auto w = pane();
    EXPECT_TRUE(shows(*w, "No reading lists yet."));
    EXPECT_TRUE(shows(*w, "New reading list"));
    EXPECT_FALSE(w->find("deleteList")) << "a new draft can't be deleted";
    EXPECT_TRUE(isDisabled(*w, "saveList"));
    EXPECT_TRUE(isDisabled(*w, "addBook"));

    // A code that matches nothing stays in the field for correction, where a found one clears it.
    w->replaceText("listAdd", "NOPE-1");
    w->click("addBook");
    w->update();
    EXPECT_EQ(model.homeMessage.peek(), "No book matches that barcode.");
    EXPECT_EQ(model.listAdd.peek(), "NOPE-1");
    // A barcode, the barcode of a second copy, and "atil" from the middle of "Matilda": the field
    // takes part of a title as well as a code.
    for (const char* typed : {"H1", "H2", "atil"}) {
        w->replaceText("listAdd", typed);
        w->click("addBook");
        w->update();
    }
    ASSERT_EQ(model.listDraft->entries.size(), 2u) << "a second copy of Holes adds nothing";
    EXPECT_EQ(model.listDraft->entries[0].title, "Holes");
    EXPECT_EQ(model.listDraft->entries[1].title, "Matilda");
    EXPECT_EQ(model.listAdd.peek(), "");
    EXPECT_EQ(model.homeMessage.peek(), "");

    w->replaceText("listName", "Funny books");
    w->replaceText("listAudience", "Year 5; 7R");
    w->update();
    w->click("saveList");
    w->update();
    ASSERT_EQ(model.readingLists->size(), 1u);
    const ReadingList saved = model.readingLists->front();
    EXPECT_EQ(model.selectedListID.peek(), std::optional<int64_t>(saved.id));
    EXPECT_TRUE(shows(*w, "Edit reading list"));
    EXPECT_TRUE(shows(*w, "2 books \u00B7 Year 5, 7R"));
    EXPECT_TRUE(w->find("deleteList"));
    const std::string shelf = "list-" + std::to_string(saved.id);
    // Asks the store for the student's home feed and looks for this list's shelf by its id, so it
    // shows what the student would get and not what the pane says.
    auto reaches = [&](int64_t student) {
        for (const HomeShelf& s : store->homeFeed(student, clock).shelves)
            if (s.id == shelf) return true;
        return false;
    };
    EXPECT_TRUE(reaches(pupil)) << "form 7r is in \"7R\"";
    EXPECT_FALSE(reaches(other));

    // Only commas and spaces: everyone, and no groups in the row.
    w->replaceText("listAudience", " , ; ");
    // This saves the selected list again and does not add one, as the single deletion further down
    // leaves no lists at all.
    w->click("saveList");
    w->update();
    EXPECT_TRUE(shows(*w, "2 books"));
    EXPECT_TRUE(reaches(other));
    // Read from the student window's own feed, with no reload asked for by the test.
    const std::vector<HomeShelf>& shelves = model.kiosk->feed->shelves;
    EXPECT_TRUE(std::any_of(shelves.begin(), shelves.end(), [&](const HomeShelf& s) { return s.id == shelf; }))
        << "the student window shows the list at once";

    w->click("Remove");
    w->update();
    ASSERT_EQ(model.listDraft->entries.size(), 1u) << "removed from the draft only";
    // The store keeps both entries because the draft has not been saved since the removal.
    EXPECT_EQ(store->readingLists().front().entries.size(), 2u);

    w->click("deleteList");
    w->update();
    EXPECT_TRUE(model.readingLists->empty()) << "deleted without a question";
    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_FALSE(model.selectedListID.peek());
    // After a deletion the draft goes back to an empty list, so the form is ready for a new one.
    EXPECT_EQ(model.listDraft.peek(), ReadingList{});
}

TEST_F(StudentsPane, ReloadingKeepsAnUnsavedEditAndDropsAListDeletedElsewhere) {
    // The lambda fills the library with one list, which the model then meets only through HTTP.
    vvdesktop::ServedLibrary served([](LibraryStore& library) {
        ReadingList list;
        list.name = "Spooky";
        library.saveReadingList(list);
    });
    auto remote = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served.url() + "/"));
    StaffMember head = remote->signIn("head", "correct horse");
    model.adopt(remote, head);
    model.loadReadingLists();
    ASSERT_EQ(model.readingLists->size(), 1u);
    model.selectReadingList(model.readingLists->front());
    // Changes the draft alone; the stored list is still called "Spooky" when it is read again on
    // the next line.
    model.listDraft.modify([](ReadingList& d) { d.name = "Spooky stories"; });
    model.loadReadingLists();
    EXPECT_EQ(model.listDraft->name, "Spooky stories") << "the unsaved edit stays";

    // Deleted behind the model's back. The model's own list still has the old row, which is where
    // the id comes from.
    served.direct().deleteReadingList(model.readingLists->front().id);
    model.loadReadingLists();
    // The selection must go with the list, even though its draft held an unsaved name.
    EXPECT_FALSE(model.selectedListID.peek());
    EXPECT_TRUE(model.readingLists->empty());
}

TEST_F(StudentsPane, ThePaneRendersWithALockAndAListBeingEdited) {
    model.setLocksStudentWindow(true);
    vvtest::addBook(*store, "H1", "Holes");
    // Given no end, so the item is never marked as expired and its title can be looked for as it
    // stands.
    store->saveNews({0, "Book fair", "In the hall", clock, std::nullopt});
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const bool light = scheme == ui::ColorScheme::light;
        SCOPED_TRACE(light ? "light" : "dark");
        const ui::Appearance look = light ? ui::Appearance::light : ui::Appearance::dark;
        // The draft from the light round is still in the model, so each round starts a new one.
        model.newReadingList();
        model.listDraft.modify([](ReadingList& d) {
            d.name = "Funny books";
            d.audience = "Year 5";
        });
        model.listAdd = std::string("H1");
        // Looks up the barcode set on the line above and puts Holes into the draft, whose card is
        // examined below.
        model.findBookForList();
        auto w = pane(scheme);
        // The news went straight to the store, so it is read here. The same call must leave the
        // unsaved draft alone, as the field checks at the end confirm.
        model.loadReadingLists();
        w->update();
        w->writePNG(light ? "StudentsPane-light" : "StudentsPane-dark");

        // The lock is on, so its PIN row shows; the news item and the list's one book each sit in
        // a card of the card colour with their titles in the text colour.
        EXPECT_TRUE(model.locksStudentWindow());
        ASSERT_TRUE(w->find("exitPIN"));
        // rfind with position 0 matches only at the start of the id, so this is a test for the
        // prefix; the number after it need not be known.
        auto news = w->tree().first([](const ViewNode& n) { return n.id.rfind("news.", 0) == 0; });
        auto entry = w->tree().first([](const ViewNode& n) { return n.id.rfind("entry.", 0) == 0; });
        ASSERT_TRUE(news);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(news->firstText("Book fair"));
        EXPECT_TRUE(news->firstText("In the hall"));
        EXPECT_TRUE(entry->firstText("Holes"));
        const ui::Bitmap drawn = w->render();
        // The theme's colour is resolved for the scheme being drawn, so the dark round is compared
        // with dark values.
        const ui::RGBA card = toolkit::Theme::cardBackground().resolved(look);
        for (const ViewNode* box : {&*news, &*entry}) {
            SCOPED_TRACE(box->id);
            EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, box->frame), card, 12));
        }
        EXPECT_TRUE(ui::near(ui::testing::strongestColour(drawn, found(news->firstText("Book fair")).frame, card),
                             toolkit::Theme::text().resolved(look), 70));
        EXPECT_TRUE(ui::near(ui::testing::strongestColour(drawn, found(entry->firstText("Holes")).frame, card),
                             toolkit::Theme::text().resolved(look), 70));
        // y grows downwards, so a bottom edge smaller than the heading's top means the news lies
        // wholly above it.
        EXPECT_LT(news->frame.maxY(), w->frame("listHeading").y) << "news above the reading lists";
        EXPECT_LT(w->frame("listHeading").maxY(), entry->frame.y);

        // The draft being edited is a new list: its fields hold what was typed, it may be saved
        // and there is nothing yet to delete.
        ASSERT_TRUE(w->inspect("listHeading"));
        EXPECT_TRUE(w->inspect("listHeading")->firstText("New reading list"));
        EXPECT_EQ(w->fieldText("listName"), "Funny books");
        EXPECT_EQ(w->fieldText("listAudience"), "Year 5");
        EXPECT_EQ(w->fieldText("listAdd"), "") << "the found book left the search field";
        // A name is there, so the list may be saved even though it has never been stored.
        EXPECT_FALSE(isDisabled(*w, "saveList"));
        EXPECT_FALSE(w->find("deleteList"));
    }
}

}  // namespace
