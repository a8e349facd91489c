// Staff accounts, the school's own fields and family links over a server held still (SIGSTOP):
// each sent while it answers nothing; the window keeps answering, and once it is let go each is
// written once and shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Observation.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using vvdesktop::HeldServer;
using vvdesktop::SlowServerTest;

// A fixture whose helpers read the library through served.direct(), not through the window's
// model. A check can so tell what was written from what is shown, and an act can look up its
// target while the server is held.
struct SlowStaffTest : SlowServerTest {
    int64_t ada = 0;
    int64_t bob = 0;

    void SetUp() override {
        SlowServerTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this test
        // the lines below would go on with a server that may not have started.
        if (HasFatalFailure()) return;
        LibraryStore direct = served.direct();
        direct.updateSettings([](LibrarySettings& s) {
            s.familyLinks = true;
            s.familyBaseURL = "https://library.hill.example/";
        });
        ada = direct.searchStudents("Ada", 1, false).at(0).id;
        // Ada gets a parent email and Bob, added below, gets none. The invitation cases rely on
        // that split: one email to send, one student without an address.
        Student a = *direct.student(ada);
        a.parentEmail = "lovelace@home.example";
        direct.saveStudent(a);
        bob = vvtest::addStudent(direct, "S2", "Bob", "Young");
    }
    // Opens the store afresh on each call, so the result is the account as written at that moment.
    // It is empty when no account has that username.
    std::optional<StaffMember> account(const std::string& username) {
        for (const StaffMember& member : served.direct().staffMembers())
            if (member.username == username) return member;
        return std::nullopt;
    }
    static bool lists(const std::vector<StaffMember>& members, const std::string& username) {
        return std::any_of(members.begin(), members.end(),
                           [&](const StaffMember& member) { return member.username == username; });
    }
    std::vector<std::string> fieldNames() {
        std::vector<std::string> names;
        for (const CustomField& field : served.direct().customFields(std::nullopt)) names.push_back(field.name);
        return names;
    }
    // The token of the family link the student's page shows.
    std::string shownToken() {
        const std::string& link = model.familyLinkText.peek();
        const std::string marker = "/family/";
        const size_t at = link.find(marker);
        return at == std::string::npos ? std::string() : link.substr(at + marker.size());
    }
};

