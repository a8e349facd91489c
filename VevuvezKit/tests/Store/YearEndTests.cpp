/*
 * Exercises the end of a school year against a database: students leaving and coming back, all
 * books returned at once, and the rollover that moves year groups and forms up. Tests that touch
 * the store build a fixture already holding three books and two students, act through the store,
 * then check results and rows. A rollover runs in stages: suggestRollover proposes rules,
 * previewRollover turns rules into changes per student, and applyRollover makes a backup and
 * carries them out. Marking a student as left is reversed from the undo list, whereas a rollover
 * is reversed by restoring its backup.
 */
#include <gtest/gtest.h>

#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;

namespace {

constexpr int64_t day = QueryLibrary::day;
// The same instant as the fixture's integer clock, so times the store writes for this moment can
// be compared directly with y.now.
const Date moment = Date::fromDatabase(QueryLibrary::now);

// The initialisers run in declaration order once the QueryLibrary base is built, so they can rely
// on what it sets up. Both Owl Hill copies share a title, which is why some tests change title_key
// to make one copy stand alone. Neither student gets a year group or form here; a rollover test
// that wants them to take part sets those columns itself.
struct Year : QueryLibrary {
    int64_t owlA = addBook("A1", "Owl Hill");
    int64_t owlB = addBook("A2", "Owl Hill");
    int64_t fox = addBook("F1", "Fox Wood");
    int64_t ada = addStudent("S1", "Ada", "Lovelace");
    int64_t ben = addStudent("S2", "Ben", "Okri");

    // The student is added first and the year and form are filled in by id afterwards. The surname
    // is fixed, hence "Cy Pupil" in the previews.
    int64_t pupil(const std::string& admission, const std::string& first, const std::string& year,
                  const std::string& form = "") {
        int64_t id = addStudent(admission, first, "Pupil");
        db->query("UPDATE students SET year_group = ?, form = ? WHERE id = ?", {year, form, id});
        return id;
    }
    // Reads the first row without checking, so the reservation must exist. A cancelled reservation
    // keeps its row and can still be read.
    std::string state(int64_t reservation) {
        return db->query("SELECT state FROM reservations WHERE id = ?", {reservation})[0].string("state");
    }
    // Gives the student's entries oldest first, each as the summary, a space and the changes. An
    // entry without changes is the bare summary, so "Left the school" compares whole.
    std::vector<std::string> history(int64_t student) {
        std::vector<std::string> out;
        for (const auto& r :
             db->query("SELECT summary, changes FROM record_history WHERE record_id = ? ORDER BY id", {student}))
            out.push_back(r.string("summary") + (r.string("changes").empty() ? "" : " " + r.string("changes")));
        return out;
    }
    void finesOn() {
        store->updateSettings([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.finePerDay = 10;
        });
    }
};

}  // namespace

