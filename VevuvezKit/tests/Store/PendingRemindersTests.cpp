/*
 * Checks which reminder messages a library has pending at a fixed moment and what each one says.
 * Each test starts from a small library, adjusts the settings, adds pupils, loans and reservations
 * timed from `now`, and writes log rows for notices sent or failed earlier. The pending list is
 * then compared by id, order and text. Loans and log drive the result together: the due date
 * decides whether a notice applies, and the log whether it goes out again. Teachers' digests
 * follow the same path but take the log summary as an argument.
 */
#include <gtest/gtest.h>

#include "MailFixture.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"

using namespace vevuvez;
using vevuvez::testing::MailLibrary;
using vevuvez::testing::refusal;

namespace {

// Plain seconds, so a case can sit exactly on a limit or one second to either side of it.
constexpr int64_t day = MailLibrary::day, hour = MailLibrary::hour, now = MailLibrary::now;

// A library with three books and one known set of reminder settings. The base part is built before
// the book members, so their initialisers can already add rows.
struct ReminderLibrary : MailLibrary {
    int64_t owl = addBook("B1", "Owl Hill");
    int64_t fox = addBook("B2", "Fox Wood");
    int64_t sea = addBook("B3", "Sea Cave");

    ReminderLibrary() {
        // Every setting the pupil tests lean on is given here, and a later setUp changes just the
        // fields it names. Teachers and fines start off, so no digest joins the pupils' lists and
        // no fine sentence enters the bodies unless a test turns them on.
        setUp([](LibrarySettings& s) {
            s.remindDueSoonDays = 3;
            s.remindOverdueAfterDays = 1;
            s.remindOverdueEveryDays = 7;
            s.remindParents = true;
            s.remindReservations = true;
            s.reservationHoldDays = 5;
            s.remindTeachers = false;
            s.finesEnabled = false;
            s.schoolName = "Hillside";
            s.currencySymbol = "£";
        });
    }
    // A loan due `dueIn` seconds from now (negative: overdue).
    int64_t lendDue(int64_t book, int64_t pupil, int64_t dueIn) {
        // The lending time stays 14 days back whatever `dueIn` is, so the due date is all that
        // differs between loans.
        return lend(book, pupil, now - 14 * day, now + dueIn);
    }
    // Expected texts get their dates from the app's own formatter, so the tests don't fix one
    // regional format.
    std::string date(int64_t seconds) { return AppFormat::dateText(Date::fromDatabase(seconds)); }
    const PendingReminder* find(const std::vector<PendingReminder>& list, const std::string& id) {
        for (const auto& r : list)
            if (r.id() == id) return &r;
        return nullptr;
    }
};

}  // namespace

