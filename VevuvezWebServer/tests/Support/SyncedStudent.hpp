#pragma once

// A student marked as kept by the school-system sync, as only the sync itself writes it.

#include <cstdint>
#include <string>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vvtest {

inline void keptBySync(vevuvez::LibraryStore& store, int64_t id, const std::string& externalID) {
    vevuvez::LibraryStore::Internals(store).db_.query(
        "UPDATE students SET external_source = 'wonde', external_id = ? WHERE id = ?", {externalID, id});
}

}  // namespace vvtest
