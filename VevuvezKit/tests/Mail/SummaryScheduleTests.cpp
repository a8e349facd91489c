// Families stopping and resuming the reading-summary e-mails, and the school's summary dates.

#include <gtest/gtest.h>

#include "../Reading/ZoneScope.hpp"
#include "../Store/MailFixture.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

// Returns the summaries in the order recordHistory gives them, which the resume check below pins
// as newest first. Comparing whole vectors also catches a surplus or repeated entry, which a
// search for one line would miss.
std::vector<std::string> historyLines(LibraryStore& store, int64_t id) {
    std::vector<std::string> lines;
    for (const auto& entry : store.recordHistory(HistoryKind::student, id)) lines.push_back(entry.summary);
    return lines;
}

}  // namespace

// Walks one pupil through stop, repeated stop and resume, with a second pupil as a control who
// must stay untouched. Repeating a state must change neither the stored row nor the history.
TEST(SummaryOptOuts, StopAndResumeOnceEachWithAHistoryLine) {
    MailLibrary lib;
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young"});
    int64_t bob = lib.addPupil({.first = "Bob", .last = "Adams"});
    EXPECT_FALSE(lib.store->summaryOptedOut(ann));

    lib.store->setSummaryOptOut(ann, true, lib.at);
    // The second stop comes 60 seconds later so that it would show if it were stored: the row
    // checked below must still carry the first time, and the history a single line.
    lib.store->setSummaryOptOut(ann, true, lib.at.adding(60));
    EXPECT_TRUE(lib.store->summaryOptedOut(ann));
    EXPECT_FALSE(lib.store->summaryOptedOut(bob));
    EXPECT_EQ(lib.tableRows({"summary_optouts"}),
              "summary_optouts at=" + std::to_string(MailLibrary::now) + " student_id=" + std::to_string(ann) + "\n");
    EXPECT_EQ(historyLines(*lib.store, ann), std::vector<std::string>{"Reading summary emails stopped"});

    lib.store->setSummaryOptOut(bob, false, lib.at);  // never stopped: nothing to resume
    EXPECT_EQ(historyLines(*lib.store, bob), std::vector<std::string>{});

    // Resuming deletes the row instead of flagging it, so the count falls to 0 and what remains of
    // the stop is its history line.
    lib.store->setSummaryOptOut(ann, false, lib.at.adding(120));
    EXPECT_FALSE(lib.store->summaryOptedOut(ann));
    EXPECT_EQ(lib.count("summary_optouts"), 0);
    EXPECT_EQ(historyLines(*lib.store, ann),
              (std::vector<std::string>{"Reading summary emails resumed", "Reading summary emails stopped"}));
}

// An id with no pupil must fail before either table is touched. Both counts are checked because a
// history line for a pupil who does not exist would be as wrong as the opt-out itself.
TEST(SummaryOptOuts, AnUnknownPupilIsRefusedWithNothingWritten) {
    MailLibrary lib;
    EXPECT_EQ(refusedCase([&] { lib.store->setSummaryOptOut(999, true, lib.at); }), "studentNotFound");
    EXPECT_EQ(lib.count("summary_optouts"), 0);
    EXPECT_EQ(lib.count("record_history"), 0);
}

