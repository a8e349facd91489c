/*
 * Keeps stocktakes in the database: one is started, each barcode scanned into it becomes a row in
 * stocktake_scans, and finishing it stops further scans. Nothing is tallied as scans come in;
 * stocktakeResult works out the result on each call by setting the scans against the scope's books
 * and the current loans. Both the printed sheet and the return of shelved books start from that
 * result. On a store with remote_ set, the work is handed to remoteCall instead of the local
 * database.
 */
#include <unordered_map>
#include <unordered_set>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/Calls/CatalogueTools.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Ends after FROM so that callers can append their own WHERE or ORDER BY. The scanned count comes
// from the scan rows at each read, so no stored total has to be kept in step.
constexpr std::string_view stocktakeHead =
    "SELECT stocktakes.*, (SELECT COUNT(*) FROM stocktake_scans WHERE stocktake_id = stocktakes.id) AS scanned\n"
    "FROM stocktakes";

Stocktake stocktakeFromRow(const SQLiteRow& row) {
    return Stocktake{.id = row.int_("id"),
                     .name = row.string("name"),
                     .scope = row.string("scope"),
                     .startedAt = row.date("started_at"),
                     .finishedAt = row.optionalDate("finished_at"),
                     .scanned = row.int_("scanned")};
}

// What an item shows, all of it stored before the cover.
constexpr std::string_view itemColumns = "books.id, books.title, books.authors, books.barcode";

// Rows must carry the names listed in itemColumns, since the fields are looked up by name. The
// detail becomes the sheet's Note column and holds a borrower's name or nothing.
StocktakeItem itemFromRow(const SQLiteRow& row, std::string detail = "") {
    return StocktakeItem{.id = row.int_("id"),
                         .title = row.string("title"),
                         .authors = row.string("authors"),
                         .barcode = row.string("barcode"),
                         .detail = std::move(detail)};
}

}  // namespace

std::vector<Stocktake> LibraryStore::stocktakes() {
    if (remote_) return remoteCall(calls::stocktakes);
    std::vector<Stocktake> out;
    // Newest first, with the higher id leading when two began at the same stored time.
    for (const auto& row : db_.query(std::string(stocktakeHead) + " ORDER BY started_at DESC, id DESC"))
        out.push_back(stocktakeFromRow(row));
    return out;
}

