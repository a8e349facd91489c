// The thirteen built-in reports over one small library, each kind as a table of cells.

#include <gtest/gtest.h>

#include <algorithm>

#include "../Store/QueryFixture.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Reports/ReportDays.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

// Times are whole seconds counted back from one fixed moment, so an age such as N - 3 * D is
// exactly three days and a boundary can be hit to the second.
constexpr int64_t N = QueryLibrary::now, D = QueryLibrary::day;
const Date now = Date::fromDatabase(N);

// Expected dates go through the application's own formatter, so the tables check which moment a
// cell shows and not how a date is spelled.
std::string d(int64_t seconds) { return AppFormat::dateText(Date::fromDatabase(seconds)); }
// Amounts are in hundredths of a pound: 760 is the 7,60 seen in the French summary further down.
std::string m(int64_t amount) { return Money::format(amount, "£"); }

using Rows = std::vector<std::vector<std::string>>;

// Leaves the custom dates, offset and limit unset, so a report asked for this way is whole and not
// a page.
ReportOptions period(ReportPeriod p, std::string group = "") { return {.period = p, .group = std::move(group)}; }

// Students of two years, two of whom have left; books in several sections and levels; loans out,
// overdue by one second, three days and three days and a second, and returned; fines owed and paid.
struct Library : QueryLibrary {
    // Row ids, needed for loans, fines and reservations. Cy left 50 days ago and Eve 5 days ago,
    // yet both still hold a book. Bob has no form, so his Class cell falls back to "Year 7".
    int64_t ada, bob, dee, cy, eve, fay;
    // Both owls and owls2 are copies of the title "Owls", which separates reports that count
    // titles from those that count copies. Dusty is never lent.
    int64_t owls, foxes, moths, bears, owls2, relics, dusty, ghosts, comets;
    // Six of these are still out (l1 to l4, l8 and l9), and all of those but l4 are overdue. The
    // other three, l5 to l7, have been returned.
    int64_t l1, l2, l3, l4, l5, l6, l7, l8, l9;

    // The year and form are written by a separate update, because addStudent is given only the id,
    // the names and the leaving date.
    int64_t student(const std::string& id, const std::string& first, const std::string& last, const std::string& year,
                    const std::string& form, std::optional<int64_t> left = std::nullopt) {
        int64_t s = addStudent(id, first, last, left);
        db->query("UPDATE students SET year_group = ?, form = ? WHERE id = ?", {year, form, s});
        return s;
    }
    // The age in days sets addedAt, which the Added column of the stock reports prints.
    int64_t book(const std::string& barcode, const std::string& title, const std::string& authors,
                 const std::string& dewey, const std::string& level, int64_t addedDaysAgo) {
        return addBook(Book{.barcode = barcode,
                            .title = title,
                            .authors = authors,
                            .dewey = dewey,
                            .readingLevel = level,
                            .addedAt = Date::fromDatabase(N - addedDaysAgo * D)});
    }
    // Writes the fine straight into the table, so its amount is whatever the test says and owes
    // nothing to the loan's dates or the fine settings. The days late are stored as 1 throughout.
    void fine(int64_t loan, int64_t student, int64_t amount, const std::string& state) {
        db->query("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,?,1,?,?)",
                  {loan, student, amount, N, state});
    }

