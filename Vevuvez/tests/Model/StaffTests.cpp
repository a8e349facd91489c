/*
 * Drives an AppModel through staff accounts, sign-in, roles and the recovery code, then checks the
 * outcome twice: in the model's own fields and in what the library store recorded. The tests fill
 * form fields on the model, call an action that reads those fields, and look at the result through
 * peek(). Model and test start out on the same store, so a test can also change accounts behind
 * the model's back; the model takes such changes on when reloadStaff runs. Two tests swap in a
 * store over a failing backend to see what the model keeps when a read fails. The last tests cover
 * the sound cues and the class set loan list with the same fixture.
 */
#include <gtest/gtest.h>

#include <regex>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// GoogleTest builds a new fixture for each test, so accounts and log entries don't carry over. The
// order matters: the ModelFixture base is ready before environment() is called for the model, and
// library is declared first so that it outlives the model.
struct StaffTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};

    // The model gets the very store the tests hold, so what an action writes can be read back
    // through library.store without a reload.
    void SetUp() override { model.store = library.store; }
    // Only fills the form; nothing reaches the store until addStaffAccount is called. The two
    // default passwords match and are accepted, so a test names them only when it wants a refusal.
    void fillNewAccount(const std::string& user, const std::string& name, StaffRole role,
                        const std::string& password = "long enough", const std::string& again = "long enough") {
        model.newStaffUsername = user;
        model.newStaffName = name;
        model.newStaffPassword = password;
        model.newStaffPasswordAgain = again;
        model.newStaffRole = role;
    }
    // The newest entry comes first, so front() is the last thing that was logged. The texts are
    // returned as stored, in whatever language they were written.
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const ActivityEntry& e : library.store->recentActivity(-1)) out.push_back(e.action);
        return out;
    }
};

// With logins off, nobody has to sign in and whoever sits there counts as an administrator; that
// is what lets the very first account be made. Once logins are on, both answers depend on the
// person signed in.
TEST_F(StaffTest, WhoNeedsToSignInAndWhoIsAnAdministrator) {
    StaffMember head = vvtest::addAdministrator(*library.store);
    StaffMember helper = library.store->addStaff("helper", "Helper", "long enough", StaffRole::librarian);
    struct Case {
        const char* state;
        bool logins;
        std::optional<StaffMember> staff;
        bool needsSignIn, isAdministrator;
    };
    const Case cases[] = {
        {"logins off", false, std::nullopt, false, true},
        {"logins on, nobody", true, std::nullopt, true, false},
        {"librarian signed in", true, helper, false, false},
        {"administrator signed in", true, head, false, true},
    };
    // Both inputs are set in each round, so no case leans on the one before. They are set by hand,
    // without reloadStaff, to test the two answers alone.
    for (const Case& c : cases) {
        model.loginsEnabled = c.logins;
        model.currentStaff = c.staff;
        EXPECT_EQ(model.needsSignIn(), c.needsSignIn) << c.state;
        EXPECT_EQ(model.isAdministrator(), c.isAdministrator) << c.state;
    }
}

