/*
 * Checks the log of reminders: writing it, condensing it by kind and pupil, and listing it as a
 * history. recordReminder adds rows to the reminders table, and reminderLogSummary and
 * reminderHistory then read those rows in two different ways. A row without an error stands for a
 * reminder that was sent. The last test follows family links from the queue to the log, where the
 * outcome of sending decides whether a link stays queued.
 */
#include <gtest/gtest.h>

#include "MailFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using vevuvez::testing::MailLibrary;

namespace {

// Name and address are the same whichever student is passed. The history test relies on this to
// show that names come from the student table and not from the notice.
PendingReminder overdueOf(int64_t student, std::vector<PendingReminder::Item> items) {
    return {.kind = ReminderKind::overdue,
            .studentID = student,
            .studentName = "Ann Young",
            .to = "ann@school.example",
            .subject = "Overdue library books",
            .body = "…",
            .items = std::move(items)};
}

}  // namespace

TEST(ReminderLogSummary, KeepsTheLatestSuccessAndTheLatestFailureOfEachKey) {
    MailLibrary lib;
    lib.logged(ReminderKind::overdue, 7, 100, "timed out");
    lib.logged(ReminderKind::overdue, 7, 300, "refused");
    // Written last, but its time lies between the two failures. Success and failure are kept side
    // by side for a key, each with its own latest time, so this success doesn't clear the failure
    // at 300.
    lib.logged(ReminderKind::overdue, 7, 200);
    lib.logged(ReminderKind::dueSoon, 7, 50, "");  // an empty error is still a failure
    lib.logged(ReminderKind::teacherDigest, 9, 60, std::nullopt, -2);
    // Plain SQL gets in a kind that ReminderKind doesn't have. The summary builds its keys from
    // the stored text, so the row still counts.
    lib.db->query("INSERT INTO reminders(kind, ref_id, student_id, sent_at) VALUES('mystery', 1, 1, 10)");

    ReminderLogSummary log = lib.store->reminderLogSummary();
    EXPECT_EQ(log.sent, (std::map<std::string, Date>{
                            {"overdue-7", Date(200)}, {"teacherDigest-9", Date(60)}, {"mystery-1", Date(10)}}));
    EXPECT_EQ(log.failed, (std::map<std::string, Date>{{"overdue-7", Date(300)}, {"dueSoon-7", Date(50)}}));
    // A failure holds its key back for 21,600 seconds, six hours. With the failure at 300, the key
    // is held at 21,899 and free again at 21,900.
    EXPECT_TRUE(log.heldBack("overdue-7", Date(300 + 21'599)));
    EXPECT_FALSE(log.heldBack("overdue-7", Date(300 + 21'600)));
    EXPECT_FALSE(log.heldBack("overdue-8", Date(300)));
}

TEST(PendingReminders, HaveTheirKindAndPupilAsIdentityAndTheirJSONForm) {
    PendingReminder notice = overdueOf(42, {{5, "Owl Hill"}});
    EXPECT_EQ(notice.id(), "overdue-42");
    EXPECT_EQ((PendingReminder{.kind = ReminderKind::dueSoon, .studentID = 42}).id(), "dueSoon-42");
    // The minus sign of a negative id stays, hence the two hyphens.
    EXPECT_EQ((PendingReminder{.kind = ReminderKind::teacherDigest, .studentID = -2}).id(), "teacherDigest--2");

    Json json = notice.toJson();
    // The whole object is compared, so this also shows that html and unsubscribeURL are left out
    // when they are not set.
    EXPECT_EQ(json, Json::parse(R"({"kind": "overdue", "studentID": 42, "studentName": "Ann Young",
        "to": "ann@school.example", "subject": "Overdue library books", "body": "…",
        "items": [{"refID": 5, "title": "Owl Hill"}]})"));
    EXPECT_EQ(PendingReminder::fromJson(json), notice);

    PendingReminder summary = notice;
    summary.kind = ReminderKind::readingSummary;
    summary.html = "<p>…</p>";
    summary.unsubscribeURL = "https://library.example/family/t/summaries";
    EXPECT_EQ(summary.toJson()["html"], "<p>…</p>");
    EXPECT_EQ(PendingReminder::fromJson(summary.toJson()), summary);
    // Kind names must match to the letter; a wrong capital is an error and not some default kind.
    json["kind"] = "Overdue";
    EXPECT_THROW(PendingReminder::fromJson(json), DecodingError);
}

TEST(RecordReminder, WritesOneRowPerItemAndTheHistoryListsThemNewestFirst) {
    MailLibrary lib;
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young"});
    int64_t solo = lib.addPupil({.first = "", .last = "Solo"});
    // The log keeps whole seconds and drops the fraction: now + 0.75 is stored as now, where
    // rounding would give now + 1.
    lib.store->recordReminder(overdueOf(ann, {{5, "Owl Hill"}, {6, "Fox Wood"}}), std::nullopt, lib.at.adding(0.75));
    lib.store->recordReminder(overdueOf(solo, {{8, "Sea Cave"}}), "550 mailbox unavailable", lib.at.adding(10));
    lib.store->recordReminder(overdueOf(solo, {{8, "Sea Cave"}}), "", lib.at.adding(20));
    // Uses up no row id either, so the next reminder becomes row 5 in the history below.
    lib.store->recordReminder(overdueOf(ann, {}), std::nullopt, lib.at.adding(30));  // nothing to log
    // No such pupil exists. The row is written all the same, and the history shows it with an
    // empty name.
    lib.store->recordReminder(overdueOf(9999, {{9, "Gone"}}), std::nullopt, lib.at.adding(40));
    lib.store->recordReminder({.kind = ReminderKind::teacherDigest, .studentID = -1, .items = {{5, "Owl Hill"}}},
                              std::nullopt, lib.at.adding(50));
    lib.db->query("INSERT INTO reminders(kind, ref_id, student_id, title, sent_at) VALUES('mystery', 1, ?, 'Odd', 60)",
                  {ann});

    auto rows = lib.db->query("SELECT * FROM reminders ORDER BY id LIMIT 2");
    EXPECT_EQ(rows[0].int_("sent_at"), MailLibrary::now);
    EXPECT_EQ(rows[1].int_("sent_at"), MailLibrary::now);
    EXPECT_EQ(rows[0].int_("student_id"), ann);
    EXPECT_TRUE(rows[1].value("error")->isNull());

    using E = ReminderLogEntry;
    auto at = [](int64_t plus) { return Date::fromDatabase(MailLibrary::now + plus); };
    // The order follows the row id, not the time sent: row 7 leads although its time is just 60.
    // Its unknown kind is shown as overdue.
    EXPECT_EQ(lib.store->reminderHistory(40),
              (std::vector<E>{
                  {7, ReminderKind::overdue, "Ann Young", "Odd", Date(60), std::nullopt},
                  {6, ReminderKind::teacherDigest, "", "Owl Hill", at(50), std::nullopt},
                  {5, ReminderKind::overdue, "", "Gone", at(40), std::nullopt},
                  {4, ReminderKind::overdue, "Solo", "Sea Cave", at(20), std::nullopt},
                  {3, ReminderKind::overdue, "Solo", "Sea Cave", at(10), "550 mailbox unavailable"},
                  {2, ReminderKind::overdue, "Ann Young", "Fox Wood", at(0), std::nullopt},
                  {1, ReminderKind::overdue, "Ann Young", "Owl Hill", at(0), std::nullopt},
              }));
    EXPECT_EQ(lib.store->reminderHistory(2).size(), 2u);
    // A limit of zero means no entries, not "no limit".
    EXPECT_EQ(lib.store->reminderHistory(0), std::vector<E>{});
    // The empty error is kept: shown as none, counted as a failure.
    EXPECT_EQ(lib.store->reminderLogSummary().failed.at("overdue-8"), at(20));
}

TEST(RecordReminder, AFailedInsertKeepsNoRowOfTheAttempt) {
    MailLibrary lib;
    // Refuses only the second item. The first insert would succeed by itself, so an empty table
    // afterwards proves that all items of a reminder are written in one transaction.
    lib.db->query(
        "CREATE TRIGGER no_gone BEFORE INSERT ON reminders WHEN NEW.title = 'Gone' BEGIN SELECT RAISE(ABORT, 'no'); "
        "END");
    EXPECT_THROW(lib.store->recordReminder(overdueOf(1, {{5, "Owl Hill"}, {6, "Gone"}}), std::nullopt, lib.at),
                 SQLiteError);
    EXPECT_EQ(lib.count("reminders"), 0);
}

TEST(RecordReminder, ASentFamilyLinkLeavesTheQueueAndAFailedOneStays) {
    MailLibrary lib;
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young", .parentEmail = "ann.parent@home.example"});
    int64_t bob = lib.addPupil({.first = "Bob", .last = "Adams", .parentEmail = "bob.parent@home.example"});
    lib.setUp([](LibrarySettings& s) {
        s.familyLinks = true;
        s.familyBaseURL = "https://library.example";
    });
    // Passing no student queues every pupil here, so both get an invitation.
    lib.store->queueFamilyLinkEmails(std::nullopt, "", lib.at);
    auto invitations = lib.store->familyLinkReminders({}, lib.at);
    ASSERT_EQ(invitations.size(), 2u);  // Adams, then Young

    // The invitations are sorted by last name, so index 0 belongs to the pupil who was added
    // second. That sending fails, and it is the one expected to remain in the queue.
    lib.store->recordReminder(invitations[0], "421 try later", lib.at);
    lib.store->recordReminder(invitations[1], std::nullopt, lib.at);
    auto queue = lib.store->queuedFamilyLinks();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].student, bob);
    // The link that was sent has left the queue, and the log still knows it under its kind and
    // pupil id.
    EXPECT_EQ(lib.store->reminderLogSummary().sent.count("familyLink-" + std::to_string(ann)), 1u);
}
