/*
 * Plans a sync of students from a school's roster, applies the plan and checks the rows, the
 * history and the wording of the result. Planning just sorts roster rows and students into
 * creates, updates, leaves, deferred and skipped; applyStudentSync does the writing. The library
 * can change between the two, so some tests alter it there on purpose. The later tests fetch from
 * a source that records what it was asked, and compare the summaries in several languages.
 */
#include <gtest/gtest.h>

#include "OstrinLocalisation/Translator.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Import/ImportApply.hpp"
#include "VevuvezKit/Import/ImportPreview.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezKit/tests/Support/CannedBackend.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::QueryLibrary;

namespace {

constexpr int64_t day = QueryLibrary::day;
// Three quarters of a second past the fixture's clock. Times are stored in whole seconds with the
// fraction dropped, so columns must show QueryLibrary::now; rounding would give one more.
const Date moment = Date(double(QueryLibrary::now) + 0.75);

struct School : QueryLibrary {
    // The fixture adds a plain student, then SQL ties them to a source, so a test can start from
    // any mix of source, year, form and leaving date.
    int64_t addSynced(const std::string& externalID, const std::string& admission, const std::string& first,
                      const std::string& last, const std::string& year = "", const std::string& form = "",
                      std::optional<int64_t> leftAt = std::nullopt, const std::string& source = "wonde") {
        int64_t id = addStudent(admission, first, last, leftAt);
        db->query("UPDATE students SET external_source = ?, external_id = ?, year_group = ?, form = ? WHERE id = ?",
                  {source, externalID, year, form, id});
        return id;
    }
    // The student's id and the counter are both in the barcode, as in "L7-0" and "L7-1", so the
    // books of two students don't clash. The loans are not returned and not yet due.
    void lendTo(int64_t student, int n) {
        for (int i = 0; i < n; ++i)
            lend(addBook("L" + std::to_string(student) + "-" + std::to_string(i), "Loan"), student, now - day,
                 now + day);
    }
    // Defaults to a full list, where a student missing from the rows counts as having left. Pass
    // full as false to test a list of changes.
    StudentSyncPlan plan(const std::vector<SyncedStudent>& rows, bool full = true, bool returnBooks = false,
                         const std::vector<std::string>& removed = {}) {
        return store->studentSyncPlan("wonde", rows, removed, full, returnBooks);
    }
    SQLiteRow row(int64_t id) { return db->query("SELECT * FROM students WHERE id = ?", {id})[0]; }
};

SyncedStudent pupil(const std::string& id, const std::string& admission, const std::string& first,
                    const std::string& last = "", const std::string& year = "", const std::string& form = "") {
    return SyncedStudent{id, admission, first, last, year, form, "", false};
}

// A library with one student of each kind the plan tells apart, and the roster rows that meet them.
struct Roster : School {
    // Members are set up in the order they are declared, after the School base, so the database is
    // open and the students are added from top to bottom.
    int64_t same = addSynced("w1", "S1", "Ada", "Lovelace", "Year 7", "7A");
    int64_t moved = addSynced("w2", "S2", "Ben", "Okri", "Year 7", "7A");
    int64_t unsynced = addStudent("S3", "Cy", "Twombly");
    int64_t unsyncedLeft = addStudent("S4", "Dora", "Maar", now - 100 * day);
    int64_t returning = addSynced("w5", "S5", "Eve", "Arnold", "", "", now - 50 * day);
    int64_t missing = addSynced("w6", "S6", "Fay", "Weldon");
    int64_t missingWithBooks = addSynced("w7", "S7", "Gus", "Grissom");
    int64_t otherSource = addSynced("c8", "S8", "Hal", "Foster", "", "", std::nullopt, "clever");
    int64_t leaverRow = addSynced("w9", "S9", "Ivy", "Compton");

    Roster() { lendTo(missingWithBooks, 2); }

