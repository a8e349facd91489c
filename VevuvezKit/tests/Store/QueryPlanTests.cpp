#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "VevuvezKit/Circulation/OfflineAction.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Records/TitleKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

using namespace vevuvez;
using vevuvez::testing::StatementTrace;
using vevuvez::testing::TempFolder;

namespace {

const std::set<std::string> guardedTables = {"books", "loans", "fines"};
const Date at = Date::fromDatabase(1'700'000'000);

// A small library written through a second connection; the planner has no statistics, so it
// plans as it would for a school's.
struct PlannedLibrary {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    StatementTrace trace;  // armed before the store opens its connection
    LibraryStore store{path, std::nullopt};
    SQLiteDatabase db{path, std::nullopt};
    std::map<std::string, int64_t> books, students;

    PlannedLibrary() {
        auto addBook = [&](const std::string& barcode, const std::string& title, const std::string& isbn, bool cover) {
            db.query(
                "INSERT INTO books(barcode, isbn, title, authors, added_at, cover, title_key) VALUES(?,?,?,?,?,?,?)",
                {barcode, isbn, title, "A. Writer", at.databaseValue(),
                 cover ? SQLiteValue(Bytes(9000, 7)) : SQLiteValue(), titleKey(isbn, title, "A. Writer")});
            books[barcode] = db.lastInsertRowID();
        };
        addBook("B1", "Stormbreaker", "9780744583267", true);
        addBook("B2", "Stormbreaker", "9780744583267", false);
        addBook("B3", "Holes", "9780747544593", false);
        addBook("B4", "Skellig", "9780340944950", true);
        for (const char* admission : {"S1", "S2"}) {
            db.query("INSERT INTO students(admission_number, first_name, last_name, added_at) VALUES(?,?,?,?)",
                     {admission, std::string("Pupil ") + admission, "Stone", at.databaseValue()});
            students[admission] = db.lastInsertRowID();
        }
        for (int i = 0; i < 3; ++i) {
            db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES(?,?,?,?,?)",
                     {books["B1"], students["S1"], at.databaseValue() - 90 * 86400, at.databaseValue() - 80 * 86400,
                      at.databaseValue() - 70 * 86400});
        }
        db.query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) "
            "VALUES(?,?,50,3,?, 'owed')",
            {db.lastInsertRowID(), students["S1"], at.databaseValue()});
        db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                 {books["B4"], students["S2"], at.databaseValue() - 86400, at.databaseValue() + 13 * 86400});
        store.saveCustomField(CustomField{.entity = CustomFieldEntity::book, .name = "Shelf"});
    }

    // "books" for "books" and for an alias of it in the statement's text.
    static std::map<std::string, std::string> tablesByName(const std::string& sql) {
        std::map<std::string, std::string> names;
        static const std::regex aliased(R"(\b(books|loans|fines)\s+(?:AS\s+)?([A-Za-z_]\w*))", std::regex::icase);
        static const std::set<std::string> keywords = {"WHERE", "JOIN",  "ON",      "ORDER", "GROUP",  "LIMIT",
                                                       "SET",   "USING", "LEFT",    "INNER", "WHERE",  "UNION",
                                                       "AND",   "OR",    "INDEXED", "NOT",   "VALUES", "SELECT"};
        for (std::sregex_iterator it(sql.begin(), sql.end(), aliased), end; it != end; ++it) {
            std::string alias = (*it)[2];
            std::string upper;
            for (char c : alias) upper += char(std::toupper(static_cast<unsigned char>(c)));
            if (!keywords.contains(upper)) names[alias] = (*it)[1];
        }
        for (const auto& table : guardedTables) names[table] = table;
        return names;
    }

    bool isPartial(const std::string& index) {
        auto rows = db.query("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?", {index});
        return !rows.empty() && rows.front().string("sql").find(" WHERE ") != std::string::npos;
    }

    // Whether the statement's program reads a column of the table's own rows (not of an index).
    bool readsTableRows(const std::string& sql, const std::string& table) {
        auto root = db.query("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
        if (root.empty()) return true;
        int64_t page = root.front().int_("rootpage");
        std::set<int64_t> cursors;
        auto program = db.query("EXPLAIN " + sql);
        for (const auto& op : program)
            if (op.string("opcode") == "OpenRead" && op.int_("p2") == page) cursors.insert(op.int_("p1"));
        for (const auto& op : program)
            if (op.string("opcode") == "Column" && cursors.contains(op.int_("p1"))) return true;
        return false;
    }

    // Every plan line of the statements run since the last call that scans books, loans or fines
    // row by row: the table itself, or a whole index of it whose rows lead back to the table's.
    std::vector<std::string> scans() {
        std::vector<std::string> found;
        std::set<std::string> seen;
        for (const auto& sql : trace.statements()) {
            if (!seen.insert(sql).second) continue;
            std::vector<SQLiteRow> plan;
            try {
                plan = db.query("EXPLAIN QUERY PLAN " + sql);
            } catch (const SQLiteError&) {
                continue;  // BEGIN, PRAGMA and the like have no plan
            }
            auto tables = tablesByName(sql);
            static const std::regex scan(R"(^SCAN (\w+)(?: USING (COVERING )?INDEX (\w+))?)");
            for (const auto& line : plan) {
                std::string detail = line.string("detail");
                std::smatch m;
                if (!std::regex_search(detail, m, scan)) continue;
                auto table = tables.find(m[1]);
                if (table == tables.end() || !guardedTables.contains(table->second)) continue;
                bool covering = m[2].matched;
                bool viaIndex = m[3].matched;
                if (covering) continue;
                if (viaIndex && (isPartial(m[3]) || !readsTableRows(sql, table->second))) continue;
                found.push_back(detail + "  ←  " + sql);
            }
        }
        trace.clear();
        return found;
    }
};

}  // namespace