TEST_F(StaffTest, TheFirstAccountIsAnAdministratorWhoStaysSignedInAndTurnsLoginsOn) {
    // Asks for a librarian on purpose: the first account becomes an administrator whatever the
    // form says, or nobody could manage the accounts once logins are on.
    fillNewAccount("head", "Head Librarian", StaffRole::librarian);
    model.addStaffAccount();
    ASSERT_TRUE(model.currentStaff.peek());
    EXPECT_EQ(model.currentStaff.peek()->role, StaffRole::admin);
    EXPECT_EQ(model.currentStaff.peek()->username, "head");
    EXPECT_TRUE(model.loginsEnabled.peek());
    EXPECT_TRUE(library.store->loginsEnabled());
    ASSERT_TRUE(model.recoveryCodeShown.peek());
    // Four groups of four characters and three dashes between them: 16 + 3 = 19.
    EXPECT_EQ(model.recoveryCodeShown.peek()->size(), 19u) << "four groups of four";
    EXPECT_EQ(model.staffMessage.peek(), "Logins are now on. From now on Vevuvez asks for a user name and password.");
    // A successful save empties the form, unlike the refusals in the next test.
    EXPECT_EQ(model.newStaffUsername.peek(), "");
    EXPECT_EQ(model.newStaffPassword.peek(), "");
    EXPECT_EQ(model.staffList.peek().size(), 1u);
    EXPECT_EQ(actions().front(), "Switched logins on");
    EXPECT_EQ(library.store->recentActivity(1)[0].detail, "Head Librarian");

    // From the second account on, the chosen role is kept, and the sign-in and the switching on of
    // logins are not repeated.
    fillNewAccount("helper", "Helper", StaffRole::librarian);
    model.addStaffAccount();
    EXPECT_EQ(model.staffMessage.peek(), "Added Helper.");
    EXPECT_EQ(model.currentStaff.peek()->username, "head") << "the signed-in person stays";
    ASSERT_EQ(model.staffList.peek().size(), 2u);
    // Looks the helper up by user name, so the test doesn't depend on the order of the list.
    for (const StaffMember& m : model.staffList.peek())
        if (m.username == "helper") {
            EXPECT_EQ(m.role, StaffRole::librarian);
        }
    EXPECT_EQ(actions().front(), "Added an account");
}

TEST_F(StaffTest, MismatchedOrRefusedNewAccountsKeepTheForm) {
    // The passwords differ only in the case of the last letter, so the comparison has to be exact.
    fillNewAccount("head", "Head Librarian", StaffRole::admin, "long enough", "long enougH");
    model.addStaffAccount();
    EXPECT_EQ(model.staffMessage.peek(), "The two passwords don't match.");
    EXPECT_TRUE(library.store->staffMembers().empty());

    // These two match, so the refusal comes from the password itself. The wording is left open
    // here; only that there is a message is checked.
    fillNewAccount("head", "Head Librarian", StaffRole::admin, "short", "short");
    model.addStaffAccount();
    EXPECT_FALSE(model.staffMessage.peek().empty());
    EXPECT_EQ(model.newStaffUsername.peek(), "head") << "the form keeps its text";
    EXPECT_FALSE(model.currentStaff.peek());
}

// Calls the administrator's actions as a librarian. They must do nothing at all: no change, no log
// entry, no message and no new code.
TEST_F(StaffTest, ALibrarianChangesNothingAndHearsNothing) {
    StaffMember head = vvtest::addAdministrator(*library.store);
    StaffMember helper = library.store->addStaff("helper", "Helper", "long enough", StaffRole::librarian);
    model.loginsEnabled = true;
    model.currentStaff = helper;
    model.reloadStaff();
    // Taken after the set-up and the reload, so any difference later comes from the calls below.
    const auto before = library.store->staffMembers();
    const size_t logged = actions().size();

    // The two entries match, so a mismatch can't be what stops setStaffPassword; only the role is
    // left as the reason.
    model.resetPassword = std::string("another long one");
    model.resetPasswordAgain = std::string("another long one");
    model.setStaffPassword(head);
    model.setStaffRole(head, StaffRole::librarian);
    // The librarian also tries to promote their own account.
    model.setStaffRole(helper, StaffRole::admin);
    model.setStaffDisabled(head, true);
    model.makeRecoveryCode();
    fillNewAccount("third", "Third", StaffRole::admin);
    model.addStaffAccount();

    EXPECT_EQ(library.store->staffMembers(), before);
    EXPECT_EQ(actions().size(), logged);
    EXPECT_EQ(model.staffMessage.peek(), "");
    EXPECT_FALSE(model.recoveryCodeShown.peek());
    EXPECT_EQ(model.newStaffUsername.peek(), "third") << "nothing was added";
    // Tries the password from the refused reset: were it accepted, the reset would have gone
    // through after all.
    EXPECT_THROW(library.store->signIn("head", "another long one"), std::exception);
}