    // Students and books have to come first, since the loans use their ids, and the fines in turn
    // use the loans' ids. Nearly every expected table below is worked out from these rows, so
    // changing one date or adding one loan shifts counts, shares and order in many of them.
    Library() {
        ada = student("A1", "Ada", "Lovelace", "Year 7", "7B");
        bob = student("B1", "Bob", "Brown", "Year 7", "");
        dee = student("D1", "Dee", "Dunn", "Year 8", "8A");
        cy = student("C1", "Cy", "Young", "Year 8", "8A", N - 50 * D);
        eve = student("E1", "Eve", "Ever", "Year 9", "9C", N - 5 * D);
        fay = student("F1", "Fay", "Field", "Year 9", "9D");
        owls = book("B001", "Owls", "Ann Owl", "598.9", "2", 1000);
        foxes = book("B002", "Foxes", "Fay Fox", " 823.914", "10", 1000);
        moths = book("B003", "Moths", "", "Fic", "", 1000);
        bears = book("B004", "Bears", "", "", "2", 10);
        owls2 = book("B005", "Owls", "Ann Owl", "598.9", "2", 800);
        relics = book("B006", "Relics", "", "930", "", 2000);
        dusty = book("B007", "Dusty", "", "100", "", 1500);
        ghosts = book("B008", "Ghosts", "", "Fic", "", 10);
        comets = book("B009", "Comets", "", "520", "", 10);
        // The arguments are book, student, day lent, day due and, where given, day returned. This
        // one fell due a single second before now, the smallest lateness there can be.
        l1 = lend(owls, ada, N - 10 * D, N - 1);
        l2 = lend(foxes, bob, N - 20 * D, N - 3 * D);
        // One second later than the loan above it, which is enough to move the day count from 3 to
        // 4 while the fine stays at three days' worth.
        l3 = lend(moths, dee, N - 30 * D, N - 3 * D - 1);
        l4 = lend(bears, ada, N - 5 * D, N + 9 * D);
        // These two loans of the second copy, added to the one of the first, give "Owls" its 3
        // loans by 3 readers.
        l5 = lend(owls2, dee, N - 100 * D, N - 86 * D, N - 90 * D);
        l6 = lend(owls2, cy, N - 60 * D, N - 55 * D, N - 54 * D);
        // Lent 900 days ago, so it falls outside the last 12 months and leaves Relics among the
        // books that haven't gone out in two years.
        l7 = lend(relics, bob, N - 900 * D, N - 886 * D, N - 890 * D);
        l8 = lend(ghosts, cy, N - 70 * D, N - 56 * D);
        l9 = lend(comets, eve, N - 40 * D, N - 20 * D);
        fine(l5, dee, 40, "owed");
        fine(l6, cy, 20, "owed");
        // Already paid, so it must not show as charged: Bob's Charged cell is 0 in the fines
        // report.
        fine(l7, bob, 100, "paid");
    }
    // Changes the settings of the store itself, so each report read afterwards sees it, until the
    // settings are changed again.
    void finesOn(bool on = true) {
        store->updateSettings([&](LibrarySettings& s) { s.finesEnabled = on; });
    }
};

// What a report must hold apart from its title and time, which expectReport derives from the kind
// and the moment asked for.
struct Expected {
    std::string subtitle;
    std::vector<std::string> columns;
    Rows rows;
    std::string summary;
};

// Compares the whole report, cell by cell and in row order, so a change in sorting fails as surely
// as a wrong value. The moment is passed in and must come back as generatedAt, which keeps the
// results independent of the day the tests run.
void expectReport(LibraryStore& store, ReportKind kind, const ReportOptions& options, const Expected& want,
                  Date at = now) {
    // The cases run in loops, so a failure needs the kind and options beside it to show which row
    // of the table it came from.
    SCOPED_TRACE(std::string(rawValue(kind)) + " " + options.toJson().dump());
    Report got = store.report(kind, options, at);
    EXPECT_EQ(got.title, rawValue(kind));
    EXPECT_EQ(got.subtitle, want.subtitle);
    EXPECT_EQ(got.columns, want.columns);
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.summary, want.summary);
    EXPECT_EQ(got.generatedAt, at);
}

// The columns while fines are off; a copy with one more column serves once they are on.
const std::vector<std::string> overdueColumns{"Student", "Class", "Book", "Due", "Days overdue"};

}  // namespace

