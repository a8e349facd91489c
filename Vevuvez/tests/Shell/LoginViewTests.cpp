/*
 * Drives the root view in a test window, over a temporary library with one administrator, and
 * checks the way in: signing in, being locked out, resetting the password with a recovery code,
 * and signing in to a library on a server. Text and clicks go in through the window. Results are
 * read from the drawn views by id, from the model's observed values and, for the printed card,
 * from the finished PDF. The window and the model share state, so a test that changes the model
 * directly must call update() before it looks at the screen.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/Shell/LoginView.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Clipboard.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

const std::string wrongPassword = "That user name or password isn't right.";

// The bases are built before the members, so environment() can already be called when the model is
// initialised. The library is declared before the model and is therefore destroyed after it.
struct LoginTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};

    // The administrator is added before the model adopts the store. The assertion then pins the
    // state the tests start from, so a fixture that starts unlocked fails here and not in some
    // later check.
    void SetUp() override {
        vvtest::addAdministrator(*library.store, "head", "correct horse");
        model.adopt(library.store);
        ASSERT_EQ(rootScreen(model), RootScreen::signIn);
    }
    // Takes the front window again on each pass, since forgetting one changes the list.
    void TearDown() override {
        while (!PagePrinter::openWindows().empty()) PagePrinter::forget(PagePrinter::openWindows().front().get());
        // Lets queued events run while the model and library still exist; the fixture's members
        // are destroyed only after TearDown.
        ui::Application::shared().processEvents();
    }
    // Each call builds a fresh window over the same model, so a second window shows the model's
    // current state. The closure holds the fixture's this pointer, so a window must not outlive
    // the test.
    TestWindow window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return TestWindow([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {900, 680},
                          scheme);
    }
    // Types into one field of the screen and presses Enter there, as a person at the keyboard does.
    static void enterIn(TestWindow& w, const std::string& id, const std::string& text) {
        // A fatal assertion returns only from this helper, so after a failed focus nothing is
        // typed, but the calling test carries on.
        ASSERT_TRUE(w.focus(id)) << id;
        w.type(text);
        w.press(ui::Key::enter);
        w.update();
    }
    // Writes one picture for each colour scheme: "sign-in" becomes "sign-in-light" and
    // "sign-in-dark". Nothing is compared with a stored picture.
    void shoot(const std::string& name) {
        for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
            TestWindow shot = window(scheme);
            shot.writePNG(name + (scheme == ui::ColorScheme::light ? "-light" : "-dark"));
        }
    }
};

TEST_F(LoginTest, TheScreenNamesTheSchoolAndOffersRecoveryOnlyForThisComputersLibrary) {
    TestWindow w = window();
    EXPECT_TRUE(w.findText("Vevuvez")) << "no school name yet";
    EXPECT_TRUE(w.findText("Sign in to use the library"));
    EXPECT_TRUE(w.findText("Forgot Password?"));
    EXPECT_FALSE(w.find("login.server"));
    EXPECT_FALSE(w.findText("Use This Computer's Library"));
    EXPECT_FALSE(w.find("login.logo"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Covers")) << "no logo, no file";

    // A real picture as the logo: one file, made once, whatever the redraws.
    vvtest::TempFolder pictures;
    ui::Bitmap square(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) square.setPixel(x, y, {0x2a, 0x60, 0xc0, 0xff});
    ASSERT_TRUE(square.writePNG(pictures.path / "logo.png"));
    std::ifstream in(pictures.path / "logo.png", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The stream is opened in binary mode so that the bytes reach the model
    // unchanged.
    const Bytes logo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    model.logoData = logo;
    // The angle brackets check that a school name is drawn letter for letter and not taken as
    // markup.
    model.settings.modify([](LibrarySettings& s) { s.schoolName = "Hillside <Primary>"; });
    w.update();
    EXPECT_TRUE(w.findText("Hillside <Primary>"));
    ASSERT_TRUE(w.find("login.logo"));
    EXPECT_LE(w.frame("login.logo").width, 72);
    // Lists only the files whose names start with "draft-". The directory iterator throws when the
    // folder is absent, so this may be called only once the logo has been drawn.
    auto covers = [&] {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path / "Covers"))
            if (entry.path().filename().string().starts_with("draft-")) files.push_back(entry.path());
        return files;
    };
    ASSERT_EQ(covers().size(), 1u);
    // The write time is kept because a file count alone would miss a redraw that writes the same
    // file again. Changing the message below gives the window a reason to redraw without touching
    // the logo.
    const auto made = std::filesystem::last_write_time(covers()[0]);
    model.loginMessage = std::string("redraw");
    w.update();
    ASSERT_EQ(covers().size(), 1u);
    EXPECT_EQ(std::filesystem::last_write_time(covers()[0]), made) << "the same logo reuses its file";

    // Takes the "redraw" text away again so that it does not appear in the pictures.
    model.loginMessage = std::string();
    shoot("sign-in");

    // A library on a server: its name and the way back, and no recovery code.
    vvdesktop::ServedLibrary served;
    const std::string label = served.web->address();
    model.connectAddress = label;
    model.connectUser = std::string("head");
    model.connectPassword = std::string("correct horse");
    model.connectToServer();
    // The connection is made off the main flow, so the desk has to settle before the store is
    // looked at. From here model.store is the remote library and no longer the fixture's own.
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_TRUE(model.store && model.store->isRemote()) << model.connectMessage.peek();
    // Signing out keeps the remote store, which is why the sign-in screen now names the server and
    // offers the way back.
    model.signOut();
    w.update();
    ASSERT_EQ(rootScreen(model), RootScreen::signIn);
    EXPECT_FALSE(w.findText("Forgot Password?"));
    ASSERT_TRUE(w.find("login.server"));
    EXPECT_EQ(w.find("login.server")->text, "Using the library on " + label + ".");
    EXPECT_EQ(w.fieldText("login.user"), "head") << "the saved server's user name";
    EXPECT_TRUE(w.findText("Use This Computer's Library"));
    // Only the password is typed, as the user name was already filled in from the saved server.
    enterIn(w, "login.password", "correct horse");
    ASSERT_TRUE(vvdesktop::settleDesk(model)) << "the sign-in is sent from a worker";
    w.update();
    EXPECT_TRUE(w.find("root.main")) << model.loginMessage.peek();
}

TEST_F(LoginTest, EnterSignsInOnlyWithBothFieldsAndFiveWrongPasswordsLockForFiveMinutes) {
    TestWindow w = window();
    EXPECT_EQ(w.focusedFieldId(), "login.user") << "the user name takes the focus";
    ASSERT_TRUE(w.focus("login.user"));
    w.type("head");
    // Enter with no password yet counts no attempt, however often it is pressed, and says why.
    for (int i = 0; i < 6; ++i) w.press(ui::Key::enter);
    w.update();
    EXPECT_EQ(model.loginMessage.peek(), "Enter your user name and password.");
    ASSERT_TRUE(w.find("login.message"));

    enterIn(w, "login.password", "wrong horse");
    ASSERT_TRUE(w.find("login.message"));
    EXPECT_EQ(w.find("login.message")->text, wrongPassword);
    EXPECT_EQ(w.fieldText("login.password"), "") << "the password is emptied";
    EXPECT_EQ(w.fieldText("login.user"), "head") << "the user name stays";

    // One wrong password was entered above, so these four make five and start the lock. The right
    // password that follows is refused too, which shows that the lock does not depend on what is
    // typed.
    for (int i = 0; i < 4; ++i) enterIn(w, "login.password", "wrong horse");
    enterIn(w, "login.password", "correct horse");
    EXPECT_EQ(w.find("login.message")->text, "Too many wrong passwords. Try again in 5 minutes.");
    EXPECT_EQ(rootScreen(model), RootScreen::signIn);

    // The lock is measured on the fixture's clock, so no real waiting is needed. This step stops
    // one second before the end, and the later step of two seconds lands one second past it. The
    // tries made while locked do not prolong it, or the last sign-in would fail.
    clock = clock.adding(LibraryStore::signInLockSeconds - 1);
    enterIn(w, "login.password", "correct horse");
    EXPECT_EQ(rootScreen(model), RootScreen::signIn) << "still locked a second before the end";

    clock = clock.adding(2);
    ASSERT_TRUE(w.focus("login.password"));
    w.type("correct horse");
    ASSERT_TRUE(w.click("Sign In"));
    EXPECT_TRUE(w.find("root.main")) << model.loginMessage.peek();
    ASSERT_TRUE(model.currentStaff.peek());
    EXPECT_EQ(model.currentStaff.peek()->username, "head");

    // Signing out locks the screen again with an empty form.
    model.signOut();
    w.update();
    EXPECT_FALSE(w.find("root.main"));
    // For the local library the user name is emptied as well, unlike the server case, where the
    // saved name is filled in.
    EXPECT_EQ(w.fieldText("login.user"), "");
    EXPECT_TRUE(w.findText("The student window can stay open while this is locked."));
}

TEST_F(LoginTest, TheRecoveryCodeSetsANewPasswordAndItsCardCopiesPrintsAndGoes) {
    const std::string code = library.store->makeRecoveryCode();
    TestWindow w = window();
    // Puts a message on the sign-in state first, so that its absence after the switch proves
    // something.
    model.loginMessage = std::string("An old message.");
    w.update();
    ASSERT_TRUE(w.click("Forgot Password?"));
    EXPECT_FALSE(w.find("login.message")) << "switching clears the message";
    EXPECT_TRUE(
        w.findText("Enter the administrator's user name and the recovery code that was made when logins "
                   "were turned on."));
    EXPECT_FALSE(w.findText("Sign In"));
    ASSERT_TRUE(w.click("Cancel"));
    EXPECT_TRUE(w.findText("Sign In"));
    ASSERT_TRUE(w.click("Forgot Password?"));

    ASSERT_TRUE(w.focus("login.user"));
    w.type("head");
    ASSERT_TRUE(w.focus("login.code"));
    w.type(code);
    ASSERT_TRUE(w.focus("login.newPassword"));
    w.type("a new long one");
    ASSERT_TRUE(w.focus("login.newPasswordAgain"));
    // Differs from the first entry only in its last word, so the reset must stop at the
    // comparison. The same code is accepted further down, so a mismatch does not use it up.
    w.type("a new long two");
    ASSERT_TRUE(w.click("Set New Password"));
    ASSERT_TRUE(w.find("login.message"));
    EXPECT_EQ(w.find("login.message")->text, "The two passwords don't match.");
    EXPECT_EQ(w.fieldText("login.code"), code) << "the code stays";
    shoot("sign-in-recovery");

    // The field still holds the mismatched entry, so its text is replaced and not typed after.
    ASSERT_TRUE(w.replaceText("login.newPasswordAgain", "a new long one"));
    ASSERT_TRUE(w.click("Set New Password"));
    EXPECT_EQ(w.find("login.message")->text,
              "The password is changed. Sign in with it, and keep the new recovery code below.");
    EXPECT_TRUE(w.findText("Sign In")) << "back on the sign-in state";
    // A successful reset hands out a different code. The optional is asserted before it is read on
    // the next line.
    ASSERT_TRUE(model.recoveryCodeShown.peek());
    const std::string next = *model.recoveryCodeShown.peek();
    EXPECT_NE(next, code);
    ASSERT_TRUE(w.find("recovery.code"));
    EXPECT_EQ(w.find("recovery.code")->text, next);
    shoot("recovery-code");

    ASSERT_TRUE(w.click("Copy"));
    EXPECT_EQ(ui::clipboardText(), next);

    // Print… makes the page as a PDF under the print dialog; cancelling it keeps the card.
    ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh";
    vvprinting::ScriptedDialog dialog;
    ASSERT_TRUE(w.click("Print…"));
    // The page is made in the background, so this waits until the scripted dialog has recorded
    // being shown. Only then is there a window whose PDF can be read.
    ASSERT_TRUE(vvprinting::runUntil([&] { return !dialog.shown.empty(); }, 60));
    ASSERT_FALSE(PagePrinter::openWindows().empty());
    const auto printed = PagePrinter::openWindows().back();
    // An exit status of 0 from pdfinfo shows that the file is a readable PDF. The "-" given to
    // pdftotext sends the text to standard output, where the new code is searched for.
    auto info = vvtest::runProgram({"/usr/bin/pdfinfo", printed->pdf.string()});
    EXPECT_EQ(info.status, 0) << info.output;
    auto text = vvtest::runProgram({"/usr/bin/pdftotext", printed->pdf.string(), "-"});
    EXPECT_NE(text.output.find(next), std::string::npos) << text.output;
    w.update();
    EXPECT_TRUE(w.find("recovery.card"));

    // The new password works; the card stays until it is put away.
    enterIn(w, "login.password", "a new long one");
    EXPECT_TRUE(w.find("root.main")) << model.loginMessage.peek();
    EXPECT_EQ(model.recoveryCodeShown.peek(), next);
    model.signOut();
    w.update();
    ASSERT_TRUE(w.click("I've Saved It"));
    EXPECT_FALSE(model.recoveryCodeShown.peek());
    EXPECT_FALSE(w.find("recovery.card"));
}

}  // namespace
