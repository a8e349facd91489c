/*
 * Follows a batch of scanned codes from the scan to the saved book. BatchAdd::add turns a code
 * into an entry and answers whether it is ready, rejected or waiting for an online lookup. The
 * tests play the part of that lookup by handing a result or error to apply, which finds the entry
 * by its id, and saveReady then writes the ready entries to a store. New entries go to the front
 * of the list, so the latest scan is read there and the oldest at the back. Some tests fill the
 * list directly to reach a state without scanning.
 */
#include <gtest/gtest.h>

#include "../Store/QueryFixture.hpp"
#include "../Support/CannedBackend.hpp"
#include "VevuvezKit/Catalogue/BatchAdd.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::QueryLibrary;
using Kind = BatchEntry::Status::Kind;
using Outcome = BatchAdd::Outcome;

namespace {

// A fixed time handed to the batch, so that addedAt can be compared exactly. It differs from the 5
// that "Holes" carries, which shows whether a copy got a new time.
const Date now = Date::fromDatabase(1'750'000'000);
const std::string putAside = "Put this book aside and add it by hand.";

// A library holding "Holes" (barcode HOL-1, ISBN 9780306406157).
struct Scanning {
    QueryLibrary lib;
    BatchAdd batch;
    // Members are initialised in the order they are declared, so lib has to stay above this one,
    // whose initialiser already adds a book to it.
    int64_t holes = lib.addBook(Book{.barcode = "HOL-1",
                                     .isbn = "9780306406157",
                                     .title = "Holes",
                                     .authors = "Louis Sachar",
                                     .notes = "Shelf 2",
                                     .addedAt = Date::fromDatabase(5)});

    std::optional<Outcome> scan(const std::string& code, bool lookup = true) {
        return batch.add(code, lib.store.get(), lookup, now);
    }
    // Needs at least one entry, since front() on an empty list is undefined. Call it again after
    // each scan, because the newest entry takes over the front.
    const BatchEntry& top() const { return batch.entries.front(); }
};

}  // namespace

TEST(BatchAdd, ANewBatchIsEmptyAndTakesCopies) {
    BatchAdd batch;
    EXPECT_TRUE(batch.entries.empty());
    EXPECT_TRUE(batch.addDuplicatesAsCopies);
    // The code, book and status are equal on purpose: the same code may be scanned twice, so only
    // the id tells two entries apart.
    BatchEntry a("1", Book(), BatchEntry::Status::ready()), b("1", Book(), BatchEntry::Status::ready());
    EXPECT_NE(a.id(), b.id());
    EXPECT_FALSE(a.isCopy);
}

TEST(BatchAdd, BlankScansAddNothing) {
    Scanning s;
    EXPECT_FALSE(s.scan(" \t\n"));
    EXPECT_TRUE(s.batch.entries.empty());
}

TEST(BatchAdd, ABarcodeOfTheLibraryIsAlreadyHereEvenWithCopiesOn) {
    Scanning s;
    // Spaces around the code and its letter case don't matter for the match with HOL-1. The entry
    // keeps the trimmed code as it was scanned, in lower case.
    auto outcome = s.scan("  hol-1 ");
    ASSERT_TRUE(outcome);
    // Copies are on by default, yet a barcode match is still rejected; an ISBN match would have
    // become a ready copy.
    EXPECT_EQ(*outcome, (Outcome{Outcome::Kind::rejected, s.top().id()}));
    EXPECT_EQ(s.top().code, "hol-1");
    EXPECT_EQ(s.top().status, BatchEntry::Status::alreadyHere("“Holes” is already in the library."));
    EXPECT_EQ(s.top().book.id, s.holes);

    // Taken as an extra copy after all: a new book of the same details.
    s.batch.addAsCopy(s.top().id(), now);
    // The copy is cut loose from the stored book by id 0 and an empty barcode, while the
    // descriptive fields stay. Its addedAt moves from 5 to now.
    EXPECT_EQ(s.top().status.kind, Kind::ready);
    EXPECT_TRUE(s.top().isCopy);
    EXPECT_EQ(s.top().book.id, 0);
    EXPECT_EQ(s.top().book.barcode, "");
    EXPECT_EQ(s.top().book.addedAt, now);
    EXPECT_EQ(s.top().book.title, "Holes");
    EXPECT_EQ(s.top().book.notes, "Shelf 2");
}

TEST(BatchAdd, AddAsCopyOnlyForAlreadyHereEntriesOfAKnownBook) {
    BatchAdd batch;
    // Each entry lacks one thing that addAsCopy needs: "x" has no ISBN or library id, "y" has the
    // wrong status, and "z" has an ISBN but no title.
    batch.entries.emplace_back("x", Book{.title = "Typed"}, BatchEntry::Status::alreadyHere("?"));
    batch.entries.emplace_back("y", Book{.isbn = "1"}, BatchEntry::Status::failed("no"));
    batch.entries.emplace_back("z", Book{.isbn = "9780306406157"},
                               BatchEntry::Status::alreadyHere("Already scanned in this batch."));
    // Loops over a snapshot of the list, because addAsCopy works on the batch's own entries.
    for (const BatchEntry& e : std::vector<BatchEntry>(batch.entries)) batch.addAsCopy(e.id());
    EXPECT_EQ(batch.entries[0].status.kind, Kind::alreadyHere);  // neither ISBN nor library id
    EXPECT_EQ(batch.entries[1].status.kind, Kind::failed);
    EXPECT_EQ(batch.entries[2].status.kind, Kind::alreadyHere) << "no title yet: nothing to save";
}

TEST(BatchAdd, ScansAreClassifiedInOrder) {
    Scanning s;
    // A rejected outcome covers both failed and already-here entries; the entry's status tells
    // which it was. This code is neither a barcode in the library nor an ISBN.
    EXPECT_EQ(s.scan("12345")->kind, Outcome::Kind::rejected);
    EXPECT_EQ(s.top().status, BatchEntry::Status::failed("That isn't a book's ISBN. " + putAside));

    // An ISBN the library has, with copies on: a ready copy of its details.
    EXPECT_EQ(s.scan("978-0-306-40615-7")->kind, Outcome::Kind::ready);
    EXPECT_TRUE(s.top().isCopy);
    EXPECT_EQ(s.top().book.title, "Holes");
    EXPECT_EQ(s.top().book.id, 0);
    EXPECT_EQ(s.top().book.barcode, "");
    EXPECT_EQ(s.top().book.addedAt, now);

    s.batch.addDuplicatesAsCopies = false;
    EXPECT_EQ(s.scan("9780306406157")->kind, Outcome::Kind::rejected);
    EXPECT_EQ(s.top().status, BatchEntry::Status::alreadyHere("“Holes” is already in the library."));
    EXPECT_EQ(s.top().book.id, s.holes);

    // Copies are still off. The ten-digit code isn't matched to the library's thirteen-digit ISBN,
    // so it gets past the library check and stops only because lookup is off.
    auto off = s.scan("0-306-40615-2", false);
    EXPECT_EQ(off->kind, Outcome::Kind::rejected);
    EXPECT_EQ(s.top().status,
              BatchEntry::Status::failed("Online book lookup is turned off. Put this book aside and add it by hand."));

    // The failed scan of the same code just above doesn't count as a repeat, so this one goes on
    // to a lookup. Its book holds just the ISBN, without hyphens, until apply brings the rest.
    auto on = s.scan("0-306-40615-2");
    EXPECT_EQ(*on, (Outcome{Outcome::Kind::lookUp, s.top().id()}));
    EXPECT_EQ(s.top().status, BatchEntry::Status::lookingUp());
    EXPECT_EQ(s.top().book.isbn, "0306406152");
    EXPECT_EQ(s.top().book.title, "");

    // All five scans left an entry, the rejected ones included.
    EXPECT_EQ(s.batch.entries.size(), 5u);  // newest first
    EXPECT_EQ(s.batch.entries.back().code, "12345");
}

TEST(BatchAdd, RepeatedISBNsWithCopiesOn) {
    Scanning s;
    auto first = s.scan("0306406152");
    auto second = s.scan("0306406152");  // the first is still looking up: this one looks up too
    EXPECT_EQ(first->kind, Outcome::Kind::lookUp);
    EXPECT_EQ(second->kind, Outcome::Kind::lookUp);

    // Once the first entry has its details, a later scan of the ISBN copies them instead of asking
    // again. The title "Signals" shows that they come from the batch and not from the library's
    // "Holes".
    EXPECT_TRUE(s.batch.apply(BookLookupResult{.isbn = "0306406152", .title = "Signals"}, first->entryID));
    auto third = s.scan("0-306-40615-2");
    EXPECT_EQ(third->kind, Outcome::Kind::ready);
    EXPECT_TRUE(s.top().isCopy);
    EXPECT_EQ(s.top().book.title, "Signals");
    EXPECT_EQ(s.top().book.addedAt, now);
}

TEST(BatchAdd, RepeatedISBNsWithCopiesOff) {
    Scanning s;
    s.batch.addDuplicatesAsCopies = false;
    auto first = s.scan("0306406152");
    // With copies off, an earlier entry counts as a repeat even while its own lookup is still
    // running.
    EXPECT_EQ(s.scan("0306406152")->kind, Outcome::Kind::rejected);
    EXPECT_EQ(s.top().status, BatchEntry::Status::alreadyHere("Already scanned in this batch."));
    EXPECT_EQ(s.top().book.isbn, "0306406152");

    // A scan whose earlier entry failed is looked up afresh.
    s.batch.apply(std::nullopt, first->entryID);
    // Takes out the already-here entry, leaving just the failed one for the next scan to be
    // compared with.
    s.batch.remove(s.top().id());
    EXPECT_EQ(s.scan("0306406152")->kind, Outcome::Kind::lookUp);
}

TEST(BatchAdd, WithoutAStoreTheLibraryIsNotConsulted) {
    BatchAdd batch;
    // With no store the ISBN of "Holes" goes straight to a lookup, and its barcode, which isn't an
    // ISBN, fails.
    EXPECT_EQ(batch.add("9780306406157", nullptr, true, now)->kind, Outcome::Kind::lookUp);
    EXPECT_EQ(batch.add("HOL-1", nullptr, true, now)->kind, Outcome::Kind::rejected);
    EXPECT_EQ(batch.entries.front().status.kind, Kind::failed);
}

TEST(BatchAdd, AStoreThatFailsGivesAFailedEntry) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    LibraryStore remote(backend);
    backend->failures.emplace("bookByBarcode", RemoteFailure(RemoteFailure::Kind::unreachable, "No server."));
    BatchAdd batch;
    // The store's error doesn't escape from add: its message becomes the entry's status, and no
    // lookup is asked for. Only bookByBarcode is set to fail, so a code that is an ISBN is tried
    // as a barcode too.
    EXPECT_EQ(batch.add("9780306406157", &remote, true, now)->kind, Outcome::Kind::rejected);
    EXPECT_EQ(batch.entries.front().status, BatchEntry::Status::failed("No server."));
}