TEST(QueryPlans, NoDeskPathScansBooksLoansOrFines) {
    PlannedLibrary lib;
    auto& store = lib.store;
    int64_t shelved = lib.books["B2"], out = lib.books["B4"];
    int64_t pupil = lib.students["S1"], other = lib.students["S2"];

    struct Path {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Path> paths = {
        {"scan by barcode", [&] { store.bookScanned("B1", LibraryStore::ScanPreference::available); }},
        {"scan by ISBN", [&] { store.bookScanned("9780744583267", LibraryStore::ScanPreference::available); }},
        {"barcode without case", [&] { store.bookByBarcode("b3"); }},
        {"ISBN look-up", [&] { store.bookByISBN("978-0-7475-4459-3"); }},
        {"student card", [&] { store.studentScanned("s1"); }},
        {"desk scan", [&] { store.fastScanAction("B3", std::nullopt); }},
        {"availability", [&] { store.availability(out); }},
        {"lend",
         [&] {
             store.checkOut(
                 shelved, pupil,
                 {.overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true},
                 at);
         }},
        {"renew", [&] { store.renew(store.activeLoan(shelved)->loan.id, at); }},
        {"return", [&] { store.checkIn(shelved, true, at); }},
        {"undo", [&] { store.undo(store.undoList(at).front().id, at); }},
        {"reserve", [&] { store.reserve(out, pupil, at); }},
        {"return with a reservation waiting", [&] { store.checkIn(out, true, at); }},
        {"lend to the next in the queue",
         [&] {
             store.checkOut(
                 out, other,
                 {.overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true},
                 at);
         }},
        {"duplicate barcode",
         [&] { EXPECT_THROW(store.saveBook(Book{.barcode = "b1", .title = "Another"}, at), LibraryError); }},
        {"grouped listing", [&] { store.listings("", false, true); }},
        {"listing per copy", [&] { store.listings("", false, false); }},
        {"listing searched, limited", [&] { store.listings("sto", false, true, 8); }},
        {"on the shelf only", [&] { store.listings("", true, true); }},
        {"desk book search", [&] { store.searchBooks("sto", 8); }},
        {"copies of a title", [&] { store.copies(shelved); }},
        {"fine balance", [&] { store.fineBalance(pupil); }},
    };
    lib.scans();  // the fixture's own statements
    for (const auto& path : paths) {
        path.run();
        for (const auto& line : lib.scans()) ADD_FAILURE() << path.name << ": " << line;
    }
}

// The reading programme and the pupils' pages read only the loans of the span they show. The
// suggestion engine reads every loan once per state of the library (no index can spare that), so
// it is made before the paths run; what each path adds must not walk the loans.
TEST(QueryPlans, NoReadingPathScansLoans) {
    PlannedLibrary lib;
    auto& store = lib.store;
    int64_t pupil = lib.students["S1"];
    lib.db.execute("UPDATE students SET form = '5B'");
    store.updateSettings([](LibrarySettings& s) {
        s.bookOfTheWeek = BookOfTheWeekMode::popular;
        s.leaderboard = LeaderboardMode::form;
        s.leaderboardPeriod = LeaderboardPeriod::month;
        CustomLeaderboard board;
        board.subject = "Space";
        board.byClass = true;
        setCustomLeaderboards(s, {board});
    });
    store.suggestions(pupil, 6, at);

    struct Path {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Path> paths = {
        {"book of the week, most borrowed", [&] { store.bookOfTheWeek(at); }},
        {"home feed for a pupil", [&] { store.homeFeed(pupil, at, LibraryStore::homeFeedLimit); }},
        {"home feed without a card", [&] { store.homeFeed(std::nullopt, at, LibraryStore::homeFeedLimit); }},
        {"leaderboard of a period", [&] { store.leaderboard(std::nullopt, std::nullopt, "5B", "", 10, at); }},
        {"leaderboards all time",
         [&] { store.leaderboard(LeaderboardPeriod::allTime, LeaderboardMeasure::pages, std::nullopt, "", 10, at); }},
        {"leaderboard sections", [&] { store.leaderboardSections(at); }},
        {"suggestions", [&] { store.suggestionInsight(pupil, 6, at); }},
        // The engine kept takes in the store's own changes without reading every loan again.
        {"suggestions after a rating",
         [&] {
             store.rateBook(pupil, lib.books["B3"], BookRating::loved, at);
             store.suggestionInsight(pupil, 6, at);
         }},
        {"suggestions after a lend and a return",
         [&] {
             store.checkOut(lib.books["B2"], pupil, {.overrideLimit = true, .overrideFines = true}, at);
             store.suggestionInsight(pupil, 6, at);
             store.checkIn(lib.books["B2"], false, at);
             store.suggestionInsight(pupil, 6, at);
         }},
        {"reading journey", [&] { store.readingJourney(pupil, at); }},
        {"book of the week, chosen",
         [&] {
             store.chooseBookOfTheWeek(lib.books["B3"]);
             lib.scans();
             store.bookOfTheWeek(at);
         }},
    };
    lib.scans();
    for (const auto& path : paths) {
        path.run();
        for (const auto& line : lib.scans())
            if (line.find("loans") != std::string::npos && line.rfind("SCAN loans", 0) == 0)
                ADD_FAILURE() << path.name << ": " << line;
    }
}

TEST(QueryPlans, TheSpeedIndexesStandApartFromTheFormat) {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    auto indexes = [&](SQLiteDatabase& db) {
        std::set<std::string> names;
        for (const auto& row : db.query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'perf\\_%' "
                                        "ESCAPE '\\'"))
            names.insert(row.string("name"));
        return names;
    };
    const auto expected = [] {
        auto names = LibrarySchema::speedIndexNames();
        return std::set<std::string>(names.begin(), names.end());
    }();
    EXPECT_EQ(expected, (std::set<std::string>{"perf_books_by_added", "perf_books_by_barcode", "perf_books_by_isbn",
                                               "perf_books_listing", "perf_loans_by_book", "perf_loans_by_return",
                                               "perf_loans_by_time", "perf_open_loans", "perf_pupils_loans",
                                               "perf_pupils_open_loans", "perf_students_by_admission"}));

    // A file as the format alone leaves it (another reader, a restored backup) gets them on its next
    // open, and keeps its version.
    {
        SQLiteDatabase db(path, std::nullopt);
        LibrarySchema::migrate(db);
        EXPECT_TRUE(indexes(db).empty());
    }
    { LibraryStore store(path, std::nullopt); }
    SQLiteDatabase db(path, std::nullopt);
    EXPECT_EQ(indexes(db), expected);
    EXPECT_EQ(db.userVersion(), 18);

    // A library opened for reading works without them and never adds them.
    db.execute("DROP INDEX perf_books_listing; DROP INDEX perf_books_by_isbn");
    db.query("INSERT INTO books(barcode, isbn, title, added_at) VALUES('B1', '9780747544593', 'Holes', 0)");
    LibraryStore reader(path, std::nullopt, SQLiteDatabase::Access::readOnly);
    EXPECT_EQ(reader.searchBooks("hol", 8).size(), 1u);
    EXPECT_TRUE(reader.bookScanned("9780747544593", LibraryStore::ScanPreference::any).has_value());
    EXPECT_EQ(indexes(db).size(), expected.size() - 2);
}

// The desk's recent returns walk the return-time index from its newest end and stop at the few
// they show; only those rows are joined to their books and pupils.
TEST(QueryPlans, RecentReturnsProbeTheReturnIndexOnce) {
    PlannedLibrary lib;
    lib.scans();
    lib.store.recentReturns(8);
    std::vector<std::string> details;
    for (const auto& sql : lib.trace.statements()) {
        if (sql.find("returned_at IS NOT NULL") == std::string::npos) continue;
        for (const auto& line : lib.db.query("EXPLAIN QUERY PLAN " + sql)) details.push_back(line.string("detail"));
    }
    ASSERT_FALSE(details.empty());
    std::string plan;
    for (const auto& line : details) plan += line + "\n";
    static const std::regex indexWalk(R"(^(SCAN|SEARCH) recent USING (COVERING )?INDEX perf_loans_by_return\b)");
    static const std::regex byRow(R"(^SEARCH loans USING INTEGER PRIMARY KEY \(rowid=\?\)$)");
    int walks = 0, rowLookups = 0, sorts = 0;
    for (const auto& line : details) {
        walks += std::regex_search(line, indexWalk);
        rowLookups += std::regex_search(line, byRow);
        sorts += line.find("TEMP B-TREE FOR ORDER BY") != std::string::npos;
        EXPECT_EQ(line.rfind("SCAN loans", 0), std::string::npos) << plan;
        EXPECT_EQ(line.rfind("SCAN books", 0), std::string::npos) << plan;
        EXPECT_EQ(line.rfind("SCAN students", 0), std::string::npos) << plan;
    }
    EXPECT_EQ(walks, 1) << plan;
    EXPECT_EQ(rowLookups, 1) << plan;
    EXPECT_LE(sorts, 1) << "only the few rows found are sorted for showing\n" << plan;
}

// A pupil's open loans (the desk's card after every lend and return) come from the small index of
// open loans: the pupil's own index holds every loan they ever had, each a row read to learn it is
// returned, and at a school's scale that was most of a lend.
TEST(QueryPlans, APupilsOpenLoansSkipTheirHistory) {
    PlannedLibrary lib;
    lib.scans();
    ASSERT_EQ(lib.store.currentLoans(lib.students["S1"]).size(), 0u);
    ASSERT_EQ(lib.store.currentLoans(lib.students["S2"]).size(), 1u);
    std::string plan;
    for (const auto& sql : lib.trace.statements())
        for (const auto& line : lib.db.query("EXPLAIN QUERY PLAN " + sql)) plan += line.string("detail") + "\n";
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.find("loans_by_student"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN loans\n"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN books"), std::string::npos) << plan;
}

