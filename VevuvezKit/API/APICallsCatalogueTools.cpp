/*
 * Serves the duplicate, merge and bulk edit calls whose arguments or results differ from their
 * store operations': each routine reorders the arguments or cuts the answer down to ids.
 */
#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Store/Calls/CatalogueTools.hpp"

namespace vevuvez::api {

namespace {

// Keeps the store's order; no members gives an empty list.
std::vector<int64_t> idsOf(const std::vector<DuplicateMember>& members) {
    std::vector<int64_t> ids;
    for (const auto& member : members) ids.push_back(member.id);
    return ids;
}

}  // namespace

void serveCatalogueToolCalls(LibraryAPI::Table& t) {
    serve(t, calls::possibleStudentDuplicates,
          [](const Call& c, const Student& student) { return idsOf(c.store.possibleStudentDuplicates(student)); });
    serve(t, calls::possibleBookDuplicates,
          [](const Call& c, const Book& book) { return idsOf(c.store.possibleBookDuplicates(book)); });
    // Both ids are int64_t, so swapping them still compiles but merges the wrong way: the call
    // gives keep first, the store takes remove first.
    serve(t, calls::mergeStudents,
          [](const Call& c, int64_t keep, int64_t remove) { return c.store.mergeStudents(remove, keep, now()); });
    serve(t, calls::bulkPreview,
          [](const Call& c, BulkTarget target, const std::vector<int64_t>& ids, const BulkField& field,
             const std::string& value) { return c.store.bulkPreview(target, field, value, ids); });
    serve(t, calls::bulkApply,
          [](const Call& c, BulkTarget target, const std::vector<int64_t>& ids, const BulkField& field,
             const std::string& value) { return c.store.bulkApply(target, field, value, ids, now()); });
}

}  // namespace vevuvez::api