TEST_F(StaffTest, AnAdministratorChangesPasswordsRolesAndAccounts) {
    StaffMember head = vvtest::addAdministrator(*library.store);
    StaffMember helper = library.store->addStaff("helper", "Helper", "long enough", StaffRole::librarian);
    model.loginsEnabled = true;
    model.currentStaff = head;

    model.resetTarget = helper;
    model.resetPassword = std::string("brand new words");
    // One letter short, so the first attempt ends at the comparison. Only the second field is
    // corrected afterwards, which shows that the first one is still filled in.
    model.resetPasswordAgain = std::string("brand new word");
    model.setStaffPassword(helper);
    EXPECT_EQ(model.staffMessage.peek(), "The two passwords don't match.");
    model.resetPasswordAgain = std::string("brand new words");
    model.setStaffPassword(helper);
    EXPECT_EQ(model.staffMessage.peek(), "Password changed for Helper.");
    // A successful change also closes the reset by clearing its target.
    EXPECT_FALSE(model.resetTarget.peek());
    // Goes straight to the store, so it proves the new password was saved and not merely
    // announced.
    EXPECT_EQ(library.store->signIn("helper", "brand new words").id, helper.id);

    model.setStaffRole(helper, StaffRole::admin);
    auto log = library.store->recentActivity(1);
    EXPECT_EQ(log[0].action, "Changed a role");
    EXPECT_EQ(log[0].detail, "Helper → Administrator");
    // Back to librarian, which leaves head as the only administrator. Without this step the
    // demotion below would have a second administrator to fall back on and would not be refused.
    model.setStaffRole(helper, StaffRole::librarian);

    // The last administrator can't be demoted: the store's refusal, the list read again.
    model.setStaffRole(head, StaffRole::librarian);
    EXPECT_FALSE(model.staffMessage.peek().empty());
    // The head's account stands first in the store's list and still has its role.
    EXPECT_EQ(library.store->staffMembers().front().role, StaffRole::admin);

    model.setStaffDisabled(helper, true);
    EXPECT_EQ(library.store->recentActivity(1)[0].action, "Disabled an account");
    model.setStaffDisabled(helper, false);
    EXPECT_EQ(library.store->recentActivity(1)[0].action, "Enabled an account");
    // The refusal from the demotion above is gone: an action that succeeds leaves no old message
    // standing.
    EXPECT_EQ(model.staffMessage.peek(), "");
}

TEST_F(StaffTest, SigningInOutAndTheLockout) {
    vvtest::addAdministrator(*library.store, "head", "correct horse");
    // Logins are not switched on by hand here; the reload learns from the store that they are on
    // now that an account exists.
    model.reloadStaff();
    ASSERT_TRUE(model.needsSignIn());
    // Two moves leave something in the history, so that the check after the sign-in can show it
    // was cleared.
    model.open(Section::fines);
    model.open(Section::loans);
    ASSERT_FALSE(model.navigationHistory.peek().empty());

    model.loginUsername = std::string("head");
    model.loginPassword = std::string("wrong horse");
    model.signIn();
    // After a wrong password the user name stays for another try, while the password has to be
    // typed again.
    EXPECT_EQ(model.loginUsername.peek(), "head");
    EXPECT_EQ(model.loginPassword.peek(), "");
    EXPECT_EQ(model.loginMessage.peek(), "That user name or password isn't right.");
    EXPECT_FALSE(model.currentStaff.peek());

    // One wrong try above and four here make five. The password is set again each time because a
    // refused sign-in empties the field.
    for (int i = 0; i < 4; ++i) {
        model.loginPassword = std::string("wrong horse");
        model.signIn();
    }
    // Five wrong tries lock the account: even the right password is refused for five minutes.
    model.loginPassword = std::string("correct horse");
    model.signIn();
    EXPECT_EQ(model.loginMessage.peek(), "Too many wrong passwords. Try again in 5 minutes.");
    EXPECT_FALSE(model.currentStaff.peek());

    // Moves the fixture's clock one second past the lock instead of waiting. The same password
    // that was refused a moment ago now works, so it was the lock that refused it.
    clock = clock.adding(LibraryStore::signInLockSeconds + 1);
    model.loginPassword = std::string("correct horse");
    model.signIn();
    ASSERT_TRUE(model.currentStaff.peek());
    EXPECT_EQ(model.loginUsername.peek(), "");
    EXPECT_EQ(model.loginMessage.peek(), "");
    // A sign-in starts afresh at the desk, so the next person can't go back to pages opened before
    // it.
    EXPECT_TRUE(model.navigationHistory.peek().empty());
    EXPECT_EQ(model.section.peek(), Section::desk);
    EXPECT_EQ(actions().front(), "Signed in");

    // Leaves a visited page and a student at the desk, the traces that signing out has to remove.
    model.open(Section::books);
    model.deskStudent = Student{.id = 7};
    model.signOut();
    EXPECT_FALSE(model.currentStaff.peek());
    EXPECT_TRUE(model.navigationHistory.peek().empty());
    EXPECT_FALSE(model.deskStudent.peek());
    EXPECT_EQ(actions().front(), "Signed out");
    // The entry carries the name of the person who left, although currentStaff is already empty by
    // now.
    EXPECT_EQ(library.store->recentActivity(1)[0].who, "Head Librarian");
}

