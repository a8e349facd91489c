/*
 * Tests the staff settings pane: creating accounts and turning logins on, roles and disabling,
 * password changes, recovery codes and the activity list. A test works the form or a row's
 * buttons, then looks at the model's message, the accounts in the store and the newest activity
 * entry. A test about an existing staff list first signs in a head librarian, because the pane
 * shows a different form while there are no accounts. The first test also starts the sharing
 * server, so it swaps the process's key vault for the fixture's and puts it back once the server
 * has been told to stop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Vevuvez/Screens/Settings/StaffSettings.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/SettingsPaneSupport.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::shows;

namespace {

// Expected in two situations: when the library has no code, and when it is on a server, where this
// computer doesn't tell whether there is one.
const std::string noCode =
    "There is no recovery code yet. Make one so an administrator who forgets their password can get back in.";

// Adds the form filling, the log reading and the signed-in administrator that the staff tests
// share.
struct StaffPaneTest : ::testing::Test, vvdesktop::SettingsPaneFixture {
    // Types into the form without submitting it. The repeated password is a separate argument so
    // that a test can make the two differ.
    void fillAccount(TestWindow& w, const std::string& name, const std::string& user, const std::string& password,
                     const std::string& again) {
        ASSERT_TRUE(w.replaceText("newName", name));
        ASSERT_TRUE(w.replaceText("newUsername", user));
        ASSERT_TRUE(w.replaceText("newPassword", password));
        ASSERT_TRUE(w.replaceText("newPasswordAgain", again));
    }
    // The newest entry comes first, so front() is the action just taken. It reads the store and
    // not the model's copy of the log.
    std::vector<ActivityEntry> activity() { return store->recentActivity(40); }
    // Logins on with the head librarian signed in, as the window's administrator gate wants.
    StaffMember signedInHead() {
        // The account goes straight into the store, so reloadStaff() is needed before the model
        // lists it. Its user name is "head", which is the ending of its row's ids, as in
        // "disable.head".
        StaffMember head = vvtest::addAdministrator(*store);
        model->currentStaff = head;
        model->reloadStaff();
        return head;
    }
};

TEST_F(StaffPaneTest, TheFirstAccountIsAnAdministratorThatTurnsLoginsOnAndShowsItsRecoveryCode) {
    // Sharing was switched on while logins were off; the new administrator lets it start. The
    // shared server opens the library through the process's vault.
    const std::shared_ptr<KeyVault> processVault = KeyVaults::shared();
    // The fixture's vault holds the key of the test library, so it has to be in place before
    // sharing is turned on. The earlier one is put back as the last step.
    KeyVaults::setShared(vault);
    model->sharePort = 0;
    model->setShareEnabled(true);
    // Kept to be compared later: once there is an administrator, sharing must be tried again and
    // this message must change.
    const std::string loginsOff = model->shareMessage.peek();
    ASSERT_FALSE(loginsOff.empty());
    // Set to the lesser role on purpose. Were it already administrator, the role check below would
    // prove nothing.
    model->newStaffRole = StaffRole::librarian;
    auto w = window(SettingsTab::staff);
    EXPECT_TRUE(w->findText("Turn on logins"));
    EXPECT_FALSE(w->find("newRole")) << "the first account has no role to choose";
    w->writePNG("settings-staff-logins-off-light");
    window(SettingsTab::staff, ui::ColorScheme::dark, 700)->writePNG("settings-staff-logins-off-dark");

    fillAccount(*w, "Ada Head", "ada", "long enough 1", "long enough 1");
    ASSERT_TRUE(w->click("Create Administrator and Turn On Logins"));

    const std::vector<StaffMember> staff = store->staffMembers();
    ASSERT_EQ(staff.size(), 1u);
    EXPECT_EQ(staff[0].role, StaffRole::admin) << "whatever the role menu held";
    ASSERT_TRUE(model->currentStaff.peek());
    EXPECT_EQ(model->currentStaff.peek()->id, staff[0].id);
    EXPECT_TRUE(model->loginsEnabled.peek());
    EXPECT_NE(model->shareMessage.peek(), loginsOff) << "sharing re-applied";
    // Anything other than stopped will do, because a server that is still starting may not be
    // running yet at this point.
    EXPECT_NE(model->shareStatus.peek().state.kind(), web::EmbeddedServerStatus::State::Case::stopped)
        << model->shareMessage.peek();
    // Joining the four inputs lets one comparison show that each is empty, both passwords among
    // them.
    EXPECT_EQ(model->newStaffName.peek() + model->newStaffUsername.peek() + model->newStaffPassword.peek() +
                  model->newStaffPasswordAgain.peek(),
              "");
    ASSERT_TRUE(model->recoveryCodeShown.peek());
    const std::vector<ActivityEntry> log = activity();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().action, "Switched logins on");
    EXPECT_EQ(log.front().detail, "Ada Head");
    // The entry carries the new administrator's name, so the sign-in has to happen before the
    // action is logged.
    EXPECT_EQ(log.front().who, "Ada Head");

    w->update();
    EXPECT_TRUE(shows(*w, "Logins are now on. From now on Vevuvez asks for a user name and password."));
    EXPECT_TRUE(shows(*w, "you"));
    EXPECT_TRUE(shows(*w, *model->recoveryCodeShown.peek()));
    EXPECT_TRUE(shows(*w, "Switched logins on: Ada Head"));
    w->writePNG("settings-staff-logins-on-light");
    window(SettingsTab::staff, ui::ColorScheme::dark)->writePNG("settings-staff-logins-on-dark");
    // The code is shown until the user says it has been kept; after that the model forgets it.
    ASSERT_TRUE(w->click("I've Saved It"));
    EXPECT_FALSE(model->recoveryCodeShown.peek());
    w->update();
    EXPECT_TRUE(shows(*w, "Make a New Recovery Code…"));

    // Stop the server the new administrator started, and wait (bounded) for both ends to come back.
    model->setShareEnabled(false);
    // At most 400 rounds of 50 ms, about 20 seconds. Events are run in each round so that news of
    // the stop, which may arrive through the event loop, can be taken in.
    for (int i = 0;
         i < 400 && model->shareServer->status().state.kind() != web::EmbeddedServerStatus::State::Case::stopped; ++i) {
        ui::Application::shared().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Forty more rounds let work that was queued during the stop finish while the fixture's
    // objects still exist.
    for (int i = 0; i < 40; ++i) ui::Application::shared().processEvents();
    // Last, because the shared server opens the library through this vault.
    KeyVaults::setShared(processVault);
}

TEST_F(StaffPaneTest, PasswordsThatDifferAddNobodyAndTheMessageShowsWhereTheFormIs) {
    // The order matters: the account added in the second pass stays in the store, so the pass
    // without logins has to come first. `before` is 0 in the first pass and 1 in the second.
    for (bool loginsOn : {false, true}) {
        SCOPED_TRACE(loginsOn ? "logins on" : "logins off");
        if (loginsOn) signedInHead();
        const size_t before = store->staffMembers().size();
        auto w = window(SettingsTab::staff);
        fillAccount(*w, "Bo Desk", "bo", "long enough 1", "long enough 2");
        // The same form has a different button before and after logins are on.
        ASSERT_TRUE(w->click(loginsOn ? "Add Account" : "Create Administrator and Turn On Logins"));
        EXPECT_EQ(store->staffMembers().size(), before);
        EXPECT_EQ(model->staffMessage.peek(), "The two passwords don't match.");
        EXPECT_EQ(model->newStaffName.peek(), "Bo Desk") << "what was typed stays";
        w->update();
        EXPECT_TRUE(shows(*w, "The two passwords don't match."));
        // The text shows in both passes, but the element with this id belongs to the staff list,
        // which isn't there while logins are off.
        EXPECT_EQ(w->find("staffMessage").has_value(), loginsOn) << "under the list only once logins are on";
    }
}

TEST_F(StaffPaneTest, TheOnlyEnabledAdministratorCannotBeDisabledOrDemoted) {
    signedInHead();
    // The second account is a librarian, so the head remains the one administrator and both
    // attempts below must be refused.
    store->addStaff("desk", "Desk Helper", "pass word 1", StaffRole::librarian);
    model->reloadStaff();
    auto w = window(SettingsTab::staff);
    const std::string refused = "There must always be at least one administrator.";

    ASSERT_TRUE(w->click("disable.head"));
    EXPECT_EQ(model->staffMessage.peek(), refused);
    ASSERT_TRUE(w->click("role.head"));
    ASSERT_TRUE(w->chooseMenuItem({"Librarian"}));
    EXPECT_EQ(model->staffMessage.peek(), refused);
    w->update();
    EXPECT_TRUE(shows(*w, refused));
    // Read from the store again, because the model could show the old state even if the change had
    // been written.
    StaffMember head;
    for (const StaffMember& member : store->staffMembers())
        if (member.username == "head") head = member;
    EXPECT_EQ(head.role, StaffRole::admin);
    EXPECT_FALSE(head.disabled);
    std::optional<ui::testing::ViewNode> row = w->inspect("staff.head");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->firstText("Administrator"));
    EXPECT_TRUE(row->firstText("Disable"));
    EXPECT_FALSE(row->firstText("disabled"));

    // The librarian is disabled and listed last, marked so, with "Enable".
    ASSERT_TRUE(w->click("disable.desk"));
    EXPECT_EQ(activity().front().action, "Disabled an account");
    w->update();
    row = w->inspect("staff.desk");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->firstText("disabled"));
    EXPECT_TRUE(row->firstText("Enable"));
    // By name or user name "desk" would come before "head", so standing last here isn't
    // alphabetical order.
    EXPECT_EQ(model->staffList.peek().back().username, "desk");
}

TEST_F(StaffPaneTest, ChoosingTheCurrentRoleAgainIsStillLogged) {
    signedInHead();
    auto w = window(SettingsTab::staff);
    ASSERT_TRUE(w->click("role.head"));
    // Picking the role the account already has takes nobody's rights away, so the rule about the
    // last administrator doesn't refuse it, and it is logged like any other choice.
    ASSERT_TRUE(w->chooseMenuItem({"Administrator"}));
    EXPECT_EQ(activity().front().action, "Changed a role");
    // The detail gives the person and the role chosen, not the old role and the new one.
    EXPECT_EQ(activity().front().detail, "Head Librarian → Administrator");
    EXPECT_EQ(model->staffMessage.peek(), "");
}

TEST_F(StaffPaneTest, APasswordChangesOnlyWhenBothFieldsAgree) {
    signedInHead();
    auto w = window(SettingsTab::staff);
    ASSERT_TRUE(w->click("password.head"));
    w->update();
    ASSERT_TRUE(w->replaceText("resetPassword", "new password 1"));
    ASSERT_TRUE(w->replaceText("resetPasswordAgain", "new password 2"));
    ASSERT_TRUE(w->click("Change"));
    EXPECT_EQ(model->staffMessage.peek(), "The two passwords don't match.");
    ASSERT_TRUE(model->resetTarget.peek()) << "the form stays open";
    // Only the second input is typed again. The first must have kept its text through the refusal,
    // or this attempt would fail too.
    ASSERT_TRUE(w->replaceText("resetPasswordAgain", "new password 1"));
    ASSERT_TRUE(w->click("Change"));
    EXPECT_EQ(model->staffMessage.peek(), "Password changed for Head Librarian.");
    EXPECT_FALSE(model->resetTarget.peek());
    // Signing in against the store proves that the new password was really saved; a wrong one
    // would throw.
    EXPECT_NO_THROW(store->signIn("head", "new password 1", clock));
}

TEST_F(StaffPaneTest, ALibraryOnAServerHasNoRecoveryCodeButton) {
    model->currentStaff = vvtest::addAdministrator(*store);
    // The library does have a code, so the text below can't come from its absence; it comes from
    // the library being reached through a backend.
    store->makeRecoveryCode();
    model->store = std::make_shared<LibraryStore>(std::make_shared<InProcessBackend>(store));
    // Set by hand because the store was swapped underneath the model without the steps that would
    // turn logins on.
    model->loginsEnabled = true;
    auto w = window(SettingsTab::staff);
    EXPECT_TRUE(shows(*w, noCode)) << "the server's code is not this computer's to tell";
    EXPECT_FALSE(w->findText("Make a Recovery Code"));
    EXPECT_FALSE(w->findText("Make a New Recovery Code…"));
}

TEST_F(StaffPaneTest, TheActivityListSaysNothingYetAndShowsADetailOnlyWhenThereIsOne) {
    signedInHead();
    // Emptied in the model after signing in, so the list starts blank whatever the store has
    // logged.
    model->activityLog = std::vector<ActivityEntry>{};
    auto w = window(SettingsTab::staff);
    EXPECT_TRUE(shows(*w, "Nothing yet."));
    EXPECT_TRUE(shows(*w, noCode));
    EXPECT_TRUE(shows(*w, "Make a Recovery Code"));

    // Given newest first, as the store lists them. The first entry has no detail and must show
    // without a trailing colon. The second is joined as action, colon and detail, with its angle
    // brackets shown as typed.
    model->activityLog = std::vector<ActivityEntry>{
        {.id = 2, .at = clock, .who = "Head Librarian", .action = "Made a new recovery code", .detail = ""},
        {.id = 1, .at = clock, .who = "Head Librarian", .action = "Added an account", .detail = "<b>Bo</b>"},
    };
    w->update();
    EXPECT_FALSE(shows(*w, "Nothing yet."));
    EXPECT_TRUE(shows(*w, "Made a new recovery code"));
    EXPECT_TRUE(shows(*w, "Added an account: <b>Bo</b>"));
}

}  // namespace