TEST(Leavers, MarkingLeftReturnsTheBooksWithoutFinesAndPassesThemOn) {
    Year y;
    y.finesOn();
    // Ten days late with fines switched on, so the zero count of fines below comes from how
    // leaving works and not from a loan with nothing to charge.
    int64_t overdue = y.lend(y.owlA, y.ada, y.now - 30 * day, y.now - 10 * day);
    y.lend(y.fox, y.ada, y.now - 3 * day, y.now + 10 * day);
    // Ben waits for a book and Ada for one she already has on loan. Her leaving must make his
    // reservation ready and cancel hers.
    int64_t bensWait = y.reserve(y.owlB, y.ben, "waiting");
    int64_t adasOwn = y.reserve(y.fox, y.ada, "waiting");
    y.db->query("UPDATE books SET title_key = 'other' WHERE id = ?", {y.owlB});  // so A1 alone serves Ben's queue
    y.db->query("UPDATE reservations SET book_id = ? WHERE id = ?", {y.owlA, bensWait});

    // With false, open loans block the change. The two loans and the empty undo list checked next
    // show that the refusal left nothing behind.
    EXPECT_EQ(refusal([&] { y.store->markLeft(y.ada, false, moment); }), LibraryError::leaverHasLoans("This student"));
    EXPECT_EQ(LibraryError::leaverHasLoans("This student").description(),
              "This student has books on loan, so they can't be marked as left until they're returned.");
    EXPECT_EQ(y.count("loans WHERE returned_at IS NULL"), 2);
    EXPECT_TRUE(y.store->undoList(moment).empty());

    // Taken after the refused call and just before the real one. The students table is added
    // because left_at changes too, and the whole text must match again after the undo.
    std::string before = y.circulationRows() + y.tableRows({"students"});
    y.store->markLeft(y.ada, true, moment);
    EXPECT_EQ(y.count("loans WHERE returned_at IS NULL"), 0);
    // The return is stamped with the moment passed in, as is left_at below.
    EXPECT_EQ(y.db->query("SELECT returned_at FROM loans WHERE id = ?", {overdue})[0].int_("returned_at"), y.now);
    EXPECT_EQ(y.count("fines"), 0);
    EXPECT_EQ(y.state(bensWait), "ready");
    EXPECT_EQ(y.state(adasOwn), "cancelled");
    EXPECT_EQ(y.db->query("SELECT left_at FROM students WHERE id = ?", {y.ada})[0].int_("left_at"), y.now);
    EXPECT_EQ(y.history(y.ada), std::vector<std::string>{"Left the school"});

    auto undo = y.store->undoList(moment);
    // Two returned loans, two changed reservations and the student's own row make a single undo
    // entry, so one undo reverses them together.
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].title, "Mark Ada Lovelace as left");
    y.store->undo(undo[0].id, moment);
    EXPECT_EQ(y.circulationRows() + y.tableRows({"students"}), before);
}

TEST(Leavers, NoLoansAnUnknownIdAndBringingBack) {
    Year y;
    // Ben has no loans, so false is enough for him to leave.
    y.store->markLeft(y.ben, false, moment);
    EXPECT_FALSE(y.store->student(y.ben)->leftAt == std::nullopt);
    // Both calls throw for an id that has no student, and the count below shows that no history
    // line is kept for it.
    EXPECT_THROW(y.store->markLeft(999, false, moment), RowNotFound);
    EXPECT_THROW(y.store->restoreStudent(999, moment), RowNotFound);
    EXPECT_EQ(y.count("record_history WHERE record_id = 999"), 0);

    y.store->restoreStudent(y.ben, moment);
    EXPECT_EQ(y.store->student(y.ben)->leftAt, std::nullopt);
    y.store->restoreStudent(y.ben, moment);  // already current: still a line
    EXPECT_EQ(y.history(y.ben), (std::vector<std::string>{"Left the school", "Brought back", "Brought back"}));
    // The list holds the marking as well, made earlier, so finding a restore at the front shows
    // that newer entries come first.
    EXPECT_EQ(y.store->undoList(moment).front().title, "Bring back Ben Okri");
}