// "Signed in" and "Signed out" go into the log translated, while "Changed a role" goes in as
// written.
TEST_F(StaffTest, SignInTextsAreStoredInTheInterfaceLanguageAndOthersAsWritten) {
    vvtest::TempFolder tables;
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    // The table translates "Changed a role" as well. Without that entry, finding the English text
    // in the log would prove nothing.
    tables.write("Resources/Localization/de.json",
                 R"({"strings": {"Signed in": "Angemeldet", "Signed out": "Abgemeldet",
                     "Changed a role": "Rolle geändert"}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    // The language belongs to the whole process. The destructor puts it back even when a failed
    // ASSERT leaves the test early, so later tests still see English texts.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english); }
    } restore;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::german);
    // Makes sure the table was found before anything is logged.
    ASSERT_EQ(ostrin::Translator::translate("Signed in"), "Angemeldet");

    StaffMember head = vvtest::addAdministrator(*library.store, "head", "correct horse");
    StaffMember helper = library.store->addStaff("helper", "Helper", "long enough", StaffRole::librarian);
    model.reloadStaff();
    model.loginUsername = std::string("head");
    model.loginPassword = std::string("correct horse");
    model.signIn();
    model.setStaffRole(helper, StaffRole::admin);
    model.signOut();
    // Newest first, so the sign-out leads. The accounts made directly in the store add no entries
    // of their own.
    EXPECT_EQ(actions(), (std::vector<std::string>{"Abgemeldet", "Changed a role", "Angemeldet"}));
}

TEST_F(StaffTest, OnesOwnAccountIsNotDisabledAndARoleChangedElsewhereHoldsAtTheNextReload) {
    StaffMember head = vvtest::addAdministrator(*library.store);
    StaffMember second = library.store->addStaff("second", "Second", "long enough", StaffRole::admin);
    model.loginsEnabled = true;
    model.currentStaff = second;
    model.reloadUndoItems();  // the store acts for the one signed in, as after a sign-in
    // An administrator may disable others, but doing it to oneself would end one's own access, so
    // the model refuses and the person stays signed in.
    model.setStaffDisabled(second, true);
    EXPECT_EQ(model.currentStaff.peek(), second);
    EXPECT_FALSE(model.needsSignIn());
    EXPECT_EQ(model.staffMessage.peek(), "You can't disable your own account.");
    for (const StaffMember& member : library.store->staffMembers()) EXPECT_FALSE(member.disabled) << member.username;

    // A role changed elsewhere is taken on at the next reload.
    model.currentStaff = head;
    library.store->setStaffDisabled(second.id, false);
    // Written to the store directly, so the model's copy of head still says administrator until
    // the reload. The store accepts it because second is an administrator too.
    library.store->setStaffRole(head.id, StaffRole::librarian);
    model.reloadStaff();
    ASSERT_TRUE(model.currentStaff.peek());
    EXPECT_EQ(model.currentStaff.peek()->role, StaffRole::librarian);
    EXPECT_FALSE(model.isAdministrator());
}