TEST(BatchAdd, LookupResultsAndErrorsFinishTheirEntry) {
    Scanning s;
    auto a = s.scan("0306406152"), b = s.scan("9780261103344"), c = s.scan("080442957X"), d = s.scan("9791234567896");
    EXPECT_TRUE(s.batch.isLookingUp());
    EXPECT_EQ(s.batch.readyCount(), 0);

    BookLookupResult found{
        .isbn = "0306406152", .title = "Signals", .publisher = "P", .synopsis = "S", .cover = Bytes{0xFF, 0xD8}};
    // apply returns true only when the entry became ready. A result with an ISBN but no title
    // counts as no details found, just like an empty result.
    EXPECT_TRUE(s.batch.apply(found, a->entryID));
    EXPECT_FALSE(s.batch.apply(std::nullopt, b->entryID));
    EXPECT_FALSE(s.batch.apply(BookLookupResult{.isbn = "080442957X"}, c->entryID));
    EXPECT_FALSE(s.batch.apply(BookLookupError::service("Busy."), d->entryID));

    auto status = [&](const UUID& id) {
        for (const auto& e : s.batch.entries)
            if (e.id() == id) return e.status;
        // Matches none of the statuses expected below, so a missing entry fails its check.
        return BatchEntry::Status::added("gone");
    };
    EXPECT_EQ(status(a->entryID), BatchEntry::Status::ready());
    EXPECT_EQ(status(b->entryID), BatchEntry::Status::failed("No details found for this ISBN. " + putAside));
    EXPECT_EQ(status(c->entryID), BatchEntry::Status::failed("No details found for this ISBN. " + putAside));
    EXPECT_EQ(status(d->entryID), BatchEntry::Status::failed("The book lookup service said: Busy. " + putAside));
    // The first of the four scans is the oldest entry, so its book is at the back.
    const Book& book = s.batch.entries.back().book;
    EXPECT_EQ(book.title, "Signals");
    EXPECT_EQ(book.cover, (Bytes{0xFF, 0xD8}));
    EXPECT_TRUE(book.hasCover);
    EXPECT_FALSE(s.batch.isLookingUp());
    EXPECT_EQ(s.batch.readyCount(), 1);

    // A lookup that finishes after its entry was removed changes nothing.
    auto e = s.scan("9780141036144");
    s.batch.remove(e->entryID);
    size_t before = s.batch.entries.size();
    EXPECT_FALSE(s.batch.apply(found, e->entryID));
    EXPECT_EQ(s.batch.entries.size(), before);
}