TEST(Leavers, ReturningAllBooks) {
    // The three numbers in result are loans returned, fines charged and reservations cancelled. In
    // the last case three loans come back, the one late loan is fined and both of Ben's
    // reservations are cancelled, giving {3, 1, 2}.
    struct Case {
        bool chargeFines, cancelReservations;
        ReturnAllResult result;
        int64_t fines;
        std::string bensReservation;
    } cases[] = {
        {false, false, {3, 0, 0}, 0, "ready"},
        {true, false, {3, 1, 0}, 1, "ready"},
        {true, true, {3, 1, 2}, 1, "cancelled"},
    };
    for (const Case& c : cases) {
        // A run closes all the loans, so each case needs its own library. Fines are enabled in all
        // three, which leaves chargeFines alone to decide whether the late loan costs anything.
        Year y;
        y.finesOn();
        y.lend(y.owlA, y.ada, y.now - 30 * day, y.now - 10 * day);                          // late
        y.lend(y.fox, y.ada, y.now - 3 * day, y.now + 10 * day);                            // early
        // Set directly in the table, because markLeft would either refuse or return her books
        // before the call under test.
        y.db->query("UPDATE students SET left_at = ? WHERE id = ?", {y.now - day, y.ada});  // leavers' loans too
        y.lend(y.owlB, y.ben, y.now - 3 * day, y.now + 10 * day);
        int64_t bens = y.reserve(y.owlA, y.ben, "waiting");
        // Separates the two Owl Hill copies, so Ben's wait is served by the copy Ada brings back
        // and not by the one he returns himself.
        y.db->query("UPDATE books SET title_key = 'solo' WHERE id = ?", {y.owlA});
        y.reserve(y.fox, y.ben, "ready");
        EXPECT_EQ(y.store->returnAllBooks(c.chargeFines, c.cancelReservations, moment), c.result);
        EXPECT_EQ(y.count("fines"), c.fines);
        EXPECT_EQ(y.state(bens), c.bensReservation);
        // Unlike markLeft, returning everything leaves no entry to undo.
        EXPECT_TRUE(y.store->undoList(moment).empty());
        EXPECT_EQ(y.count("loans WHERE returned_at IS NULL"), 0);
    }
    Year empty;
    // With nothing on loan the call succeeds and counts zero.
    EXPECT_EQ(empty.store->returnAllBooks(true, true, moment), (ReturnAllResult{0, 0, 0}));
}

TEST(Rollover, NamingRules) {
    // The last run of digits counts, so "Year 7 (2024)" gives 2024. An Arabic-Indic digit is not
    // read as a number, and a run too large for int64_t gives no value instead of wrapping round.
    struct Number {
        const char* name;
        std::optional<int64_t> value;
    } numbers[] = {{"Year 7", 7},
                   {"7B", 7},
                   {"Y10", 10},
                   {"Year 7 (2024)", 2024},
                   {"Reception", std::nullopt},
                   {"Year ٣", std::nullopt},
                   {"Year 99999999999999999999", std::nullopt}};
    for (const auto& n : numbers) {
        auto got = Rollover::number(n.name);
        EXPECT_EQ(got ? std::optional<int64_t>(got->value) : std::nullopt, n.value) << n.name;
    }
    EXPECT_EQ(Rollover::nextName("Year 7"), "Year 8");
    EXPECT_EQ(Rollover::nextName("Y10"), "Y11");
    // The number is rewritten from its value, so a leading zero is lost.
    EXPECT_EQ(Rollover::nextName("Year 07"), "Year 8");
    EXPECT_EQ(Rollover::nextName("Reception"), std::nullopt);
    // Handles names without a number. Matching ignores case and outer spaces. The second argument
    // supplies the wording for the first numbered year: "Grade 2" turns reception into "Grade 1",
    // and without it the answer is "Year 1". A name outside the known sequence, such as "Staff",
    // has no successor.
    EXPECT_EQ(Rollover::nextTextName("Nursery", std::nullopt), "Reception");
    EXPECT_EQ(Rollover::nextTextName(" reception ", "Grade 2"), "Grade 1");
    EXPECT_EQ(Rollover::nextTextName("Rec", std::nullopt), "Year 1");
    EXPECT_EQ(Rollover::nextTextName("Staff", "Year 1"), std::nullopt);
    // A form changes only when its leading digits, taken as a whole, equal the number of the old
    // year. "7B" becomes "8B" from Year 7 to Year 8, but "70A" starts with 70, "B7" starts with a
    // letter and "Staff" has no number to match, so these stay as they are.
    struct Form {
        const char *form, *from, *to, *next;
    } forms[] = {{"7B", "Year 7", "Year 8", "8B"},         {"7", "Year 7", "Year 8", "8"},
                 {"7 Blue", "Year 7", "Year 8", "8 Blue"}, {"B7", "Year 7", "Year 8", "B7"},
                 {"Oak", "Year 7", "Year 8", "Oak"},       {"70A", "Year 7", "Year 8", "70A"},
                 {"10A", "Year 1", "Year 2", "10A"},       {"7B", "Year 7", "Year 7", "7B"},
                 {"7B", "Staff", "Year 8", "7B"}};
    for (const auto& f : forms) EXPECT_EQ(Rollover::nextForm(f.form, f.from, f.to), f.next) << f.form;
    // Numbers compare by value, so 2 comes before 10 where plain text order would reverse them. A
    // name without a number comes before a numbered one.
    EXPECT_TRUE(Rollover::sortsBefore("Year 2", "Year 10"));
    EXPECT_TRUE(Rollover::sortsBefore("9", "10"));
    EXPECT_TRUE(Rollover::sortsBefore("Reception", "Year 1"));
    EXPECT_FALSE(Rollover::sortsBefore("year 1", "Year 1"));
}

