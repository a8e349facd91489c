#pragma once

// The server's mailings of reading summaries, on demand and on the school's dates: one mail run
// at a time per server (shared with the reminder runs), the store locked only to build and to
// log, the messages sent from a thread of their own with no lock held.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderRecords.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::web {

class AppState;

// Why an on-demand mailing didn't take place.
enum class NoSummaryRun {
    busy,         // another mail run is going
    notSetUp,     // no mail server, or no valid From address
    noSummaries,  // the summaries couldn't be made (the store's text in SummaryRunAnswer::error)
};

struct SummaryRunAnswer {
    std::optional<ReadingSummaryRun> run;
    NoSummaryRun why = NoSummaryRun::notSetUp;  // when there is no run
    std::string error;                          // the store's failure, for noSummaries

    // What the staff are told when there is no run, translated.
    std::string reason() const;
};

// Logs every attempt at the present time, read anew for each, in order; one that can't be logged
// doesn't keep the rest from it. Returns why a message that went out couldn't be logged (the log
// keeps a scheduled run from mailing that family twice), none when all of those were. Called
// inside withStore.
std::optional<std::string> recordReminderOutcomes(
    const std::vector<std::pair<PendingReminder, std::optional<std::string>>>& attempts, LibraryStore& store);

// Mails the summaries of the options' period and class with the note to each family that can be
// written to; `studentIDs` keeps only those pupils (an empty list keeps none), none keeps all.
// noAddress counts the kept pupils who can't be e-mailed.
SummaryRunAnswer emailReadingSummaries(AppState& app, const ReportOptions& options, const std::string& note,
                                       const std::optional<std::vector<int64_t>>& studentIDs,
                                       const Mailer::Program& program = {});

// Sends the school's summary date due at `now`, if any, and marks it (LibraryStore::markSummaryRun).
// A date with nothing to send is marked at once; one whose messages can't be made is left as it
// is. Never throws.
void sendScheduledSummaries(AppState& app, Date now, const Mailer::Program& program = {});

}  // namespace vevuvez::web