// The timing of one pupil's loan against the settings and the log.
TEST(PendingReminders, OfferEachNoticeAtItsMoment) {
    // An earlier attempt at a notice, `ago` seconds before now. A failed one is logged with an
    // error text, a successful one with none.
    struct Logged {
        ReminderKind kind;
        int64_t ago;
        bool failed = false;
    };
    struct Case {
        const char* what;
        int64_t dueIn;
        std::vector<Logged> log;
        std::vector<const char*> kinds;  // of the result, in order
        // A row names these only when it differs from the defaults. They are filled by position,
        // so a row that changes just the repeat interval must spell out the two before it: 3, 1,
        // 0.
        int64_t dueSoonDays = 3, afterDays = 1, everyDays = 7;
    };
    using K = ReminderKind;
    // The limits are inclusive: due in exactly 3 days gives a notice and one second more gives
    // none; exactly 1 day overdue gives one and a second less gives none. The repeat after 7 days
    // works the same way. A recent failure outranks an older success: with a success 8 days ago
    // and a failure 5 h 59 min ago nothing goes out, but once the failure is 6 h old it stops
    // counting and the 8 days, being over 7, make the notice due.
    const Case cases[] = {
        {"due exactly now is due soon, not overdue", 0, {}, {"dueSoon"}},
        {"due in exactly 3 days", 3 * day, {}, {"dueSoon"}},
        {"due in 3 days and a second", 3 * day + 1, {}, {}},
        {"no due-soon notices at 0 days", hour, {}, {}, 0},
        {"a second short of a day overdue", -(day - 1), {}, {}},
        {"exactly a day overdue", -day, {}, {"overdue"}},
        {"overdue notices off at 0 days", -10 * day, {}, {}, 3, 0},
        {"sent a second short of 7 days ago", -20 * day, {{K::overdue, 7 * day - 1}}, {}},
        {"sent exactly 7 days ago", -20 * day, {{K::overdue, 7 * day}}, {"overdue"}},
        {"sent once, never again at 0 days", -40 * day, {{K::overdue, 30 * day}}, {}, 3, 1, 0},
        {"a failure 5 h 59 min ago holds back over an older success",
         -20 * day,
         {{K::overdue, 8 * day}, {K::overdue, 5 * hour + 59 * 60, true}},
         {}},
        {"a failure exactly 6 h ago does not",
         -20 * day,
         {{K::overdue, 8 * day}, {K::overdue, 6 * hour, true}},
         {"overdue"}},
        {"a failure alone is tried again after 6 h", -20 * day, {{K::overdue, 6 * hour, true}}, {"overdue"}},
        {"due soon once per loan, also after a renewal", 2 * day, {{K::dueSoon, 10 * day}}, {}},
        {"a failed due-soon notice waits 6 h", day, {{K::dueSoon, 5 * hour, true}}, {}},
        {"and then goes again", day, {{K::dueSoon, 6 * hour, true}}, {"dueSoon"}},
        {"an overdue notice before a renewal counts after it", -2 * day, {{K::overdue, 10 * day}}, {}, 3, 1, 0},
        {"a due-soon notice doesn't hold back the overdue one", -2 * day, {{K::dueSoon, 4 * day}}, {"overdue"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new library for each case, so no loan or log row carries over to the next.
        ReminderLibrary lib;
        lib.setUp([&](LibrarySettings& s) {
            s.remindDueSoonDays = c.dueSoonDays;
            s.remindOverdueAfterDays = c.afterDays;
            s.remindOverdueEveryDays = c.everyDays;
        });
        // Ann has no parent address, so the parent copies switched on in the fixture add nothing
        // to the expected ids.
        int64_t ann = lib.addPupil({.first = "Ann", .last = "Young", .email = "ann@school.example"});
        int64_t loan = lib.lendDue(lib.owl, ann, c.dueIn);
        for (const auto& l : c.log)
            lib.logged(l.kind, loan, now - l.ago, l.failed ? std::optional<std::string>("timed out") : std::nullopt);
        std::vector<std::string> expected;
        // An id joins the kind and the pupil, not the loan, as in "overdue-1" for pupil 1.
        for (const char* kind : c.kinds) expected.push_back(std::string(kind) + "-" + std::to_string(ann));
        EXPECT_EQ(lib.dueIDs(), expected);
    }
}

// Ann's own notice went out a day ago, inside the 7-day interval, so just her parent's copy is
// due. Bob is the reverse. Cy has no parent address and gets his own notice alone.
TEST(PendingReminders, TheParentCopyIsJudgedOnItsOwnAndNeedsAParentAddress) {
    ReminderLibrary lib;
    // The blanks around the parent's address are there to be trimmed; the check on `to` below
    // expects the bare address.
    int64_t ann = lib.addPupil(
        {.first = "Ann", .last = "Young", .email = "ann@school.example", .parentEmail = " \tmum@home.example "});
    int64_t bob = lib.addPupil({.first = "Bob", .last = "Adams", .parentEmail = "dad@home.example"});
    int64_t cy = lib.addPupil({.first = "Cy", .last = "Twombly", .email = "cy@school.example"});
    int64_t annLoan = lib.lendDue(lib.owl, ann, -3 * day);
    int64_t bobLoan = lib.lendDue(lib.fox, bob, -2 * day);
    lib.lendDue(lib.sea, cy, -2 * day);
    lib.logged(ReminderKind::overdue, annLoan, now - day);        // the pupil heard yesterday
    lib.logged(ReminderKind::parentOverdue, bobLoan, now - day);  // Bob's parent did

    auto due = lib.due();
    std::vector<std::string> ids;
    for (const auto& r : due) ids.push_back(r.id());
    const auto id = [](const char* kind, int64_t pupil) { return std::string(kind) + "-" + std::to_string(pupil); };
    // Ann's loan is the longest overdue and comes first, even though hers is the parent copy: the
    // kind doesn't outrank the due date here.
    EXPECT_EQ(ids, (std::vector<std::string>{id("parentOverdue", ann), id("overdue", bob), id("overdue", cy)}));
    EXPECT_EQ(due[0].to, "mum@home.example");
    EXPECT_EQ(due[1].to, "");  // listed all the same; the sender passes it over
}

// Lee has both addresses and something for each kind of notice: an overdue loan, one due soon and
// a ready reservation. The leaving date is therefore what empties the list.
TEST(PendingReminders, LeaversGetNothing) {
    ReminderLibrary lib;
    int64_t lee = lib.addPupil({.first = "Lee",
                                .last = "Gone",
                                .email = "lee@school.example",
                                .parentEmail = "lee.parent@home.example",
                                .leftAt = now - day});
    lib.lendDue(lib.owl, lee, -5 * day);
    lib.lendDue(lib.fox, lee, day);
    lib.reserve(lib.sea, lee, "ready");
    EXPECT_EQ(lib.due(), std::vector<PendingReminder>{});
}

TEST(PendingReminders, GroupEachPupilsBooksPerKindInTheOrderOfTheirEarliestLoan) {
    ReminderLibrary lib;
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young", .email = "ann@school.example"});
    int64_t bob = lib.addPupil({.first = "Bob", .last = "Adams", .email = " bob@school.example\t"});
    // Bob's loans, 5 and 2 days late, lie on either side of Ann's at 3. They must still form one
    // message, placed by the 5-day loan and so ahead of hers. These locals hold loan ids, while
    // `lib.owl` and the like are book ids.
    int64_t owl = lib.lendDue(lib.owl, bob, -5 * day);
    int64_t fox = lib.lendDue(lib.fox, ann, -3 * day);
    int64_t sea = lib.lendDue(lib.sea, bob, -2 * day);
    int64_t soon = lib.lendDue(lib.addBook("B4", "Moon Lake"), ann, day);
    int64_t held = lib.reserve(lib.addBook("B5", "Star Field"), ann, "ready");
    // A reservation still waiting gives no notice, so Bob has no fourth kind of entry below.
    lib.reserve(lib.addBook("B6", "Rain Town"), bob, "waiting");

    auto due = lib.due();
    std::vector<std::string> ids;
    for (const auto& r : due) ids.push_back(r.id());
    const auto id = [](const char* kind, int64_t pupil) { return std::string(kind) + "-" + std::to_string(pupil); };
    EXPECT_EQ(ids, (std::vector<std::string>{id("overdue", bob), id("overdue", ann), id("dueSoon", ann),
                                             id("reservationReady", ann)}));
    const PendingReminder& bobs = due[0];
    EXPECT_EQ(bobs.items, (std::vector<PendingReminder::Item>{{owl, "Owl Hill"}, {sea, "Sea Cave"}}));
    EXPECT_EQ(bobs.to, "bob@school.example");
    EXPECT_EQ(bobs.studentName, "Bob Adams");
    EXPECT_EQ(bobs.subject, "Overdue library books");
    // The whole text is compared, which also fixes the order of the books: earliest due date
    // first.
    EXPECT_EQ(bobs.body, "Dear Bob,\n\nThese library books are now overdue:\n\n• Owl Hill — due " +
                             lib.date(now - 5 * day) + "\n• Sea Cave — due " + lib.date(now - 2 * day) +
                             "\n\nPlease return them to the library as soon as you can.\n\nThank you,\nHillside "
                             "Library");
    EXPECT_EQ(due[1].items, (std::vector<PendingReminder::Item>{{fox, "Fox Wood"}}));
    EXPECT_EQ(due[2].items, (std::vector<PendingReminder::Item>{{soon, "Moon Lake"}}));
    EXPECT_EQ(due[2].subject, "Library books due back soon");
    // For a reservation the item carries the reservation's id, where the loan notices carry the
    // loan's.
    EXPECT_EQ(due[3].items, (std::vector<PendingReminder::Item>{{held, "Star Field"}}));
    EXPECT_EQ(due[3].html, std::nullopt);
    EXPECT_EQ(due[3].unsubscribeURL, std::nullopt);
}

TEST(PendingReminders, AReadyReservationIsAnnouncedOnceWithItsHoldDateWhenItHasOne) {
    struct Case {
        const char* what;
        int64_t holdDays;
        bool readyTime;
        std::string line;  // "" for no notice
    };
    // The table needs a formatted date before any case has a library of its own; this one supplies
    // it.
    ReminderLibrary probe;
    // The hold date is the ready time plus the hold days: ready at now with 5 days gives now + 5
    // days. If either part is missing, the line is the bare title.
    const Case cases[] = {
        {"kept for 5 days", 5, true, "• Star Field — kept for you until " + probe.date(now + 5 * day)},
        {"no hold days", 0, true, "• Star Field"},
        {"no ready time", 5, false, "• Star Field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReminderLibrary lib;
        lib.setUp([&](LibrarySettings& s) {
            s.reservationHoldDays = c.holdDays;
            // With nothing but the book list in the template, the body can be compared as a whole.
            s.readyBody = "{books}";
        });
        int64_t ann = lib.addPupil({.first = "Ann", .last = "Young", .email = "ann@school.example"});
        int64_t held = lib.reserve(lib.addBook("B5", "Star Field"), ann, "ready");
        // No WHERE is needed, as the library holds a single reservation.
        if (!c.readyTime) lib.db->query("UPDATE reservations SET ready_at = NULL");
        auto due = lib.due();
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0].body, c.line);

        // A month-old success still silences the notice. Unlike an overdue notice, this kind has
        // no repeat interval.
        lib.logged(ReminderKind::reservationReady, held, now - 30 * day);
        EXPECT_EQ(lib.due(), std::vector<PendingReminder>{});
    }
    ReminderLibrary off;
    off.setUp([](LibrarySettings& s) { s.remindReservations = false; });
    // A missing address doesn't keep a notice off the list, as Bob's case above shows, so the
    // empty result comes from the switch.
    off.reserve(off.owl, off.addPupil({.first = "Ann", .last = "Young"}), "ready");
    EXPECT_EQ(off.due(), std::vector<PendingReminder>{});
}

// ─── Messages ────────────────────────────────────────────────────────────────────────────────

TEST(ReminderMessages, FineSentencesCountWhatIsOwedAndWhatIsStillRunning) {
    struct Case {
        const char* what;
        bool enabled;
        int64_t cap;
        int64_t owed;
        std::string fine;
    };
    // Amounts are in hundredths. 3 days late less 1 grace day is 2 days at 10, so 20 or £0.20; a
    // cap of 15 cuts that to £0.15, and a cap of 0 means no cap. With 100 already owed the sum is
    // 120, or £1.20. With fines off even the owed amount goes unmentioned.
    const Case cases[] = {
        {"3 days late at 10 a day after 1 grace day", true, 0, 0, "\n\nLate fines so far: £0.20."},
        {"capped at 15", true, 15, 0, "\n\nLate fines so far: £0.15."},
        {"with 1.00 owed", true, 0, 100, "\n\nLate fines so far: £1.20."},
        {"fines off", false, 0, 100, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReminderLibrary lib;
        lib.setUp([&](LibrarySettings& s) {
            s.finesEnabled = c.enabled;
            s.finePerDay = 10;
            s.fineGraceDays = 1;
            s.fineMaxPerLoan = c.cap;
            s.holidaysJSON = "[]";
        });
        int64_t ann = lib.addPupil(
            {.first = "Ann", .last = "Young", .email = "ann@school.example", .parentEmail = "mum@home.example"});
        lib.lendDue(lib.owl, ann, -3 * day);
        // This loan was 10 days late when it came back. It is no longer listed and adds no running
        // fine of its own, as the first case's £0.20 shows; it is there to carry the owed fine.
        int64_t old = lib.lendDue(lib.fox, ann, -30 * day);
        lib.db->query("UPDATE loans SET returned_at = ? WHERE id = ?", {now - 20 * day, old});
        if (c.owed)
            lib.db->query(
                "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,1,?,'owed')",
                {old, ann, c.owed, now});
        auto due = lib.due();
        // The pupil's notice and the parent's copy, in that order.
        ASSERT_EQ(due.size(), 2u);
        // Matching on into "Thank you" matters for the case with fines off: it proves that nothing
        // stands between the two sentences.
        const std::string sentence = "as soon as you can." + c.fine + "\n\nThank you,";
        EXPECT_NE(due[0].body.find(sentence), std::string::npos) << due[0].body;
        EXPECT_NE(due[1].body.find("as soon as you can?" + c.fine + "\n\nThank you,"), std::string::npos)
            << due[1].body;
    }
}

TEST(ReminderMessages, TheLibrarysOwnTextsFillOnlyTheSixPlaceholders) {
    ReminderLibrary lib;
    lib.setUp([](LibrarySettings& s) {
        // A subject of blanks counts as unset, so the default subject is expected below.
        s.dueSoonSubject = " \n\t ";
        // After the six known names come three that must stay as written: one in the wrong case,
        // one with a space inside the braces, and one unknown.
        s.dueSoonBody = "{count} for {firstName} ({student}) at {school}: {books}{fine} {First} {firstName } {link}";
        // The outer blanks of a subject that has text are kept, not trimmed.
        s.overdueSubject = " Late, {firstName}! ";
        s.overdueBody = "{books}";
        s.schoolName = "";
        s.finesEnabled = true;
        s.finePerDay = 10;
        s.fineGraceDays = 0;
        s.fineMaxPerLoan = 0;
    });
    int64_t solo =
        lib.addPupil({.first = "", .last = "Solo", .email = "solo@school.example", .parentEmail = "p@x.example"});
    lib.lendDue(lib.owl, solo, day);
    // A title that looks like a placeholder must come through untouched: text put in for {books}
    // isn't searched for placeholders again.
    lib.lendDue(lib.addBook("B9", "The {school} Ghost"), solo, 2 * day);
    lib.lendDue(lib.fox, solo, -5 * day);
    // Loan 1 is the first loan made above, Owl Hill's, which isn't overdue. The fine counts for
    // the pupil as a whole, not for the books listed.
    lib.db->query(
        "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(1,?,50,1,?,'owed')",
        {solo, now});

    auto due = lib.due();
    ASSERT_EQ(due.size(), 3u);
    const PendingReminder *overdue = &due[0], *parent = &due[1], *soon = &due[2];
    EXPECT_EQ(overdue->subject, " Late, Solo! ");
    // A template without {fine} leaves the fines out, though £1.00 is owed in all.
    EXPECT_EQ(overdue->body, "• Fox Wood — due " + lib.date(now - 5 * day));
    // The parent copy keeps the default texts whatever the library's own say.
    EXPECT_EQ(parent->subject, "Overdue library books for Solo");
    // 5 days late at 10 a day with no grace is 50, and the 50 owed makes 100, or £1.00.
    EXPECT_TRUE(parent->body.ends_with("Late fines so far: £1.00.\n\nThank you,\nThe school library")) << parent->body;
    EXPECT_EQ(soon->subject, "Library books due back soon");
    // {fine} leaves nothing in a due-soon notice, even for a pupil with fines to pay.
    EXPECT_EQ(soon->body, "2 for Solo (Solo) at School: • Owl Hill — due " + lib.date(now + day) +
                              "\n• The {school} Ghost — due " + lib.date(now + 2 * day) +
                              " {First} {firstName } {link}");
}

// ─── Teachers' digests ───────────────────────────────────────────────────────────────────────

namespace {

// Two pupils in different forms of one year group, and a leaver in the first form, for telling
// form contacts from year contacts. The fixture's settings are applied first and this constructor
// then changes two of them.
struct ClassLibrary : ReminderLibrary {
    int64_t ann = addPupil({.first = "Ann", .last = "Young", .form = "7B", .yearGroup = "Year 7"});
    int64_t bob = addPupil({.first = "Bob", .last = "Adams", .form = "7C", .yearGroup = "Year 7"});
    int64_t lee = addPupil({.first = "Lee", .last = "Gone", .form = "7B", .leftAt = now - day});
    ClassLibrary() {
        setUp([](LibrarySettings& s) {
            s.remindTeachers = true;
            s.remindParents = false;
        });
    }
    // The log isn't read here. With the default empty summary every loan counts as not yet
    // announced; pass the store's current summary to take earlier digests into account.
    std::vector<PendingReminder> digests(const ReminderLogSummary& log = {}) { return store->teacherDigests(log, at); }
};

}  // namespace

TEST(TeacherDigests, ListTheClassesOverdueBooksForEveryContactWithAUsableAddress) {
    ClassLibrary lib;
    lib.store->setClassContact({"7A", "Mr Nobody", "not an address"});
    // Contacts match a pupil's form or year group in any case: "7b" finds Ann in 7B, and "YEAR 7"
    // finds both her and Bob. The texts use the contact's spelling.
    lib.store->setClassContact({"7b", "Ms Reed", "reed@school.example"});
    lib.store->setClassContact({"YEAR 7", "", "year7@school.example"});
    int64_t owl = lib.lendDue(lib.owl, lib.ann, -4 * day);
    int64_t fox = lib.lendDue(lib.fox, lib.bob, -2 * day);
    // Two books that must appear in no digest: one lent to a leaver, one a second short of a day
    // overdue.
    lib.lendDue(lib.sea, lib.lee, -3 * day);
    lib.lendDue(lib.addBook("B7", "Not Yet"), lib.ann, -(day - 1));

    auto digests = lib.digests();
    ASSERT_EQ(digests.size(), 2u);
    const PendingReminder& form = digests[0];
    EXPECT_EQ(form.id(), "teacherDigest--2");  // the 7A contact still counts
    EXPECT_EQ(form.studentName, "Ms Reed");
    EXPECT_EQ(form.to, "reed@school.example");
    EXPECT_EQ(form.subject, "Overdue library books in 7b");
    EXPECT_EQ(form.items, (std::vector<PendingReminder::Item>{{owl, "Owl Hill"}}));
    EXPECT_EQ(form.body, "Dear Ms Reed,\n\nThese library books are overdue in 7b:\n\n• Owl Hill — Ann Young, due " +
                             lib.date(now - 4 * day) +
                             "\n\nPlease remind the children to bring them back.\n\nThank you,\nHillside Library");
    const PendingReminder& year = digests[1];
    // A digest belongs to no pupil, so this field holds the contact's place as a negative number:
    // 7A is -1, 7b is -2 and YEAR 7 is -3.
    EXPECT_EQ(year.studentID, -3);
    EXPECT_EQ(year.studentName, "YEAR 7");
    EXPECT_TRUE(year.body.starts_with("Hello,\n\n")) << year.body;
    EXPECT_EQ(year.items, (std::vector<PendingReminder::Item>{{owl, "Owl Hill"}, {fox, "Fox Wood"}}));
    auto pending = lib.store->pendingReminders(lib.at);
    // The full list also holds the pupils' own overdue notices; what remains must equal the
    // digests made directly.
    std::erase_if(pending, [](const PendingReminder& r) { return r.kind != ReminderKind::teacherDigest; });
    EXPECT_EQ(pending, digests);

    // The form's and the year group's digests share their loans' log keys.
    lib.store->recordReminder(form, std::nullopt, lib.at);
    auto after = lib.digests(lib.store->reminderLogSummary());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].items, year.items);  // still due for Fox Wood, and lists Owl Hill with it
    lib.store->recordReminder(after[0], std::nullopt, lib.at);
    EXPECT_EQ(lib.digests(lib.store->reminderLogSummary()), std::vector<PendingReminder>{});
}