    // The order matters: "new2" comes after "new", whose number it repeats in another case, and
    // the second w2 comes after the first, which is the one that counts. "W1" differs from w1 by
    // case alone and isn't the same student.
    std::vector<SyncedStudent> rows() const {
        SyncedStudent leaver = pupil("w9", "S9", "Ivy", "Compton");
        leaver.isLeaver = true;
        return {
            pupil(" w1 ", "S1", "Ada", "Lovelace", "Year 7", "7A"),
            pupil("w2", "", " Ben ", "Okri", "Year 8", ""),
            pupil("u3", "S3", "Cy", "Twombly", "Year 9"),
            pupil("u4", "S4", "Dora", "Maar"),
            pupil("w5", "S5", "Eve", "Arnold"),
            pupil("new", " N1 ", "Jo", "March", "Year 7", "7B"),
            pupil("new2", "n1", "Kay", "Boyle"),
            pupil("W1", "S8", "Lou", "Reed"),
            pupil("", "", "", ""),
            pupil("w2", "S2", "Ben", "Twice"),
            pupil("u5", "N5", "  "),
            pupil("u6", "", "Max"),
            leaver,
        };
    }
};

}  // namespace

TEST(StudentSyncPlan, SortsEveryRowIntoWhatItWouldDo) {
    Roster r;
    StudentSyncPlan plan = r.plan(r.rows());
    using F = StudentSyncPlan::Field;
    // The ID is trimmed from " N1 " to N1 in the plan itself.
    EXPECT_EQ(plan.creates, (std::vector<SyncedStudent>{{"new", "N1", "Jo", "March", "Year 7", "7B", "", false}}));
    // The first flag at the end is set for a student not yet tied to the source, the second for
    // one who had left; Dora has both. In Ben's row the blank ID changes nothing, but the blank
    // form clears "7A".
    std::vector<StudentSyncPlan::Update> updates = {
        {r.moved, "Ben Okri", "w2", {{F::yearGroup, "Year 7", "Year 8"}, {F::form, "7A", ""}}, false, false},
        {r.unsynced, "Cy Twombly", "u3", {{F::yearGroup, "", "Year 9"}}, true, false},
        {r.unsyncedLeft, "Dora Maar", "u4", {}, true, true},
        {r.returning, "Eve Arnold", "w5", {}, false, true},
    };
    EXPECT_EQ(plan.updates, updates);
    // Ada: " w1 " finds her once it is trimmed, and nothing else differs.
    EXPECT_EQ(plan.unchanged, 1);
    // Fay is missing from the full list, while Ivy is in it but marked as a leaver. Gus is missing
    // too, but his two loans put him among the deferred.
    EXPECT_EQ(plan.leaves,
              (std::vector<StudentSyncPlan::Leave>{{r.missing, "Fay Weldon", 0}, {r.leaverRow, "Ivy Compton", 0}}));
    EXPECT_EQ(plan.deferred, (std::vector<StudentSyncPlan::Leave>{{r.missingWithBooks, "Gus Grissom", 2}}));
    // In the order of the rows. S8 belongs to a student from another source, so it isn't linked. A
    // row without a name is shown by its source ID, as with u5. Max needs a student ID because he
    // would be new, whereas the matched w2 could go without.
    std::vector<StudentSyncPlan::Skipped> skipped = {
        {"Kay Boyle", "new2", "The ID n1 already belongs to another student."},
        {"Lou Reed", "W1", "The ID S8 already belongs to another student."},
        {"", "", "It has no ID at the source."},
        {"Ben Twice", "w2", "It appears twice in the list."},
        {"u5", "u5", "It has no first name."},
        {"Max", "u6", "It has no student ID."},
    };
    EXPECT_EQ(plan.skipped, skipped);
    EXPECT_EQ(plan.currentSynced, 5);  // w1, w2, w6, w7, w9: not the one who left, nor clever's
    // Two of five is more than a fifth, but too few students to ask about.
    EXPECT_FALSE(plan.needsConfirmation());

    // Held-back leavers leave too when their books are to be returned.
    StudentSyncPlan returning = r.plan(r.rows(), true, true);
    EXPECT_TRUE(returning.deferred.empty());
    EXPECT_EQ(returning.leaves.size(), 3u);
}