TEST(Rollover, SuggestsOneRulePerYearAndForm) {
    // The highest numbered year leaves and keeps its own name as its target, which is why "Year 6"
    // ends the first list twice. "11" and "Year 11" share the top number, so both leave. Year 9 as
    // the only numbered year moves on to Year 10, and "Staff" maps to itself.
    struct Case {
        std::vector<std::string> years;
        std::vector<std::string> tos;     // in sorted order
        std::vector<std::string> leaves;  // the years that leave
    } cases[] = {
        {{"Year 3", "Reception", "Year 1", "Year 6", "Year 2", "Year 4", "Year 5"},
         {"Year 1", "Year 2", "Year 3", "Year 4", "Year 5", "Year 6", "Year 6"},
         {"Year 6"}},
        {{"10", "7", "11", "8", "9"}, {"8", "9", "10", "11", "11"}, {"11"}},
        {{"Year 11", "11", "Year 10"}, {"Year 11", "11", "Year 11"}, {"11", "Year 11"}},
        {{"Year 9", "Staff"}, {"Staff", "Year 10"}, {}},
        {{"Nursery", "Rec"}, {"Reception", "Year 1"}, {}},
    };
    for (const Case& c : cases) {
        Year y;
        // One pupil per year makes each count 1. The fixture's own two students have a blank year
        // and add no rule.
        for (size_t i = 0; i < c.years.size(); ++i) y.pupil("P" + std::to_string(i), "Kid", c.years[i]);
        RolloverPlan plan = y.store->suggestRollover();
        std::vector<std::string> tos, leaves;
        for (const auto& r : plan.years) {
            tos.push_back(r.to);
            if (r.leaves) leaves.push_back(r.from);
            EXPECT_EQ(r.count, 1);
        }
        EXPECT_EQ(tos, c.tos) << c.years[0];
        EXPECT_EQ(leaves, c.leaves) << c.years[0];
        EXPECT_TRUE(plan.returnLeaversBooks);
    }

    Year y;
    y.pupil("P1", "Kid", "Year 3", "3A");
    y.pupil("P2", "Kid", "Year 3", "3A");
    y.pupil("P3", "Kid", "Year 3", "Robins");
    y.pupil("P4", "Kid", "Year 6", "6B");
    y.pupil("P5", "Kid", "", "Nurture");
    y.pupil("P6", "Kid", "Year 10", "10C");
    RolloverPlan plan = y.store->suggestRollover();
    // Form rules are grouped by year and form together, with the blank year first; the two pupils
    // in 3A share one rule with a count of 2. "10C" keeps its name because Year 10 is the highest
    // year here and so does not move to Year 11.
    std::vector<RolloverRule> forms = {{"Nurture", "Nurture", false, 1, ""},
                                       {"3A", "4A", false, 2, "Year 3"},
                                       {"Robins", "Robins", false, 1, "Year 3"},
                                       {"6B", "7B", false, 1, "Year 6"},
                                       {"10C", "10C", false, 1, "Year 10"}};
    EXPECT_EQ(plan.forms, forms);
    // The id joins year and form with a bar, and is the form alone when the year is blank.
    EXPECT_EQ(plan.forms[1].id(), "Year 3|3A");
    EXPECT_EQ(plan.forms[0].id(), "Nurture");
}

