/*
 * Runs stocktakes of a small library from start to result, mostly on a database and once through a
 * canned server. A fixture puts six books on file, three of them lent, and the tests start counts,
 * scan barcodes into them and read back the result, the sheet or the returns made from it. A
 * result is worked out when it is asked for, from the stored scans together with the current books
 * and loans, so some tests change the library between two reads to show which figures move. Scans
 * and loans share one fixed moment, which keeps day counts and dates exact.
 */
#include <gtest/gtest.h>

#include <functional>

#include "OstrinLocalisation/Translator.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/tests/Support/CannedBackend.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::refusal;
using Outcome = StocktakeScan::Outcome;

namespace {

constexpr int64_t day = QueryLibrary::day;
const Date moment = Date::fromDatabase(QueryLibrary::now);

// The science section (Dewey 520) and two novels, some of them on loan.
struct Shelves : QueryLibrary {
    // Members are initialised in the order they are declared, and moonsLoan uses moons and ada, so
    // a loan member has to stand below its book and its student.
    int64_t ada = addStudent("S1", "Ada", "Lovelace");
    int64_t ben = addStudent("S2", "Ben", "Okri");
    int64_t stars = science("A1", "Stars", "9780000000001");  // on the shelf
    int64_t moons = science("B1", "Moons");                   // on the shelf, recorded as lent to Ada
    int64_t comets = science("C1", "Comets");                 // out with Ben, not on the shelf
    int64_t planets = science("D1", "Planets");               // neither out nor seen
    int64_t novel = addBook(Book{.barcode = "E1", .title = "Owl Hill", .dewey = "823"});
    int64_t lentNovel = addBook(Book{.barcode = "F1", .title = "Fox Wood", .dewey = "823"});
    // Due ten days before now and still open: the one overdue loan here, which the fines test
    // turns into a charge.
    int64_t moonsLoan = lend(moons, ada, now - 30 * day, now - 10 * day);

    Shelves() {
        lend(comets, ben, now - 3 * day, now + 11 * day);
        lend(lentNovel, ben, now - 3 * day, now + 11 * day);
    }
    int64_t science(const std::string& barcode, const std::string& title, const std::string& isbn = "") {
        return addBook(Book{.barcode = barcode, .isbn = isbn, .title = title, .authors = "Ann Astro", .dewey = "520"});
    }
    StocktakeScan scan(int64_t id, const std::string& code) { return store->scanForStocktake(id, code, moment); }
};

// Keeps the order of the items, so comparing ids checks the order of a result list as well as its
// members.
std::vector<int64_t> ids(const std::vector<StocktakeItem>& items) {
    std::vector<int64_t> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
}

}  // namespace