// In a list of changes, absence means nothing, so w3 stays. " w2 " is trimmed and leaves; w1 is
// both removed and present in the rows, and the row wins; "nobody" matches no one and is passed
// over.
TEST(StudentSyncPlan, AChangeListLetsOnlyLeaverRowsAndRemovedIDsLeave) {
    School s;
    int64_t ada = s.addSynced("w1", "S1", "Ada", "Lovelace");
    int64_t ben = s.addSynced("w2", "S2", "Ben", "Okri");
    s.addSynced("w3", "S3", "Cy", "Twombly");
    StudentSyncPlan plan = s.plan({pupil("w1", "S1", "Ada", "Lovelace")}, false, false, {" w2 ", "w1", "nobody"});
    EXPECT_EQ(plan.leaves, (std::vector<StudentSyncPlan::Leave>{{ben, "Ben Okri", 0}}));
    EXPECT_EQ(plan.unchanged, 1);
    EXPECT_TRUE(plan.creates.empty() && plan.updates.empty());
    (void)ada;

    // The same students as a full list: all match, so the plan is empty and no one leaves.
    StudentSyncPlan same = s.plan(
        {pupil("w1", "S1", "Ada", "Lovelace"), pupil("w2", "S2", "Ben", "Okri"), pupil("w3", "S3", "Cy", "Twombly")});
    EXPECT_TRUE(same.isEmpty());
    EXPECT_EQ(same.unchanged, 3);
}

// Ada is found by her source ID, so her number may change, but not to one in use. s2 is Ben's S2
// when case is ignored, and the whole row is skipped.
TEST(StudentSyncPlan, ANewIDOfAMatchedStudentMustBeFree) {
    School s;
    int64_t ada = s.addSynced("w1", "S1", "Ada", "Lovelace");
    s.addStudent("S2", "Ben", "Okri");
    StudentSyncPlan plan = s.plan({pupil("w1", "s2", "Ada", "Lovelace")}, false);
    EXPECT_EQ(plan.skipped, (std::vector<StudentSyncPlan::Skipped>{
                                {"Ada Lovelace", "w1", "Its new ID s2 already belongs to another student."}}));
    // An unsynced leaver's number, letter case aside, links and brings them back.
    int64_t left = s.addStudent("S7", "Gil", "Scott", QueryLibrary::now - day);
    plan = s.plan({pupil("u7", "s7", "Gil", "Scott")}, false);
    EXPECT_EQ(plan.updates, (std::vector<StudentSyncPlan::Update>{{left, "Gil Scott", "u7", {}, true, true}}));
    plan = s.plan({pupil("w1", "s1", "Ada", "Lovelace")}, false);  // letter case alone: a change, no look-up
    ASSERT_EQ(plan.updates.size(), 1u);
    EXPECT_EQ(plan.updates[0].studentID, ada);
    EXPECT_EQ(plan.updates[0].changes,
              (std::vector<StudentSyncPlan::FieldChange>{{StudentSyncPlan::Field::admissionNumber, "S1", "s1"}}));
}

// The share must be above a fifth: 5 of 25 is exactly that and passes, while 6 of 25 gives 6 × 5 =
// 30, more than 25. 10 of 60 gives 50 and passes. 4 of 4 is everyone, yet too few to ask about.
TEST(StudentSyncPlan, LeaversNeedConfirmationAboveAFifthFromFive) {
    struct Case {
        size_t leaves;
        int64_t synced;
        bool confirm;
    } cases[] = {{4, 4, false}, {5, 25, false}, {6, 25, true}, {10, 40, true}, {10, 60, false}, {30, 30, true}};
    for (const Case& c : cases) EXPECT_EQ(StudentSyncPlan::leaversNeedConfirmation(c.leaves, c.synced), c.confirm);
}