// Goes through the kinds with fines off, then on, then with long grace days, then in French. The
// steps share one store and each changes its settings, so their order matters.
TEST(BuiltInReports, EveryKindOverOneLibrary) {
    Library lib;
    auto& s = *lib.store;
    struct Case {
        ReportKind kind;
        ReportOptions options;
        Expected want;
    };
    auto withFine = overdueColumns;
    withFine.push_back("Fine so far");
    // Shares are rounded to whole percents: Science has 3 of 9 books (33%) and 4 of 9 loans (44%).
    // Reading levels sort as numbers, 2 before 10, with "Not set" last. The overdue report ignores
    // its period, as the week case shows by listing a book 56 days late. Unborrowed counts copies,
    // so B005 is listed for the month although B001, of the same title, went out 10 days ago.
    const Case finesOff[] = {
        // Due a second ago is 1 day; exactly three days 3; three days and a second 4. Leavers' loans
        // are still overdue.
        {ReportKind::overdue,
         period(ReportPeriod::all),
         {"",
          overdueColumns,
          {{"Cy Young", "8A", "Ghosts", d(N - 56 * D), "56"},
           {"Eve Ever", "9C", "Comets", d(N - 20 * D), "20"},
           {"Dee Dunn", "8A", "Moths", d(N - 3 * D - 1), "4"},
           {"Bob Brown", "Year 7", "Foxes", d(N - 3 * D), "3"},
           {"Ada Lovelace", "7B", "Owls", d(N - 1), "1"}},
          "5 books overdue"}},
        {ReportKind::overdue,
         period(ReportPeriod::week, " 8a\t"),
         {"8a",
          overdueColumns,
          {{"Cy Young", "8A", "Ghosts", d(N - 56 * D), "56"}, {"Dee Dunn", "8A", "Moths", d(N - 3 * D - 1), "4"}},
          "2 books overdue"}},
        // A form in other letters still matches; a blank group is no group.
        {ReportKind::booksOut,
         period(ReportPeriod::all, "7b"),
         {"7b",
          {"Student", "Class", "Book", "Out since", "Due"},
          {{"Ada Lovelace", "7B", "Owls", d(N - 10 * D), d(N - 1)},
           {"Ada Lovelace", "7B", "Bears", d(N - 5 * D), d(N + 9 * D)}},
          "2 books on loan"}},
        {ReportKind::booksOut,
         period(ReportPeriod::all, "   "),
         {"",
          {"Student", "Class", "Book", "Out since", "Due"},
          {{"Cy Young", "8A", "Ghosts", d(N - 70 * D), d(N - 56 * D)},
           {"Eve Ever", "9C", "Comets", d(N - 40 * D), d(N - 20 * D)},
           {"Dee Dunn", "8A", "Moths", d(N - 30 * D), d(N - 3 * D - 1)},
           {"Bob Brown", "Year 7", "Foxes", d(N - 20 * D), d(N - 3 * D)},
           {"Ada Lovelace", "7B", "Owls", d(N - 10 * D), d(N - 1)},
           {"Ada Lovelace", "7B", "Bears", d(N - 5 * D), d(N + 9 * D)}},
          "6 books on loan"}},
        {ReportKind::history,
         period(ReportPeriod::all),
         {"All time",
          {"Out", "Student", "Class", "Book", "Due", "Returned"},
          {{d(N - 5 * D), "Ada Lovelace", "7B", "Bears", d(N + 9 * D), "Still out"},
           {d(N - 10 * D), "Ada Lovelace", "7B", "Owls", d(N - 1), "Still out"},
           {d(N - 20 * D), "Bob Brown", "Year 7", "Foxes", d(N - 3 * D), "Still out"},
           {d(N - 30 * D), "Dee Dunn", "8A", "Moths", d(N - 3 * D - 1), "Still out"},
           {d(N - 40 * D), "Eve Ever", "9C", "Comets", d(N - 20 * D), "Still out"},
           {d(N - 60 * D), "Cy Young", "8A", "Owls", d(N - 55 * D), d(N - 54 * D)},
           {d(N - 70 * D), "Cy Young", "8A", "Ghosts", d(N - 56 * D), "Still out"},
           {d(N - 100 * D), "Dee Dunn", "8A", "Owls", d(N - 86 * D), d(N - 90 * D)},
           {d(N - 900 * D), "Bob Brown", "Year 7", "Relics", d(N - 886 * D), d(N - 890 * D)}},
          "9 loans"}},
        // The start is inclusive (the loan of exactly 30 days ago is in); a year group matches too.
        {ReportKind::history,
         period(ReportPeriod::month, "year 7"),
         {"Last 30 days · year 7",
          {"Out", "Student", "Class", "Book", "Due", "Returned"},
          {{d(N - 5 * D), "Ada Lovelace", "7B", "Bears", d(N + 9 * D), "Still out"},
           {d(N - 10 * D), "Ada Lovelace", "7B", "Owls", d(N - 1), "Still out"},
           {d(N - 20 * D), "Bob Brown", "Year 7", "Foxes", d(N - 3 * D), "Still out"}},
          "3 loans"}},
        // Two copies of one title count together; the group is ignored.
        {ReportKind::popularBooks,
         period(ReportPeriod::all, "7B"),
         {"All time",
          {"#", "Book", "Author", "Times borrowed", "Different readers"},
          {{"1", "Owls", "Ann Owl", "3", "3"},
           {"2", "Bears", "", "1", "1"},
           {"3", "Comets", "", "1", "1"},
           {"4", "Foxes", "Fay Fox", "1", "1"},
           {"5", "Ghosts", "", "1", "1"},
           {"6", "Moths", "", "1", "1"},
           {"7", "Relics", "", "1", "1"}},
          "7 books borrowed"}},
        {ReportKind::topReaders,
         period(ReportPeriod::year),
         {"Last 12 months",
          {"#", "Student", "Class", "Books borrowed", "Different books"},
          {{"1", "Ada Lovelace", "7B", "2", "2"},
           {"2", "Cy Young", "8A", "2", "2"},
           {"3", "Dee Dunn", "8A", "2", "2"},
           {"4", "Bob Brown", "Year 7", "1", "1"},
           {"5", "Eve Ever", "9C", "1", "1"}},
          "5 students borrowed"}},
        // Leavers are not counted; a form that borrowed nothing still has its row.
        {ReportKind::byClass,
         period(ReportPeriod::month),
         {"Last 30 days",
          {"Year", "Form", "Students", "Borrowed", "Loans", "Per student"},
          {{"Year 7", "", "1", "1", "1", "1.0"},
           {"Year 7", "7B", "1", "1", "2", "2.0"},
           {"Year 8", "8A", "1", "1", "1", "1.0"},
           {"Year 9", "9D", "1", "0", "0", "0.0"}},
          "4 loans in total"}},
        {ReportKind::unborrowed,
         period(ReportPeriod::all),
         {"All time", {"Book", "Author", "Barcode", "Added"}, {{"Dusty", "", "B007", d(N - 1500 * D)}}, "1 book"}},
        {ReportKind::unborrowed,
         period(ReportPeriod::month),
         {"Last 30 days",
          {"Book", "Author", "Barcode", "Added"},
          {{"Dusty", "", "B007", d(N - 1500 * D)},
           {"Owls", "Ann Owl", "B005", d(N - 800 * D)},
           {"Relics", "", "B006", d(N - 2000 * D)}},
          "3 books"}},
        {ReportKind::dormantStock,
         period(ReportPeriod::all),
         {"",
          {"Book", "Author", "Barcode", "Added", "Times borrowed", "Last borrowed"},
          {{"Dusty", "", "B007", d(N - 1500 * D), "0", "Never"},
           {"Relics", "", "B006", d(N - 2000 * D), "1", d(N - 900 * D)}},
          "2 books haven't gone out in two years"}},
        // Under 20 loans in all nothing is suggested; the Dewey number with a leading space is
        // literature, letters and empty ones fiction.
        {ReportKind::collectionBalance,
         period(ReportPeriod::all),
         {"All time",
          {"Section", "Books", "Share of stock", "Loans", "Share of loans", "Suggestion"},
          {{"Science and maths (500)", "3", "33%", "4", "44%", "–"},
           {"Fiction and unclassified", "3", "33%", "3", "33%", "–"},
           {"History and geography (900)", "1", "11%", "1", "11%", "–"},
           {"Literature and poetry (800)", "1", "11%", "1", "11%", "–"},
           {"Philosophy and psychology (100)", "1", "11%", "0", "0%", "–"}},
          "9 books in all · 9 loans"}},
        {ReportKind::popularLevels,
         period(ReportPeriod::all),
         {"",
          {"Reading level", "Books", "Loans"},
          {{"2", "3", "4"}, {"10", "1", "1"}, {"Not set", "5", "4"}},
          "9 books"}},
        {ReportKind::fines,
         period(ReportPeriod::all),
         {"",
          {"Student", "Class", "Late books", "Charged", "Accruing (still out)", "Total"},
          {{"Dee Dunn", "8A", "1", m(40), m(0), m(40)}, {"Cy Young", "8A", "1", m(20), m(0), m(20)}},
          m(60) + " charged · 2 students"}},
    };
    // Has to run before fines are switched on, since the overdue columns and the accruing amounts
    // depend on that setting.
    for (const auto& c : finesOff) expectReport(s, c.kind, c.options, c.want);

    lib.finesOn();
    // The fine is 10 for each full day late, up to 500: 20 days give 200, 56 days would give 560
    // and are capped, and three days and a second still give 30 although the day count says 4. The
    // overdue total is 500 + 200 + 30 + 30 + 0 = 760. The fines report accrues 560, because Eve's
    // 200 is left out.
    const Case finesOn[] = {
        // The fine of one second late is 0 and still shown; the capped one is 500.
        {ReportKind::overdue,
         period(ReportPeriod::all),
         {"",
          withFine,
          {{"Cy Young", "8A", "Ghosts", d(N - 56 * D), "56", m(500)},
           {"Eve Ever", "9C", "Comets", d(N - 20 * D), "20", m(200)},
           {"Dee Dunn", "8A", "Moths", d(N - 3 * D - 1), "4", m(30)},
           {"Bob Brown", "Year 7", "Foxes", d(N - 3 * D), "3", m(30)},
           {"Ada Lovelace", "7B", "Owls", d(N - 1), "1", m(0)}},
          "5 books overdue · " + m(760) + " in fines accruing"}},
        {ReportKind::overdue,
         period(ReportPeriod::all, "7B"),
         {"7B", withFine, {{"Ada Lovelace", "7B", "Owls", d(N - 1), "1", m(0)}}, "1 book overdue"}},
        // A leaver's overdue loan is added only to a line the leaver already has (Cy, not Eve);
        // Bob owes nothing charged but has a fine building.
        {ReportKind::fines,
         period(ReportPeriod::all),
         {"",
          {"Student", "Class", "Late books", "Charged", "Accruing (still out)", "Total"},
          {{"Cy Young", "8A", "2", m(20), m(500), m(520)},
           {"Dee Dunn", "8A", "2", m(40), m(30), m(70)},
           {"Bob Brown", "Year 7", "1", m(0), m(30), m(30)}},
          m(60) + " charged + " + m(560) + " accruing on books still out · 3 students"}},
        {ReportKind::fines,
         period(ReportPeriod::all, "year 7"),
         {"year 7",
          {"Student", "Class", "Late books", "Charged", "Accruing (still out)", "Total"},
          {{"Bob Brown", "Year 7", "1", m(0), m(30), m(30)}},
          m(0) + " charged + " + m(30) + " accruing on books still out · 1 student"}},
    };
    for (const auto& c : finesOn) expectReport(s, c.kind, c.options, c.want);

    // Every overdue loan inside its grace days: zero fines and no accruing part.
    lib.store->updateSettings([](LibrarySettings& st) { st.fineGraceDays = 100; });
    // The longest lateness is 56 days, so 100 grace days cover every loan. The fine column stays,
    // because it follows the setting and not the amounts.
    auto graced = s.report(ReportKind::overdue, period(ReportPeriod::all), now);
    EXPECT_EQ(graced.columns, withFine);
    for (const auto& row : graced.rows) EXPECT_EQ(row.back(), m(0));
    EXPECT_EQ(graced.summary, "5 books overdue");

    // The sentence under the table is written the language's way; the cells stay as a spreadsheet
    // takes them.
    lib.store->updateSettings([](LibrarySettings& st) { st.fineGraceDays = 0; });
    // The language is shared by the whole process and not held by the store, so it outlives this
    // library unless it is put back.
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    // Resets the translator when the test ends, even through an exception. Without it later tests
    // in the same run would compare their English sentences with French ones. It is declared
    // before the language is set, so no path leaves French behind.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::french, std::nullopt);
    auto french = s.report(ReportKind::overdue, period(ReportPeriod::all), now);
    // The same 760 as in the English summary, now with a decimal comma and the sign after a
    // no-break space.
    EXPECT_EQ(french.summary, "5 livres en retard · 7,60\u00A0£ d'amendes en cours");
    EXPECT_EQ(french.rows[0].back(), m(500));
    auto fines = s.report(ReportKind::fines, period(ReportPeriod::all), now);
    // The charged total, 40 + 20 = 60, opens the sentence.
    EXPECT_TRUE(fines.summary.starts_with("0,60\u00A0£ ")) << fines.summary;
    // Cy has the largest total, 520, and so comes first; column 3 is Charged.
    EXPECT_EQ(fines.rows[0][3], m(20));
}