TEST(SummaryOptOuts, AFailedWriteLeavesNoHistoryLine) {
    MailLibrary lib;
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young"});
    // The trigger makes the opt-out insert fail inside SQLite while record_history stays writable.
    // A history line could therefore survive if the two writes were not undone together.
    lib.db->query(
        "CREATE TRIGGER full BEFORE INSERT ON summary_optouts BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    EXPECT_THROW(lib.store->setSummaryOptOut(ann, true, lib.at), SQLiteError);
    EXPECT_EQ(lib.count("record_history"), 0);
}

// ─── The school's dates ──────────────────────────────────────────────────────────────────────

TEST(SummaryDates, AreReadInTheRegionsFormsOnceEachAndInOrder) {
    // The region decides how slashed dates are read: under uk, 1/4/2025 is 1 April, giving
    // 2025-04-01. ISO dates are accepted beside them.
    AppFormat::setRegion(RegionStyle::uk);
    struct Case {
        const char* text;
        std::vector<std::string> keys;
    };
    // Text that is no date, or names a day that does not exist such as 31 February, is dropped
    // without an error. The last case mixes semicolon, tab, comma, CRLF and empty items, and names
    // 18 July in two forms, yet yields two sorted keys.
    const Case cases[] = {
        {"", {}},
        {"no date here; 31/02/2025", {}},
        {"18/07/2025\n2025-04-01", {"2025-04-01", "2025-07-18"}},
        {"  2025-07-18 ;\t18/07/2025,\r\n,, 1/4/2025", {"2025-04-01", "2025-07-18"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ScheduledSummary::dateKeys(c.text), c.keys) << c.text;
}

namespace {

// A library whose summaries go out on the school's dates, judged in London (summer time in July).
struct ScheduleLibrary : MailLibrary {
    // A member, so the zone scope lasts exactly as long as the fixture.
    ZoneScope zone{"Europe/London"};
    Calendar london{"Europe/London"};

    ScheduleLibrary() {
        setUp([](LibrarySettings& s) {
            s.summaryAuto = true;
            s.smtpHost = "127.0.0.1";
            s.fromAddress = "library@hillside.example";
            s.remindFromHour = 16;
            s.summaryDates = "2025-04-01\n18/07/2025";
            s.summaryNote = "Happy holidays";
        });
    }
    // Hours are added as elapsed seconds from London midnight, so the result matches the wall
    // clock only on days without a clock change, as the dates used here are. The date must exist,
    // since the optional day number is dereferenced unchecked.
    Date local(int64_t y, int64_t m, int64_t d, int hour = 0, int minute = 0) const {
        return london.startOfDay(*Calendar::dayNumber(y, m, d)).adding(hour * 3600.0 + minute * 60.0);
    }
    // "dateKey from..to" of what is due, or "-".
    std::string due(Date at) {
        // Folds a due run into one comparable string and, on the way, checks the parts that are
        // the same for every run: custom period, group and the note from the settings. A run found
        // with the wrong options therefore fails whichever test called this.
        auto run = store->dueScheduledSummary(at);
        if (!run) return "-";
        auto day = [&](Date d) {
            auto c = Calendar::civilDate(london.day(d));
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(c.year), int(c.month), int(c.day));
            // A plus sign marks an instant that is not the start of its London day, so a boundary
            // that slipped by an hour is not hidden by printing just the date.
            return std::string(text) + (d == london.startOfDay(london.day(d)) ? "" : "+");
        };
        EXPECT_EQ(run->options.period, ReportPeriod::custom);
        EXPECT_EQ(run->options.group, "");
        EXPECT_EQ(run->note, "Happy holidays");
        return run->dateKey + " " + day(*run->options.from) + ".." + day(*run->options.to);
    }
};

}  // namespace

// Three rules meet here: the latest listed date already reached is the candidate, it stays due for
// fourteen days counted from its midnight, and on each of those days nothing is due before hour
// 16. The period begins the day after the previous listed date, hence 2025-04-02.
TEST(SummarySchedule, TheLatestDateReachedIsDueForFourteenDaysFromRemindFromHour) {
    ScheduleLibrary lib;
    struct Case {
        Date at;
        const char* due;
    };
    // Around the end of the window, 31 July 23:30 is 13 days and 23.5 hours after midnight on 18
    // July and still due, while 1 August 16:00 is 14 days and 16 hours after it and too late. On
    // 20 July, 15:59 is refused though the day before and after would qualify by date.
    const Case cases[] = {
        {lib.local(2025, 7, 17, 20), "-"},  // the first date long gone, the second not yet reached
        {lib.local(2025, 7, 18, 15, 59), "-"},
        {lib.local(2025, 7, 18, 16, 0), "2025-07-18 2025-04-02..2025-07-18"},
        {lib.local(2025, 7, 20, 15, 59), "-"},
        {lib.local(2025, 7, 20, 17), "2025-07-18 2025-04-02..2025-07-18"},
        {lib.local(2025, 7, 31, 23, 30), "2025-07-18 2025-04-02..2025-07-18"},
        {lib.local(2025, 8, 1, 16), "-"},
        {lib.local(2025, 12, 1, 16), "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(lib.due(c.at), c.due) << c.at.secondsSince1970;
}

// The earliest listed date has no predecessor to start from, so its period reaches back a fixed
// 8,640,000 seconds, which is 100 days of 86,400. At 17:00 on 14 April the date is 13 days and 17
// hours old and still due.
TEST(SummarySchedule, AFirstDateIsOlderThanFourteenDaysOnceTheNextIsListed) {
    ScheduleLibrary lib;
    // 100 days of seconds before the first date: across the clock change, 23:00 the day before.
    EXPECT_EQ(lib.due(lib.local(2025, 4, 14, 17)), "2025-04-01 2024-12-21+..2025-04-01");
    EXPECT_EQ(lib.due(lib.local(2025, 4, 15, 17)), "-");  // 14 days and 17 hours
    // With 18 July as the sole date, the 100 days run back to 9 April, wholly within summer time.
    // The start then falls on a London midnight again, unlike the case above.
    lib.setUp([](LibrarySettings& s) { s.summaryDates = "2025-07-18"; });
    const Date midnight = lib.local(2025, 7, 18);
    auto run = lib.store->dueScheduledSummary(lib.local(2025, 7, 18, 16));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->options.from, midnight.adding(-8'640'000));
    EXPECT_EQ(run->options.to, midnight);
}

TEST(SummarySchedule, NothingIsDueWithoutTheSettingsOrOnceTheDateIsDone) {
    // The temporary fixture is gone after this statement, but the Date is an instant and stays
    // valid for the libraries built later.
    const Date at = ScheduleLibrary().local(2025, 7, 20, 17);
    // Each change alone must silence the schedule. A blank host counts as none, and a last-sent
    // key of 2026-01-01 shows that any key at or after the due date blocks it, not just an equal
    // one.
    const std::function<void(ScheduleLibrary&)> changes[] = {
        [](ScheduleLibrary& lib) { lib.setUp([](LibrarySettings& s) { s.summaryAuto = false; }); },
        [](ScheduleLibrary& lib) { lib.setUp([](LibrarySettings& s) { s.smtpHost = " "; }); },
        [](ScheduleLibrary& lib) { lib.setUp([](LibrarySettings& s) { s.summaryDates = "sometime in July"; }); },
        [](ScheduleLibrary& lib) { lib.store->setSetting("summaryLastSent", "2025-07-18"); },
        [](ScheduleLibrary& lib) { lib.store->setSetting("summaryLastSent", "2026-01-01"); },
    };
    for (const auto& change : changes) {
        // A fresh library per change keeps one change from masking another, and the check before
        // it proves that the change is what silenced the schedule.
        ScheduleLibrary lib;
        ASSERT_NE(lib.due(at), "-");
        change(lib);
        EXPECT_EQ(lib.due(at), "-");
    }
    ScheduleLibrary lib;
    lib.store->setSetting("summaryLastSent", "2025-04-01");  // the earlier date done: the later one still due
    // A tried-at value that is not a number must not hold the run back, or a damaged setting would
    // stop the mails.
    lib.store->setSetting("summaryTriedAt", "not a number");
    EXPECT_EQ(lib.due(at), "2025-07-18 2025-04-02..2025-07-18");
}

// A run counts as done when nobody failed, including when there was nothing to send. One failure
// among three leaves the date open and starts a hold-back before the next try.
TEST(SummarySchedule, AMarkedRunIsDoneOnlyWhenEveryFamilyWasReached) {
    struct Case {
        ReadingSummaryRun run;
        bool nothingToSend;
        bool done;
    };
    const Case cases[] = {
        {{}, true, true},
        {{.sent = 3}, false, true},
        {{.sent = 0, .failed = 3, .lastError = "refused"}, false, false},
        {{.sent = 2, .failed = 1, .lastError = "refused"}, false, false},  // the one left is tried again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.run.sent) + "/" + std::to_string(c.run.failed));
        ScheduleLibrary lib;
        const Date at = lib.local(2025, 7, 20, 17);
        auto due = lib.store->dueScheduledSummary(at);
        ASSERT_TRUE(due);
        lib.store->markSummaryRun(*due, c.run, c.nothingToSend, at);
        if (c.done) {
            EXPECT_EQ(lib.store->setting("summaryLastSent"), "2025-07-18");
            EXPECT_EQ(lib.store->setting("summaryTriedAt"), "");
            EXPECT_EQ(lib.due(at.adding(7 * 3600)), "-");
            continue;
        }
        // After a failure the last-sent key is still unwritten, and the time of the attempt is
        // stored instead.
        EXPECT_EQ(lib.store->setting("summaryLastSent"), std::nullopt);
        EXPECT_EQ(lib.store->setting("summaryTriedAt"), std::to_string(at.databaseValue()));
        // The hold-back is 21,600 seconds, or six hours. From 17:00 it ends at 23:00 the same day,
        // past the sending hour and inside the fourteen days, so the hold-back alone decides
        // between these two checks.
        EXPECT_EQ(lib.due(at.adding(21'599)), "-");
        EXPECT_EQ(lib.due(at.adding(21'600)), "2025-07-18 2025-04-02..2025-07-18");
        // A retry that reaches everyone left clears the hold-back.
        lib.store->markSummaryRun(*due, {.sent = 1}, false, at.adding(21'600));
        EXPECT_EQ(lib.store->setting("summaryLastSent"), "2025-07-18");
        EXPECT_EQ(lib.store->setting("summaryTriedAt"), "");
    }
}

// Covers mail that went out but could not be recorded. The store must report the error and also
// remember it, because the database still says that the date is open.
TEST(SummarySchedule, AMarkThatCantBeWrittenStopsTheScheduleWithItsError) {
    ScheduleLibrary lib;
    const Date at = lib.local(2025, 7, 20, 17);
    auto due = lib.store->dueScheduledSummary(at);
    ASSERT_TRUE(due);
    // Aborts just the insert of summaryLastSent, leaving other settings writable, so the failure
    // hits the mark itself.
    lib.db->query(
        "CREATE TRIGGER full BEFORE INSERT ON settings WHEN NEW.key = 'summaryLastSent' "
        "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    EXPECT_THROW(lib.store->markSummaryRun(*due, {.sent = 5}, false, at), SQLiteError);
    ASSERT_TRUE(lib.store->summaryScheduleStop());
    EXPECT_NE(lib.store->summaryScheduleStop()->find("disk is full"), std::string::npos);
    // The families were mailed; the next checks must not mail them again, even once writes work.
    lib.db->query("DROP TRIGGER full");
    // Five minutes and one day later are both past hour 16 and within the fourteen days, and no
    // last-sent key exists. The stop kept by the store object is what holds these back.
    EXPECT_EQ(lib.due(at.adding(300)), "-");
    EXPECT_EQ(lib.due(at.adding(86'400)), "-");
}

// A store that works through a backend must not run the schedule itself, or the desk and the
// server could both mail the families. Opt-outs do pass through, and both stores then agree.
TEST(SummarySchedule, AStoreOnAServerLeavesTheScheduleToTheServer) {
    ScheduleLibrary lib;
    const Date at = lib.local(2025, 7, 20, 17);
    ASSERT_NE(lib.due(at), "-");
    // The aliasing constructor with an empty owner makes a shared_ptr that does not own the store,
    // so lib keeps ownership. The desk is declared after lib and is therefore destroyed before it.
    LibraryStore desk(std::make_shared<InProcessBackend>(
        std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), lib.store.get())));
    EXPECT_EQ(desk.dueScheduledSummary(at), std::nullopt);
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young"});
    desk.setSummaryOptOut(ann, true);
    EXPECT_TRUE(lib.store->summaryOptedOut(ann));
    EXPECT_TRUE(desk.summaryOptedOut(ann));
}
