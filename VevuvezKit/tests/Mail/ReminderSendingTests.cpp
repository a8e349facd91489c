#include <gtest/gtest.h>

#include "../Store/MailFixture.hpp"
#include "MailTestSupport.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

// A library whose mail goes to a real SMTP server on loopback.
struct SendingLibrary : MailLibrary {
    SMTPPeer peer{"plain", folder.path};

    SendingLibrary() {
        setUp([&](LibrarySettings& s) {
            s = mailSettings(peer.port, MailSecurity::none);
            s.schoolName = "Hillside";
            s.familyLinks = true;
            s.familyBaseURL = "https://library.hillside.example/";
        });
    }
    Json message(int n) { return parsedMessageFile(peer.messageFile(n)); }
};

}  // namespace

TEST(FamilyLinkEmails, GoOutThroughTheMailServerAndLeaveTheQueueOnceLogged) {
    SendingLibrary lib;
    ASSERT_GT(lib.peer.port, 0) << lib.peer.log();
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young", .parentEmail = "ann.parent@home.example"});
    ASSERT_EQ(lib.store->queueFamilyLinkEmails(std::nullopt, "", lib.at), (FamilyMailResult{.queued = 1}));
    const std::string link = lib.store->queuedFamilyLinks()[0].url;

    const LibrarySettings settings = lib.store->settings();
    for (const auto& invitation : lib.store->familyLinkReminders(lib.store->reminderLogSummary(), lib.at)) {
        Mailer::send(MailMessage{.fromName = settings.fromName,
                                 .fromAddress = settings.fromAddress,
                                 .to = invitation.to,
                                 .subject = invitation.subject,
                                 .body = invitation.body},
                     settings, "");
        lib.store->recordReminder(invitation, std::nullopt, lib.at);
    }

    ASSERT_EQ(lib.peer.delivered(), 1) << lib.peer.log();
    EXPECT_EQ(lib.peer.envelope(1)["to"], Json::array({"ann.parent@home.example"}));
    Json parsed = lib.message(1);
    EXPECT_EQ(parsed["subject"], "Ann's library page");
    const std::string body = decoded(parsed["tree"]);
    EXPECT_NE(body.find("\r\n\r\n" + link + "\r\n\r\n"), std::string::npos) << body;
    EXPECT_TRUE(link.starts_with("https://library.hillside.example/family/" + std::to_string(ann) + "-")) << link;
    EXPECT_EQ(lib.store->queuedFamilyLinks(), std::vector<QueuedLink>{});
    EXPECT_EQ(lib.store->pendingReminders(lib.at), std::vector<PendingReminder>{});
}