// Covers the two kinds that need rows the shared library lacks, then what reports say when there
// is nothing at all to count.
TEST(BuiltInReports, ReservationsRequestsAndAnEmptyLibrary) {
    Library lib;
    auto& s = *lib.store;
    // Bob and Dee wait for the same copy, and their places in the queue follow the order of these
    // two lines, though both rows show the same day.
    lib.reserve(lib.owls, lib.bob, "waiting");
    lib.reserve(lib.owls, lib.dee, "waiting");
    lib.reserve(lib.relics, lib.ada, "ready");
    const std::vector<std::string> columns{"Book", "Student", "Status", "Reserved", "Place in queue"};
    // Neither the week nor the class narrows this report: the subtitle is empty, and Dee of 8A is
    // listed although 7B was asked for. A book ready to collect has no place in the queue, and its
    // last day is now plus the 7 hold days.
    expectReport(s, ReportKind::reservations, period(ReportPeriod::week, "7B"),
                 {"",
                  columns,
                  {{"Owls", "Bob Brown", "Waiting", d(N), "1"},
                   {"Owls", "Dee Dunn", "Waiting", d(N), "2"},
                   {"Relics", "Ada Lovelace", "Ready to collect until " + d(N + 7 * D), d(N), "–"}},
                  "3 reservations"});
    // With no hold days there is no last day to name, so the status drops its "until" part. Row 2
    // is the Relics reservation, the one that is ready.
    s.updateSettings([](LibrarySettings& st) { st.reservationHoldDays = 0; });
    EXPECT_EQ(s.report(ReportKind::reservations, {}, now).rows[2][2], "Ready to collect");

    // Inserts a request and one supporter row for each student given. The number of supporters
    // becomes the "Asked for by" cell.
    auto request = [&](const std::string& title, const std::string& state, int64_t at,
                       std::vector<int64_t> supporters) {
        lib.db->query("INSERT INTO book_requests(title, authors, state, requested_at, updated_at) VALUES(?,?,?,?,?)",
                      {title, "Someone", state, at, at});
        // Read before the supporters go in, because each further insert may change the last row
        // id.
        auto id = lib.db->lastInsertRowID();
        for (auto st : supporters)
            lib.db->query("INSERT INTO request_supporters(request_id, student_id) VALUES(?,?)", {id, st});
    };
    request("Dragons", "open", N - 5 * D, {lib.ada, lib.bob});
    // Declined requests are left out, even this one with the most supporters of all.
    request("Zombies", "declined", N - 4 * D, {lib.ada, lib.bob, lib.dee});
    request("Stars", "ordered", N - 3 * D, {lib.dee});
    request("Comets II", "added", N - 2 * D, {});
    request("Moons", "open", N - 1 * D, {lib.fay});
    // Open requests come first, the one with more supporters leading (2, then 1), followed by
    // those on order and those added. A request without supporters shows a dash and not 0.
    expectReport(s, ReportKind::bookRequests, period(ReportPeriod::all),
                 {"",
                  {"Book", "Author", "Asked for by", "Status", "Requested"},
                  {{"Dragons", "Someone", "2", "Requested", d(N - 5 * D)},
                   {"Moons", "Someone", "1", "Requested", d(N - 1 * D)},
                   {"Stars", "Someone", "1", "On order", d(N - 3 * D)},
                   {"Comets II", "Someone", "–", "Added to the library", d(N - 2 * D)}},
                  "4 requests"});

    // A store with no students, books or loans. The columns must still be there, so that an empty
    // report keeps its heading.
    QueryLibrary empty;
    expectReport(*empty.store, ReportKind::history, period(ReportPeriod::all),
                 {"All time", {"Out", "Student", "Class", "Book", "Due", "Returned"}, {}, "0 loans"});
    // With no books and no loans there is nothing to divide by, so the report lists no sections at
    // all.
    expectReport(*empty.store, ReportKind::collectionBalance, period(ReportPeriod::all),
                 {"All time",
                  {"Section", "Books", "Share of stock", "Loans", "Share of loans", "Suggestion"},
                  {},
                  "0 books in all · 0 loans"});
    // An empty fines report gets a sentence of its own in place of zero totals.
    expectReport(*empty.store, ReportKind::fines, period(ReportPeriod::all),
                 {"",
                  {"Student", "Class", "Late books", "Charged", "Accruing (still out)", "Total"},
                  {},
                  "Nobody owes anything."});
}