TEST_F(SlowStaffTest, AccountFieldAndFamilyLinkActionsSentWhileTheServerIsHeldAreWrittenOnceAndShown) {
    // Filled by the family link case and used again by the last one, after the window's text has
    // been replaced by a message and no longer holds the link.
    std::string token;
    // The act is run by whileHeld and the check after it returns. An ASSERT that fails inside a
    // check leaves that lambda alone, and the loop goes on to the next case.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The order matters, because each case builds on what earlier ones left in the library and the
    // model. The staylor account of the first case is used up to "enabled", the field deleted is
    // the one saved just before, and the invitation goes to the student opened for the family
    // link.
    const Case cases[] = {
        {"a new account, Add pressed twice",
         [&] {
             model.newStaffName = std::string("Sam Taylor");
             model.newStaffUsername = std::string("staylor");
             model.newStaffPassword = std::string("long enough 1");
             model.newStaffPasswordAgain = std::string("long enough 1");
             model.newStaffRole = StaffRole::librarian;
             model.addStaffAccount();
             // The second press comes before the held server can have answered the first. It must
             // neither add a second activity line nor replace the "Added" message with a complaint
             // about the username.
             model.addStaffAccount();
         },
         [&] {
             ASSERT_TRUE(account("staylor"));
             EXPECT_EQ(account("staylor")->role, StaffRole::librarian);
             EXPECT_EQ(model.staffMessage.peek(), "Added Sam Taylor.");
             EXPECT_EQ(model.newStaffUsername.peek(), "");
             EXPECT_EQ(activityLines("Added an account"), 1);
             EXPECT_TRUE(lists(model.staffList.peek(), "staylor"));
             ASSERT_FALSE(model.activityLog.peek().empty());
             EXPECT_EQ(model.activityLog.peek().front().action, "Added an account") << "the activity read after it";
         }},
        {"the last administrator made a librarian", [&] { model.setStaffRole(*account("head"), StaffRole::librarian); },
         [&] {
             // At this point head is the one administrator, since staylor is still a librarian
             // until the next case. The refusal must leave both the role and the activity log as
             // they were, which also lets the next case expect a count of exactly 1.
             EXPECT_EQ(model.staffMessage.peek(), "There must always be at least one administrator.");
             EXPECT_EQ(account("head")->role, StaffRole::admin);
             EXPECT_EQ(activityLines("Changed a role"), 0);
         }},
        {"a role", [&] { model.setStaffRole(*account("staylor"), StaffRole::admin); },
         [&] {
             EXPECT_EQ(account("staylor")->role, StaffRole::admin);
             EXPECT_EQ(activityLines("Changed a role"), 1);
             // The refusal shown by the case before must be gone once a change succeeds.
             EXPECT_EQ(model.staffMessage.peek(), "");
             for (const StaffMember& member : model.staffList.peek()) {
                 if (member.username == "staylor") {
                     EXPECT_EQ(member.role, StaffRole::admin);
                 }
             }
         }},
        {"a password",
         [&] {
             model.resetTarget = account("staylor");
             model.resetPassword = std::string("another one 2");
             model.resetPasswordAgain = std::string("another one 2");
             model.setStaffPassword(*account("staylor"));
         },
         [&] {
             LibraryStore direct = served.direct();
             // Signing in with the new password proves it was stored, which the message alone
             // would not.
             EXPECT_NO_THROW(direct.signIn("staylor", "another one 2", vevuvez::Date::now()));
             EXPECT_EQ(model.staffMessage.peek(), "Password changed for Sam Taylor.");
             EXPECT_FALSE(model.resetTarget.peek());
             EXPECT_EQ(activityLines("Changed a password"), 1);
         }},
        {"disabled", [&] { model.setStaffDisabled(*account("staylor"), true); },
         [&] {
             EXPECT_TRUE(account("staylor")->disabled);
             EXPECT_EQ(activityLines("Disabled an account"), 1);
         }},
        {"enabled", [&] { model.setStaffDisabled(*account("staylor"), false); },
         [&] {
             EXPECT_FALSE(account("staylor")->disabled);
             EXPECT_EQ(activityLines("Enabled an account"), 1);
         }},
        {"the accounts read again",
         [&] {
             // Written straight to the store, so the model has not heard of this account and can
             // list it only by reading again.
             served.direct().addStaff("rlee", "Robin Lee", "long enough 3", StaffRole::librarian, vevuvez::Date::now());
             model.reloadStaff();
         },
         [&] { EXPECT_TRUE(lists(model.staffList.peek(), "rlee")); }},
        {"a field saved",
         [&] {
             // A book has to be open for the check to see the new field among that book's own
             // fields.
             model.openBook(*served.direct().bookByBarcode("B000001"));
             CustomField field;
             field.name = "Shelf colour";
             field.kind = CustomFieldKind::choice;
             model.fieldDraft = field;
             // The choices are typed as one text; the check expects it split at the comma with the
             // space dropped, giving "red" and "blue".
             model.fieldChoicesText = std::string("red, blue");
             model.saveCustomField();
         },
         [&] {
             EXPECT_EQ(fieldNames(), std::vector<std::string>{"Shelf colour"});
             ASSERT_EQ(model.bookCustomFields().size(), 1u);
             EXPECT_EQ(model.bookCustomFields()[0].choices, (std::vector<std::string>{"red", "blue"}));
             EXPECT_FALSE(model.fieldDraft.peek());
             EXPECT_EQ(model.bookDraft.peek().title, "Holes") << "the open book read again";
         }},
        {"a field deleted", [&] { model.deleteCustomField(served.direct().customFields(std::nullopt).at(0)); },
         [&] {
             EXPECT_TRUE(fieldNames().empty());
             EXPECT_TRUE(model.customFields.peek().empty());
         }},
        {"a family link",
         [&] {
             model.openStudent(*served.direct().student(ada));
             model.familyLink();
         },
         [&] {
             token = shownToken();
             ASSERT_FALSE(token.empty()) << model.familyLinkText.peek();
             // The expected link starts with the running server's own address, not with the
             // familyBaseURL set in SetUp.
             EXPECT_EQ(model.familyLinkText.peek(), "http://" + served.web->address() + "/family/" + token);
             std::optional<Student> named = served.direct().studentForFamilyToken(token);
             ASSERT_TRUE(named);
             EXPECT_EQ(named->id, ada);
         }},
        {"one pupil's invitation", [&] { model.queueFamilyLinkEmail(); },
         [&] {
             EXPECT_EQ(model.familyLinkText.peek(), "The email is ready to send under Reminders.");
             ASSERT_EQ(served.direct().queuedFamilyLinks().size(), 1u);
             EXPECT_EQ(served.direct().queuedFamilyLinks()[0].student, ada);
             EXPECT_EQ(model.pendingReminders.peek().size(), 1u);
         }},
        {"every pupil's invitation", [&] { model.queueFamilyLinkEmails(); },
         [&] {
             // Ada's invitation is already queued by the case before. It is counted in the message
             // but not queued a second time, so the queue stays at 1, while Bob is the student
             // with no parent email.
             EXPECT_EQ(model.readingMessage.peek(),
                       "1 email is ready to send under Reminders. 1 student has no parent email.");
             EXPECT_EQ(served.direct().queuedFamilyLinks().size(), 1u);
         }},
        {"every link stopped", [&] { model.resetFamilyLinks(); },
         [&] {
             EXPECT_EQ(model.readingMessage.peek(), "Every family link has been stopped.");
             // Stopping the links must both make the token already handed out name nobody and drop
             // the invitation still waiting to be sent.
             EXPECT_FALSE(served.direct().studentForFamilyToken(token));
             EXPECT_TRUE(served.direct().queuedFamilyLinks().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal failure while the server is held ends the whole test, as the check and the later
        // cases would have nothing sound to build on.
        ASSERT_NO_FATAL_FAILURE(whileHeld(c.act));
        c.check();
    }
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// The server stops answering the moment an added account is shown: the line the desk notes of it
// is sent behind it, in turn, never waited for here, and written once.
TEST_F(SlowStaffTest, AnActivityLineNotedAsTheServerStopsAnsweringIsSentOnceOffTheWindow) {
    // Holds the server for as long as it has a value. It is declared before the tracker, whose
    // callback refers to it, so it is destroyed after the tracker.
    std::optional<HeldServer> held;
    ui::ObservationTracker tracker([&] {
        // A second change must not emplace again, as that would first destroy the existing hold.
        if (!held) held.emplace(served.web->pid());
    });
    // The form is filled in before tracking starts, so that these assignments do not themselves
    // set off the hold.
    model.newStaffName = std::string("Sam Taylor");
    model.newStaffUsername = std::string("staylor");
    model.newStaffPassword = std::string("long enough 1");
    model.newStaffPasswordAgain = std::string("long enough 1");
    // The form is emptied as the account is shown, before its line is noted.
    tracker.track([&] { (void)model.newStaffUsername.get(); });
    timed([&] { model.addStaffAccount(); });
    ASSERT_TRUE(keepAnswering([&] { return held.has_value(); })) << deskState();
    // Once held is reset below, the guard in the callback would pass again, and a further change
    // to the field would stop the server a second time.
    tracker.clear();
    pause();
    EXPECT_EQ(model.staffMessage.peek(), "Added Sam Taylor.");
    // The account is already shown as added while its activity line is still outstanding, so the
    // desk must not count as settled yet.
    EXPECT_FALSE(settled()) << "the line waits for the server";
    EXPECT_TRUE(timerFiresWithinTwoFrames());
    // Lets the server go on, so that the waiting line can be written and the activity log read
    // back.
    held.reset();
    ASSERT_TRUE(keepAnswering([&] { return settled(); })) << deskState();
    EXPECT_EQ(activityLines("Added an account"), 1);
    ASSERT_FALSE(model.activityLog.peek().empty());
    EXPECT_EQ(model.activityLog.peek().front().action, "Added an account");
    expectNoStepWaitedForTheServer();
}

}  // namespace