// A failed read must not be taken for an account that no longer exists: the list comes back empty,
// but the person stays signed in.
TEST_F(StaffTest, AStaffListThatCantBeReadSignsNobodyOut) {
    StaffMember head = vvtest::addAdministrator(*library.store);
    auto backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
    model.store = std::make_shared<LibraryStore>(backend);
    model.currentStaff = head;
    // Counting starts only once everything is set up, so the first call that counts is one made by
    // reloadStaff.
    backend->counting = true;
    backend->failAt = 1;  // from the staff list on, the server fails
    model.reloadStaff();
    EXPECT_EQ(model.currentStaff.peek(), head);
    EXPECT_TRUE(model.staffList.peek().empty());
}

TEST_F(StaffTest, TheRecoveryPageIsBuiltExactlyAndEscapesAmpersandsFirst) {
    model.settings.modify([](LibrarySettings& s) { s.schoolName = "A&B <C>"; });
    const std::string note =
        "Keep this somewhere safe. If every administrator password is forgotten, choose Forgot password? on the "
        "sign-in "
        "screen and enter this code to set a new one. Anyone who has it can do the same.";
    // The ampersand has to be replaced first: done after it, the "&lt;" made from "<" would turn
    // into "&amp;lt;". The code has a "<" ahead of its "&" to catch that. ">" stays as it is.
    EXPECT_EQ(model.recoveryCodeHTML("ABCD-<EF&-GHJK-LMNP"),
              "<html><body style=\"font-family: -apple-system, Segoe UI, sans-serif; padding: 40px\">\n"
              "<h2>Vevuvez administrator recovery code</h2><p>A&amp;B &lt;C></p>\n"
              "<p style=\"font-size: 28px; letter-spacing: 3px; font-family: Menlo, Consolas, monospace\">"
              "ABCD-&lt;EF&amp;-GHJK-LMNP</p>\n"
              "<p>" +
                  note +
                  "</p>\n"
                  "</body></html>");
    // Without a school name the program's own name takes its place, so the paragraph is never
    // blank.
    model.settings.modify([](LibrarySettings& s) { s.schoolName = ""; });
    EXPECT_NE(model.recoveryCodeHTML("X").find("</h2><p>Vevuvez</p>"), std::string::npos);
}