// Takes the roster's plan through to the tables, then plans the same rows again to show that
// applying a plan leaves nothing more to do.
TEST(StudentSync, ApplyingWritesThePlanOnceInOneRunByTheSchoolSystem) {
    Roster r;
    r.db->query(
        "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, created_at) "
        "VALUES('head', 'Mrs Head', 'admin', 's', 'h', 1, 0)");
    int64_t staffID = r.db->lastInsertRowID();
    // Kept in a named variable so that it lasts to the end of the test; the history lines below
    // must name this member of staff.
    LibraryStore::ActingAs head(*r.store, staffID);
    int64_t historyBefore = r.count("record_history");
    StudentSyncPlan plan = r.plan(r.rows());
    StudentSyncResult result = r.store->applyStudentSync(plan, false, moment);
    // Created 1, updated 1, linked 2, restored 2, left 2. Cy's new year group counts under linked,
    // not updated, while Dora is both linked and restored and counts in each.
    EXPECT_EQ(result, (StudentSyncResult{1, 1, 2, 2, 2, {}}));
    EXPECT_EQ(result.summary(plan),
              "Synced: 1 student added, 2 linked to existing students, 1 updated, 2 restored, 2 marked as left. 1 "
              "who has left still has books out.");

    auto added = r.db->query("SELECT * FROM students WHERE external_id = 'new'");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].string("external_source"), "wonde");
    EXPECT_EQ(added[0].string("admission_number"), "N1");
    EXPECT_EQ(added[0].string("form"), "7B");
    EXPECT_EQ(added[0].int_("added_at"), QueryLibrary::now);
    EXPECT_EQ(r.row(r.moved).string("year_group"), "Year 8");
    EXPECT_EQ(r.row(r.unsynced).string("external_id"), "u3");
    EXPECT_EQ(r.row(r.unsynced).string("external_source"), "wonde");
    EXPECT_TRUE(r.row(r.unsyncedLeft).values.at("left_at").isNull());
    EXPECT_TRUE(r.row(r.returning).values.at("left_at").isNull());
    EXPECT_EQ(r.row(r.missing).int_("left_at"), QueryLibrary::now);
    EXPECT_TRUE(r.row(r.missingWithBooks).values.at("left_at").isNull());  // deferred: still current
    EXPECT_EQ(r.store->lastSync("wonde"), Date::fromDatabase(QueryLibrary::now));
    // A sync adds nothing to the undo list.
    EXPECT_TRUE(r.store->undoList(moment).empty());

    // One history line per student changed, each by the school system.
    auto lines = r.db->query("SELECT who, summary FROM record_history ORDER BY id");
    // Dora is linked and restored in one go and still gets a single line, which is why the total
    // is 7 and not the sum of the counts above.
    EXPECT_EQ(int64_t(lines.size()) - historyBefore, 7);  // added, two edited, two brought back, two left
    for (const auto& line : lines) EXPECT_EQ(line.string("who"), "Mrs Head (by the school system)");

    // Planned again, the same rows need nothing more.
    StudentSyncPlan again = r.plan(r.rows());
    // Empty although Gus is still deferred and the bad rows are still skipped: neither is work
    // that applying could do.
    EXPECT_TRUE(again.isEmpty());
    StudentSyncResult nothing = r.store->applyStudentSync(again, false, moment);
    EXPECT_EQ(nothing, StudentSyncResult{});
    EXPECT_EQ(nothing.summary(again), "Everything was already up to date. 1 who has left still has books out.");
}

// Both changes are valid when planned and impossible when applied. One becomes a failure line, the
// other is dropped, and the new student is still added.
TEST(StudentSync, AStudentWhoseChangeFailsIsALineAndTheRestIsApplied) {
    School s;
    int64_t ada = s.addSynced("w1", "S1", "Ada", "Lovelace");
    int64_t ben = s.addSynced("w2", "S2", "Ben", "Okri");
    StudentSyncPlan plan = s.plan(
        {pupil("w1", "S9", "Ada", "Lovelace"), pupil("w2", "S2", "Ben", "Okri", "Year 3"), pupil("w3", "S3", "Cy")},
        false);
    s.addStudent("S9", "Taken", "Meanwhile");                 // after planning
    s.db->query("DELETE FROM students WHERE id = ?", {ben});  // gone: passed over silently
    StudentSyncResult result = s.store->applyStudentSync(plan, false, moment);
    EXPECT_EQ(result.failures, std::vector<std::string>{"Ada Lovelace: Another student already has the ID S9."});
    EXPECT_EQ(result.created, 1);
    // Ben's row is gone, which counts neither as an update nor as a failure.
    EXPECT_EQ(result.updated, 0);
    EXPECT_EQ(s.row(ada).string("admission_number"), "S1");
    EXPECT_EQ(result.summary(plan),
              "Synced: 1 student added. 1 could not be changed: Ada Lovelace: Another student already has the ID S9.");
}