// Tries one title fewer than the limit, exactly the limit and one more, since a slip of one would
// show at just these counts.
TEST(BuiltInReports, TopListsStopAtFifty) {
    for (int titles : {49, 50, 51}) {
        QueryLibrary lib;
        int64_t pupil = lib.addStudent("S1", "Sam", "Reed");
        // Each title is lent once and returned, so all of them tie and the number of rows depends
        // on the limit alone.
        for (int i = 0; i < titles; ++i)
            lib.lend(lib.addBook("B" + std::to_string(i), "Title " + std::to_string(i)), pupil, N - D, N + D, N);
        auto popular = lib.store->report(ReportKind::popularBooks, period(ReportPeriod::all), now);
        EXPECT_EQ(popular.rows.size(), size_t(std::min(titles, 50)));
        // The wording changes as soon as the list is full, so 50 titles read the same as 51.
        EXPECT_EQ(popular.summary, titles >= 50 ? "Top 50 shown." : "49 books borrowed");
    }
}

// The loans add up to 12 + 1 + 7 = 20, exactly the number from which suggestions appear; one fewer
// would leave a dash in each row.
TEST(BuiltInReports, CollectionSuggestionsFromTwentyLoans) {
    QueryLibrary lib;
    int64_t pupil = lib.addStudent("S1", "Sam", "Reed");
    // The barcode doubles as the title, which keeps the books distinct.
    auto book = [&](const std::string& barcode, const std::string& dewey) {
        return lib.addBook(Book{.barcode = barcode, .title = barcode, .dewey = dewey, .addedAt = now});
    };
    // Every loan is already returned at N, so a book lent twelve times has none still out.
    auto lendTimes = [&](int64_t b, int times) {
        for (int i = 0; i < times; ++i) lib.lend(b, pupil, N - D, N + D, N);
    };
    lendTimes(book("S", "500"), 12);
    lendTimes(book("L", "821"), 1);
    lendTimes(book("F1", ""), 7);
    // Never lent, so it raises fiction's share of the stock to 2 of 4 without touching its loans.
    book("F2", "Fic");
    auto balance = lib.store->report(ReportKind::collectionBalance, period(ReportPeriod::all), now);
    // Sections come by loans, most first. Science has 25% of the books and 60% of the loans, so
    // more are suggested; literature has 25% against 5%, so weeding is. Fiction's 50% against 35%
    // is close enough to count as balanced.
    EXPECT_EQ(balance.rows,
              (Rows{{"Science and maths (500)", "1", "25%", "12", "60%", "Popular: buy more"},
                    {"Fiction and unclassified", "2", "50%", "7", "35%", "Balanced"},
                    {"Literature and poetry (800)", "1", "25%", "1", "5%", "Under-used: consider weeding"}}));
    EXPECT_EQ(balance.summary, "4 books in all · 20 loans");
}

