#pragma once

// The reading summaries' calls: the summaries of a class or a pupil and the families' opt-outs.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto readingSummaries =
    describe<std::vector<ReadingSummary>>("readingSummaries", readsLibrary, arg<ReportOptions>("options"))
        .servedBy(&LibraryStore::readingSummaries);
inline const auto summaryOptedOut =
    describe<bool>("summaryOptedOut", readsLibrary, arg<int64_t>("studentID")).servedBy(&LibraryStore::summaryOptedOut);
inline const auto setSummaryOptOut =
    describe<EmptyResult>("setSummaryOptOut", changesLibrary, arg<int64_t>("studentID"), arg<bool>("optedOut"))
        .servedBy(&LibraryStore::setSummaryOptOut);
inline const auto readingSummary =
    describe<ReadingSummary>("readingSummary", readsLibrary, arg<int64_t>("studentID"), arg<ReportOptions>("options"))
        .servedBy(&LibraryStore::readingSummary);
inline const auto readingSummaryCounts =
    describe<std::vector<SummaryCounts>>("readingSummaryCounts", readsLibrary, arg<ReportOptions>("options"))
        .servedBy(&LibraryStore::readingSummaryCounts);

// Every call of this area, for the call table.
inline const auto summaryCalls =
    std::tie(readingSummaries, summaryOptedOut, setSummaryOptOut, readingSummary, readingSummaryCounts);

}  // namespace vevuvez::calls
