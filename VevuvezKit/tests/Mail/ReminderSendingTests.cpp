/*
 * Sends reminders over SMTP to a server on loopback and checks what arrived against what the store
 * logged. The fixtures build on each other: one joins a library to the mail server, the next adds
 * books and the reminder settings. A run takes the pending reminders from the store, mails them
 * and records the outcome, and that record takes a sent reminder off the pending list. Tests that
 * switch language change translator state shared by the process and reset it when they end.
 */
#include <gtest/gtest.h>

#include "../Store/MailFixture.hpp"
#include "MailTestSupport.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

// A library whose mail goes to a real SMTP server on loopback.
struct SendingLibrary : MailLibrary {
    // Initialised after the base class, whose folder it needs, and before the constructor body,
    // which needs its port.
    SMTPPeer peer{"plain", folder.path};

    SendingLibrary() {
        setUp([&](LibrarySettings& s) {
            // Replaces the whole settings object, so the fields below have to be set after it.
            s = mailSettings(peer.port, MailSecurity::none);
            s.schoolName = "Hillside";
            s.familyLinks = true;
            s.familyBaseURL = "https://library.hillside.example/";
        });
    }
    // Messages are numbered from 1, in step with the envelopes.
    Json message(int n) { return parsedMessageFile(peer.messageFile(n)); }
};

}  // namespace

TEST(FamilyLinkEmails, GoOutThroughTheMailServerAndLeaveTheQueueOnceLogged) {
    SendingLibrary lib;
    // Port 0 would mean the server did not start; stopping here shows its log instead of a
    // confusing send error later.
    ASSERT_GT(lib.peer.port, 0) << lib.peer.log();
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young", .parentEmail = "ann.parent@home.example"});
    ASSERT_EQ(lib.store->queueFamilyLinkEmails(std::nullopt, "", lib.at), (FamilyMailResult{.queued = 1}));
    // Read before sending, because recording the reminder empties this queue.
    const std::string link = lib.store->queuedFamilyLinks()[0].url;

    const LibrarySettings settings = lib.store->settings();
    for (const auto& invitation : lib.store->familyLinkReminders(lib.store->reminderLogSummary(), lib.at)) {
        Mailer::send(MailMessage{.fromName = settings.fromName,
                                 .fromAddress = settings.fromAddress,
                                 .to = invitation.to,
                                 .subject = invitation.subject,
                                 .body = invitation.body},
                     settings, "");
        // Sending alone changes nothing in the store. This call takes the link off the queue, so
        // it must follow a successful send; a throw from the mailer would skip it.
        lib.store->recordReminder(invitation, std::nullopt, lib.at);
    }

    ASSERT_EQ(lib.peer.delivered(), 1) << lib.peer.log();
    EXPECT_EQ(lib.peer.envelope(1)["to"], Json::array({"ann.parent@home.example"}));
    Json parsed = lib.message(1);
    EXPECT_EQ(parsed["subject"], "Ann's library page");
    const std::string body = decoded(parsed["tree"]);
    // The link stands as a paragraph of its own, with the CRLF line ends that mail uses.
    EXPECT_NE(body.find("\r\n\r\n" + link + "\r\n\r\n"), std::string::npos) << body;
    // The base URL ends in a slash, and the path is joined without doubling it. The pupil's id
    // comes first in the last segment, followed by a dash.
    EXPECT_TRUE(link.starts_with("https://library.hillside.example/family/" + std::to_string(ann) + "-")) << link;
    EXPECT_EQ(lib.store->queuedFamilyLinks(), std::vector<QueuedLink>{});
    EXPECT_EQ(lib.store->pendingReminders(lib.at), std::vector<PendingReminder>{});
}

// ─── Reminder runs ───────────────────────────────────────────────────────────────────────────

namespace {

constexpr int64_t day = MailLibrary::day;

// Adds two books and switches on parent and class reminders. Its setUp call edits the settings
// already stored, so the mail server and family links set by the base stay in force.
struct RunLibrary : SendingLibrary {
    int64_t owl = addBook("B1", "Owl Hill");
    int64_t fox = addBook("B2", "Fox Wood");