// A custom end date takes in the whole of its day, either end may be left open, and a range that
// runs backwards is refused.
TEST(BuiltInReports, CustomDatesCoverWholeDays) {
    Library lib;
    auto& s = *lib.store;
    // The loan of exactly 30 days ago, asked for by its day alone.
    Date day = Date::fromDatabase(N - 30 * D);
    // Both ends are the same moment, yet the range is a full day long and finds the loan made on
    // it.
    ReportOptions sameDay{.period = ReportPeriod::custom, .from = day, .to = day};
    auto one = s.report(ReportKind::history, sameDay, now);
    // Stops the test here if the count is wrong, because the next line reads the first row.
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows[0][3], "Moths");
    EXPECT_EQ(one.subtitle, "From " + d(N - 30 * D) + " to " + d(N - 30 * D));

    ReportOptions untilThen{.period = ReportPeriod::custom, .to = day};
    auto until = s.report(ReportKind::history, untilThen, now);
    EXPECT_EQ(until.subtitle, "To " + d(N - 30 * D));
    EXPECT_EQ(until.summary, "6 loans");  // that day's and the five before it

    // With neither date set, custom dates mean the same as all time, both in the rows and in the
    // subtitle.
    ReportOptions none{.period = ReportPeriod::custom};
    EXPECT_EQ(s.report(ReportKind::history, none, now).summary, "9 loans");
    EXPECT_EQ(s.report(ReportKind::history, none, now).subtitle, "All time");

    // The end lies one day before the start, so even widening both ends to whole days leaves
    // nothing between them.
    ReportOptions backwards{.period = ReportPeriod::custom, .from = day, .to = day.adding(-D)};
    try {
        // Must throw; reaching the line after it is the failure.
        s.report(ReportKind::history, backwards, now);
        ADD_FAILURE() << "a range ending before it starts ran";
    } catch (const LibraryError& e) {
        EXPECT_EQ(e.description(), "a “To” date on or after the “From” date is required.");
    }
    // A kind without a period never looks at the dates.
    EXPECT_EQ(s.report(ReportKind::overdue, backwards, now).summary, "5 books overdue");
}

