#include "VevuvezKit/API/APICalls.hpp"

namespace vevuvez::api {

namespace {

void undoRows(LibraryAPI::Table& t) {
    reads(t, "undoList", [](const Call& c) { return c.store.undoList(now()); });
    changes(t, "undo", [](const Call& c) {
        auto id = c.args.required<int64_t>("id");
        return c.store.undo(id, now());
    });
}

void bookRows(LibraryAPI::Table& t) {
    reads(t, "books", [](const Call& c) {
        auto search = c.args.optional<std::string>("search", "");
        auto limit = c.args.optional<int64_t>("limit");
        return c.store.searchBooks(search, limit);
    });
    reads(t, "book", [](const Call& c) { return c.store.book(c.args.required<int64_t>("id")); });
    reads(t, "bookScanned", [](const Call& c) {
        auto code = c.args.required<std::string>("code");
        auto prefer = c.args.optional<LibraryStore::ScanPreference>("prefer", LibraryStore::ScanPreference::any);
        return c.store.bookScanned(code, prefer);
    });
    reads(t, "bookByBarcode", [](const Call& c) { return c.store.bookByBarcode(c.args.required<std::string>("barcode")); });
    reads(t, "bookByISBN", [](const Call& c) { return c.store.bookByISBN(c.args.required<std::string>("isbn")); });
    reads(t, "listings", [](const Call& c) {
        auto search = c.args.optional<std::string>("search", "");
        auto onShelfOnly = c.args.optional<bool>("onShelfOnly", false);
        auto groupCopies = c.args.optional<bool>("groupCopies", false);
        auto limit = c.args.optional<int64_t>("limit");
        return c.store.listings(search, onShelfOnly, groupCopies, limit);
    });
    reads(t, "copies", [](const Call& c) { return c.store.copies(c.args.required<int64_t>("bookID")); });
    reads(t, "bookCover", [](const Call& c) { return c.store.bookCover(c.args.required<int64_t>("id")); });
    reads(t, "availability", [](const Call& c) { return c.store.availability(c.args.required<int64_t>("bookID")); });
    changes(t, "saveBook", [](const Call& c) { return c.store.saveBook(c.args.required<Book>("book"), now()); });
    changes(t, "deleteBook", Permission::deleteRecords,
            [](const Call& c) { c.store.deleteBook(c.args.required<int64_t>("id"), now()); });
    reads(t, "copyCounts", [](const Call& c) { return c.store.copyCounts(); });
    changes(t, "addCopies", [](const Call& c) {
        auto bookID = c.args.required<int64_t>("bookID");
        auto count = c.args.required<int64_t>("count");
        return c.store.addCopies(bookID, count, now());
    });
    changes(t, "setBookCover", [](const Call& c) {
        auto id = c.args.required<int64_t>("id");
        auto data = c.args.optional<Bytes>("data");
        c.store.setBookCover(data, id, now());
    });
}

void recordRows(LibraryAPI::Table& t) {
    reads(t, "recordHistory", [](const Call& c) {
        auto kind = c.args.required<HistoryKind>("kind");
        auto id = c.args.required<int64_t>("id");
        auto limit = c.args.optional<int64_t>("limit", 100);
        return c.store.recordHistory(kind, id, limit);
    });
    changes(t, "makeCopies", [](const Call& c) {
        auto ids = c.args.required<std::vector<int64_t>>("ids");
        auto isbn = c.args.required<std::string>("isbn");
        return c.store.makeCopies(ids, isbn, now());
    });
}

void customFieldRows(LibraryAPI::Table& t) {
    reads(t, "customFields",
          [](const Call& c) { return c.store.customFields(c.args.optional<CustomFieldEntity>("entity")); });
    changes(t, "saveCustomField", Permission::manageSettings,
            [](const Call& c) { return c.store.saveCustomField(c.args.required<CustomField>("field")); });
    changes(t, "deleteCustomField", Permission::manageSettings,
            [](const Call& c) { c.store.deleteCustomField(c.args.required<int64_t>("id")); });
}

}  // namespace

void registerCatalogueCalls(LibraryAPI::Table& t) {
    undoRows(t);
    recordRows(t);
    bookRows(t);
    customFieldRows(t);
}

}  // namespace vevuvez::api
