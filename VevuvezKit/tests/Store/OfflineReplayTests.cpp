// Queues of offline actions longer than the undo journal, sent as one batch against the library:
// the journal, the rows and what undoing leaves are those of the same actions sent one by one.

#include <gtest/gtest.h>

#include "VevuvezKit/Circulation/OfflineAction.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;

namespace {

using K = OfflineAction::Kind;
const StaffMember desk{.id = 1, .username = "desk", .displayName = "Front Desk"};

// Twenty titles of two copies each ("T01-a", "T01-b", …), six pupils, and T20 out to P6 with P5
// waiting for it.
struct Shelves {
    std::shared_ptr<LibraryStore> store = LibraryStore::inMemory();

    explicit Shelves(Date at) {
        store->setOnboardingDone();
        store->updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 0; });
        std::vector<int64_t> pupils;
        for (int i = 1; i <= 6; ++i)
            pupils.push_back(store
                                 ->saveStudent(Student{.admissionNumber = "P" + std::to_string(i),
                                                       .firstName = "Pupil",
                                                       .lastName = std::to_string(i)})
                                 .id);
        for (int t = 1; t <= 20; ++t) {
            std::string title = (t < 10 ? "T0" : "T") + std::to_string(t);
            for (const char* copy : {"-a", "-b"})
                store->saveBook(Book{.barcode = title + copy, .title = "Title " + title, .authors = "A. Writer"});
        }
        for (const char* copy : {"T20-a", "T20-b"}) store->checkOut(store->bookByBarcode(copy)->id, pupils[5], {}, at);
        store->reserve(store->bookByBarcode("T20-a")->id, pupils[4], at);
        // Not the entries a batch is compared by.
        LibraryStore::Internals(*store).undoJournal.entries.clear();
    }
};

struct Sent {
    std::vector<std::vector<OfflineActionAnswer>> answers;
    std::vector<UndoJournal::Entry> journal;
    std::vector<std::string> activity, rows, undone, rowsUndone;
};

std::vector<std::string> rows(LibraryStore& store) {
    std::vector<std::string> out;
    for (const auto& row : LibraryStore::Internals(store).db_.query(
             "SELECT 'loan ' || id || ' ' || book_id || ' ' || student_id || ' ' || loaned_at || ' ' || due_at || "
             "' ' || IFNULL(returned_at, '-') AS v FROM loans UNION ALL SELECT 'reservation ' || id || ' ' || "
             "book_id || ' ' || student_id || ' ' || state || ' ' || IFNULL(ready_at, '-') FROM reservations "
             "UNION ALL SELECT 'fine ' || id || ' ' || loan_id || ' ' || amount FROM fines ORDER BY 1"))
        out.push_back(row.string("v"));
    return out;
}

// Each queue sent as one batch, or each of its actions as a batch of its own; then every entry the
// journal keeps is undone, newest first.
Sent send(const std::vector<std::vector<OfflineAction>>& queues, bool asOneBatch, Date now) {
    Shelves shelves(now.adding(-86400));
    LibraryStore& store = *shelves.store;
    Sent out;
    for (const auto& queue : queues) {
        auto& answers = out.answers.emplace_back();
        if (asOneBatch) {
            answers = store.replayOffline(queue, desk, now);
        } else {
            for (const auto& action : queue) answers.push_back(store.replayOffline({action}, desk, now).at(0));
        }
    }
    out.journal = LibraryStore::Internals(store).undoJournal.entries;
    for (const auto& entry : store.recentActivity(-1)) out.activity.push_back(entry.action + ": " + entry.detail);
    out.rows = rows(store);
    for (const auto& item : store.undoList(now)) out.undone.push_back(store.undo(item.id, now).title);
    out.rowsUndone = rows(store);
    return out;
}

std::vector<OfflineAction> lends(int from, int count, const char* copy, Date at) {
    std::vector<OfflineAction> out;
    for (int t = from; t < from + count; ++t)
        out.push_back({.kind = K::lend,
                       .student = "P" + std::to_string(1 + t % 4),
                       .book = (t < 10 ? "T0" : "T") + std::to_string(t) + copy,
                       .at = at.adding(t)});
    return out;
}

}  // namespace

