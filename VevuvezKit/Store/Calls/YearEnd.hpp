#pragma once

// The leavers and year-end calls. Undoing a rollover has no call: it restores a backup of the
// server's own library.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto markLeft =
    describe<EmptyResult>("markLeft", changesLibrary, arg<int64_t>("studentID"), arg<bool>("returnBooks", false))
        .servedBy(&LibraryStore::markLeft);
inline const auto restoreStudent =
    describe<EmptyResult>("restoreStudent", changesLibrary, arg<int64_t>("id")).servedBy(&LibraryStore::restoreStudent);
inline const auto returnAllBooks =
    describe<ReturnAllResult>("returnAllBooks", changesLibrary.needing(Permission::manageSettings),
                              arg<bool>("chargeFines", false), arg<bool>("cancelReservations", false))
        .servedBy(&LibraryStore::returnAllBooks);
inline const auto suggestRollover =
    describe<RolloverPlan>("suggestRollover", readsLibrary).servedBy(&LibraryStore::suggestRollover);
inline const auto previewRollover =
    describe<RolloverPreview>("previewRollover", readsLibrary, arg<RolloverPlan>("plan"))
        .servedBy(&LibraryStore::previewRollover);
inline const auto applyRollover =
    describe<RolloverResult>("applyRollover", changesLibrary.needing(Permission::manageSettings),
                             arg<RolloverPlan>("plan"))
        .servedBy(&LibraryStore::applyRollover);

// Every call of this area, for the call table.
inline const auto yearEnd =
    std::tie(markLeft, restoreStudent, returnAllBooks, suggestRollover, previewRollover, applyRollover);

}  // namespace vevuvez::calls