// Reads the history once whole and once by the page, and requires the page to be exactly that
// stretch of the whole, with the same columns and summary.
TEST(BuiltInReports, LoanHistoryReadByThePageIsTheWholeReportsSlice) {
    Library lib;
    auto& s = *lib.store;
    struct Case {
        std::string name;
        ReportOptions options;
        int64_t offset, limit;
        // Differs from the offset where the request falls outside the rows: of 9 rows in pages of
        // 4, an offset of 40 moves back to 8, where the last page starts, and -3 moves up to 0.
        size_t firstRow;  // where the page read starts
    };
    // An offset needn't be a multiple of the limit: the class case starts at row 1 and reads two
    // of 8A's four loans.
    const Case cases[] = {
        {"the first page", period(ReportPeriod::all), 0, 4, 0},
        {"a middle page", period(ReportPeriod::all), 4, 4, 4},
        {"the last page, short", period(ReportPeriod::all), 8, 4, 8},
        {"past the end: the last page", period(ReportPeriod::all), 40, 4, 8},
        {"before the start: the first", period(ReportPeriod::all), -3, 4, 0},
        {"within a period", period(ReportPeriod::term), 2, 2, 2},
        {"within a class", period(ReportPeriod::all, "8a"), 1, 2, 1},
    };
    for (const Case& c : cases) {
        // Without an offset or limit this gives every row, and serves as the measure for the page.
        const Report whole = s.report(ReportKind::history, c.options, now);
        ReportOptions asked = c.options;
        asked.offset = c.offset;
        asked.limit = c.limit;
        const Report page = s.report(ReportKind::history, asked, now);
        // allRows is optional and read on the next line, so a page without it has to stop the test
        // here.
        ASSERT_TRUE(page.allRows) << c.name;
        // Counts the rows before the page was cut, so a reader can tell how many pages there are.
        EXPECT_EQ(*page.allRows, int64_t(whole.rows.size())) << c.name;
        EXPECT_EQ(page.firstRow, int64_t(c.firstRow)) << c.name;
        // The last page may be short: 8 + 4 would be 12, so the end is held at the 9 rows there
        // are.
        const size_t end = std::min(whole.rows.size(), c.firstRow + size_t(c.limit));
        EXPECT_EQ(page.rows, Rows(whole.rows.begin() + long(c.firstRow), whole.rows.begin() + long(end))) << c.name;
        // The summary speaks for the whole report: a page of 4 still says "9 loans".
        EXPECT_EQ(page.summary, whole.summary) << c.name;
        EXPECT_EQ(page.columns, whole.columns) << c.name;
        // Left unset for a report that wasn't paged, which is how the two are told apart.
        EXPECT_FALSE(whole.allRows) << c.name;
        // The page travels as it was read.
        EXPECT_EQ(Report::fromJson(page.toJson()), page) << c.name;
        // The options keep the offset as it was asked for, even -3 or 40; it is the report that
        // moves it into range.
        EXPECT_EQ(ReportOptions::fromJson(asked.toJson()), asked) << c.name;
    }
    // Reports that don't grow with the history give every row whatever is asked.
    ReportOptions asked = period(ReportPeriod::all);
    // A limit of one row would cut the five overdue books if this kind obeyed it.
    asked.limit = 1;
    const Report overdue = s.report(ReportKind::overdue, asked, now);
    EXPECT_EQ(overdue.rows.size(), 5u);
    EXPECT_FALSE(overdue.allRows);
}