TEST(BatchAdd, RemoveAddedKeepsTheRest) {
    BatchAdd batch;
    batch.entries.emplace_back("1", Book(), BatchEntry::Status::added("B-1"));
    batch.entries.emplace_back("2", Book(), BatchEntry::Status::failed("x"));
    batch.entries.emplace_back("3", Book(), BatchEntry::Status::added("B-2"));
    batch.entries.emplace_back("4", Book(), BatchEntry::Status::ready());
    EXPECT_EQ(batch.addedCount(), 2);
    // Only added entries go; failed and ready ones stay in their order.
    batch.removeAdded();
    ASSERT_EQ(batch.entries.size(), 2u);
    EXPECT_EQ(batch.entries[0].code, "2");
    EXPECT_EQ(batch.entries[1].code, "4");
}

TEST(BatchAdd, SaveReadySavesOldestFirstAndCarriesOnPastAFailure) {
    Scanning s;
    auto first = s.scan("0306406152");
    s.batch.apply(BookLookupResult{.isbn = "0306406152", .title = "Signals"}, first->entryID);
    s.scan("0306406152");  // a ready extra copy of the entry above
    s.scan("12345");       // failed, left alone
    // Placed in the list by hand as ready, with a title of spaces only, so that the save itself is
    // what refuses it.
    s.batch.entries.emplace(s.batch.entries.begin(), "x", Book{.title = "  "}, BatchEntry::Status::ready());
    s.scan("9780306406157");  // a further copy of the library's "Holes"
    auto looking = s.scan("9780261103344");

    // Saving runs from the back of the list: "Signals" takes 0306406152, its copy takes
    // 0306406152-2, the blank title fails, and the copy of "Holes" is still saved, which makes 3.
    // In the opposite order the copy would be the first to claim the plain number.
    EXPECT_EQ(s.batch.saveReady(*s.lib.store, now), 3);
    std::vector<std::string> statuses;
    for (const auto& e : s.batch.entries) statuses.push_back(e.status.text);
    // Newest first: looking up, Holes' copy, the blank title, the failed scan, the copy, the first.
    EXPECT_EQ(statuses, (std::vector<std::string>{"", "9780306406157", "Title is required.",
                                                  "That isn't a book's ISBN. Put this book aside and add it by hand.",
                                                  "0306406152-2", "0306406152"}));
    EXPECT_EQ(s.batch.entries[1].status.kind, Kind::added);
    EXPECT_EQ(s.batch.entries[2].status.kind, Kind::failed);
    EXPECT_EQ(s.batch.entries[0].id(), looking->entryID);
    EXPECT_EQ(s.batch.addedCount(), 3);
    // Both "Signals" books were saved here, while the other pair is the fixture's "Holes" and its
    // one copy.
    EXPECT_EQ(s.lib.store->copyCounts()["isbn:0306406152"], 2);
    EXPECT_EQ(s.lib.store->copyCounts()["isbn:9780306406157"], 2);
    // One undo entry per book saved.
    EXPECT_EQ(s.lib.store->undoList().size(), 3u);
}