// One loan that is new or due again is enough to send a digest, which then lists the class's other
// overdue loans too. The exception is a loan whose last attempt failed under 6 hours ago, which is
// left out.
TEST(TeacherDigests, AreDueWhenAnyLoanIsNewOrDueAgain) {
    struct Logged {
        int64_t ago;
        bool failed = false;
    };
    struct Case {
        const char* what;
        std::vector<Logged> owlLog, foxLog;
        int64_t everyDays;
        std::vector<std::string> listed;  // empty: no digest
    };
    // In "one due again" Owl Hill went out 1 day ago and Fox Wood 7. Fox Wood has reached the
    // interval and brings Owl Hill along. At 0 days nothing falls due again, so even 30 days
    // change nothing.
    const Case cases[] = {
        {"both new", {}, {}, 7, {"Owl Hill", "Fox Wood"}},
        {"one sent lately, one new", {{day}}, {}, 7, {"Owl Hill", "Fox Wood"}},
        {"both sent lately", {{day}}, {{2 * day}}, 7, {}},
        {"one due again", {{day}}, {{7 * day}}, 7, {"Owl Hill", "Fox Wood"}},
        {"at 0 days a sent loan never makes one due", {{30 * day}}, {{30 * day}}, 0, {}},
        {"a failure 5 h ago leaves the loan out", {{5 * hour, true}}, {}, 7, {"Fox Wood"}},
        {"after 6 h it is listed again", {{6 * hour, true}}, {}, 7, {"Owl Hill", "Fox Wood"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClassLibrary lib;
        lib.setUp([&](LibrarySettings& s) { s.remindOverdueEveryDays = c.everyDays; });
        lib.store->setClassContact({"7B", "Ms Reed", "reed@school.example"});
        int64_t owl = lib.lendDue(lib.owl, lib.ann, -4 * day);
        int64_t fox = lib.lendDue(lib.fox, lib.ann, -3 * day);
        // The -1 is the number of the only contact here. What holds a loan back is the loan's own
        // log row, as the shared keys in the test above show.
        for (const auto& l : c.owlLog)
            lib.logged(ReminderKind::teacherDigest, owl, now - l.ago,
                       l.failed ? std::optional<std::string>("x") : std::nullopt, -1);
        for (const auto& l : c.foxLog)
            lib.logged(ReminderKind::teacherDigest, fox, now - l.ago,
                       l.failed ? std::optional<std::string>("x") : std::nullopt, -1);
        std::vector<std::string> listed;
        for (const auto& digest : lib.digests(lib.store->reminderLogSummary()))
            for (const auto& item : digest.items) listed.push_back(item.title);
        EXPECT_EQ(listed, c.listed);
    }
}

TEST(TeacherDigests, NoneWhileTeachersAreNotRemindedOrOverdueNoticesAreOff) {
    // The unary plus turns each lambda into a plain function pointer. Without it the two have
    // different types and the list can't be deduced.
    for (auto change : {+[](LibrarySettings& s) { s.remindTeachers = false; },
                        +[](LibrarySettings& s) { s.remindOverdueAfterDays = 0; }}) {
        ClassLibrary lib;
        lib.setUp(change);
        lib.store->setClassContact({"7B", "Ms Reed", "reed@school.example"});
        // At 40 days late and with nothing logged, this loan would be due under the fixture's
        // settings, so the changed one is what stops the digest.
        lib.lendDue(lib.owl, lib.ann, -40 * day);
        EXPECT_EQ(lib.digests(), std::vector<PendingReminder>{});
    }
}

TEST(ClassContacts, AreTrimmedKeptOncePerClassInAnyCaseAndDeletedInAnyCase) {
    ClassLibrary lib;
    lib.store->setClassContact({" 7b \n", "  Ms Reed ", " reed@school.example "});
    // The same class in another case replaces the name and address, but the entry keeps the
    // spelling first saved, "7b".
    lib.store->setClassContact({"7B", "Mr Hart", "hart@school.example"});
    lib.store->setClassContact({"10a", "", ""});
    lib.store->setClassContact({"Year 7", "Ms Day", "day@school.example"});
    // The order is that of the text, not of saving or of the numbers: "10a" comes before "7b".
    EXPECT_EQ(lib.store->classContacts(), (std::vector<ClassContact>{{"10a", "", ""},
                                                                     {"7b", "Mr Hart", "hart@school.example"},
                                                                     {"Year 7", "Ms Day", "day@school.example"}}));
    // A class of blanks is empty once trimmed, and the contact is refused rather than saved.
    auto refused = refusal([&] { lib.store->setClassContact({" \t", "Ms Reed", "reed@school.example"}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description(), "Class is required.");

    lib.store->deleteClassContact("YEAR 7");
    // Deleting a class that has no contact does nothing and raises no error.
    lib.store->deleteClassContact("nothing");
    lib.store->deleteClassContact(" 10a");  // not trimmed, so no match
    // Of the three contacts only "Year 7" has gone, leaving 10a and 7b.
    EXPECT_EQ(lib.store->classContacts().size(), 2u);
    EXPECT_EQ(lib.store->classContacts()[1].id(), "7b");
}