// The page the recovery card prints, sent through the print window to a cups-pdf queue. The PDF
// the window sends is read back as text (the queue's copy is made again by Ghostscript without
// the text's character map, so it only shows that the one page landed).
TEST_F(StaffTest, TheRecoveryPageLandsOnThePrinterWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf writes its files only under a root cupsd";
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    vvprinting::PrivateCUPS cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    vvprinting::ScriptedDialog dialog;
    // Answers the print dialog at once with the private queue, so the test runs without anyone at
    // the screen.
    dialog.answer = [&] { return ui::PrintChoice{.printer = cups.queue}; };
    std::error_code ignored;
    // Clears out earlier pages of the same name, so that exactly one file can be expected further
    // down.
    for (const auto& old : cups.outputs("Recovery_code", 0, 0)) std::filesystem::remove(old, ignored);

    model.recoveryCodePage();
    // The condition never holds, so events are handled for the whole span and a dialog that opens
    // late would still be noticed.
    vvprinting::runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(dialog.shown.empty()) << "no code waiting: nothing printed";

    model.settings.modify([](LibrarySettings& s) { s.schoolName = "A&B <C>"; });
    model.recoveryCodeShown = std::string("ABCD-EFGH-JKLM-NPQR");
    model.recoveryCodePage();
    ASSERT_TRUE(vvprinting::runUntil([&] { return !dialog.shown.empty(); }, 60));
    ASSERT_FALSE(PagePrinter::openWindows().empty());
    // Kept in a variable because its PDF is read further down, after the queue's files have been
    // deleted.
    const auto window = PagePrinter::openWindows().back();
    EXPECT_EQ(window->window->title(), "Recovery code");
    EXPECT_EQ(dialog.shown.back().pageCount, 1);
    auto files = cups.outputs("Recovery_code", 1);
    ASSERT_EQ(files.size(), 1u) << cups.log();
    auto pages = vvtest::runProgram({"/usr/bin/pdfinfo", files[0].string()});
    EXPECT_TRUE(std::regex_search(pages.output, std::regex("Pages:\\s+1\\n"))) << pages.output;
    for (const auto& file : files) std::filesystem::remove(file, ignored);

    auto text = vvtest::runProgram({"/usr/bin/pdftotext", "-layout", window->pdf.string(), "-"});
    ASSERT_EQ(text.status, 0);
    // The school name is looked for with its plain "&" and "<": the escapes in the HTML must have
    // become characters again on the page.
    for (const char* line :
         {"Vevuvez administrator recovery code", "A&B <C>", "ABCD-EFGH-JKLM-NPQR", "Keep this somewhere safe."})
        EXPECT_NE(text.output.find(line), std::string::npos) << line << " in\n" << text.output;
    while (!PagePrinter::openWindows().empty()) PagePrinter::forget(PagePrinter::openWindows().front().get());
    ui::Application::shared().processEvents();
}

// Three attempts, each with one thing put right: first the passwords differ, then the code is
// wrong, then both are correct.
TEST_F(StaffTest, ResettingAPasswordWithTheRecoveryCode) {
    vvtest::addAdministrator(*library.store, "head", "correct horse");
    const std::string code = library.store->makeRecoveryCode();
    model.reloadStaff();
    model.forgotPassword = true;
    model.loginUsername = std::string("head");
    model.recoveryCodeInput = code;
    model.recoveryNewPassword = std::string("a new long one");
    model.recoveryNewPasswordAgain = std::string("a new long two");
    model.resetPasswordWithRecoveryCode();
    EXPECT_EQ(model.loginMessage.peek(), "The two passwords don't match.");
    EXPECT_EQ(model.recoveryCodeInput.peek(), code) << "the typed code stays";

    model.recoveryNewPasswordAgain = std::string("a new long one");
    // Has the shape of a real code, four groups of four, but isn't the one the store made.
    model.recoveryCodeInput = std::string("AAAA-AAAA-AAAA-AAAA");
    model.resetPasswordWithRecoveryCode();
    EXPECT_EQ(model.loginMessage.peek(), "That user name or recovery code isn't right.");
    EXPECT_EQ(model.recoveryCodeInput.peek(), "") << "a wrong code is cleared";

    // Only the code is entered again. The new passwords are still there from before, so a wrong
    // code clears the code and nothing else that is needed here.
    model.recoveryCodeInput = code;
    model.resetPasswordWithRecoveryCode();
    EXPECT_EQ(model.loginMessage.peek(),
              "The password is changed. Sign in with it, and keep the new recovery code below.");
    ASSERT_TRUE(model.recoveryCodeShown.peek());
    // A reset hands out a different code, which the person has to write down in place of the one
    // just used.
    EXPECT_NE(*model.recoveryCodeShown.peek(), code);
    EXPECT_FALSE(model.forgotPassword.peek());
    EXPECT_EQ(model.recoveryNewPassword.peek(), "");
    EXPECT_FALSE(model.currentStaff.peek()) << "they sign in with the new password";
    EXPECT_EQ(library.store->signIn("head", "a new long one").username, "head");
}