// Of the section's four books Stars is found, Moons is found though lent, Comets is out and
// Planets is missing, so the figures below can be checked by hand.
TEST(Stocktake, ScansJudgedAndTheResultOverTheScope) {
    Shelves lib;
    Stocktake counted = lib.store->startStocktake(" Autumn ", " 520 ", moment);
    int64_t id = counted.id;
    EXPECT_EQ(counted.name, "Autumn");
    EXPECT_EQ(counted.scope, "520");

    struct Step {
        std::string code;
        Outcome outcome;
        std::optional<int64_t> book;
        std::string title, borrower;
        // The running total after the scan: a repeat or an unknown code leaves it where it was, so
        // the eight steps end at 4. The steps therefore depend on their order.
        int64_t scanned;
    };
    const Step steps[] = {
        {" A1\n", Outcome::found, lib.stars, "Stars", "", 1},  // as a scanner sends it
        {"B1", Outcome::wasOnLoan, lib.moons, "Moons", "Ada Lovelace", 2},
        {"9780000000001", Outcome::alreadyScanned, lib.stars, "Stars", "", 2},  // by ISBN, seen already
        {"E1", Outcome::outsideScope, lib.novel, "Owl Hill", "", 3},
        {"F1", Outcome::wasOnLoan, lib.lentNovel, "Fox Wood", "Ben Okri", 4},  // out of scope but lent
        {"nope", Outcome::notInLibrary, std::nullopt, "", "", 4},
        {"  ", Outcome::notInLibrary, std::nullopt, "", "", 4},
        {"b1", Outcome::notInLibrary, std::nullopt, "", "", 4},  // scanned codes are exact
    };
    for (const auto& s : steps) {
        StocktakeScan got = lib.scan(id, s.code);
        EXPECT_EQ(got, (StocktakeScan{.outcome = s.outcome,
                                      .code = vevuvez::text::trimmed(s.code),
                                      .bookID = s.book,
                                      .title = s.title,
                                      .borrower = s.borrower,
                                      .scanned = s.scanned}))
            << s.code;
    }
    // Eight scans leave four rows, as the repeat and the three unknown codes write nothing.
    // Sorting by rowid gives the order of scanning: Stars, Moons, Owl Hill, Fox Wood.
    auto rows = lib.db->query("SELECT book_id, scanned_at, was_on_loan, in_scope FROM stocktake_scans ORDER BY rowid");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].int_("book_id"), lib.moons);
    EXPECT_EQ(rows[1].int_("was_on_loan"), 1);
    EXPECT_EQ(rows[1].int_("in_scope"), 1);
    // Fox Wood was reported as wasOnLoan, yet its row keeps in_scope 0: the outcome puts the loan
    // first, and the scope is recorded beside it.
    EXPECT_EQ(rows[3].int_("in_scope"), 0);
    EXPECT_EQ(rows[0].int_("scanned_at"), QueryLibrary::now);

    StocktakeResult result = lib.store->stocktakeResult(id);
    EXPECT_EQ(result.stocktake.scanned, 4);
    // All four section books are expected, lent or not. Moons isn't part of found, as it is listed
    // under shelvedButOnLoan instead.
    EXPECT_EQ(result.expected, 4);
    EXPECT_EQ(result.found, 1);
    EXPECT_EQ(result.onLoan, 1);  // Comets
    EXPECT_EQ(
        result.missing,
        (std::vector<StocktakeItem>{{.id = lib.planets, .title = "Planets", .authors = "Ann Astro", .barcode = "D1"}}));
    EXPECT_EQ(
        result.shelvedButOnLoan,
        (std::vector<StocktakeItem>{
            {.id = lib.moons, .title = "Moons", .authors = "Ann Astro", .barcode = "B1", .detail = "Ada Lovelace"}}));
    EXPECT_EQ(ids(result.outsideScope), (std::vector<int64_t>{lib.novel, lib.lentNovel}));
    // Fox Wood is lent to Ben, but the list of books outside the scope names no borrower.
    EXPECT_EQ(result.outsideScope[1].detail, "");
    // Comets is out and so isn't looked for, while Moons counts as seen on the shelf: (1 + 1) of
    // (4 - 1) is 66.7 percent, rounded to 67.
    EXPECT_EQ(result.percentFound(), 67);

    // The scope is searched afresh: a book moved into the section counts where it now belongs.
    lib.db->query("UPDATE books SET dewey = '520.1' WHERE id = ?", {lib.novel});
    // Owl Hill's scan was stored with in_scope 0, but 520.1 falls under 520, so the book moves
    // from outsideScope to found: expected goes from 4 to 5 and found from 1 to 2.
    result = lib.store->stocktakeResult(id);
    EXPECT_EQ(result.expected, 5);
    EXPECT_EQ(result.found, 2);
    EXPECT_EQ(ids(result.outsideScope), (std::vector<int64_t>{lib.lentNovel}));
}

// The two edges of a scope: a blank one takes in the whole library and leaves nothing outside,
// while one that matches no book still accepts a scan and lists it as outside.
TEST(Stocktake, TheWholeLibraryAndAScopeThatFindsNothing) {
    Shelves lib;
    int64_t whole = lib.store->startStocktake("All", "   ", moment).id;
    lib.scan(whole, "E1");
    StocktakeResult all = lib.store->stocktakeResult(whole);
    EXPECT_EQ(all.stocktake.scope, "");
    EXPECT_EQ(all.expected, 6);
    EXPECT_EQ(all.found, 1);
    // Moons, Comets and Fox Wood are lent and weren't scanned in this count, so they are on loan
    // and not missing.
    EXPECT_EQ(all.onLoan, 3);
    EXPECT_TRUE(all.outsideScope.empty());

    int64_t none = lib.store->startStocktake("Poetry", "821", moment).id;
    EXPECT_EQ(lib.scan(none, "A1").outcome, Outcome::outsideScope);
    StocktakeResult empty = lib.store->stocktakeResult(none);
    EXPECT_EQ(empty.expected, 0);
    EXPECT_EQ(empty.onLoan, 0);
    // With no book expected there is nothing to divide by, and the share is given as 100.
    EXPECT_EQ(empty.percentFound(), 100);
    EXPECT_EQ(ids(empty.outsideScope), (std::vector<int64_t>{lib.stars}));
}