TEST(Rollover, PreviewsTheStudentsItMovesAndTheLeavers) {
    Year y;
    y.db->query("UPDATE students SET year_group = 'Year 6', form = '6A' WHERE id = ?", {y.ada});
    y.lend(y.owlA, y.ada, y.now - day, y.now + day);
    // This loan is already returned, so Ada has one book out but still owes 120 from the other.
    y.db->query(
        "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,120,1,?,'owed')",
        {y.lend(y.fox, y.ada, y.now - 20 * day, y.now - 10 * day, y.now - day), y.ada, y.now});
    int64_t cy = y.pupil("S3", "Cy", "Year 5", "5A");
    y.pupil("S4", "Dee", "Year 5", "Oak");  // nothing changes for her
    int64_t eve = y.pupil("S5", "Eve", "", "Nurture");
    // Year 5 has two rules, and the expected changes show that the first one wins: Cy stays in
    // Year 5 and is not sent to Year 9. His form still changes, since form rules apply separately.
    // The Nurture rule has a blank year and so matches Eve.
    RolloverPlan plan{
        {{"Year 6", "Year 6", true, 1, ""}, {"Year 5", "Year 5", false, 2, ""}, {"Year 5", "Year 9", false, 0, ""}},
        {{"5A", "6A", false, 1, "Year 5"}, {"Nurture", "Sunflowers", false, 1, ""}},
        true};
    RolloverPreview preview = y.store->previewRollover(plan);
    std::vector<RolloverChange> changes = {
        {y.ada, "Ada Lovelace", "Year 6", "Year 6", "6A", "6A", true, 1, 120},
        {y.ben, "Ben Okri", "", "", "", "", false, 0, 0},
        {cy, "Cy Pupil", "Year 5", "Year 5", "5A", "6A", false, 0, 0},
        {eve, "Eve Pupil", "", "", "Nurture", "Sunflowers", false, 0, 0},
    };
    changes.erase(changes.begin() + 1);  // Ben has no year group or form: no change
    EXPECT_EQ(preview.changes, changes);
    // Cy and Eve count as moving up although only their forms change. Ada is listed as a leaver
    // even though her year and form stay the same.
    EXPECT_EQ(preview.movingUpCount(), 2);
    EXPECT_EQ(preview.leavingCount(), 1);
    EXPECT_EQ(preview.leaversBooksOut(), 1);
    EXPECT_EQ(preview.leaversOwingCount(), 1);
    EXPECT_EQ(RolloverPreview::fromJson(preview.toJson()), preview);
    EXPECT_EQ(RolloverPlan::fromJson(plan.toJson()), plan);
}

// Each leaver's own books and owed fines, never another pupil's, a paid fine or a returned book.
TEST(Rollover, PreviewsEachLeaversOwnBooksAndOwedFines) {
    // Cy has two books out and owes 50 + 30 = 80, while Dee's fine is paid and gives 0. Eli has a
    // book out and owes 90, but his row shows zeros because he is not leaving.
    Year y;
    auto fine = [&](int64_t loan, int64_t student, int64_t amount, const char* state) {
        y.db->query("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,1,?,?)",
                    {loan, student, amount, y.now, std::string(state)});
    };
    int64_t cy = y.pupil("S3", "Cy", "Year 6"), dee = y.pupil("S4", "Dee", "Year 6"),
            eli = y.pupil("S5", "Eli", "Year 5");
    y.lend(y.owlA, cy, y.now - day, y.now + day);
    y.lend(y.owlB, cy, y.now - day, y.now + day);
    // The Fox Wood loans follow one another without overlapping, so the single copy is never out
    // twice. Only Eli's, the last, is still open.
    fine(y.lend(y.fox, cy, y.now - 30 * day, y.now - 20 * day, y.now - 10 * day), cy, 50, "owed");
    fine(y.lend(y.fox, cy, y.now - 9 * day, y.now - 8 * day, y.now - 7 * day), cy, 30, "owed");
    fine(y.lend(y.fox, dee, y.now - 6 * day, y.now - 5 * day, y.now - 4 * day), dee, 70, "paid");
    fine(y.lend(y.fox, eli, y.now - 3 * day, y.now - 2 * day), eli, 90, "owed");  // stays: not counted
    RolloverPlan plan{{{"Year 6", "Year 6", true, 2, ""}, {"Year 5", "Year 6", false, 1, ""}}, {}, true};
    RolloverPreview preview = y.store->previewRollover(plan);
    std::vector<RolloverChange> changes = {
        {cy, "Cy Pupil", "Year 6", "Year 6", "", "", true, 2, 80},
        {dee, "Dee Pupil", "Year 6", "Year 6", "", "", true, 0, 0},
        {eli, "Eli Pupil", "Year 5", "Year 6", "", "", false, 0, 0},
    };
    EXPECT_EQ(preview.changes, changes);
    EXPECT_EQ(preview.leaversBooksOut(), 2);
    // Counts leavers who owe, not fines, so Cy's two fines make one.
    EXPECT_EQ(preview.leaversOwingCount(), 1);
}

