/*
 * Drives the students list and the student record form in a test window, then checks what the
 * window shows, what the model holds and what the store keeps. Tests put records in a store, have
 * the model reload and open them, and build a window on that model. A click or typed text goes
 * from the window to the model and on to the store, and update() brings the window level with the
 * model before views are looked up again. Interface time moves only through a manual clock, while
 * loans and leaving dates are given as fixed dates. A second fixture runs the same screen against
 * a library reached over HTTP. The last test writes pictures of the screen in both colour schemes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/Screens/Students/StudentsView.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/SyncedStudent.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::shows;

namespace {

// Seconds, as Date::adding takes them, so adding(-40 * day) lands forty days earlier.
constexpr double day = 86400;

// Keeps the menu's own order, so a single comparison checks which items are there and how they are
// arranged.
std::vector<std::string> menuTitles(const TestWindow& w) {
    std::vector<std::string> titles;
    for (const auto& item : w.openMenu()) titles.push_back(item.title);
    return titles;
}

// A real PNG drawn by the layer, padded with `padTo` bytes after its end when asked.
std::filesystem::path picture(const std::string& name, const std::string& text, size_t padTo = 0) {
    const std::filesystem::path png =
        TestWindow([text] { return ui::AnyView(ui::Text(text)); }, ui::Size{60, 74}).writePNG(name);
    // This test also keeps the unsigned subtraction below from wrapping round. With the default of
    // 0 it never passes, and the picture stays as drawn.
    if (padTo > std::filesystem::file_size(png)) {
        std::ofstream out(png, std::ios::binary | std::ios::app);
        // The size is read before anything goes through the stream, so it is still the drawn size.
        // A 2,000 byte picture padded to 4,000,000 gets 3,998,000 zero bytes. The stream closes at
        // the end of this block, which puts the bytes on disk before the path is returned.
        out << std::string(padTo - std::filesystem::file_size(png), '\0');
    }
    return png;
}

// The help text on or inside the view with this id.
std::string tooltipOf(const TestWindow& w, const std::string& id) {
    auto node = w.inspect(id);
    // A missing view gives a text naming its id, while a view without help gives an empty string,
    // so a failed comparison tells the two apart.
    if (!node) return "(no view " + id + ")";
    auto tipped = node->first([](const ui::testing::ViewNode& n) { return !n.tooltip.empty(); });
    return tipped ? tipped->tooltip : "";
}

// The view with this id, or a view inside it, is disabled.
Bytes contents(const std::filesystem::path& file) {
    // Raw bytes, with no skipping of whitespace or changing of line ends. A file that cannot be
    // opened gives empty Bytes and no error, so the mistake shows up only where the result is
    // compared.
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The store behind the screen tests. The library is declared before the model, so the model, which
// shares its store, is destroyed first.
struct StudentsScreenTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};
    // Time for the interface alone. It stands still until wait() moves it, so a delayed action
    // cannot run early on a slow machine.
    std::shared_ptr<ui::ManualClock> uiClock = std::make_shared<ui::ManualClock>();

    // The clock goes in before a test can build a window, and the store before loadSection, which
    // needs it to fill the list.
    void SetUp() override {
        ui::Application::shared().setClock(uiClock);
        model.store = library.store;
        model.settings = library.store->settings();
        model.loadSection(Section::students);
    }
    // Puts back what is shared by the whole process: print windows, dialog responders and the
    // application clock. Events still queued are handled while the manual clock is in place,
    // before real time returns.
    void TearDown() override {
        vvprinting::closeAllPrintWindows();  // a failed print test leaves none for the next test
        ui::setDialogResponders({}, {});
        ui::Application::shared().processEvents();
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }
    // Moving the clock runs nothing by itself; processing the events afterwards lets whatever has
    // become due happen. No real time is spent.
    void wait(double seconds) {
        uiClock->advance(seconds);
        ui::Application::shared().processEvents();
    }
    // Each call builds a fresh view over the same model, so a test can call it again to see the
    // current state from the start. The view builder holds this fixture's address, so the window
    // must not outlive the fixture.
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(StudentsView(model)); }, ui::Size{1000, 1500},
                                            scheme);
    }
    // The model holds its own settings value, so it is refreshed after the store is written.
    // Without the second line the screen would go on showing the old settings.
    void changeSettings(const std::function<void(LibrarySettings&)>& change) {
        library.store->updateSettings(change);
        model.settings = library.store->settings();
    }
    // Callers go on with the returned record, which is the one the store kept.
    Student save(Student s) { return library.store->saveStudent(s); }
    Student student(const std::string& number, const std::string& first, const std::string& last,
                    const std::string& form = "") {
        // addStudent gives only an id, so the record is read back. The result is dereferenced
        // unchecked, which relies on the student having just been added.
        return *library.store->student(vvtest::addStudent(*library.store, number, first, last, form));
    }
    // Only the id of the given student matters, because the record is read from the store again. A
    // copy taken before markLeft therefore still opens as a leaver.
    void open(const Student& s) {
        model.reloadStudents();
        model.openStudent(*library.store->student(s.id));
    }
    // Flattens an entry to one line, such as "Deleted a student: Ben Ng", so a test can compare
    // the whole log at once.
    std::vector<std::string> activity() {
        std::vector<std::string> actions;
        for (const ActivityEntry& e : library.store->recentActivity(-1)) actions.push_back(e.action + ": " + e.detail);
        return actions;
    }
    // Counts only history entries that carry changes. Adding a student may leave entries of its
    // own, so tests take a count first and compare against it.
    int64_t savesOf(int64_t id) {
        int64_t n = 0;
        for (const HistoryEntry& e : library.store->recordHistory(HistoryKind::student, id, 100))
            if (!e.changes.empty()) ++n;
        return n;
    }
};

// ─── The list ────────────────────────────────────────────────────────────────────────────────

TEST_F(StudentsScreenTest, ExactlyFortyMatchesFillThePageUntilShowMoreFindsNoMore) {
    // Exactly one page of matches. A full page cannot tell whether more follow, so the screen
    // offers Show More. Asking for 80 and getting 40 settles it, and the line turns into a true
    // count.
    for (int i = 0; i < 40; ++i)
        vvtest::addStudent(*library.store, "S" + std::to_string(100 + i), "Pupil", std::to_string(100 + i));
    model.reloadStudents();
    auto w = window();
    ASSERT_TRUE(w->find("students.count"));
    EXPECT_EQ(w->find("students.count")->text, "Showing the first 40. Search to narrow.");
    ASSERT_TRUE(w->click("students.showMore"));
    w->update();
    EXPECT_EQ(model.studentPage.peek(), 80);
    EXPECT_EQ(model.students.peek().size(), 40u);
    EXPECT_EQ(w->find("students.count")->text, "40 students");
    EXPECT_FALSE(w->find("students.showMore"));

    // All forty names contain the search text, so the first page is full again and the button
    // comes back.
    ASSERT_TRUE(w->replaceText("students.search", "Pupil"));
    w->update();
    EXPECT_EQ(model.studentPage.peek(), 40) << "a new search starts from one page again";
    EXPECT_TRUE(w->find("students.showMore"));

    ASSERT_TRUE(w->click("students.more"));
    EXPECT_EQ(menuTitles(*w), (std::vector<std::string>{"Find Duplicates", "Change All…"}));
    // The panel takes the place of the record form, and the form's Save button goes with it.
    ASSERT_TRUE(w->chooseMenuItem({"Find Duplicates"}));
    w->update();
    EXPECT_TRUE(w->find("students.duplicatesPanel"));
    EXPECT_FALSE(w->find("student.save")) << "no record toolbar under a panel";
}

TEST(StudentRowSubtitle, TheDetailsThatApplyJoinedByADot) {
    const Date left = vvdesktop::fixedNow;
    struct Case {
        Student student;
        std::string subtitle;
    };
    // The order is ID, form, then leaving, and an empty part brings no dot with it: a leaver
    // without ID or form reads "left school", not " · left school".
    const Case cases[] = {
        {Student{.firstName = "No", .lastName = "Details"}, ""},
        {Student{.firstName = "Long", .lastName = "Gone", .leftAt = left}, "left school"},
        {Student{.admissionNumber = "S1", .firstName = "Ada"}, "S1"},
        {Student{.firstName = "Ada", .form = "5B"}, "5B"},
        {Student{.admissionNumber = "S2", .firstName = "Ben", .form = "6C", .leftAt = left}, "S2 · 6C · left school"},
    };
    for (const Case& c : cases) EXPECT_EQ(studentRowSubtitle(c.student), c.subtitle) << c.student.fullName();
}

TEST_F(StudentsScreenTest, LeaversAreListedOnlyWithTheSwitch) {
    Student full = student("S1", "Ada", "Lovelace", "5B");
    Student gone = student("S2", "Ben", "Ng", "6C");
    library.store->markLeft(gone.id, true, vvdesktop::fixedNow);
    model.reloadStudents();
    auto w = window();
    // The text of a row is its name followed by its subtitle, joined with a space.
    EXPECT_EQ(w->find("student." + std::to_string(full.id))->text, "Ada Lovelace S1 · 5B");
    EXPECT_FALSE(w->find("student." + std::to_string(gone.id))) << "leavers are hidden at first";
    // Set by hand to something other than one page, so the 40 below proves that the switch starts
    // the paging again.
    model.studentPage = 80;
    ASSERT_TRUE(w->click("students.showLeft"));
    w->update();
    EXPECT_TRUE(model.showLeftStudents.peek());
    EXPECT_EQ(model.studentPage.peek(), 40);
    EXPECT_EQ(w->find("student." + std::to_string(gone.id))->text, "Ben Ng S2 · 6C · left school");
}

TEST_F(StudentsScreenTest, TheMoreMenuNeedsStudentsAndSomebodySignedIn) {
    auto w = window();
    EXPECT_FALSE(w->find("students.more")) << "empty list";
    ASSERT_TRUE(w->find("students.count"));
    EXPECT_EQ(w->find("students.count")->text, "0 students");
    student("S1", "Ada", "Lovelace");
    model.reloadStudents();
    w->update();
    EXPECT_TRUE(w->find("students.more"));
    // Logins are turned on but currentStaff stays unset, so nobody is signed in. The menu goes,
    // while adding a student is still offered.
    vvtest::addAdministrator(*library.store);
    model.loginsEnabled = true;
    w = window();
    EXPECT_FALSE(w->find("students.more"));
    EXPECT_TRUE(w->find("students.add"));
}

// ─── The record form ─────────────────────────────────────────────────────────────────────────

TEST_F(StudentsScreenTest, ANewStudentIsABlankFormWithTheNextIDAndOnlySave) {
    Student ada = student("S0001", "Ada", "Lovelace");
    open(ada);
    auto w = window();
    ASSERT_TRUE(w->find("student.heading"));
    EXPECT_EQ(w->find("student.heading")->text, "Ada Lovelace");
    // These are looked for on a saved student first, so that finding them gone from the blank form
    // below means something.
    for (const char* shown : {"student.delete", "student.save", "student.print", "student.photo", "student.markLeft"})
        EXPECT_TRUE(w->find(shown)) << shown;
    ASSERT_TRUE(w->click("students.add"));
    w->update();
    EXPECT_EQ(w->find("student.heading")->text, "New Student");
    EXPECT_EQ(w->fieldText("student.id"), library.store->nextStudentID());
    EXPECT_FALSE(model.shownDraftChanged()) << "the pre-filled ID is no change";
    for (const char* gone : {"student.delete", "student.print", "student.photo", "student.markLeft",
                             "student.summaryEmails", "student.reading"})
        EXPECT_FALSE(w->find(gone)) << gone;
    EXPECT_FALSE(shows(*w, "Actions"));
    EXPECT_TRUE(w->find("student.save"));
}

TEST_F(StudentsScreenTest, ReadingAgeIsHeldBetweenNoughtAndNineteen) {
    open(student("S1", "Ada", "Lovelace"));
    auto w = window();
    // Values outside the range move to its nearer end, so 25 becomes 19 and -3 becomes 0, while 11
    // stays. The check reads the draft, as nothing is saved here.
    const std::pair<std::string, int64_t> cases[] = {{"25", 19}, {"-3", 0}, {"11", 11}};
    for (const auto& [typed, stored] : cases) {
        ASSERT_TRUE(w->replaceText("student.readingAge", typed));
        w->update();
        EXPECT_EQ(model.studentDraft.peek().readingAge, stored) << typed;
    }
}

TEST_F(StudentsScreenTest, SyncedDetailsAreReadOnlyOnlyWhileTheSettingLocksThem) {
    Student synced = student("S1", "Ada", "Lovelace");
    vvtest::keptBySync(*library.store, synced.id, "wonde-17");
    Student own = student("S2", "Ben", "Ng");
    // The six fields the lock covers. Parent email, notes and reading level stay open to editing
    // in all three cases below.
    const char* six[] = {"student.id",        "student.firstName", "student.lastName",
                         "student.yearGroup", "student.form",      "student.email"};
    struct Case {
        Student student;
        bool locks, locked;
    };
    // A lock needs both a synced student and the setting. Ada is locked with it on and free with
    // it off, and Ben, who was not synced, is free even with it on.
    const Case cases[] = {{synced, true, true}, {synced, false, false}, {own, true, false}};
    // One window serves all three cases, so the fields have to follow the model as the setting and
    // the student change.
    auto w = window();
    for (const Case& c : cases) {
        changeSettings([&](LibrarySettings& s) { s.syncLocksFields = c.locks; });
        open(c.student);
        w->update();
        const std::string label = c.student.fullName() + (c.locks ? " locks on" : " locks off");
        for (const char* id : six) EXPECT_EQ(vvdesktop::isDisabled(*w, id), c.locked) << label << " " << id;
        for (const char* id : {"student.parentEmail", "student.notes", "student.readingLevel"})
            EXPECT_FALSE(vvdesktop::isDisabled(*w, id)) << label << " " << id;
        // The note that explains the lock appears exactly when the fields are locked.
        EXPECT_EQ(bool(w->find("student.syncNote")), c.locked) << label;
    }
}

TEST_F(StudentsScreenTest, FinesOwedWithTheLibrarysSymbolAndOnlyAnAdministratorWaives) {
    // Amounts are in hundredths of the currency, so 250 reads "£2.50". The cap equals one day's
    // fine, so the total stays 250 however many days late the book comes back.
    changeSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 250;
        s.fineMaxPerLoan = 250;
        s.currencySymbol = "£";
    });
    Student ada = student("S1", "Ada", "Lovelace");
    const int64_t book = vvtest::addBook(*library.store, "B1", "Holes");
    library.store->checkOut(book, ada.id, {}, vvdesktop::fixedNow.adding(-40 * day));
    library.store->checkIn(book, true, vvdesktop::fixedNow);
    vvtest::addAdministrator(*library.store);
    model.loginsEnabled = true;
    // A librarian is signed in, not an administrator. That is enough to mark fines paid, but
    // waiving them and deleting the student are not offered.
    model.currentStaff = library.store->addStaff("desk", "Desk Helper", "pass word 1", StaffRole::librarian);
    open(ada);
    auto w = window();
    ASSERT_TRUE(w->find("student.owes"));
    EXPECT_EQ(w->find("student.owes")->text, "Owes £2.50");
    ASSERT_TRUE(w->inspect("student.owes"));
    // The light variant of the colour is compared because window() uses the light scheme unless
    // told otherwise.
    EXPECT_EQ(found(w->inspect("student.owes")->firstOfKind("text")).color, toolkit::Theme::red().light());
    EXPECT_TRUE(w->find("student.markAllPaid"));
    EXPECT_FALSE(w->find("student.waiveAll"));
    EXPECT_FALSE(w->find("student.delete"));
    ASSERT_TRUE(w->find("student.historyNote"));
    // The returned loan still counts as history, and it is the only one.
    EXPECT_EQ(w->find("student.historyNote")->text, "The only loan so far.");
    ASSERT_TRUE(w->click("student.markAllPaid"));
    w->update();
    EXPECT_TRUE(library.store->outstandingFines(ada.id).empty());
    EXPECT_FALSE(w->find("student.owes"));
}

TEST_F(StudentsScreenTest, ALeaverShowsTheDateInOrangeAndComesBackWithRestore) {
    Student ada = student("S1", "Ada", "Lovelace");
    library.store->markLeft(ada.id, true, vvdesktop::fixedNow);
    // Leavers are left out of the list unless this is on.
    model.showLeftStudents = true;
    open(ada);
    auto w = window();
    auto line = w->inspect("student.leftLine");
    ASSERT_TRUE(line);
    ASSERT_TRUE(w->find("student.leftLine"));
    EXPECT_EQ(w->find("student.leftLine")->text,
              "Left the school on " + AppFormat::dateText(vvdesktop::fixedNow) + ".");
    EXPECT_EQ(found(line->firstOfKind("text")).color, toolkit::Theme::orange().light());
    EXPECT_FALSE(w->find("student.markLeft"));
    ASSERT_TRUE(w->click("student.restore"));
    w->update();
    // Read from the store, so Restore has to clear the date there and not just in the open form.
    EXPECT_FALSE(library.store->student(ada.id)->leftAt);
    EXPECT_FALSE(w->find("student.leftLine"));
    EXPECT_TRUE(w->find("student.markLeft"));
    // The row drops its "left school" part. Ada has no form, so only her name and ID remain.
    EXPECT_EQ(w->find("student." + std::to_string(ada.id))->text, "Ada Lovelace S1");
}

TEST_F(StudentsScreenTest, APhotoRefusedByTheStoreLeavesTheOldOne) {
    Student ada = student("S1", "Ada", "Lovelace");
    open(ada);
    std::filesystem::path chosen = picture("students-photo-small", "Ada");
    std::vector<std::string> asked;
    // The responder refers to the locals, so giving chosen a new value later changes what the next
    // dialog answers. TearDown removes the responder after the test body ends.
    ui::setDialogResponders(
        [&](const ui::FileDialogOptions& o) -> std::optional<std::filesystem::path> {
            asked.push_back(o.title + "|" + o.defaultButton);
            return chosen;
        },
        {});
    auto w = window();
    EXPECT_TRUE(shows(*w, "Choose Photo…"));
    ASSERT_TRUE(w->click("student.choosePhoto"));
    w->update();
    const Bytes small = contents(chosen);
    EXPECT_EQ(library.store->studentPhoto(ada.id), small);
    EXPECT_TRUE(shows(*w, "Change Photo…"));

    // Zero bytes after the picture's end leave the image itself alone, so only its size, 4,000,000
    // bytes against a limit of 3 MB, gives a reason to refuse it.
    chosen = picture("students-photo-huge", "Huge", 4'000'000);
    ASSERT_TRUE(w->click("student.choosePhoto"));
    w->update();
    EXPECT_EQ(model.alertMessage.peek(), "That picture is too big. Choose one under 3 MB.");
    // The copy on screen and the one in the store are checked separately, since a refusal must
    // leave both as they were.
    EXPECT_EQ(model.studentPhoto.peek(), small);
    EXPECT_EQ(library.store->studentPhoto(ada.id), small);
    // Two entries show that the dialog opened the second time as well, so the refusal came after a
    // picture was chosen.
    EXPECT_EQ(asked, (std::vector<std::string>{"Choose a photo|Choose", "Choose a photo|Choose"}));

    ASSERT_TRUE(w->click("student.removePhoto"));
    w->update();
    EXPECT_FALSE(library.store->studentPhoto(ada.id));
    EXPECT_TRUE(shows(*w, "Choose Photo…"));
}

TEST_F(StudentsScreenTest, ByteIdenticalPhotosShareOneDraftFile) {
    const Bytes photo = contents(picture("students-photo-twin", "Twin"));
    Student ada = student("S1", "Ada", "Lovelace");
    Student ben = student("S2", "Ben", "Ng");
    library.store->setStudentPhoto(ada.id, photo, vvdesktop::fixedNow);
    library.store->setStudentPhoto(ben.id, photo, vvdesktop::fixedNow);
    // The file name is worked out from the photo's bytes alone, with no student in it, so two
    // students with equal photos arrive at the same file.
    const std::filesystem::path file = CoverCache::coversFolder() / draftCoverName(photo);
    // Clears a file left by an earlier run; otherwise its existence below would prove nothing.
    std::filesystem::remove(file);
    open(ada);
    auto w = window();
    EXPECT_EQ(studentPhotoURL(model), file);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(contents(file), photo);
    // Opening Ben must leave this time unchanged, which shows that the existing file was used
    // again and not rewritten.
    const auto written = std::filesystem::last_write_time(file);
    open(ben);
    w->update();
    EXPECT_EQ(studentPhotoURL(model), file);
    EXPECT_EQ(std::filesystem::last_write_time(file), written) << "written once";
}

TEST_F(StudentsScreenTest, ARefusedDeleteLogsNothing) {
    Student ada = student("S1", "Ada", "Lovelace");
    const int64_t book = vvtest::addBook(*library.store, "B1", "Holes");
    // The open loan is what sets Ada apart from Ben below: her delete is refused, his goes
    // through.
    library.store->checkOut(book, ada.id, {}, vvdesktop::fixedNow);
    Student ben = student("S2", "Ben", "Ng");
    model.currentStaff = vvtest::addAdministrator(*library.store);
    model.loginsEnabled = true;
    open(ada);
    auto w = window();
    ASSERT_TRUE(w->click("student.delete"));
    w->update();
    EXPECT_TRUE(model.alertMessage.peek());
    EXPECT_TRUE(library.store->student(ada.id));
    // The whole log is empty, so neither the setting up nor the refused delete wrote an entry.
    EXPECT_TRUE(activity().empty());

    open(ben);
    w->update();
    ASSERT_TRUE(w->click("student.delete"));
    w->update();
    EXPECT_FALSE(library.store->student(ben.id));
    // The log holds this one line, so the delete was recorded exactly once.
    EXPECT_EQ(activity(), std::vector<std::string>{"Deleted a student: Ben Ng"});
    ASSERT_TRUE(w->find("student.heading"));
    // With its student gone, the form falls back to a blank new record.
    EXPECT_EQ(w->find("student.heading")->text, "New Student");
}

TEST_F(StudentsScreenTest, AutoSaveSavesOnceAfterThePauseAndNeverANewStudent) {
    model.autoSaveEdits = true;
    Student ada = student("S1", "Ada", "Lovelace");
    open(ada);
    auto w = window();
    const int64_t before = savesOf(ada.id);
    ASSERT_TRUE(w->focus("student.notes"));
    // The keys come 0.6 seconds apart. At the check after the loop 1.8 seconds have passed since
    // the first key but only 0.6 since the last, and nothing may have been stored yet.
    for (const char* key : {"a", "b", "c"}) {
        w->type(key);
        wait(0.6);
    }
    EXPECT_EQ(library.store->student(ada.id)->notes, "");
    // Brings the quiet time after the last key to 1.3 seconds, enough for all three letters to go
    // in together as one save.
    wait(0.7);
    EXPECT_EQ(library.store->student(ada.id)->notes, "abc");
    EXPECT_EQ(savesOf(ada.id), before + 1);
    // A further stretch with no typing must not save the same text again.
    wait(3);
    EXPECT_EQ(savesOf(ada.id), before + 1) << "saved once";

    ASSERT_TRUE(w->click("students.add"));
    w->update();
    ASSERT_TRUE(w->replaceText("student.firstName", "Brand"));
    // Longer than the pause that was enough for Ada, yet the unsaved new student must not reach
    // the store.
    wait(2);
    EXPECT_TRUE(library.store->searchStudents("Brand", 10, true).empty());
}

TEST_F(StudentsScreenTest, StoppingSummaryEmailsFlipsTheButton) {
    open(student("S1", "Ada", "Lovelace"));
    auto w = window();
    ASSERT_TRUE(w->find("student.summaryEmails"));
    EXPECT_EQ(w->find("student.summaryEmails")->text, "Stop Summary Emails");
    ASSERT_TRUE(w->click("student.summaryEmails"));
    w->update();
    // No Save was clicked, so the button writes the choice to the store by itself.
    EXPECT_TRUE(library.store->summaryOptedOut(model.studentDraft.peek().id));
    EXPECT_EQ(w->find("student.summaryEmails")->text, "Resume Summary Emails");
}

TEST_F(StudentsScreenTest, PrintCardSendsOneCardToThePrinter) {
    if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf writes its files only under a root cupsd";
    ASSERT_TRUE(platform::pageBrowser());
    vvprinting::PrivateCUPS cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    vvprinting::ScriptedDialog dialog;
    // Stands in for the user at the print dialog and picks the private queue, so the job never
    // reaches a real printer.
    dialog.answer = [&] { return ui::PrintChoice{.printer = cups.queue}; };
    open(student("S1", "Ada", "Lovelace"));
    auto w = window();
    ASSERT_TRUE(w->click("student.print"));
    // The window does not have to be there as soon as the click returns, so the test polls for it
    // with a time limit.
    ASSERT_TRUE(vvprinting::runUntil([] { return !PagePrinter::openWindows().empty(); }, 60));
    auto& sent = *PagePrinter::openWindows().back();
    // The message stays empty until there is a result to report, so the first text that appears is
    // the outcome.
    ASSERT_TRUE(vvprinting::runUntil([&] { return !sent.message.peek().empty(); }, 60));
    EXPECT_EQ(sent.message.peek(), "Sent to the printer.");
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0].pageCount, 1) << "one card: one sheet";
    auto files = cups.outputs("Student_cards", 1);
    ASSERT_EQ(files.size(), 1u) << cups.log();
    EXPECT_EQ(vvprinting::pdfInfo(files[0]).pages, 1);
    // Reading the barcode back from the printed file proves that the card belongs to the opened
    // student, which a page count alone could not.
    EXPECT_EQ(vvprinting::printedBarcodes(files[0], cups.folder.path), std::set<std::string>{"S1"});
}

// ─── Reading and family ──────────────────────────────────────────────────────────────────────

ReadingJourney journey(int64_t books, int64_t streak, std::vector<ReadingSticker> stickers = {}) {
    // Builds a journey without any loans. The level follows from the number of books; the streak
    // and the stickers are taken as given, even where they would not fit together.
    ReadingJourney j;
    j.booksRead = books;
    j.streakWeeks = streak;
    j.level = ReadingLevel::forBooks(books);
    j.stickers = std::move(stickers);
    return j;
}

TEST(StudentReadingTexts, LevelLineTooltipAndBadges) {
    const ReadingLevel first = ReadingLevel::forBooks(1);
    struct Case {
        ReadingJourney journey;
        std::string line;
    };
    // The level comes from one book but is also expected in the two-book case, so both counts must
    // lie in the first level.
    const std::string start = first.symbol + " " + first.title + " · ";
    // A streak of 0 adds nothing, 1 gives "1 week reading", and 4 gives the "weeks in a row!"
    // wording. One book is singular, two are plural.
    const Case cases[] = {
        {journey(1, 0), start + "1 book read"},
        {journey(1, 1), start + "1 book read · \U0001F525 1 week reading"},
        {journey(2, 4), start + "2 books read · \U0001F525 4 weeks in a row!"},
    };
    for (const Case& c : cases) EXPECT_EQ(readingLevelLine(c.journey), c.line);

    // Both optionals are dereferenced just below, so the test stops here if either is empty.
    ASSERT_TRUE(first.nextTitle && first.booksToNext);
    EXPECT_EQ(readingLevelTooltip(first), first.symbol + " " + first.title + " → " + *first.nextTitle + " (+" +
                                              std::to_string(*first.booksToNext) + ")");
    // Far enough up that no level follows, so the tooltip has no arrow and no count.
    const ReadingLevel top = ReadingLevel::forBooks(100000);
    ASSERT_FALSE(top.nextTitle);
    EXPECT_EQ(readingLevelTooltip(top), top.symbol + " " + top.title);
    // A next title without a count keeps the arrow and leaves out the bracketed number.
    ReadingLevel noCount = first;
    noCount.booksToNext = std::nullopt;
    EXPECT_EQ(readingLevelTooltip(noCount), first.symbol + " " + first.title + " → " + *first.nextTitle);

    // An empty hint leaves out the colon too.
    EXPECT_EQ(stickerTooltip({.title = "Bookworm", .hint = ""}), "Bookworm");
    EXPECT_EQ(stickerTooltip({.title = "Bookworm", .hint = "Read 10 books"}), "Bookworm: Read 10 books");
}

TEST_F(StudentsScreenTest, TheReadingSectionShowsTheJourneyAndEarnedBadges) {
    changeSettings([](LibrarySettings& s) { s.readingJourney = true; });
    Student ada = student("S1", "Ada", "Lovelace");
    open(ada);
    // Put straight into the model once the student is open, so the section can be checked without
    // lending and returning three books.
    model.studentJourney =
        journey(3, 1,
                {{.id = "first", .symbol = "⭐", .title = "First book", .hint = "", .earned = true},
                 {.id = "ten", .symbol = "🏅", .title = "Ten", .hint = "Read 10", .earned = false}});
    auto w = window();
    auto line = w->find("student.levelLine");
    ASSERT_TRUE(line);
    // Only the end is compared, so the test does not depend on the symbol and title of the level.
    EXPECT_TRUE(line->text.ends_with("3 books read · \U0001F525 1 week reading")) << line->text;
    EXPECT_EQ(tooltipOf(*w, "student.levelLine"), readingLevelTooltip(ReadingLevel::forBooks(3)));
    EXPECT_EQ(tooltipOf(*w, "student.badge.first"), "First book");
    EXPECT_FALSE(w->find("student.badge.ten")) << "only earned stickers";
    EXPECT_FALSE(w->find("student.familyLink")) << "family links are off";

    // Family links are off as well, so with the journey gone nothing is left to show and the whole
    // section disappears.
    changeSettings([](LibrarySettings& s) { s.readingJourney = false; });
    w->update();
    EXPECT_FALSE(w->find("student.reading"));
}

TEST_F(StudentsScreenTest, WithOnlyFamilyLinksOnASavedCurrentStudentGetsTheLinkBlock) {
    // Either setting alone keeps the reading section on the form. Here only the link block is left
    // in it, without level line or badges.
    changeSettings([](LibrarySettings& s) {
        s.readingJourney = false;
        s.familyLinks = true;
    });
    Student ada = student("S1", "Ada", "Lovelace");
    open(ada);
    auto w = window();
    EXPECT_TRUE(w->find("student.reading"));
    EXPECT_TRUE(w->find("student.familyLink"));
    EXPECT_FALSE(w->find("student.levelLine"));
    EXPECT_FALSE(w->find("student.badges"));
    EXPECT_FALSE(w->find("student.emailFamilyLink")) << "a library on this computer";
    // The library is a local file with no web server behind it, so the click brings an explanation
    // where the link would stand.
    ASSERT_TRUE(w->click("student.familyLink"));
    w->update();
    ASSERT_TRUE(w->find("student.familyLinkText"));
    EXPECT_EQ(w->find("student.familyLinkText")->text,
              "Family links come from the Vevuvez web server. Connect to it in Settings, or make the link from a "
              "child's page on the web.");

    ASSERT_TRUE(w->click("students.add"));
    w->update();
    EXPECT_FALSE(w->find("student.reading")) << "a new student";
    library.store->markLeft(ada.id, true, vvdesktop::fixedNow);
    open(ada);
    w->update();
    EXPECT_FALSE(w->find("student.reading")) << "a leaver";
}

// The desktop on a real server: the links, the e-mail button and the queue.
struct StudentsServedTest : StudentsScreenTest {
    // Filled in while the served library is being set up. Ann has no parent email and Bob has one,
    // and the link test needs both kinds.
    int64_t ann = 0, bob = 0;
    std::unique_ptr<vvdesktop::ServedLibrary> served;
    std::shared_ptr<LibraryStore> remote;
    void SetUp() override {
        // The local library is set up first and the model then moves to the remote store, so
        // clock, dialogs and TearDown work as in the other tests.
        StudentsScreenTest::SetUp();
        // The parameter hides the fixture's own library, so everything in this block goes into the
        // served one.
        served = std::make_unique<vvdesktop::ServedLibrary>([&](LibraryStore& library) {
            library.updateSettings([](LibrarySettings& s) {
                s.familyLinks = true;
                s.familyBaseURL = "https://library.hill.example";
            });
            ann = vvtest::addStudent(library, "S1", "Ann", "Young");
            Student b;
            b.admissionNumber = "S2";
            b.firstName = "Bob";
            b.lastName = "Young";
            b.parentEmail = "parent@home.example";
            bob = library.saveStudent(b).id;
        });
        clock = Date::now();  // the server signs links by its own clock
        // The address gets a trailing slash here, while the link test expects a single slash
        // before "family", so the two must be joined without doubling it.
        remote = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served->url() + "/"));
        StaffMember head = remote->signIn("head", "correct horse");
        model.adopt(remote, head);
        // The list still holds what the local library gave it, so it is loaded again from the
        // server.
        model.loadSection(Section::students);
    }
};

TEST_F(StudentsServedTest, TheEmailButtonFollowsTheMailersAddressForm) {
    model.openStudent(*remote->student(ann));
    auto w = window();
    const std::pair<std::string, bool> cases[] = {
        {"", false},        {"a@b", false},     {"a@b.c", true},   {"a @b.c", false},
        {"a,b@c.d", false}, {"a@b@c.d", false}, {" a@b.c", false},
    };
    for (const auto& [typed, shown] : cases) {
        ASSERT_TRUE(w->replaceText("student.parentEmail", typed));
        w->update();
        // Nothing is saved between the cases, so the button goes by the text in the form.
        EXPECT_EQ(bool(w->find("student.emailFamilyLink")), shown) << "“" << typed << "”";
    }
}

TEST_F(StudentsServedTest, TheFamilyLinkOpensTheFamilyPageAndTheInvitationWaitsUnderReminders) {
    model.openStudent(*remote->student(ann));
    auto w = window();
    ASSERT_TRUE(w->click("student.familyLink"));
    w->update();
    ASSERT_TRUE(w->find("student.familyLinkText"));
    const std::string link = w->find("student.familyLinkText")->text;
    // The link starts with the address the desktop is connected to, not with the familyBaseURL set
    // above. Only the part up to the hyphen is compared; fetching the page shows whether the
    // server accepts the rest.
    EXPECT_TRUE(link.starts_with(served->url() + "/family/" + std::to_string(ann) + "-")) << link;
    // The -w option makes curl print a line break and the HTTP status after the page, so one
    // output gives both the text and a final "200".
    vevuvez::testing::ProgramResult page =
        vevuvez::testing::runProgram({"curl", "-s", "-w", "\n%{http_code}", "--max-time", "20", link});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_TRUE(page.out.ends_with("\n200")) << page.out;
    EXPECT_NE(page.out.find("Books Ann has out:"), std::string::npos) << page.out;

    // Typed but not saved: the store knows no address yet.
    ASSERT_TRUE(w->replaceText("student.parentEmail", "mum@home.example"));
    w->update();
    // The button is there because of the typed text, but the email needs the saved address, so the
    // click ends in a message.
    ASSERT_TRUE(w->click("student.emailFamilyLink"));
    w->update();
    EXPECT_EQ(w->find("student.familyLinkText")->text, "Add a parent email on the student's page first.");

    // With an unsaved change the switch is held back and the model asks first, so Ann is still
    // open at this point.
    model.openStudent(*remote->student(bob));
    ASSERT_TRUE(model.pendingLeave.peek()) << "the typed address is an unsaved change";
    // False drops the typed address and lets the held switch go on to Bob.
    model.resolvePendingLeave(false);
    w->update();
    EXPECT_EQ(model.studentDraft.peek().id, bob);
    EXPECT_FALSE(w->find("student.familyLinkText")) << "another student's record starts without a line";
    ASSERT_TRUE(w->click("student.emailFamilyLink"));
    w->update();
    EXPECT_EQ(w->find("student.familyLinkText")->text, "The email is ready to send under Reminders.");
    EXPECT_FALSE(model.alertMessage.peek());
    // The email is queued and not sent, so the waiting list must hold an entry for the address
    // saved with Bob.
    const auto& waiting = model.pendingReminders.peek();
    EXPECT_TRUE(std::any_of(waiting.begin(), waiting.end(),
                            [](const PendingReminder& r) { return r.to == "parent@home.example"; }));
}

// ─── Pictures ────────────────────────────────────────────────────────────────────────────────

TEST_F(StudentsScreenTest, Pictures) {
    changeSettings([](LibrarySettings& s) {
        s.readingJourney = true;
        s.familyLinks = true;
        s.finesEnabled = true;
        s.finePerDay = 20;
        s.currencySymbol = "£";
    });
    Student ada = student("S0001", "Ada", "Lovelace", "5B");
    ada.parentEmail = "lovelace@home.example";
    ada.readingLevel = "Gold";
    // The extra fields were set on a local copy, so it is saved and replaced by the stored record.
    ada = save(ada);
    student("S0002", "Ben", "Ng", "6C");
    student("S0003", "Cara", "Okafor", "5B");
    library.store->setStudentPhoto(ada.id, contents(picture("students-photo-ada", "Ada")), vvdesktop::fixedNow);
    const char* titles[] = {"Holes", "Matilda", "Wonder", "Coraline"};
    // The loans start 40, 33, 26 and 19 days back. The first three end 20, 13 and 6 days back, so
    // each lasted 20 days, and the fourth book is still out. The record then shows past loans and
    // a current one.
    for (int i = 0; i < 4; ++i) {
        const int64_t book = vvtest::addBook(*library.store, "B" + std::to_string(i), titles[i]);
        library.store->checkOut(book, ada.id, {}, vvdesktop::fixedNow.adding(-(40 - 7 * i) * day));
        if (i < 3) library.store->checkIn(book, true, vvdesktop::fixedNow.adding(-(20 - 7 * i) * day));
    }
    Student synced = student("S0004", "Dev", "Patel", "6C");
    vvtest::keptBySync(*library.store, synced.id, "wonde-4");
    // Without the lock the synced student would look like any other in the pictures.
    changeSettings([](LibrarySettings& s) { s.syncLocksFields = true; });
    Student gone = student("S0005", "Eve", "Stone", "6A");
    library.store->markLeft(gone.id, true, vvdesktop::fixedNow.adding(-3 * day));
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = vvdesktop::appearanceName(scheme);
        // Empties the form, which in the second round still holds the leaver, so the list is
        // pictured beside a blank record both times.
        model.resetStudentDraft();
        model.reloadStudents();
        // Only the writing of the file is checked; how the picture looks is left to whoever opens
        // it.
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("students-list-" + suffix)));
        open(ada);
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("students-record-" + suffix)));
        open(synced);
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("students-synced-" + suffix)));
        model.showLeftStudents = true;
        open(gone);
        EXPECT_TRUE(std::filesystem::exists(window(scheme)->writePNG("students-leaver-" + suffix)));
        // Turned off again so that the dark list leaves out the leaver just as the light one did.
        model.showLeftStudents = false;
    }
}

}  // namespace