// A stocktake given no name is named when it is made, in that moment's language, date and all; a
// later switch leaves the stored name as it was.
TEST(Stocktake, AnUnnamedOneIsNamedInTheLanguageOfItsMaking) {
    Shelves lib;
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    // The translator is shared by the whole process. Resetting it in a destructor keeps the chosen
    // language out of later tests even when a call here throws.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    // 10:00 UTC on 31 December 2026: that day from UTC−10 to UTC+13.
    const Date december = Date::fromDatabase(1'798'711'200);
    ostrin::Translator::setLanguage(ostrin::AppLanguage::german, std::nullopt);
    const int64_t german = lib.store->startStocktake("", "", december).id;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::japanese, std::nullopt);
    const int64_t japanese = lib.store->startStocktake("", "", december).id;
    // A third language is in force when the names are read, so a name put together at reading time
    // would fail both checks.
    ostrin::Translator::setLanguage(ostrin::AppLanguage::russian, std::nullopt);
    EXPECT_EQ(lib.store->stocktake(german)->name, "Inventur 31. Dez.");
    EXPECT_EQ(lib.store->stocktake(japanese)->name, "蔵書点検 12月31日");
}

TEST(Stocktake, ListNamesFinishingAndDeleting) {
    Shelves lib;
    // A name of nothing but white space counts as no name, so the default with the day and month
    // is used.
    Stocktake unnamed = lib.store->startStocktake(" \n", "", moment);
    EXPECT_EQ(unnamed.name, "Stocktake " + AppFormat::dayMonth(moment));
    EXPECT_EQ(lib.store->stocktake(unnamed.id), unnamed);
    // Ties with the unnamed one on its start, and the older one is made last, so neither the start
    // alone nor the order of making gives the expected list.
    Stocktake sameSecond = lib.store->startStocktake("Second", "", moment);
    Stocktake older = lib.store->startStocktake("Older", "", Date::fromDatabase(QueryLibrary::now - day));
    lib.scan(sameSecond.id, "A1");

    auto list = lib.store->stocktakes();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, sameSecond.id);  // same start: higher id first
    EXPECT_EQ(list[0].scanned, 1);
    EXPECT_EQ(list[1].id, unnamed.id);
    EXPECT_EQ(list[2].id, older.id);
    EXPECT_FALSE(lib.store->stocktake(999));

    lib.store->finishStocktake(sameSecond.id, moment.adding(60));
    lib.store->finishStocktake(sameSecond.id, moment.adding(120));  // the first finish stays
    // Finishing an unknown stocktake fails as a missing row, whereas scanning into one or asking
    // for its result raises a LibraryError.
    EXPECT_THROW(lib.store->finishStocktake(999, moment), RowNotFound);
    EXPECT_EQ(lib.store->stocktake(sameSecond.id)->finishedAt, moment.adding(60));
    EXPECT_EQ(refusal([&] { lib.scan(sameSecond.id, "B1"); }), LibraryError::stocktakeFinished());
    EXPECT_EQ(refusal([&] { lib.scan(999, "B1"); }), LibraryError::stocktakeNotFound());
    // The stocktake is checked before the code is judged, so an empty code doesn't hide an unknown
    // id.
    EXPECT_EQ(refusal([&] { lib.scan(999, ""); }), LibraryError::stocktakeNotFound());
    EXPECT_EQ(refusal([&] { lib.store->stocktakeResult(999); }), LibraryError::stocktakeNotFound());
    EXPECT_EQ(lib.store->stocktake(sameSecond.id)->scanned, 1);

    lib.store->deleteStocktake(sameSecond.id);
    // Deleting an unknown id is accepted silently. Deleting a known one takes its scans along, and
    // as A1 was the only scan stored here the table ends empty.
    lib.store->deleteStocktake(999);
    EXPECT_FALSE(lib.store->stocktake(sameSecond.id));
    EXPECT_EQ(lib.db->query("SELECT COUNT(*) AS n FROM stocktake_scans")[0].int_("n"), 0);
    EXPECT_EQ(lib.store->stocktakes().size(), 2u);
}

