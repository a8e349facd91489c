/*
 * Keeps a batch of scanned books, newest first, and moves each entry from scan to saved book. add
 * decides at once whether a code is ready, rejected or needs a lookup; for a lookup, the caller
 * later hands the result or the error to apply with the entry's id. saveReady then stores what is
 * ready and marks it added or failed. The methods share the entries list and find entries by id,
 * since positions shift with every scan.
 */
#include "VevuvezKit/Catalogue/BatchAdd.hpp"

#include <algorithm>

#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

using Kind = BatchEntry::Status::Kind;

std::string putAside(const std::string& why) {
    return why + VevuvezLocalisation::sentenceGap(why) + tr("Put this book aside and add it by hand.");
}

std::string alreadyInLibrary(const Book& book) { return tr("“%@” is already in the library.", {book.title}); }

// A further copy of a title: saved as a new book, with a barcode of its own.
Book asNewCopy(Book book, Date now) {
    book.id = 0;
    book.barcode.clear();
    book.addedAt = now;
    return book;
}

}  // namespace

std::optional<BatchAdd::Outcome> BatchAdd::add(const std::string& scanned, LibraryStore* store, bool lookupEnabled,
                                               Date now) {
    std::string code = text::trimmed(scanned);
    if (code.empty()) return std::nullopt;
    // The book is taken by value, so one copied from an earlier entry stays whole when the insert
    // moves the list's elements.
    auto put = [&](Book book, BatchEntry::Status status, Outcome::Kind outcome, bool isCopy = false) {
        entries.insert(entries.begin(), BatchEntry(code, std::move(book), std::move(status), isCopy));
        return Outcome{outcome, entries.front().id()};
    };

    std::optional<Book> byBarcode, byISBN;
    bool valid = ISBN::isValid(code);
    std::string isbn = ISBN::normalised(code);
    if (store) {
        try {
            // The barcode comes first because a library's own barcode need not be an ISBN. A match
            // is rejected even when addDuplicatesAsCopies is on. Without a store both searches are
            // skipped.
            byBarcode = store->bookByBarcode(code);
            if (!byBarcode && valid) byISBN = store->bookByISBN(isbn);
        } catch (const Error& e) {
            return put(Book(), BatchEntry::Status::failed(e.description()), Outcome::Kind::rejected);
        }
    }
    if (byBarcode)
        return put(*byBarcode, BatchEntry::Status::alreadyHere(alreadyInLibrary(*byBarcode)), Outcome::Kind::rejected);
    if (!valid)
        return put(Book(),
                   BatchEntry::Status::failed(tr("That isn't a book's ISBN. Put this book aside and add it by hand.")),
                   Outcome::Kind::rejected);
    if (byISBN) {
        if (addDuplicatesAsCopies)
            return put(asNewCopy(*byISBN, now), BatchEntry::Status::ready(), Outcome::Kind::ready, true);
        return put(*byISBN, BatchEntry::Status::alreadyHere(alreadyInLibrary(*byISBN)), Outcome::Kind::rejected);
    }
    // A ready entry always counts as a duplicate. One still being looked up counts only when
    // copies are off: it has no details to copy yet, so with copies on the second scan goes on to
    // a lookup of its own. Failed entries don't count, so their ISBN can be scanned again.
    auto earlier = std::find_if(entries.begin(), entries.end(), [&](const BatchEntry& e) {
        if (e.book.isbn != isbn) return false;
        return e.status.kind == Kind::ready || (!addDuplicatesAsCopies && e.status.kind == Kind::lookingUp);
    });
    if (earlier != entries.end()) {
        if (addDuplicatesAsCopies)
            return put(asNewCopy(earlier->book, now), BatchEntry::Status::ready(), Outcome::Kind::ready, true);
        return put(earlier->book, BatchEntry::Status::alreadyHere(tr("Already scanned in this batch.")),
                   Outcome::Kind::rejected);
    }
    Book fresh;
    fresh.isbn = isbn;
    fresh.addedAt = now;
    if (lookupEnabled) return put(fresh, BatchEntry::Status::lookingUp(), Outcome::Kind::lookUp);
    return put(
        fresh,
        BatchEntry::Status::failed(tr("Online book lookup is turned off. Put this book aside and add it by hand.")),
        Outcome::Kind::rejected);
}

// Does nothing unless the entry was turned down as already here and holds a book with a title.
void BatchAdd::addAsCopy(const UUID& id, Date now) {
    BatchEntry* e = entry(id);
    if (!e || e->status.kind != Kind::alreadyHere) return;
    if (e->book.isbn.empty() && e->book.id == 0) return;
    // A second scan of an ISBN still being looked up has no details yet: it can't be saved.
    if (text::trimmed(e->book.title).empty()) return;
    e->book = asNewCopy(e->book, now);
    e->status = BatchEntry::Status::ready();
    e->isCopy = true;
}

// True only when the entry became ready. The entry may have been removed while the lookup ran, and
// then the result is dropped. The status isn't checked first, so pass only ids for which add
// answered lookUp.
bool BatchAdd::apply(const std::optional<BookLookupResult>& result, const UUID& id) {
    BatchEntry* e = entry(id);
    if (!e) return false;
    if (!result || result->title.empty()) {
        e->status = BatchEntry::Status::failed(putAside(tr("No details found for this ISBN.")));
        return false;
    }
    e->book.apply(*result);
    e->status = BatchEntry::Status::ready();
    return true;
}

bool BatchAdd::apply(const Error& lookupError, const UUID& id) {
    BatchEntry* e = entry(id);
    if (!e) return false;
    // The entry stays in the list with the reason, so the book can be put aside by hand.
    e->status = BatchEntry::Status::failed(putAside(lookupError.description()));
    return false;
}

int64_t BatchAdd::readyCount() const {
    return std::count_if(entries.begin(), entries.end(),
                         [](const BatchEntry& e) { return e.status.kind == Kind::ready; });
}

int64_t BatchAdd::addedCount() const {
    return std::count_if(entries.begin(), entries.end(),
                         [](const BatchEntry& e) { return e.status.kind == Kind::added; });
}

bool BatchAdd::isLookingUp() const {
    return std::any_of(entries.begin(), entries.end(),
                       [](const BatchEntry& e) { return e.status.kind == Kind::lookingUp; });
}

void BatchAdd::remove(const UUID& id) {
    std::erase_if(entries, [&](const BatchEntry& e) { return e.id() == id; });
}

void BatchAdd::removeAdded() {
    std::erase_if(entries, [](const BatchEntry& e) { return e.status.kind == Kind::added; });
}

int64_t BatchAdd::saveReady(LibraryStore& store, Date now) {
    int64_t saved = 0;
    // Goes from the back, the oldest scan, so books are saved in the order they were scanned.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->status.kind != Kind::ready) continue;
        Book book = it->book;
        book.id = 0;
        book.barcode.clear();  // the store gives the next free one
        try {
            // The saved book replaces the entry's, bringing the barcode it was given. If saving
            // throws, the entry keeps its book, turns failed, and the loop goes on with the rest.
            it->book = store.saveBook(book, now);
            it->status = BatchEntry::Status::added(it->book.barcode);
            ++saved;
        } catch (const Error& e) {
            it->status = BatchEntry::Status::failed(e.description());
        }
    }
    return saved;
}

// The pointer goes into the list itself: adding or removing entries may leave it dangling, so it
// mustn't be kept.
BatchEntry* BatchAdd::entry(const UUID& id) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const BatchEntry& e) { return e.id() == id; });
    return it == entries.end() ? nullptr : &*it;
}

}  // namespace vevuvez
