/*
 * Checks what the mail calls do on each kind of store. A library in memory turns down the sending
 * calls with a RemoteFailure, while a store built on a CannedBackend sends requests, which the
 * backend records, and decodes the canned replies. A reply is therefore queued before the call
 * that needs it, and both the decoded result and the recorded body are compared. The password test
 * works on the file at Mailer::passwordFileURL(), so it starts and ends with that file absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "../Support/CannedBackend.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;

namespace {

// Turns an outcome into one string, so a single comparison covers both the case and the message;
// "none" means run returned normally. Only RemoteFailure is caught, so another exception type
// passes through and fails the test.
std::string failure(const std::function<void()>& run) {
    try {
        run();
        return "none";
    } catch (const RemoteFailure& e) {
        return e.caseName() + ": " + e.message();
    }
}

}  // namespace

TEST(ServerMail, ALocalLibrarySendsItsOwnMail) {
    auto store = LibraryStore::inMemory();
    EXPECT_EQ(failure([&] { store->sendReminders(); }),
              "server: This library is on this computer, so it sends its own reminders.");
    EXPECT_EQ(failure([&] { store->emailReadingSummaries(ReportOptions(), {1}, ""); }),
              "server: This library is on this computer, so it sends its own emails.");
    EXPECT_EQ(failure([&] { store->sendTestEmail(); }),
              "server: This library is on this computer, so it sends its own email.");
}

TEST(ServerMail, ALocalMailPasswordIsKeptProtected) {
    // A file left by an earlier run would make the first mailPasswordSet() true. Removing a file
    // that is not there is no error.
    std::filesystem::remove(Mailer::passwordFileURL());
    auto store = LibraryStore::inMemory();
    EXPECT_FALSE(store->mailPasswordSet());

    store->setMailPassword("s3cret pass");
    EXPECT_TRUE(store->mailPasswordSet());
    EXPECT_EQ(Mailer::savedPassword(), "s3cret pass");
    std::string file = vevuvez::testing::readFile(Mailer::passwordFileURL());
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    // The mask drops bits such as set-user-ID; what remains must be exactly read and write for the
    // owner (0600), with nothing for group or others.
    EXPECT_EQ(std::filesystem::status(Mailer::passwordFileURL()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // An empty password clears the setting: the file itself goes, rather than staying behind with
    // an empty value.
    store->setMailPassword("");
    EXPECT_FALSE(store->mailPasswordSet());
    EXPECT_FALSE(std::filesystem::exists(Mailer::passwordFileURL()));
}

TEST(ServerMail, ARemoteLibrarySendsThroughItsServer) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    // Drops whatever the store asked for while it was built, so that calls[0] below is the
    // sendReminders request.
    backend->calls.clear();

    backend->reply("sendReminders", {{"sent", 2}, {"failed", 1}, {"lastError", "Mailbox full"}, {"nothingDue", false}});
    EXPECT_EQ(store.sendReminders(), (ReminderRunResult{.sent = 2, .failed = 1, .lastError = "Mailbox full"}));

    backend->reply("emailReadingSummaries", {{"sent", 3}, {"failed", 0}, {"lastError", ""}, {"noAddress", 1}});
    ReportOptions options{.period = ReportPeriod::custom, .group = "5B", .from = Date::fromSince2001(100)};
    EXPECT_EQ(store.emailReadingSummaries(options, {4, 5}, "Well read!"),
              (ReadingSummaryRun{.sent = 3, .noAddress = 1}));

    backend->reply("mailPasswordSet", true);
    EXPECT_TRUE(store.mailPasswordSet());
    backend->reply("setMailPassword", Json::object());
    store.setMailPassword("pass");
    backend->reply("sendTestEmail", {{"to", "library@school.example"}});
    EXPECT_EQ(store.sendTestEmail(), (MailTestResult{.to = "library@school.example"}));

    // The order is sendReminders, emailReadingSummaries, mailPasswordSet, setMailPassword,
    // sendTestEmail, at indexes 0 to 4. ASSERT stops the test here, before a short list is indexed
    // past its end.
    ASSERT_EQ(backend->calls.size(), 5u);
    EXPECT_EQ(backend->calls[0].body, Json::object());
    EXPECT_EQ(backend->calls[1].body,
              Json::parse(R"({"options": {"period": "Custom dates…", "group": "5B", "from": 100},
                                                      "studentIDs": [4, 5], "note": "Well read!"})"));
    EXPECT_EQ(backend->calls[3].body, (Json{{"password", "pass"}}));

    // A refusal inside "result" is an ordinary answer: it comes back in the error field and
    // nothing is thrown.
    backend->replies["sendTestEmail"] = R"({"result": {"to": "x@y.example", "error": "Refused"}})";
    EXPECT_EQ(store.sendTestEmail().error, "Refused");
    // With "failed" and the other keys left out, the reply cannot be decoded, and the call throws
    // instead of filling in zeros. The 14 characters compared are just "incompatible: "; the
    // detail after them is left open.
    backend->replies["sendReminders"] = R"({"result": {"sent": 1}})";
    EXPECT_EQ(failure([&] { store.sendReminders(); }).substr(0, 14), "incompatible: ");
}

TEST(ServerMail, ReportOptionsReadBackWithOrWithoutTheirDates) {
    ReportOptions options{.period = ReportPeriod::term, .group = ""};
    // Dates that are not set leave no key at all, and a null "from" reads the same as a missing
    // one. The period is required and its text is case-sensitive, so "last 90 days" is refused.
    EXPECT_EQ(options.toJson(), Json::parse(R"({"period": "Last 90 days", "group": ""})"));
    EXPECT_EQ(ReportOptions::fromJson(Json::parse(R"({"period": "Last 90 days", "group": "", "from": null})")),
              options);
    EXPECT_THROW(ReportOptions::fromJson(Json::parse(R"({"group": ""})")), DecodingError);
    EXPECT_THROW(ReportOptions::fromJson(Json::parse(R"({"period": "last 90 days", "group": ""})")), DecodingError);
}