// A pupil's journey reads their loans, in order, from one index holding all it needs of them:
// after another connection's commit a reader's pages are read cold, and a row read for each loan
// was most of My reading at a school's scale.
TEST(QueryPlans, APupilsJourneyReadsTheirLoansFromOneIndex) {
    PlannedLibrary lib;
    lib.scans();
    EXPECT_EQ(lib.store.readingJourney(lib.students["S1"], at).booksRead, 1);
    std::string plan;
    for (const auto& sql : lib.trace.statements()) {
        if (sql.find("FROM loans WHERE student_id = ?") == std::string::npos) continue;
        for (const auto& line : lib.db.query("EXPLAIN QUERY PLAN " + sql)) plan += line.string("detail") + "\n";
    }
    EXPECT_EQ(plan, "SEARCH loans USING COVERING INDEX perf_pupils_loans (student_id=?)\n");
}

// A queue sent again is recognised action by action by what the desk sent: one look-up of its
// key among the actions kept, and no walk of the loans.
TEST(QueryPlans, AResentLendIsFoundByItsKeyInOneLookUp) {
    PlannedLibrary lib;
    const OfflineAction lend{.student = "S1", .book = "B2", .at = at, .force = true};
    ASSERT_FALSE(lib.store.replayOffline({lend}, std::nullopt, at).front().refusal);
    lib.scans();
    ASSERT_TRUE(lib.store.replayOffline({lend}, std::nullopt, at).front().alreadyApplied);
    std::string plan;
    for (const auto& sql : lib.trace.statements()) {
        if (!sql.starts_with("SELECT loan_id, what FROM offline_actions")) continue;
        for (const auto& line : lib.db.query("EXPLAIN QUERY PLAN " + sql)) plan += line.string("detail") + "\n";
    }
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan.find("SEARCH offline_actions USING PRIMARY KEY (key=?)"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN "), std::string::npos) << plan;
}

// Every replayed lend first asks whether the library already shows it (a batch of a build that
// kept no keys): found among the loans of that moment, the copies by their code's indexes.
TEST(QueryPlans, ALendTheLibraryAlreadyShowsIsFoundByItsMoment) {
    PlannedLibrary lib;
    lib.scans();
    const OfflineAction lend{.student = "S1", .book = "9780744583267", .at = at, .force = true};
    ASSERT_FALSE(lib.store.replayOffline({lend}, std::nullopt, at).front().refusal);
    std::string plan;
    for (const auto& sql : lib.trace.statements()) {
        if (sql.find("moment.loaned_at = ?1") == std::string::npos) continue;
        for (const auto& line : lib.db.query("EXPLAIN QUERY PLAN " + sql)) plan += line.string("detail") + "\n";
    }
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan.find("INDEX perf_loans_by_time"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN "), std::string::npos) << plan;
}