TEST(Rollover, ItsTransactionMovesArchivesOrHoldsBack) {
    // Ada is a leaver with a book out. When books are returned for leavers she goes with Cy;
    // otherwise she is held back with her loan still open while the others are processed as usual.
    for (bool returnBooks : {false, true}) {
        Year y;
        y.db->query("UPDATE students SET year_group = 'Year 6', form = '6A' WHERE id = ?", {y.ada});
        y.lend(y.owlA, y.ada, y.now - 30 * day, y.now - 10 * day);
        int64_t cy = y.pupil("S3", "Cy", "Year 6");
        int64_t dee = y.pupil("S4", "Dee", "Year 4", "4A");
        int64_t eve = y.pupil("S5", "Eve", "Year 4", "Oak");
        RolloverPlan plan{{{"Year 6", "Year 6", true, 2, ""}, {"Year 4", "Year 5", false, 2, ""}},
                          {{"4A", "5A", false, 1, "Year 4"}},
                          returnBooks};
        auto preview = y.store->previewRollover(plan);
        // Calls the inner step directly with a preview made beforehand, leaving out the backup
        // that applyRollover makes around it.
        RolloverResult result = LibraryStore::Internals(*y.store).applyRolloverChanges(preview, plan, moment);
        EXPECT_EQ(result.moved, 2);
        EXPECT_EQ(result.left, returnBooks ? 2 : 1);
        EXPECT_EQ(result.booksReturned, returnBooks ? 1 : 0);
        EXPECT_EQ(result.heldBack, returnBooks ? std::vector<std::string>{} : std::vector<std::string>{"Ada Lovelace"});
        EXPECT_EQ(y.count("loans WHERE returned_at IS NULL"), returnBooks ? 0 : 1);
        EXPECT_EQ(y.count("fines"), 0);
        EXPECT_EQ(y.history(cy), std::vector<std::string>{"Left the school (year-end rollover)"});
        // A history line lists only the fields that changed. Dee's has both year and form, while
        // Eve's lacks the form because no rule covers "Oak".
        EXPECT_EQ(
            y.history(dee),
            std::vector<std::string>{
                "Moved up (year-end rollover) "
                R"([{"field":"Year group","from":"Year 4","to":"Year 5"},{"field":"Form / class","from":"4A","to":"5A"}])"});
        EXPECT_EQ(y.history(eve),
                  std::vector<std::string>{"Moved up (year-end rollover) "
                                           R"([{"field":"Year group","from":"Year 4","to":"Year 5"}])"});
        EXPECT_EQ(y.store->student(y.ada)->leftAt.has_value(), returnBooks);
        // Holds in both runs, since the rule for a leaving year names the same year as its target.
        EXPECT_EQ(y.store->student(y.ada)->yearGroup, "Year 6");
    }
}