    RunLibrary() {
        setUp([](LibrarySettings& s) {
            s.remindOverdueAfterDays = 1;
            s.remindParents = true;
            s.remindTeachers = true;
        });
    }
    std::optional<ReminderRunResult> run() { return sendDueReminders(*store, at, ""); }
    // Takes the first recipient of each envelope in order of delivery, so comparing the list also
    // checks the sending order.
    std::vector<std::string> recipients() {
        std::vector<std::string> to;
        for (int n = 1; n <= peer.delivered(); ++n) to.push_back(peer.envelope(n)["to"][0].get<std::string>());
        return to;
    }
};

}  // namespace

TEST(ReminderRuns, SendEveryDueReminderToTheMailServerAndLogEach) {
    RunLibrary lib;
    ASSERT_GT(lib.peer.port, 0) << lib.peer.log();
    int64_t ann = lib.addPupil({.first = "Ann",
                                .last = "Young",
                                .email = "ann@school.example",
                                .parentEmail = "mum@home.example",
                                .form = "7B"});
    int64_t bob = lib.addPupil({.first = "Bob", .last = "Adams", .form = "7C"});  // no address of his own
    // Due three days ago, past the one-day threshold, so this loan yields letters to Ann, her
    // parent and the class contact.
    lib.lend(lib.owl, ann, MailLibrary::now - 20 * day, MailLibrary::now - 3 * day);
    // Due tomorrow, so it is a due-soon reminder, not an overdue one.
    lib.lend(lib.fox, bob, MailLibrary::now - 10 * day, MailLibrary::now + day);
    lib.store->setClassContact({"7B", "Ms Reed", "reed@school.example"});
    lib.store->queueFamilyLinkEmails(std::vector<int64_t>{ann}, "", lib.at);
    // Three for the overdue book, one family link and Bob's due-soon reminder.
    ASSERT_EQ(lib.store->pendingReminders(lib.at).size(), 5u);

    // Bob's reminder has no address: it counts neither as sent nor as failed.
    EXPECT_EQ(lib.run(), (ReminderRunResult{.sent = 4}));
    EXPECT_EQ(lib.recipients(), (std::vector<std::string>{"ann@school.example", "mum@home.example",
                                                          "reed@school.example", "mum@home.example"}));
    std::vector<std::string> subjects;
    for (int n = 1; n <= 4; ++n) subjects.push_back(lib.message(n)["subject"].get<std::string>());
    EXPECT_EQ(subjects, (std::vector<std::string>{"Overdue library books", "Overdue library books for Ann Young",
                                                  "Overdue library books in 7B", "Ann's library page"}));
    EXPECT_NE(decoded(lib.message(1)["tree"]).find("• Owl Hill — due "), std::string::npos);
    EXPECT_EQ(lib.message(1)["fromAddress"], "library@hillside.example");

    // Each went into the log; the reminder without an address did not.
    auto history = lib.store->reminderHistory(40);
    // History comes newest first, the reverse of the sending order. An entry with an error would
    // gain an exclamation mark and break the comparison.
    std::vector<std::string> kinds;
    for (const auto& entry : history) kinds.push_back(std::string(rawValue(entry.kind)) + (entry.error ? "!" : ""));
    EXPECT_EQ(kinds, (std::vector<std::string>{"familyLink", "teacherDigest", "parentOverdue", "overdue"}));
    auto left = lib.store->pendingReminders(lib.at);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id(), "dueSoon-" + std::to_string(bob));
    // Bob's reminder is still pending, yet the run reports nothing due because it can't be mailed.
    EXPECT_EQ(lib.run(), (ReminderRunResult{.nothingDue = true}));
    EXPECT_EQ(lib.peer.delivered(), 4);
}