TEST_F(StaffTest, ARecoveryCodeIsMadeOnlyOnTheComputerThatKeepsTheLibrary) {
    model.makeRecoveryCode();
    ASSERT_TRUE(model.recoveryCodeShown.peek()) << "logins off: anyone may";
    EXPECT_EQ(actions().size(), 0u) << "nobody signed in: nothing to log under";

    // Emptied so that the code made above can't be mistaken for one made by the next call.
    model.recoveryCodeShown = std::nullopt;
    // The backend is not told to fail here, so the missing code isn't the result of an error: a
    // store reached through a backend makes none, and says nothing about it.
    model.store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(library.store));
    model.makeRecoveryCode();
    EXPECT_FALSE(model.recoveryCodeShown.peek());
    EXPECT_EQ(model.staffMessage.peek(), "");
}

TEST_F(StaffTest, TheSoundCuesFollowTheSoundsSetting) {
    std::vector<ui::Beep> beeps;
    // The observer writes into a local vector, so it has to be taken off again before the test
    // ends.
    ui::setBeepObserver([&](ui::Beep b) { beeps.push_back(b); });
    // Sounds off comes first. The four beeps expected at the end are then those of the second
    // round, and the first must have added none.
    for (bool on : {false, true}) {
        model.settings.modify([&](LibrarySettings& s) { s.soundsEnabled = on; });
        for (SoundEffect e :
             {SoundEffect::checkedOut, SoundEffect::checkedIn, SoundEffect::reserved, SoundEffect::error})
            model.playStudentWindowSound(e);
    }
    ui::setBeepObserver({});
    EXPECT_EQ(beeps, (std::vector<ui::Beep>{ui::Beep::information, ui::Beep::information, ui::Beep::information,
                                            ui::Beep::error}));
}

// Adds nothing to the fixture; it only gives the loan list tests a suite name of their own.
struct ClassSetLoanListTest : StaffTest {};

TEST_F(ClassSetLoanListTest, TheBorrowersOpenLoansOnly) {
    const int64_t teacher = vvtest::addStudent(*library.store, "T1", "Tess", "Teacher");
    const int64_t other = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    const int64_t a = vvtest::addBook(*library.store, "B1", "Holes");
    const int64_t b = vvtest::addBook(*library.store, "B2", "Matilda");
    const int64_t c = vvtest::addBook(*library.store, "B3", "Wonder");

    // One empty loan as a marker: if the reload touched the list without a borrower, the marker
    // would be gone.
    model.classSetLoans = std::vector<LoanDetail>(1);
    model.reloadClassSetLoans();
    EXPECT_EQ(model.classSetLoans.peek().size(), 1u) << "no borrower chosen: the list stays";

    model.classSetStudent = *library.store->student(teacher);
    model.reloadClassSetLoans();
    EXPECT_TRUE(model.classSetLoans.peek().empty()) << "no open loans";

    library.store->checkOut(a, teacher, {}, clock);
    library.store->checkOut(b, teacher, {}, clock);
    library.store->checkOut(c, other, {}, clock);
    // Of the three loans only a is left to find: b has been returned and c belongs to the other
    // borrower.
    library.store->checkIn(b, false, clock);
    model.open(Section::classSets);
    ASSERT_EQ(model.classSetLoans.peek().size(), 1u) << "opening the section reads it";
    EXPECT_EQ(model.classSetLoans.peek()[0].loan.bookID, a);

    // The list holds one loan at this point, so finding it empty afterwards shows that a failed
    // read clears it instead of leaving old loans on screen. No alert is raised for it.
    auto backend = std::make_shared<vvdesktop::FailingBackend>(library.store);
    model.store = std::make_shared<LibraryStore>(backend);
    backend->counting = true;
    backend->failAt = 1;
    model.reloadClassSetLoans();
    EXPECT_TRUE(model.classSetLoans.peek().empty()) << "a server that can't be reached";
    EXPECT_FALSE(model.alertMessage.peek());
}

}  // namespace
