/*
 * Describes each catalogue call once, as a constant holding its result type, its name, whether it
 * reads or changes the library, any permission it needs and its named arguments. Where servedBy
 * follows, it binds the call directly to a LibraryStore method; setBookCover has none. The
 * std::tie at the end holds references to the constants, so they must be declared above it, and a
 * new call has to be added there as well to be part of this area.
 */
#pragma once

// The catalogue's calls: undo, books and their covers and copies, record history, custom fields.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto undoList =
    describe<std::vector<UndoItem>>("undoList", readsLibrary).servedBy(&LibraryStore::undoList);
// This is declared as a change and takes the id of one item, so a caller can name an entry other
// than the latest.
inline const auto undo = describe<UndoItem>("undo", changesLibrary, arg<int64_t>("id")).servedBy(&LibraryStore::undo);

// Search has a default, but limit has no default number: when left out it is simply absent.
inline const auto books =
    describe<std::vector<Book>>("books", readsLibrary, arg<std::string>("search", ""), optionalArg<int64_t>("limit"))
        .servedBy(&LibraryStore::searchBooks);
// An optional result leaves room for a reply that holds no book, apart from any error.
inline const auto book =
    describe<std::optional<Book>>("book", readsLibrary, arg<int64_t>("id")).servedBy(&LibraryStore::book);
// A caller that states no preference gets ScanPreference::any.
inline const auto bookScanned =
    describe<std::optional<Book>>("bookScanned", readsLibrary, arg<std::string>("code"),
                                  arg<LibraryStore::ScanPreference>("prefer", LibraryStore::ScanPreference::any))
        .servedBy(&LibraryStore::bookScanned);
inline const auto bookByBarcode =
    describe<std::optional<Book>>("bookByBarcode", readsLibrary, arg<std::string>("barcode"))
        .servedBy(&LibraryStore::bookByBarcode);
inline const auto bookByISBN = describe<std::optional<Book>>("bookByISBN", readsLibrary, arg<std::string>("isbn"))
                                   .servedBy(&LibraryStore::bookByISBN);
// Both flags are false unless sent, so a caller must ask for the shelf filter or the grouping by
// name.
inline const auto listings =
    describe<std::vector<BookListing>>("listings", readsLibrary, arg<std::string>("search", ""),
                                       arg<bool>("onShelfOnly", false), arg<bool>("groupCopies", false),
                                       optionalArg<int64_t>("limit"))
        .servedBy(&LibraryStore::listings);
inline const auto copies =
    describe<std::vector<Book>>("copies", readsLibrary, arg<int64_t>("bookID")).servedBy(&LibraryStore::copies);
inline const auto bookCover =
    describe<std::optional<Bytes>>("bookCover", readsLibrary, arg<int64_t>("id")).servedBy(&LibraryStore::bookCover);
inline const auto availability =
    describe<Availability>("availability", readsLibrary, arg<int64_t>("bookID")).servedBy(&LibraryStore::availability);
// The reply is a Book rather than an empty result, so a caller can go on from what the store
// returned instead of what it sent.
inline const auto saveBook =
    describe<Book>("saveBook", changesLibrary, arg<Book>("book")).servedBy(&LibraryStore::saveBook);
// Only administrators hold deleteRecords; saveBook and addCopies name no permission.
inline const auto deleteBook =
    describe<EmptyResult>("deleteBook", changesLibrary.needing(Permission::deleteRecords), arg<int64_t>("id"))
        .servedBy(&LibraryStore::deleteBook);
inline const auto copyCounts =
    describe<std::map<std::string, int64_t>>("copyCounts", readsLibrary).servedBy(&LibraryStore::copyCounts);
inline const auto addCopies =
    describe<std::vector<Book>>("addCopies", changesLibrary, arg<int64_t>("bookID"), arg<int64_t>("count"))
        .servedBy(&LibraryStore::addCopies);
// The store takes the picture first; its own routine serves it.
inline const auto setBookCover =
    describe<EmptyResult>("setBookCover", changesLibrary, arg<int64_t>("id"), optionalArg<Bytes>("data"));

// An id alone doesn't say which sort of record is meant, so kind goes with it; 100 entries is the
// default limit.
inline const auto recordHistory =
    describe<std::vector<HistoryEntry>>("recordHistory", readsLibrary, arg<HistoryKind>("kind"), arg<int64_t>("id"),
                                        arg<int64_t>("limit", 100))
        .servedBy(&LibraryStore::recordHistory);
// One isbn goes with the whole list of ids, and the reply is a number, where addCopies answers
// with the books.
inline const auto makeCopies =
    describe<int64_t>("makeCopies", changesLibrary, arg<std::vector<int64_t>>("ids"), arg<std::string>("isbn"))
        .servedBy(&LibraryStore::makeCopies);

inline const auto customFields =
    describe<std::vector<CustomField>>("customFields", readsLibrary, optionalArg<CustomFieldEntity>("entity"))
        .servedBy(&LibraryStore::customFields);
inline const auto saveCustomField =
    describe<CustomField>("saveCustomField", changesLibrary.needing(Permission::manageSettings),
                          arg<CustomField>("field"))
        .servedBy(&LibraryStore::saveCustomField);
// Custom fields count as settings here: deleting one needs manageSettings, as saving does, and not
// the deleteRecords that deleteBook asks for.
inline const auto deleteCustomField =
    describe<EmptyResult>("deleteCustomField", changesLibrary.needing(Permission::manageSettings), arg<int64_t>("id"))
        .servedBy(&LibraryStore::deleteCustomField);

// Every call of this area, for the call table.
inline const auto catalogue =
    std::tie(undoList, undo, books, book, bookScanned, bookByBarcode, bookByISBN, listings, copies, bookCover,
             availability, saveBook, deleteBook, copyCounts, addCopies, setBookCover, recordHistory, makeCopies,
             customFields, saveCustomField, deleteCustomField);

}  // namespace vevuvez::calls