// In Spanish, from the core library's own table in the build: the expected texts are read from it,
// so the test follows the translation instead of repeating it.
TEST(ReminderRuns, GoOutInTheLibrarysLanguage) {
    const auto file = VevuvezLocalisation::bundle() / VevuvezLocalisation::subdirectory / "es.json";
    ASSERT_TRUE(std::filesystem::exists(file)) << "no Spanish table in the build: " << file;
    // The table is keyed by the English text, so the lookups below use the full English wording.
    const Json spanish = parseJson(readFile(file))["strings"];
    RunLibrary lib;
    ASSERT_GT(lib.peer.port, 0) << lib.peer.log();
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    // A destructor does the reset so that it also happens when an ASSERT returns early from the
    // test.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::spanish, std::nullopt);
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young", .email = "ann@school.example"});
    lib.lend(lib.owl, ann, MailLibrary::now - 20 * day, MailLibrary::now - 3 * day);

    EXPECT_EQ(lib.run(), (ReminderRunResult{.sent = 1}));
    Json parsed = lib.message(1);
    // The fallback text can't match a real subject, so a missing table entry fails the test
    // instead of passing unnoticed.
    EXPECT_EQ(parsed["subject"], spanish.value("Overdue library books", "(not in the table)"));
    EXPECT_EQ(rawHeader(parsed, "Content-Language"), "es");
    // Every piece of the translated letter between its fill-ins is in the body, which names the book.
    std::string body = decoded(parsed["tree"]);
    std::string letter = spanish.value(
        "Dear {firstName},\n\nThese library books are now overdue:\n\n{books}\n\nPlease return them to the "
        "library as soon as you can.{fine}\n\nThank you,\n{school} Library",
        std::string("(not in the table)"));
    // Walks the letter from one placeholder to the next. With a start of "Dear {firstName},", the
    // brace is at 5, the first piece is "Dear " and the next search begins at 16, just past the
    // closing brace. When no brace is left, the rest of the letter is the last piece.
    for (size_t at = 0; at < letter.size();) {
        size_t open = letter.find('{', at);
        std::string piece = letter.substr(at, open == std::string::npos ? std::string::npos : open - at);
        // The mail body has CRLF line ends, so the piece is converted to match. Stepping on by 2
        // passes the inserted pair; a step of 1 would find the same newline again and never
        // finish.
        for (size_t n = piece.find('\n'); n != std::string::npos; n = piece.find('\n', n + 2))
            piece.replace(n, 1, "\r\n");
        if (!piece.empty()) {
            EXPECT_NE(body.find(piece), std::string::npos) << piece << "\nin\n" << body;
        }
        at = open == std::string::npos ? letter.size() : letter.find('}', open) + 1;
    }
    EXPECT_NE(body.find("Owl Hill"), std::string::npos) << body;
    // Guards against English leaking into the letter, but applies only if the translation itself
    // doesn't contain that sentence.
    if (letter.find("These library books are now overdue") == std::string::npos) {
        EXPECT_EQ(body.find("These library books are now overdue"), std::string::npos) << body;
    }
}

// A school with no name yet: every letter, and the class digest, signs off with a text of its own in
// the library's language, not with the word for school standing in for the name.
TEST(ReminderRuns, SignOffNaturallyWhileTheSchoolHasNoName) {
    RunLibrary lib;
    lib.store->updateSettings([](LibrarySettings& s) { s.schoolName = ""; });
    int64_t ann = lib.addPupil({.first = "Ann",
                                .last = "Young",
                                .email = "ann@school.example",
                                .parentEmail = "mum@home.example",
                                .form = "7B"});
    lib.lend(lib.owl, ann, MailLibrary::now - 20 * day, MailLibrary::now - 3 * day);
    lib.store->setClassContact({"7B", "Ms Reed", "reed@school.example"});
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    const std::vector<std::pair<ostrin::AppLanguage, std::string>> languages = {
        {ostrin::AppLanguage::english, "The school library"},
        {ostrin::AppLanguage::german, "Die Schulbibliothek"},
        {ostrin::AppLanguage::russian, "Школьная библиотека"},
        {ostrin::AppLanguage::japanese, "学校図書館"},
        {ostrin::AppLanguage::french, "La bibliothèque de l'établissement"},
    };
    for (const auto& [language, signOff] : languages) {
        ostrin::Translator::setLanguage(language, std::nullopt);
        // Letters are worded when the pending list is asked for, so one loan can be checked in
        // every language without sending anything.
        auto due = lib.store->pendingReminders(lib.at);
        // The letters to Ann and her parent, and the digest for 7B.
        ASSERT_EQ(due.size(), 3u);
        for (const auto& reminder : due) {
            // The newline in front makes the sign-off the whole last line, so a longer line that
            // merely ends in these words would fail.
            EXPECT_TRUE(reminder.body.ends_with("\n" + signOff)) << signOff << "\n" << reminder.body;
        }
    }
}

