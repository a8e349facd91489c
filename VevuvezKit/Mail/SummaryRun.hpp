#pragma once

// Mailing reading summaries from a library kept here: logging each attempt, and the scheduled run
// of the school's summary dates.

#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReadingSummaryEmailer.hpp"
#include "VevuvezKit/Store/StoreAccess.hpp"

namespace vevuvez {

class LibraryStore;

// Logs every attempt at the present time, in order. Returns why a message that went out
// couldn't be logged (the log is what keeps it from going again), after logging the rest; none
// when every one was logged. A failed message that can't be logged is passed over.
std::optional<std::string> recordSummaryAttempts(LibraryStore& store,
                                                 const decltype(ReadingSummaryEmailer::Outcome::attempts)& attempts);

// The scheduled run due at `now`, if any: its e-mails sent with `password` and the school logo,
// each attempt logged, the run marked. A message that went out unlogged, or a mark that can't be
// written, stops the schedule (LibraryStore::summaryScheduleStop) and is the run's lastError. A
// run whose e-mails can't be made sends nothing, marks nothing and says why in lastError. None
// when nothing is due. Blocks for every send.
std::optional<ReadingSummaryRun> sendScheduledSummaries(LibraryStore& store, Date now, const std::string& password,
                                                        const Mailer::Program& program = {});
// The same run with the store reached only through `access`: once to find and build the mailing,
// once to log and mark it; nothing is held while the messages go.
std::optional<ReadingSummaryRun> sendScheduledSummaries(const StoreAccess& access, Date now,
                                                        const std::string& password,
                                                        const Mailer::Program& program = {});

}  // namespace vevuvez