// The sheet lists what needs attention: Stars was found as expected and gets no row, and Comets
// shows only in the summary's number on loan.
TEST(Stocktake, SheetRowsAndSummary) {
    Shelves lib;
    int64_t id = lib.store->startStocktake("Autumn", "520", moment).id;
    for (const char* code : {"A1", "B1", "E1"}) lib.scan(id, code);
    Report sheet = lib.store->stocktakeSheet(id, moment.adding(5));
    EXPECT_EQ(sheet.title, "Stocktake · Autumn");
    EXPECT_EQ(sheet.subtitle, "520");
    EXPECT_EQ(sheet.columns, (std::vector<std::string>{"Result", "Book", "Author", "Barcode", "Note"}));
    EXPECT_EQ(sheet.rows, (std::vector<std::vector<std::string>>{
                              {"Missing", "Planets", "Ann Astro", "D1", ""},
                              {"On the shelf but recorded as out", "Moons", "Ann Astro", "B1", "Ada Lovelace"},
                              {"Not in this section", "Owl Hill", "", "E1", ""}}));
    // The 2 are Stars and Moons; the 3 are the section's four books less Comets.
    EXPECT_EQ(sheet.summary, "2 of 3 books expected on the shelf were found (67 percent). 1 on loan.");
    EXPECT_EQ(sheet.generatedAt, moment.adding(5));
    EXPECT_EQ(refusal([&] { lib.store->stocktakeSheet(999, moment); }), LibraryError::stocktakeNotFound());
}

TEST(Stocktake, ReturningShelvedBooksChargesLateFinesAsTheDeskDoes) {
    Shelves lib;
    lib.store->updateSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 20;
    });
    int64_t waiting = lib.reserve(lib.moons, lib.ben, "waiting");
    int64_t id = lib.store->startStocktake("Autumn", "520", moment).id;
    // One book that isn't lent, one lent inside the section and one lent outside it: only the
    // second may be returned.
    for (const char* code : {"A1", "B1", "F1"}) lib.scan(id, code);
    int64_t outside = lib.db->query("SELECT id FROM loans WHERE book_id = ?", {lib.lentNovel})[0].int_("id");

    EXPECT_EQ(lib.store->returnShelvedBooks(id, moment),
              (ShelvedReturns{.returned = 1}));  // only in-scope books shelved while out
    auto fine = lib.store->fineForLoan(lib.moonsLoan);
    ASSERT_TRUE(fine);
    // Due at now minus ten days and returned at now: 10 days at 20 a day make 200.
    EXPECT_EQ(fine->fine.amount, 200);  // ten days late
    EXPECT_EQ(fine->fine.daysLate, 10);
    EXPECT_EQ(lib.store->activeLoan(lib.moons), std::nullopt);
    // Reservations are handled as well: Ben's waiting one becomes ready once Moons is back.
    EXPECT_EQ(lib.db->query("SELECT state FROM reservations WHERE id = ?", {waiting})[0].string("state"), "ready");
    EXPECT_TRUE(lib.store->activeLoan(lib.lentNovel));
    EXPECT_FALSE(lib.store->fineForLoan(outside));
    // One change of many records: no desk entry per book.
    EXPECT_TRUE(lib.store->undoList(moment).empty());
    // Journalling is held off during the returns, and the count has to be back at 0 so that later
    // desk changes are journaled again.
    EXPECT_EQ(LibraryStore::Internals(*lib.store).undoJournal.suspended, 0);

    // The scans stay; the book is still listed, now without a borrower, and nothing is left to return.
    StocktakeResult after = lib.store->stocktakeResult(id);
    ASSERT_EQ(after.shelvedButOnLoan.size(), 1u);
    EXPECT_EQ(after.shelvedButOnLoan[0].detail, "");
    EXPECT_EQ(after.stocktake.scanned, 3);
    // Moons keeps its scan but has no open loan any more, so a second run finds nothing to return
    // and charges no second fine.
    EXPECT_EQ(lib.store->returnShelvedBooks(id, moment), ShelvedReturns{});
    EXPECT_EQ(lib.db->query("SELECT COUNT(*) AS n FROM fines")[0].int_("n"), 1);
    EXPECT_EQ(refusal([&] { lib.store->returnShelvedBooks(999, moment); }), LibraryError::stocktakeNotFound());
}

