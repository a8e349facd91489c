#pragma once

// The reading summaries' calls: the families' opt-outs.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto summaryOptedOut =
    describe<bool>("summaryOptedOut", readsLibrary, arg<int64_t>("studentID")).servedBy(&LibraryStore::summaryOptedOut);
inline const auto setSummaryOptOut =
    describe<EmptyResult>("setSummaryOptOut", changesLibrary, arg<int64_t>("studentID"), arg<bool>("optedOut"))
        .servedBy(&LibraryStore::setSummaryOptOut);

// Every call of this area, for the call table.
inline const auto summaryCalls = std::tie(summaryOptedOut, setSummaryOptOut);

}  // namespace vevuvez::calls
