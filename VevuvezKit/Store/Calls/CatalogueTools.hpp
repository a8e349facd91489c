/*
 * Describes the calls that tidy and check the catalogue in bulk. Most are bound to a LibraryStore
 * method with servedBy; the look-alike checks, mergeStudents, bulkPreview and bulkApply are
 * described without one. A stocktake begins with startStocktake, and the calls that scan, finish,
 * report on or delete it name it by id.
 */
#pragma once

// The catalogue tools' calls: duplicates and merging, bulk editing, stocktakes.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto findDuplicates =
    describe<std::vector<DuplicateGroup>>("findDuplicates", readsLibrary, arg<BulkTarget>("target"))
        .servedBy(&LibraryStore::findDuplicates);
// The look-alike checks answer with ids; the remote road reads the members itself.
inline const auto possibleStudentDuplicates =
    describe<std::vector<int64_t>>("possibleStudentDuplicates", readsLibrary, arg<Student>("student"));
// The whole record is sent rather than an id, so a book that hasn't been saved yet can be checked
// too.
inline const auto possibleBookDuplicates =
    describe<std::vector<int64_t>>("possibleBookDuplicates", readsLibrary, arg<Book>("book"));
// Both ids are plain numbers, so only the argument names tell them apart: keep 12 and remove 40 is
// the opposite merge of keep 40 and remove 12.
inline const auto mergeStudents = describe<Student>("mergeStudents", changesLibrary.needing(Permission::deleteRecords),
                                                    arg<int64_t>("keep"), arg<int64_t>("remove"));

inline const auto bulkFields = describe<std::vector<BulkField>>("bulkFields", readsLibrary, arg<BulkTarget>("target"))
                                   .servedBy(&LibraryStore::bulkFields);
// Takes the same four arguments as bulkApply but is declared as a read, so an edit can be shown
// before it is made.
inline const auto bulkPreview =
    describe<BulkEditPreview>("bulkPreview", readsLibrary, arg<BulkTarget>("target"), arg<std::vector<int64_t>>("ids"),
                              arg<BulkField>("field"), arg<std::string>("value"));
// The new value is sent as text whichever field is chosen, and the reply is a number rather than
// the records.
inline const auto bulkApply =
    describe<int64_t>("bulkApply", changesLibrary, arg<BulkTarget>("target"), arg<std::vector<int64_t>>("ids"),
                      arg<BulkField>("field"), arg<std::string>("value"));

inline const auto stocktakes =
    describe<std::vector<Stocktake>>("stocktakes", readsLibrary).servedBy(&LibraryStore::stocktakes);
inline const auto stocktake = describe<std::optional<Stocktake>>("stocktake", readsLibrary, arg<int64_t>("id"))
                                  .servedBy(&LibraryStore::stocktake);
inline const auto startStocktake =
    describe<Stocktake>("startStocktake", changesLibrary, arg<std::string>("name"), arg<std::string>("scope", ""))
        .servedBy(&LibraryStore::startStocktake);
// Although it looks up a code, a scan is declared as a change to the library.
inline const auto scanForStocktake =
    describe<StocktakeScan>("scanForStocktake", changesLibrary, arg<int64_t>("id"), arg<std::string>("code"))
        .servedBy(&LibraryStore::scanForStocktake);
inline const auto finishStocktake = describe<EmptyResult>("finishStocktake", changesLibrary, arg<int64_t>("id"))
                                        .servedBy(&LibraryStore::finishStocktake);
inline const auto deleteStocktake =
    describe<EmptyResult>("deleteStocktake", changesLibrary.needing(Permission::deleteRecords), arg<int64_t>("id"))
        .servedBy(&LibraryStore::deleteStocktake);
// Unlike stocktake, the result isn't optional, so this call has no empty reply to give.
inline const auto stocktakeResult = describe<StocktakeResult>("stocktakeResult", readsLibrary, arg<int64_t>("id"))
                                        .servedBy(&LibraryStore::stocktakeResult);
// Only an id is sent: which books are returned is settled on the store's side, not by the caller.
inline const auto returnShelvedBooks =
    describe<ShelvedReturns>("returnShelvedBooks", changesLibrary, arg<int64_t>("id"))
        .servedBy(&LibraryStore::returnShelvedBooks);

// Every call of this area, for the call table.
inline const auto catalogueTools =
    std::tie(findDuplicates, possibleStudentDuplicates, possibleBookDuplicates, mergeStudents, bulkFields, bulkPreview,
             bulkApply, stocktakes, stocktake, startStocktake, scanForStocktake, finishStocktake, deleteStocktake,
             stocktakeResult, returnShelvedBooks);

}  // namespace vevuvez::calls
