#include "VevuvezKit/API/APICalls.hpp"

namespace vevuvez::api {

namespace {

std::vector<int64_t> idsOf(const std::vector<DuplicateMember>& members) {
    std::vector<int64_t> ids;
    for (const auto& member : members) ids.push_back(member.id);
    return ids;
}

void duplicateRows(LibraryAPI::Table& t) {
    reads(t, "findDuplicates", [](const Call& c) { return c.store.findDuplicates(c.args.required<BulkTarget>("target")); });
    // The look-alike checks answer with ids; the remote road reads the members itself.
    reads(t, "possibleStudentDuplicates", [](const Call& c) {
        return idsOf(c.store.possibleStudentDuplicates(c.args.required<Student>("student")));
    });
    reads(t, "possibleBookDuplicates",
          [](const Call& c) { return idsOf(c.store.possibleBookDuplicates(c.args.required<Book>("book"))); });
    changes(t, "mergeStudents", Permission::deleteRecords, [](const Call& c) {
        auto keep = c.args.required<int64_t>("keep");
        auto remove = c.args.required<int64_t>("remove");
        return c.store.mergeStudents(remove, keep, now());
    });
}

void bulkRows(LibraryAPI::Table& t) {
    reads(t, "bulkFields", [](const Call& c) { return c.store.bulkFields(c.args.required<BulkTarget>("target")); });
    reads(t, "bulkPreview", [](const Call& c) {
        auto target = c.args.required<BulkTarget>("target");
        auto ids = c.args.required<std::vector<int64_t>>("ids");
        auto field = c.args.required<BulkField>("field");
        auto value = c.args.required<std::string>("value");
        return c.store.bulkPreview(target, field, value, ids);
    });
    changes(t, "bulkApply", [](const Call& c) {
        auto target = c.args.required<BulkTarget>("target");
        auto ids = c.args.required<std::vector<int64_t>>("ids");
        auto field = c.args.required<BulkField>("field");
        auto value = c.args.required<std::string>("value");
        return c.store.bulkApply(target, field, value, ids, now());
    });
}

void stocktakeRows(LibraryAPI::Table& t) {
    reads(t, "stocktakes", [](const Call& c) { return c.store.stocktakes(); });
    reads(t, "stocktake", [](const Call& c) { return c.store.stocktake(c.args.required<int64_t>("id")); });
    changes(t, "startStocktake", [](const Call& c) {
        auto name = c.args.required<std::string>("name");
        auto scope = c.args.optional<std::string>("scope", "");
        return c.store.startStocktake(name, scope, now());
    });
    changes(t, "scanForStocktake", [](const Call& c) {
        auto id = c.args.required<int64_t>("id");
        auto code = c.args.required<std::string>("code");
        return c.store.scanForStocktake(id, code, now());
    });
    changes(t, "finishStocktake", [](const Call& c) { c.store.finishStocktake(c.args.required<int64_t>("id"), now()); });
    changes(t, "deleteStocktake", Permission::deleteRecords,
            [](const Call& c) { c.store.deleteStocktake(c.args.required<int64_t>("id")); });
    reads(t, "stocktakeResult", [](const Call& c) { return c.store.stocktakeResult(c.args.required<int64_t>("id")); });
    changes(t, "returnShelvedBooks",
            [](const Call& c) { return c.store.returnShelvedBooks(c.args.required<int64_t>("id"), now()); });
}

}  // namespace

void registerCatalogueToolCalls(LibraryAPI::Table& t) {
    duplicateRows(t);
    bulkRows(t);
    stocktakeRows(t);
}

}  // namespace vevuvez::api