std::optional<Stocktake> LibraryStore::stocktake(int64_t id) {
    if (remote_) return remoteCall(calls::stocktake, id);
    auto rows = db_.query(std::string(stocktakeHead) + " WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return stocktakeFromRow(rows.front());
}

Stocktake LibraryStore::startStocktake(const std::string& name, const std::string& scope, Date at) {
    if (remote_) return remoteCall(calls::startStocktake, name, scope);
    std::string named = text::trimmed(name);
    textBounds::check(named, textBounds::name, "Name", "name");
    textBounds::check(text::trimmed(scope), textBounds::name, "Scope", "scope");
    // A name that is blank once trimmed is replaced by a dated one, after the bounds check on what
    // was typed.
    if (named.empty()) named = tr("Stocktake %@", {AppFormat::dayMonth(at)});
    db_.query("INSERT INTO stocktakes(name, scope, started_at) VALUES(?,?,?)",
              {named, text::trimmed(scope), at.databaseValue()});
    // The start time goes through its database form and back, so the caller gets the same value a
    // later read of the row would give.
    return Stocktake{.id = db_.lastInsertRowID(),
                     .name = named,
                     .scope = text::trimmed(scope),
                     .startedAt = Date::fromDatabase(at.databaseValue())};
}

StocktakeScan LibraryStore::scanForStocktake(int64_t id, const std::string& code, Date at) {
    if (remote_) return remoteCall(calls::scanForStocktake, id, code);
    textBounds::check(text::trimmed(code), textBounds::code, "Barcode", "code");
    // The open check, the duplicate check and the insert share one transaction, so the answer
    // given and the row written rest on the same state.
    return transaction([&] {
        auto counted = stocktake(id);
        if (!counted) throw LibraryError::stocktakeNotFound();
        if (!counted->isOpen()) throw LibraryError::stocktakeFinished();
        StocktakeScan scan{.code = text::trimmed(code), .scanned = counted->scanned};

        // A code that matches no book writes no row: the scan goes back with no book and the count
        // unchanged.
        auto book = bookScanned(scan.code, ScanPreference::any);
        if (!book) return scan;
        scan.bookID = book->id;
        scan.title = book->title;
        // A second scan of the same copy leaves the first row alone, so its time and loan flag
        // stand and the book counts once.
        if (!db_.query("SELECT 1 FROM stocktake_scans WHERE stocktake_id = ? AND book_id = ?", {id, book->id})
                 .empty()) {
            scan.outcome = StocktakeScan::Outcome::alreadyScanned;
            return scan;
        }

        // Whether the book was out is stored with the scan, because a later check-in closes the
        // loan and stocktakeResult still needs to know.
        auto loan = activeLoan(book->id);
        // An empty scope takes in the whole library, so no search is made for it.
        bool inScope = counted->scope.empty() || internals().bookMatchesSearch(book->id, counted->scope);
        db_.query(
            "INSERT INTO stocktake_scans(stocktake_id, book_id, scanned_at, was_on_loan, in_scope) VALUES(?,?,?,?,?)",
            {id, book->id, at.databaseValue(), loan ? 1 : 0, inScope ? 1 : 0});
        // The count was read before the insert: with 12 books scanned earlier, this one reports
        // 13.
        scan.scanned += 1;
        // A loan outranks the scope here: a book that is both on loan and outside the scope is
        // reported as wasOnLoan, though its row still stores in_scope as 0.
        if (loan) {
            scan.outcome = StocktakeScan::Outcome::wasOnLoan;
            scan.borrower = loan->studentName;
        } else {
            scan.outcome = inScope ? StocktakeScan::Outcome::found : StocktakeScan::Outcome::outsideScope;
        }
        return scan;
    });
}

void LibraryStore::finishStocktake(int64_t id, Date at) {
    if (remote_) return remoteCall(calls::finishStocktake, id);
    transaction([&] {
        // The IS NULL condition keeps the first finishing time when this is called again.
        db_.query("UPDATE stocktakes SET finished_at = ? WHERE id = ? AND finished_at IS NULL",
                  {at.databaseValue(), id});
        // Finishing one already finished changes nothing and is no mistake.
        if (db_.changes() == 0 && db_.query("SELECT 1 FROM stocktakes WHERE id = ?", {id}).empty())
            throw RowNotFound("id", tr("That stocktake isn't in the library."));
    });
}

void LibraryStore::deleteStocktake(int64_t id) {
    if (remote_) return remoteCall(calls::deleteStocktake, id);
    transaction([&] {
        // Scans go first and in the same transaction, so none is left pointing at a deleted
        // stocktake. An unknown id deletes nothing and raises no error.
        db_.query("DELETE FROM stocktake_scans WHERE stocktake_id = ?", {id});
        db_.query("DELETE FROM stocktakes WHERE id = ?", {id});
    });
}

StocktakeResult LibraryStore::stocktakeResult(int64_t id) {
    if (remote_) return remoteCall(calls::stocktakeResult, id);
    auto counted = stocktake(id);
    if (!counted) throw LibraryError::stocktakeNotFound();
    StocktakeResult result{.stocktake = *counted};

    std::unordered_map<int64_t, std::string> borrowers;
    for (const auto& loan : currentLoans()) borrowers.emplace(loan.loan.bookID, loan.studentName);
    // Book id → whether it was on loan when scanned, and the ids in scan order.
    std::unordered_map<int64_t, bool> scanned;
    std::vector<int64_t> scanOrder;
    for (const auto& row :
         db_.query("SELECT book_id, was_on_loan FROM stocktake_scans WHERE stocktake_id = ? ORDER BY rowid", {id})) {
        scanned.emplace(row.int_("book_id"), row.int_("was_on_loan") != 0);
        scanOrder.push_back(row.int_("book_id"));
    }

    std::unordered_set<int64_t> inScope;
    // Scope is searched afresh and the stored in_scope flag isn't read, so a book edited since its
    // scan is sorted by its present details. Each book found here lands in exactly one of four
    // groups, so found, shelvedButOnLoan, onLoan and missing add up to expected.
    for (const auto& row : internals().searchBookColumns(counted->scope, itemColumns)) {
        int64_t book = row.int_("id");
        inScope.insert(book);
        ++result.expected;
        auto scan = scanned.find(book);
        auto borrower = borrowers.find(book);
        if (scan != scanned.end()) {
            // The flag from the time of the scan decides, not the loan as it is now. If the book
            // has been checked in since, it stays in this list with an empty borrower.
            if (scan->second)
                result.shelvedButOnLoan.push_back(
                    itemFromRow(row, borrower != borrowers.end() ? borrower->second : ""));
            else
                ++result.found;
        } else if (borrower != borrowers.end()) {
            // Not scanned but lent out at present, so its absence from the shelf is explained and
            // it isn't missing.
            ++result.onLoan;
        } else {
            result.missing.push_back(itemFromRow(row));
        }
    }

    // Only the books scanned outside the scope are read again.
    std::vector<int64_t> outside;
    for (int64_t book : scanOrder)
        if (!inScope.contains(book)) outside.push_back(book);
    if (!outside.empty()) {
        std::unordered_map<int64_t, StocktakeItem> items;
        for (const auto& row : db_.query("SELECT " + std::string(itemColumns) + " FROM books WHERE id IN (" +
                                         UndoScope::idList(outside) + ")"))
            items.emplace(row.int_("id"), itemFromRow(row));
        // Walks the ids, not the map, to keep scan order. A scanned book that is no longer in the
        // books table is left out.
        for (int64_t book : outside)
            if (auto item = items.find(book); item != items.end()) result.outsideScope.push_back(item->second);
    }
    return result;
}

Report LibraryStore::stocktakeSheet(int64_t id, Date at) {
    // No remote branch is needed, as stocktakeResult makes the remote call itself.
    StocktakeResult result = stocktakeResult(id);
    const Stocktake& counted = result.stocktake;
    Report sheet{.title = counted.name.empty() ? tr("Stocktake") : tr("Stocktake") + " · " + counted.name,
                 .subtitle = counted.scope,
                 .columns = {tr("Result"), tr("Book"), tr("Author"), tr("Barcode"), tr("Note")},
                 .generatedAt = at};
    auto rows = [&](const std::vector<StocktakeItem>& items, const std::string& label) {
        for (const auto& item : items)
            sheet.rows.push_back({label, item.title, item.authors, item.barcode, item.detail});
    };
    rows(result.missing, tr("Missing"));
    rows(result.shelvedButOnLoan, tr("On the shelf but recorded as out"));
    rows(result.outsideScope, tr("Not in this section"));
    // Books on loan are taken off the expected number, and those shelved but recorded as out count
    // as found. With 10 expected, 2 on loan, 5 found and 1 shelved but out, it reads 6 of 8.
    sheet.summary = VevuvezLocalisation::pluralOf(
        result.expected - result.onLoan, "%@ of %@ book expected on the shelf was found (%@ percent). %@ on loan.",
        "%@ of %@ books expected on the shelf were found (%@ percent). %@ on loan.",
        {result.found + int64_t(result.shelvedButOnLoan.size()), result.expected - result.onLoan, result.percentFound(),
         result.onLoan});
    return sheet;
}

ShelvedReturns LibraryStore::returnShelvedBooks(int64_t stocktakeID, Date at) {
    if (remote_) return remoteCall(calls::returnShelvedBooks, stocktakeID);
    // Held in a local so that it lasts through every check-in below.
    auto suspended = internals().suspendUndo();
    ShelvedReturns done;
    // One write transaction, each return a savepoint: a kill or a fault midway returns none.
    db_.enclosingTransaction([&] {
        StocktakeResult result = stocktakeResult(stocktakeID);
        // The scan keeps no loan of its own, only its time: a loan that began after it is another
        // pupil's (or the same pupil's again), which the copy on the shelf says nothing about.
        std::unordered_set<int64_t> lentSince;
        // Only open loans begun strictly after the scan match. For a scan at 10:00, a loan from
        // 10:05 is left alone and one from 09:00 can be returned.
        for (const auto& row : db_.query("SELECT stocktake_scans.book_id FROM stocktake_scans JOIN loans ON "
                                         "loans.book_id = stocktake_scans.book_id AND loans.returned_at IS NULL "
                                         "WHERE stocktake_scans.stocktake_id = ? AND loans.loaned_at > "
                                         "stocktake_scans.scanned_at",
                                         {stocktakeID}))
            lentSince.insert(row.int_("book_id"));
        for (const auto& item : result.shelvedButOnLoan) {
            if (lentSince.contains(item.id)) {
                ++done.loanChanged;
                continue;
            }
            try {
                checkIn(item.id, true, at);
                ++done.returned;
            } catch (const LibraryError&) {
                // Passed over; the others are still returned.
            }
        }
    });
    return done;
}

}  // namespace vevuvez