TEST(Stocktake, AFaultWhileReturningShelvedBooksReturnsNoneAndSaysSo) {
    Shelves lib;
    int64_t id = lib.store->startStocktake("Autumn", "520", moment).id;
    for (const char* code : {"A1", "B1", "F1"}) lib.scan(id, code);
    // The trigger aborts any update of a loan, so the fault comes in the middle of the returns.
    // The open transaction and the held-off journal both have to be put right on the way out.
    lib.db->execute("CREATE TRIGGER jam BEFORE UPDATE ON loans BEGIN SELECT RAISE(ABORT, 'jammed'); END");
    EXPECT_THROW(lib.store->returnShelvedBooks(id, moment), SQLiteError);
    EXPECT_TRUE(lib.store->activeLoan(lib.moons));
    EXPECT_FALSE(LibraryStore::Internals(*lib.store).db_.inTransaction());
    EXPECT_EQ(LibraryStore::Internals(*lib.store).undoJournal.suspended, 0);
}

TEST(Stocktake, RemoteRoad) {
    auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
    LibraryStore store(backend);
    Stocktake counted{.id = 4, .name = "Autumn", .scope = "520", .startedAt = moment, .scanned = 1};
    StocktakeResult result{.stocktake = counted,
                           .expected = 3,
                           .found = 1,
                           .onLoan = 1,
                           .missing = {{.id = 9, .title = "Planets", .barcode = "D1"}}};
    StocktakeScan scan{.outcome = Outcome::found, .code = "A1", .bookID = 2, .title = "Stars", .scanned = 1};
    backend->reply("stocktakes", Json::array({counted.toJson()}));
    // A null reply is read as no such stocktake.
    backend->reply("stocktake", nullptr);
    backend->reply("startStocktake", counted.toJson());
    backend->reply("scanForStocktake", scan.toJson());
    backend->reply("finishStocktake", Json::object());
    backend->reply("deleteStocktake", Json::object());
    backend->reply("stocktakeResult", result.toJson());
    backend->reply("returnShelvedBooks", ShelvedReturns{.returned = 2, .loanChanged = 1}.toJson());
    // Making the store has already asked the server for its state. Clearing those calls lets the
    // list start at the first stocktake call.
    backend->calls.clear();

    EXPECT_EQ(store.stocktakes(), std::vector<Stocktake>{counted});
    EXPECT_EQ(store.stocktake(4), std::nullopt);
    // Name and scope go out untrimmed and the moment isn't sent, as the bodies below show.
    EXPECT_EQ(store.startStocktake(" Autumn ", "520 ", moment), counted);
    EXPECT_EQ(store.scanForStocktake(4, " A1 ", moment), scan);
    store.finishStocktake(4, moment);
    store.deleteStocktake(4);
    EXPECT_EQ(store.stocktakeResult(4), result);
    EXPECT_EQ(store.returnShelvedBooks(4, moment), (ShelvedReturns{.returned = 2, .loanChanged = 1}));
    // Built here from the server's result.
    Report sheet = store.stocktakeSheet(4, moment);
    EXPECT_EQ(sheet.rows, (std::vector<std::vector<std::string>>{{"Missing", "Planets", "", "D1", ""}}));

    const std::pair<const char*, const char*> sent[] = {
        {"stocktakes", "{}"},
        {"stocktake", R"({"id": 4})"},
        {"startStocktake", R"({"name": " Autumn ", "scope": "520 "})"},
        {"scanForStocktake", R"({"id": 4, "code": " A1 "})"},
        {"finishStocktake", R"({"id": 4})"},
        {"deleteStocktake", R"({"id": 4})"},
        {"stocktakeResult", R"({"id": 4})"},
        {"returnShelvedBooks", R"({"id": 4})"},
        {"stocktakeResult", R"({"id": 4})"},
    };
    // Nine operations make nine calls: the sheet has none of its own and appears as the second
    // stocktakeResult. The sizes are asserted first because the loop indexes both lists.
    ASSERT_EQ(backend->calls.size(), std::size(sent));
    for (size_t i = 0; i < std::size(sent); ++i) {
        EXPECT_EQ(backend->calls[i].name, sent[i].first);
        EXPECT_EQ(backend->calls[i].body, parseJson(sent[i].second)) << sent[i].first;
    }
}