TEST(OfflineReplay, ABatchLongerThanTheJournalKeepsTheEntriesOfItsActionsSentOneByOne) {
    const Date now = Date::now();
    const Date at = now.adding(-3600);
    auto concat = [](std::vector<std::vector<OfflineAction>> parts) {
        std::vector<OfflineAction> out;
        for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // Both copies of T01–T19 lent, then the a-copies given back; T20-a comes back to P5's
    // reservation and is lent to her.
    const std::vector<OfflineAction> applied = concat({
        lends(1, 19, "-a", at),
        lends(1, 19, "-b", at.adding(100)),
        {{.kind = K::giveBack, .book = "T20-a", .at = at.adding(200)},
         {.kind = K::lend, .student = "P5", .book = "T20-a", .at = at.adding(201)}},
        [&] {
            std::vector<OfflineAction> back;
            for (const auto& lend : lends(1, 12, "-a", at.adding(300)))
                back.push_back({.kind = K::giveBack, .book = lend.book, .at = lend.at});
            return back;
        }(),
    });
    // Most of the last thirty refused (copies lent already, a pupil no one has): entries from the
    // early part of the batch are among the journal's last.
    std::vector<OfflineAction> refusedTail = concat({lends(1, 19, "-a", at), lends(1, 19, "-a", at.adding(50))});
    refusedTail.push_back({.kind = K::lend, .student = "NOBODY", .book = "T19-b", .at = at.adding(90)});
    refusedTail.push_back({.kind = K::lend, .student = "P6", .book = "T19-b", .at = at.adding(91)});
    // Applied actions between refused ones, refusals making up the last of them.
    std::vector<OfflineAction> mixed;
    for (const auto& lend : lends(1, 19, "-b", at)) {
        mixed.push_back(lend);
        mixed.push_back({.kind = K::lend, .student = "NOBODY", .book = lend.book, .at = lend.at});
    }

    const struct {
        const char* name;
        std::vector<std::vector<OfflineAction>> queues;
        size_t entries;  // the journal's after all the queues
    } cases[] = {
        {"every action applied", {applied}, UndoJournal::capacity},
        {"the last actions refused", {refusedTail}, 20},
        {"refusals between", {mixed}, 19},
        {"the same queue sent again", {applied, applied}, UndoJournal::capacity},
        {"a queue sent again after its first part", {lends(1, 10, "-a", at), applied}, UndoJournal::capacity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sent alone = send(c.queues, false, now), together = send(c.queues, true, now);
        EXPECT_EQ(together.answers, alone.answers);
        ASSERT_EQ(alone.journal.size(), c.entries);
        ASSERT_EQ(together.journal.size(), alone.journal.size());
        for (size_t i = 0; i < alone.journal.size(); ++i) {
            const auto &a = alone.journal[i], &t = together.journal[i];
            EXPECT_EQ(t.id, a.id) << i;
            EXPECT_EQ(t.title, a.title) << i;
            EXPECT_EQ(t.actor, a.actor) << i;
            EXPECT_EQ(t.scopes, a.scopes) << i;
            EXPECT_EQ(t.before, a.before) << i;
            EXPECT_EQ(t.after, a.after) << i;
        }
        EXPECT_EQ(together.activity, alone.activity);
        EXPECT_EQ(together.rows, alone.rows);
        EXPECT_EQ(together.undone.size(), c.entries);
        EXPECT_EQ(together.undone, alone.undone);
        EXPECT_EQ(together.rowsUndone, alone.rowsUndone);
    }
}

// A desk that lost the answer sends its queue again: a lend whose return went through too is
// the same lend already applied, not a new loan of a copy on the shelf.
TEST(OfflineReplay, ALendAndItsReturnSentAgainAreAppliedOnce) {
    const Date now = Date::now();
    const Date at = now.adding(-3600);
    const OfflineAction lend{.kind = K::lend, .student = "P1", .book = "T01-a", .at = at},
        giveBack{.kind = K::giveBack, .book = "T01-a", .at = at.adding(300)},
        secondLend{.kind = K::lend, .student = "P2", .book = "T02-a", .at = at.adding(1)};
    const struct {
        const char* name;
        std::vector<std::vector<OfflineAction>> sendings;  // the last is the one resent
        std::vector<bool> lastApplied;                     // alreadyApplied of each of its answers
    } cases[] = {
        {"sent whole again", {{lend, giveBack}, {lend, giveBack}}, {true, true}},
        {"sent again after its first half went through", {{lend}, {lend, giveBack}}, {true, false}},
        {"sent again after the copy went out to another pupil",
         {{lend, giveBack},
          {{.kind = K::lend, .student = "P3", .book = "T01-a", .at = at.adding(400)}},
          {lend, giveBack}},
         {true, true}},
        {"two lends and a return, sent twice",
         {{lend, secondLend, giveBack}, {lend, secondLend, giveBack}},
         {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shelves shelves(now.adding(-86400));
        LibraryStore& store = *shelves.store;
        std::vector<OfflineActionAnswer> answers;
        for (const auto& sending : c.sendings) answers = store.replayOffline(sending, desk, now);
        ASSERT_EQ(answers.size(), c.lastApplied.size());
        for (size_t i = 0; i < answers.size(); ++i) {
            EXPECT_FALSE(answers[i].refusal) << i << ": " << answers[i].refusal.value_or("");
            EXPECT_EQ(answers[i].alreadyApplied, c.lastApplied[i]) << i;
        }
        auto& db = LibraryStore::Internals(store).db_;
        auto loansOf = [&](const std::string& barcode, const std::string& where) {
            return db
                .query(
                    "SELECT COUNT(*) AS n FROM loans JOIN books ON books.id = loans.book_id WHERE barcode = ? "
                    "AND " +
                        where,
                    {SQLiteValue(barcode)})[0]
                .int_("n");
        };
        const int64_t lentAgain = c.sendings.size() == 3 ? 1 : 0;
        EXPECT_EQ(loansOf("T01-a", "student_id = (SELECT id FROM students WHERE admission_number = 'P1')"), 1);
        EXPECT_EQ(loansOf("T01-a", "returned_at IS NULL"), lentAgain) << "the copy is on the shelf, or out to P3";
        EXPECT_EQ(loansOf("T02-a", "1"), c.lastApplied.size() == 3 ? 1 : 0);
    }
}

// A desk whose clock runs fast sends times after the library's, each recorded at the library's own
// moment: sent again seconds later, every action is still known by what the desk sent, so no copy
// is lent twice and no loan made since is closed.
TEST(OfflineReplay, AFastDesksQueueSentAgainIsAppliedOnce) {
    for (double skew : {20.0, 240.0, 7200.0}) {
        SCOPED_TRACE(skew);
        const Date now = Date::now();
        Shelves shelves(now.adding(-86400));
        LibraryStore& store = *shelves.store;
        const Date ahead = now.adding(skew);
        auto lend = [&](const std::string& copy, Date at) {
            return OfflineAction{.kind = K::lend, .student = "P1", .book = copy, .at = at};
        };
        auto giveBack = [&](const std::string& copy, Date at) {
            return OfflineAction{.kind = K::giveBack, .book = copy, .at = at};
        };
        // T01-a lent and given back, T02-a only lent in the first sending, T03-a lent a minute ago
        // and given back "ahead", then lent at the live desk to P2.
        const OfflineAction lend1 = lend("T01-a", ahead), back1 = giveBack("T01-a", ahead.adding(30)),
                            lend2 = lend("T02-a", ahead), back2 = giveBack("T02-a", ahead.adding(30)),
                            lend3 = lend("T03-a", now.adding(-60)), back3 = giveBack("T03-a", ahead);
        auto first = store.replayOffline({lend1, back1, lend2, lend3, back3}, desk, now);
        for (const auto& answer : first) ASSERT_FALSE(answer.refusal) << answer.refusal.value_or("");
        auto& db = LibraryStore::Internals(store).db_;
        const int64_t pia = db.query("SELECT id FROM students WHERE admission_number = 'P2'")[0].int_("id"),
                      t03 = store.bookByBarcode("T03-a")->id;
        store.checkOut(t03, pia, {}, now.adding(1));

        const std::vector<OfflineAction> whole = {lend1, back1, lend2, back2, lend3, back3};
        std::vector<std::vector<bool>> applied;
        for (double later : {2.0, 4.0}) {
            std::vector<bool> sending;
            for (const auto& answer : store.replayOffline(whole, desk, now.adding(later))) {
                EXPECT_FALSE(answer.refusal) << answer.refusal.value_or("");
                sending.push_back(answer.alreadyApplied);
            }
            applied.push_back(sending);
        }
        EXPECT_EQ(applied, (std::vector<std::vector<bool>>{{true, true, true, false, true, true},
                                                           {true, true, true, true, true, true}}));
        auto loans = db.query(
            "SELECT barcode, admission_number AS who, loaned_at, returned_at IS NULL AS open FROM loans "
            "JOIN books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id "
            "WHERE barcode IN ('T01-a', 'T02-a', 'T03-a') ORDER BY barcode, loans.id");
        std::vector<std::string> seen;
        for (const auto& row : loans)
            seen.push_back(row.string("barcode") + " " + row.string("who") + (row.int_("open") ? " open" : " back"));
        EXPECT_EQ(seen, (std::vector<std::string>{"T01-a P1 back", "T02-a P1 back", "T03-a P1 back", "T03-a P2 open"}));
        EXPECT_EQ(loans[0].int_("loaned_at"), now.databaseValue()) << "a time ahead is the library's own";
    }
}

// A kept action is known for the offline bound from the time the library recorded it: a week-fast
// lend and a return dated far past any clock are kept as long as the rest, not for ever.
TEST(OfflineReplay, AnActionIsKeptForTheOfflineBoundFromTheTimeTheLibraryRecorded) {
    const Date now = Date::now();
    Shelves shelves(now.adding(-86400));
    LibraryStore& store = *shelves.store;
    const OfflineAction lend{.kind = K::lend, .student = "P1", .book = "T01-a", .at = now.adding(7 * 86400)},
        giveBack{.kind = K::giveBack, .book = "T01-a", .at = Date(1e300), .id = "far"};
    for (const auto& answer : store.replayOffline({lend, giveBack}, desk, now))
        ASSERT_FALSE(answer.refusal) << answer.refusal.value_or("");
    auto& db = LibraryStore::Internals(store).db_;
    EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM offline_actions WHERE abs(kept_until - ?) < 0.001",
                       {SQLiteValue(now.adding(30 * 86400).secondsSince1970)})[0]
                  .int_("n"),
              2);
    store.replayOffline({}, desk, now.adding(30 * 86400 + 1));
    EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM offline_actions")[0].int_("n"), 0);
}
