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
    bookRows(t);
    customFieldRows(t);
}

}  // namespace vevuvez::api