// Kinds and periods travel as their display text, so that text is part of the stored format and
// changing it would make older JSON unreadable.
TEST(BuiltInReports, KindsAndOptionsInJSON) {
    EXPECT_EQ(fromRawValue<ReportKind>("Overdue Books"), ReportKind::overdue);
    // The match is exact, capitals included, and a miss gives an empty optional and not an error.
    EXPECT_EQ(fromRawValue<ReportKind>("overdue books"), std::nullopt);
    // The dates are absent from this JSON and simply stay unset.
    auto options = ReportOptions::fromJson(Json::parse(R"({"period": "Custom dates…", "group": "7B"})"));
    EXPECT_EQ(options, (ReportOptions{.period = ReportPeriod::custom, .group = "7B"}));
    // Inside JSON an unknown period throws, so a misspelt one can't quietly turn into some
    // default.
    EXPECT_THROW(ReportOptions::fromJson(Json::parse(R"({"period": "last 30 days", "group": ""})")), DecodingError);
    // Spaces and tabs around the number are ignored, and the first digit picks the section: 8 for
    // the 800s.
    EXPECT_EQ(CollectionSection::name("\t823.914 "), "Literature and poetry (800)");
    EXPECT_EQ(CollectionSection::name("٩٠٠"), "History and geography (900)");  // another script's nine
    // A mark that starts with a letter has no hundred to go by and falls to fiction.
    EXPECT_EQ(CollectionSection::name("J FIC"), "Fiction and unclassified");
}
