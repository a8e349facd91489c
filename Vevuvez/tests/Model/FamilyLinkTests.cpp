/*
 * Drives a desktop AppModel against a library file, a mail peer and a served library to check how
 * links to a child's family page are made, queued as emails, sent and stopped. The fixture
 * switches family links on in the store before the model adopts it; tests then add students
 * straight through the store and read the outcome from the model's observable fields. A single
 * link depends on the selected student, while queueing for everyone goes through the whole
 * library. One test uses the same fixture for the batch add panel instead.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Mail/MailTestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

const std::string explanation =
    "Family links come from the Vevuvez web server. Connect to it in Settings, or make the link from a child's page "
    "on the web.";

// ModelFixture is a base, so it is complete before the members are built and environment() can be
// called in the initialiser of model. The library is declared first and therefore outlives the
// model.
struct FamilyLinkTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};

    void SetUp() override {
        // The saved address ends in a slash, and the links expected below still have a single
        // slash before "family".
        library.store->updateSettings([](LibrarySettings& s) {
            s.familyLinks = true;
            s.familyBaseURL = "https://library.hill.example/";
        });
        model.adopt(library.store);
    }
    // Writes through the store, not the model, and returns the id of the record that saveStudent
    // hands back. An empty parent gives a student without an address.
    int64_t pupil(const std::string& number, const std::string& first, const std::string& parent) {
        Student s;
        s.admissionNumber = number;
        s.firstName = first;
        s.lastName = "Young";
        s.parentEmail = parent;
        return library.store->saveStudent(s).id;
    }
};

TEST_F(FamilyLinkTest, ALocalLibraryExplainsWhereLinksComeFrom) {
    model.familyLink();
    EXPECT_EQ(model.familyLinkText.peek(), explanation);

    model.selectStudent(*library.store->student(pupil("S1", "Ann", "ann@home.example")));
    // Emptied so that the second call has to write the explanation itself; the text left by the
    // first call would otherwise pass the check.
    model.familyLinkText = std::string();
    model.familyLink();
    EXPECT_EQ(model.familyLinkText.peek(), explanation);
    EXPECT_EQ(model.familyBaseURL(), "https://library.hill.example/");
}

TEST_F(FamilyLinkTest, QueueingForEveryoneCountsWhatWasQueuedAndWhoHasNoAddress) {
    struct Step {
        std::vector<std::pair<std::string, std::string>> added;  // first name, parent's address
        std::string message;
    };
    // The steps add up, because students from earlier steps stay in the library. By the last one
    // Ann, Cat and Dan have usable addresses, which gives 3 emails, while Bob's empty one and
    // Eve's malformed one give the 2 without. Ann is counted again although she was queued a step
    // earlier.
    const std::vector<Step> steps = {
        {{}, "No emails were lined up."},
        {{{"Bob", ""}}, "No emails were lined up. 1 student has no parent email."},
        {{{"Ann", "ann@home.example"}}, "1 email is ready to send under Reminders. 1 student has no parent email."},
        {{{"Cat", "cat@home.example"}, {"Dan", "dan@home.example"}, {"Eve", "not an address"}},
         "3 emails are ready to send under Reminders. 2 students have no parent email."},
    };
    // Runs on across the steps, so the admission numbers S1 to S5 are all different.
    int number = 0;
    for (const Step& step : steps) {
        for (const auto& [first, parent] : step.added) pupil("S" + std::to_string(++number), first, parent);
        SCOPED_TRACE(step.message);
        model.queueFamilyLinkEmails();
        EXPECT_EQ(model.readingMessage.peek(), step.message);
        EXPECT_FALSE(model.alertMessage.peek());
    }
    // Ann was queued in two steps but holds one place, so there are 3 entries and not 4.
    const std::vector<QueuedLink> queued = library.store->queuedFamilyLinks();
    ASSERT_EQ(queued.size(), 3u);
    // The hyphen after the id matters: without it, a link for student 12 would also match student
    // 1.
    for (const QueuedLink& link : queued)
        EXPECT_TRUE(link.url.starts_with("https://library.hill.example/family/" + std::to_string(link.student) + "-"))
            << link.url;
    // The reminders screen shows them waiting.
    EXPECT_EQ(model.pendingReminders.peek().size(), 3u);

    const int64_t bob = library.store->searchStudents("Bob", 1, false).at(0).id;
    model.selectStudent(*library.store->student(bob));
    model.queueFamilyLinkEmail();
    EXPECT_EQ(model.familyLinkText.peek(), "Add a parent email on the student's page first.");
    const int64_t ann = library.store->searchStudents("Ann", 1, false).at(0).id;
    model.selectStudent(*library.store->student(ann));
    model.queueFamilyLinkEmail();
    EXPECT_EQ(model.familyLinkText.peek(), "The email is ready to send under Reminders.");
    // Ann already had a place from the runs above; once she is asked for alone, her entry is the
    // last in the queue.
    EXPECT_EQ(library.store->queuedFamilyLinks().back().student, ann);
}

TEST_F(FamilyLinkTest, WithoutAnAddressForTheLinksTheRefusalIsTheAlert) {
    pupil("S1", "Ann", "ann@home.example");
    // Blank space and a line break count as no address.
    model.setFamilyBaseURL(" \n");
    // A marker: a refused call must leave this message as it was.
    model.readingMessage = std::string("before");
    model.queueFamilyLinkEmails();
    ASSERT_TRUE(model.alertMessage.peek());
    EXPECT_NE(model.alertMessage.peek()->find("The web address parents use"), std::string::npos)
        << *model.alertMessage.peek();
    EXPECT_EQ(model.readingMessage.peek(), "before");
    EXPECT_TRUE(library.store->queuedFamilyLinks().empty());
}

TEST_F(FamilyLinkTest, QueuedInvitationsGoOutThroughTheMailServer) {
    vvtest::TempFolder certs;
    vevuvez::testing::SMTPPeer peer("plain", certs.path);
    ASSERT_GT(peer.port, 0) << peer.log();
    // Only the mail fields are copied. Assigning the whole object would replace the family link
    // settings from SetUp with whatever it holds.
    library.store->updateSettings([&](LibrarySettings& s) {
        LibrarySettings mail = vevuvez::testing::mailSettings(peer.port, MailSecurity::none);
        s.smtpHost = mail.smtpHost;
        s.smtpPort = mail.smtpPort;
        s.smtpSecurity = mail.smtpSecurity;
        s.fromName = mail.fromName;
        s.fromAddress = mail.fromAddress;
    });
    pupil("S1", "Ann", "ann@home.example");
    pupil("S2", "Bob", "bob@home.example");
    model.reloadAll();
    model.queueFamilyLinkEmails();
    ASSERT_EQ(model.readingMessage.peek(), "2 emails are ready to send under Reminders.");
    const std::vector<QueuedLink> queued = library.store->queuedFamilyLinks();

    std::optional<ReminderRunResult> run = sendDueReminders(*library.store, model.now(), "");
    ASSERT_TRUE(run);
    ASSERT_EQ(peer.delivered(), 2) << peer.log();
    std::string bodies;
    // Message files count from 1. The bodies are joined, so it doesn't matter which email was
    // delivered first.
    for (int n = 1; n <= 2; ++n)
        bodies += vevuvez::testing::decoded(vevuvez::testing::parsedMessageFile(peer.messageFile(n))["tree"]);
    for (const QueuedLink& link : queued) EXPECT_NE(bodies.find(link.url), std::string::npos) << bodies;
    // The run worked on the store directly, so the model has to read its lists again before they
    // are checked.
    model.refreshReminders();
    EXPECT_TRUE(model.pendingReminders.peek().empty());
    EXPECT_FALSE(model.reminderHistory.peek().empty());
}

TEST_F(FamilyLinkTest, BatchAddKeepsTheBatchBegunAndClosesTheOtherPanels) {
    model.startBatchAdd();
    ASSERT_TRUE(model.batchAdd.peek());
    EXPECT_TRUE(model.batchAdd.peek()->addDuplicatesAsCopies);
    // The flag starts out true, so false marks this batch: a newly made one would show true again.
    model.batchAdd.modify([](std::optional<BatchAdd>& batch) { batch->addDuplicatesAsCopies = false; });
    // Gives the next call two panels to close and a hidden one to show.
    model.bulkEdit = BulkEditState{};
    model.duplicates = DuplicatesState{};
    model.batchVisible = false;

    model.startBatchAdd();
    ASSERT_TRUE(model.batchAdd.peek());
    EXPECT_FALSE(model.batchAdd.peek()->addDuplicatesAsCopies) << "the first batch is kept";
    EXPECT_FALSE(model.bulkEdit.peek());
    EXPECT_FALSE(model.duplicates.peek());
    EXPECT_TRUE(model.batchVisible.peek());
}

// The real server on a loopback port: the link the desktop makes opens the family page until
// every link is stopped.
TEST_F(FamilyLinkTest, ALinkMadeOverTheServerOpensTheFamilyPageUntilLinksAreStopped) {
    int64_t ann = 0;
    vvdesktop::ServedLibrary served(
        [&](LibraryStore& library) { ann = vvtest::addStudent(library, "S1", "Ann", "Young"); });
    // The server signs and checks links by its own clock.
    clock = Date::now();
    auto remote = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served.url() + "/"));
    StaffMember head = remote->signIn("head", "correct horse");
    // Takes the place of the local store adopted in SetUp, so the base address is now the
    // server's.
    model.adopt(remote, head);
    model.setFamilyLinks(true);
    EXPECT_EQ(model.familyBaseURL(), served.url() + "/");

    model.familyLink();
    EXPECT_EQ(model.familyLinkText.peek(), explanation) << "no student open";
    model.selectStudent(*remote->student(ann));
    model.familyLink();
    const std::string link = model.familyLinkText.peek();
    EXPECT_TRUE(link.starts_with(served.url() + "/family/" + std::to_string(ann) + "-")) << link;

    // The -w option puts the HTTP status on a last line of its own, hence the check for "\n200".
    // The exit status alone isn't enough, as curl without -f also ends with 0 on an HTTP error
    // page.
    auto fetch = [](const std::string& address) {
        return vevuvez::testing::runProgram({"curl", "-s", "-w", "\n%{http_code}", "--max-time", "20", address});
    };
    vevuvez::testing::ProgramResult page = fetch(link);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_TRUE(page.out.ends_with("\n200")) << page.out;
    EXPECT_NE(page.out.find("Books Ann has out:"), std::string::npos) << page.out;

    model.resetFamilyLinks();
    EXPECT_EQ(model.readingMessage.peek(), "Every family link has been stopped.");
    // The same address is fetched again, so the refusal comes from the server. Its page writes the
    // apostrophe as an HTML entity, and the expected text does too.
    page = fetch(link);
    EXPECT_EQ(page.out.find("Books Ann has out:"), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("This link doesn&#39;t work any more."), std::string::npos) << page.out;
}

}  // namespace