TEST(Rollover, UndoRefusesWithNothingToUndoAndPathsOutsideTheBackupFolder) {
    Year y;
    auto nothing = [&] { return refusal([&] { y.store->undoRollover(moment); }); };
    EXPECT_EQ(nothing(), LibraryError::backupUnreadable("there is no rollover to undo"));
    EXPECT_EQ(nothing()->description(), "This backup can't be restored: there is no rollover to undo.");

    // The folder must exist before the backup and the link can be created in it.
    std::filesystem::create_directories(y.store->backupFolder());
    std::string inside = (y.store->backupFolder() / "Library-2024-07-20-101500.sqlite").string();
    vevuvez::testing::writeFile(inside, "backup");
    vevuvez::testing::writeFile(y.folder.file("Library-2024-07-20-101500.sqlite"), "elsewhere");
    std::filesystem::create_symlink(y.path, y.store->backupFolder() / "Library-2024-07-21-101500.sqlite");
    // Puts each path in turn in the setting: the library itself, a like-named file elsewhere, a
    // link in the backup folder that points at the library, a file that was never written, and a
    // path that climbs out through "..". Each leaves rolloverUndo empty and undoRollover refusing
    // just as when nothing was recorded.
    for (std::string path : {y.path, y.folder.file("Library-2024-07-20-101500.sqlite"),
                             (y.store->backupFolder() / "Library-2024-07-21-101500.sqlite").string(),
                             (y.store->backupFolder() / "notes.sqlite").string(),
                             (y.store->backupFolder() / ".." / "Library.sqlite").string()}) {
        y.store->setSetting("lastRolloverBackup", path);
        EXPECT_EQ(y.store->rolloverUndo(), std::nullopt) << path;
        EXPECT_EQ(nothing(), LibraryError::backupUnreadable("there is no rollover to undo")) << path;
    }
    // An undo point is made of two settings, the path and the time. The time is stored as text and
    // comes back as a Date of the same number.
    y.store->setSetting("lastRolloverBackup", inside);
    y.store->setSetting("lastRolloverAt", "1721470500");
    EXPECT_EQ(y.store->rolloverUndo(), (RolloverUndo{inside, Date(1721470500)}));
}

TEST(Rollover, ResultsTravelWithTheBackupAsAFileURL) {
    RolloverResult result{3, 1, 2, {"Ada Lovelace"}, std::filesystem::path("/srv/Backups/Library 1.sqlite")};
    Json j = result.toJson();
    // The path is written as a file URL, so its space becomes %20 and must be decoded again on the
    // way back.
    EXPECT_EQ(j["backup"], "file:///srv/Backups/Library%201.sqlite");
    EXPECT_EQ(RolloverResult::fromJson(j), result);
    result.backup.reset();
    // Without a backup the key is left out altogether, and reading such a result gives an empty
    // backup.
    EXPECT_FALSE(result.toJson().contains("backup"));
    EXPECT_EQ(RolloverResult::fromJson(result.toJson()), result);
    // A plan with years and forms but no word on returning leavers' books is rejected rather than
    // given a default.
    EXPECT_THROW(RolloverPlan::fromJson(Json::parse(R"({"years":[],"forms":[]})")), DecodingError);
}

namespace {

const Bytes rolloverKey(32, 0x5A);

// An encrypted library, as schools keep them.
struct WithKey {
    // The key is static and must be set before a library is constructed. Clearing it in the
    // destructor keeps later fixtures from picking it up.
    WithKey() { QueryLibrary::fileKey = rolloverKey; }
    ~WithKey() { QueryLibrary::fileKey.reset(); }
};
// The order of the bases matters: WithKey is built first, so the key is in place when Year creates
// its file, and destroyed last, after the library has gone.
struct KeyedYear : WithKey, Year {
    KeyedYear() {
        store->updateSettings([&](LibrarySettings& s) { s.backupFolder = folder.file("Backups"); });
    }
    // One line per student as the sqlcipher shell reads the file.
    static std::string shellStudents(const std::filesystem::path& file) {
        std::string hex;
        // Writes each byte as two hex digits, high half first: 0x5A gives "5" and then "a".
        for (uint8_t b : rolloverKey) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
        // The key has to come before the query, since the tables cannot be read without it. With
        // -bail the shell stops at the first error, which the status check then reports.
        auto shell = vevuvez::testing::runProgram(
            {"sqlcipher", "-bail", "-list", file.string()},
            "PRAGMA key = \"x'" + hex +
                "'\";\nSELECT first_name || ' ' || year_group || ' ' || form || ' ' || ifnull(left_at, '-') || ' ' "
                "|| (SELECT COUNT(*) FROM loans WHERE student_id = students.id) FROM students ORDER BY id;\n");
        EXPECT_EQ(shell.status, 0) << shell.err;
        return shell.out.starts_with("ok\n") ? shell.out.substr(3) : shell.out;  // the key's answer
    }
};

}  // namespace