TEST(ReminderRuns, GiveUpAfterThreeFailuresBeforeAnySuccessAndLogTheFailures) {
    RunLibrary lib;
    // Nothing listens on this port, so each connection attempt fails.
    lib.setUp([](LibrarySettings& s) { s.smtpPort = closedPort(); });
    // Four reminders, one more than the limit: a run that didn't give up would report four
    // failures.
    for (int n = 0; n < 4; ++n) {
        int64_t pupil = lib.addPupil({.first = "P" + std::to_string(n), .last = "Q", .email = "p@school.example"});
        // The due dates lie 10, 9, 8 and 7 days back, so all four are overdue.
        lib.lend(lib.addBook("C" + std::to_string(n), "Book"), pupil, MailLibrary::now - 20 * day,
                 MailLibrary::now - (10 - n) * day);
    }
    auto run = lib.run();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->sent, 0);
    EXPECT_EQ(run->failed, 3);
    EXPECT_FALSE(run->lastError.empty());
    auto history = lib.store->reminderHistory(40);
    ASSERT_EQ(history.size(), 3u);
    // Each attempt logs its own error; curl's texts carry their timing, so only the newest is the run's.
    EXPECT_EQ(history.front().error, run->lastError);
    for (const auto& entry : history) EXPECT_TRUE(entry.error && !entry.error->empty());
    EXPECT_EQ(summary(*run), "0 emails sent. 3 failed: " + run->lastError);
}

TEST(ReminderRuns, StopWhenASentReminderCantBeLogged) {
    RunLibrary lib;
    for (const char* first : {"Ann", "Bob"}) {
        int64_t pupil = lib.addPupil({.first = first, .last = "Young", .email = "pupil@school.example"});
        lib.lend(lib.addBook(std::string("X") + first, "Book"), pupil, MailLibrary::now - 20 * day,
                 MailLibrary::now - 2 * day);
    }
    // Makes every insert into the reminder log fail while reading still works, so the mail goes
    // out but can't be recorded.
    lib.db->query("CREATE TRIGGER full BEFORE INSERT ON reminders BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    auto run = lib.run();
    ASSERT_TRUE(run);
    // The letter did leave, so it counts as sent and not as failed; the logging error is reported
    // in lastError. The run stops before the second pupil, since further letters would go out with
    // no record to keep them from being sent again.
    EXPECT_EQ(run->sent, 1);
    EXPECT_EQ(run->failed, 0);
    EXPECT_NE(run->lastError.find("disk is full"), std::string::npos) << run->lastError;
    EXPECT_EQ(lib.peer.delivered(), 1);
}

TEST(ReminderRuns, NeedTheMailSettingsAndSayWhenNothingIsDue) {
    RunLibrary lib;
    // With usable settings and no loans there is a result that says so, unlike the nullopt below
    // for settings that can't send.
    EXPECT_EQ(lib.run(), (ReminderRunResult{.nothingDue = true}));
    // Without an @ this is no mail address, and the run doesn't start.
    lib.setUp([](LibrarySettings& s) { s.fromAddress = "library"; });
    EXPECT_EQ(lib.run(), std::nullopt);
    lib.setUp([](LibrarySettings& s) {
        // The address is made valid again so that the blank host is the one reason left; a single
        // space counts as no host.
        s.fromAddress = "library@hillside.example";
        s.smtpHost = " ";
    });
    EXPECT_EQ(lib.run(), std::nullopt);
}

TEST(ReminderRuns, SummariseInOneLine) {
    // One takes the singular, while zero and two take the plural. The failure part appears when
    // something failed, and ends with the last error.
    EXPECT_EQ(summary({.sent = 1}), "1 email sent.");
    EXPECT_EQ(summary({}), "0 emails sent.");
    EXPECT_EQ(summary({.sent = 2, .failed = 1, .lastError = "refused"}), "2 emails sent. 1 failed: refused");
}