TEST(StudentSync, ManyLeaversWaitForConfirmation) {
    School s;
    for (int i = 0; i < 25; ++i) s.addSynced("w" + std::to_string(i), "S" + std::to_string(i), "P", std::to_string(i));
    std::vector<SyncedStudent> rows;
    // Starts at 6, so w0 to w5 are missing: 6 leavers of 25, just above a fifth.
    for (int i = 6; i < 25; ++i)
        rows.push_back(pupil("w" + std::to_string(i), "S" + std::to_string(i), "P", std::to_string(i)));
    StudentSyncPlan plan = s.plan(rows);
    ASSERT_EQ(plan.leaves.size(), 6u);
    try {
        s.store->applyStudentSync(plan, false, moment);
        // Reached if nothing was thrown; without it the test would pass when the sync goes ahead
        // unasked.
        FAIL();
    } catch (const StudentSyncError& e) {
        EXPECT_EQ(e.description(), "The sync would mark 6 students as having left. Check the list, then confirm it.");
    }
    // The refusal comes before the first write, so no one is marked and no sync time is kept. The
    // same plan can then be applied with the second argument true.
    EXPECT_EQ(s.count("students WHERE left_at IS NOT NULL"), 0);
    EXPECT_EQ(s.store->lastSync("wonde"), std::nullopt);
    EXPECT_EQ(s.store->applyStudentSync(plan, true, moment).markedLeft, 6);
}

namespace {

// A source that answers from lists and counts what it was asked.
struct ListSource : StudentSource {
    std::vector<SyncedStudent> all;
    StudentChanges recent;
    // Mutable because the source's methods are const and still have to note each question.
    mutable std::vector<std::string> asked;
    std::string sourceID() const override { return "wonde"; }
    std::vector<SyncedStudent> students() const override {
        asked.push_back("students");
        return all;
    }
    StudentChanges changes(Date since) const override {
        asked.push_back("changes " + std::to_string(since.databaseValue()));
        return recent;
    }
    void testConnection() const override {}
};

}  // namespace

// Without an earlier sync the source is asked for its whole list, afterwards for changes. These
// are asked from 300 seconds before the last sync, so a change made shortly before it is sent
// again.
TEST(StudentSync, FetchesTheWholeListFirstThenChangesSinceTheLastSyncLessFiveMinutes) {
    School s;
    s.addSynced("w1", "S1", "Ada", "Lovelace");
    ListSource source;
    source.all = {pupil("w2", "S2", "Ben")};
    source.recent.removed = {"w1"};
    auto outcome = s.store->syncStudents(source, false, false, false, moment);
    // The removed w1 in the list of changes hasn't been read at this point.
    EXPECT_EQ(source.asked, std::vector<std::string>{"students"});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->created, 1);
    EXPECT_EQ(outcome.result->markedLeft, 1);  // a full list: w1 was missing

    StudentSyncPlan incremental = s.store->fetchStudentSyncPlan(source, false, false);
    EXPECT_EQ(source.asked.back(), "changes " + std::to_string(QueryLibrary::now - 300));
    EXPECT_FALSE(incremental.isFullList);
    // The second argument asks for the whole list even though there has been a sync.
    s.store->fetchStudentSyncPlan(source, true, false);
    EXPECT_EQ(source.asked.back(), "students");
}

// Fetching, planning and applying are each refused on the desk's side. The source has no question
// noted and the backend no call beyond those made on opening, even with an empty plan.
TEST(StudentSync, ALibraryOnAServerRefusesBeforeAskingTheSource) {
    auto backend = std::make_shared<CannedBackend>();
    LibraryStore desk(backend);
    size_t opened = backend->calls.size();
    ListSource source;
    for (const auto& attempt : std::vector<std::function<void()>>{
             [&] { desk.fetchStudentSyncPlan(source, true, false); },
             [&] { desk.studentSyncPlan("wonde", {}, {}, true, false); },
             [&] { desk.applyStudentSync(StudentSyncPlan{}, true, moment); },
         }) {
        try {
            attempt();
            FAIL();
        } catch (const StudentSyncError& e) {
            EXPECT_EQ(e.description(), "Students are synced by the server, not by this app.");
        }
    }
    EXPECT_TRUE(source.asked.empty());
    EXPECT_EQ(backend->calls.size(), opened);
}