TEST(Rollover, AppliesAfterASafetyBackupAndIsUndoneByRestoringIt) {
    KeyedYear y;
    y.db->query("UPDATE students SET year_group = 'Year 6', form = '6A' WHERE id = ?", {y.ada});
    y.db->query("UPDATE students SET year_group = 'Year 5', form = '5B' WHERE id = ?", {y.ben});
    const std::string before = "Ada Year 6 6A - 0\nBen Year 5 5B - 0\n";
    ASSERT_EQ(KeyedYear::shellStudents(y.path), before);

    // Year 6 is the highest year, so Ada leaves and keeps 6A, while Ben moves to Year 6 and his
    // form goes from 5B to 6B.
    RolloverResult result = y.store->applyRollover(y.store->suggestRollover(), moment);
    EXPECT_EQ(result.moved, 1);
    EXPECT_EQ(result.left, 1);
    ASSERT_TRUE(result.backup);
    EXPECT_EQ(result.backup->parent_path(), std::filesystem::path(y.folder.file("Backups")));
    // The backup shows the state before the rollover and the library the state after it, so the
    // copy was made first.
    EXPECT_EQ(KeyedYear::shellStudents(*result.backup), before);
    EXPECT_EQ(KeyedYear::shellStudents(y.path),
              "Ada Year 6 6A " + std::to_string(QueryLibrary::now) + " 0\nBen Year 6 6B - 0\n");
    EXPECT_EQ(y.store->rolloverUndo(), (RolloverUndo{*result.backup, moment}));
    // A rollover does not appear among the ordinary undo entries; its way back is the recorded
    // backup.
    EXPECT_TRUE(y.store->undoList(moment).empty());

    // What happens after the rollover goes with it.
    y.store->checkOut(y.fox, y.ben, {}, moment.adding(30));
    // Undoing first saves the current library to a new backup and returns its path. That copy
    // still has Ben's later loan, while the restored library has none.
    std::filesystem::path madeFirst = y.store->undoRollover(moment.adding(60));
    EXPECT_NE(madeFirst, *result.backup);
    EXPECT_EQ(KeyedYear::shellStudents(madeFirst),
              "Ada Year 6 6A " + std::to_string(QueryLibrary::now) + " 0\nBen Year 6 6B - 1\n");
    EXPECT_EQ(KeyedYear::shellStudents(y.path), before);
    // The undo point is used up by the restore, so a second attempt is refused.
    EXPECT_EQ(y.store->rolloverUndo(), std::nullopt);
    EXPECT_EQ(refusal([&] { y.store->undoRollover(moment.adding(90)); }),
              LibraryError::backupUnreadable("there is no rollover to undo"));

    // A rollover that changes nobody still leaves its way back.
    RolloverResult none = y.store->applyRollover(RolloverPlan{}, moment.adding(120));
    // An empty plan has no rules and so moves nobody, yet a backup is still made and becomes the
    // new undo point, stamped 120 seconds after the start.
    EXPECT_EQ(none.moved + none.left + none.booksReturned, 0);
    ASSERT_TRUE(none.backup);
    EXPECT_EQ(y.store->rolloverUndo(), (RolloverUndo{*none.backup, Date::fromDatabase(QueryLibrary::now + 120)}));
}