// Counts of zero are left out of the sentence. The deferred are counted as students, so their 1
// and 3 loans read as "2 who have left". Of five failures the number is given and the first three
// are quoted.
TEST(StudentSync, SummariesNameWhatWasDone) {
    StudentSyncPlan plain, twoDeferred;
    twoDeferred.deferred = {{1, "A", 1}, {2, "B", 3}};
    struct Case {
        StudentSyncResult result;
        const StudentSyncPlan* plan;
        std::string text;
    } cases[] = {
        {{}, &plain, "Everything was already up to date."},
        {{}, &twoDeferred, "Everything was already up to date. 2 who have left still have books out."},
        {{3, 0, 1, 0, 2, {}}, &plain, "Synced: 3 students added, 1 linked to existing students, 2 marked as left."},
        {{0, 1, 0, 1, 0, {"a: x", "b: y", "c: z", "d: w", "e: v"}},
         &plain,
         "Synced: 1 updated, 1 restored. 5 could not be changed: a: x; b: y; c: z"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result.summary(*c.plan), c.text);
}

// Each count at one in its own form, in English and in German, where the words agree with it.
TEST(StudentSync, ACountOfOneInItsOwnForm) {
    StudentSyncPlan oneDeferred;
    oneDeferred.deferred = {{1, "A", 1}};
    const StudentSyncResult result{1, 1, 1, 1, 1, {"a: x"}};
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    // Its destructor puts the translator back however the test ends. The language is shared by the
    // whole process, and other tests compare English text.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    ImportPreview preview;
    for (ImportAction action : {ImportAction::create, ImportAction::update, ImportAction::skip, ImportAction::failed})
        preview.records.push_back({.action = action});
    const ImportResult imported{.created = 1, .updated = 1, .skipped = 1, .failures = {{2, "x"}}};
    // An empty text means that this summary isn't compared in that language, as with sync and run
    // in French.
    struct Case {
        ostrin::AppLanguage language;
        std::string sync, check, outcome, run;
    } cases[] = {
        {ostrin::AppLanguage::english,
         "Synced: 1 student added, 1 linked to existing students, 1 updated, 1 restored, 1 marked as left. 1 who has "
         "left still has books out. 1 could not be changed: a: x",
         "1 new · 1 to update · 1 skipped · 1 with problems", "1 added · 1 updated · 1 skipped · 1 not imported",
         "1 email sent. 1 failed: refused"},
        {ostrin::AppLanguage::german,
         "Synchronisiert: 1 Schüler hinzugefügt, 1 mit vorhandenen Schülern verknüpft, 1 aktualisiert, 1 "
         "wiederhergestellt, 1 als abgegangen markiert. 1 abgegangener Schüler hat noch Bücher ausgeliehen. 1 konnte "
         "nicht geändert werden: a: x",
         "1 neu · 1 zu aktualisieren · 1 übersprungen · 1 mit Problemen",
         "1 hinzugefügt · 1 aktualisiert · 1 übersprungen · 1 nicht importiert", ""},
        {ostrin::AppLanguage::french, "", "1 nouveau · 1 à mettre à jour · 1 ignoré · 1 avec des problèmes",
         "1 ajouté · 1 mis à jour · 1 ignoré · 1 non importé", ""},
    };
    for (const Case& c : cases) {
        // Names the language in a failure, since the loop runs the same lines for each.
        SCOPED_TRACE(ostrin::AppLanguages::rawValue(c.language));
        ostrin::Translator::setLanguage(c.language, std::nullopt);
        if (!c.sync.empty()) {
            EXPECT_EQ(result.summary(oneDeferred), c.sync);
        }
        EXPECT_EQ(importCheckSummary(preview), c.check);
        EXPECT_EQ(importOutcome(imported), c.outcome);
        if (!c.run.empty()) {
            EXPECT_EQ(summary(ReminderRunResult{.sent = 1, .failed = 1, .lastError = "refused"}), c.run);
        }
    }
}

// Adding the student and tying them to the source are two steps. The second fails here because
// another student took w3 meanwhile; the first isn't taken back, so Cy stays with an empty
// external ID, is reported as a failure and isn't counted as created.
TEST(StudentSync, ANewStudentStaysWhenJoiningThemToTheSourceFails) {
    School s;
    StudentSyncPlan plan = s.plan({pupil("w3", "S3", "Cy")}, false);
    s.addSynced("w3", "S30", "Other", "Pupil");  // takes the source's id after planning
    StudentSyncResult result = s.store->applyStudentSync(plan, false, moment);
    EXPECT_EQ(result.created, 0);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_TRUE(result.failures[0].starts_with("Cy : ")) << result.failures[0];
    auto cy = s.db->query("SELECT external_id FROM students WHERE admission_number = 'S3'");
    ASSERT_EQ(cy.size(), 1u);
    EXPECT_EQ(cy[0].string("external_id"), "");
}
