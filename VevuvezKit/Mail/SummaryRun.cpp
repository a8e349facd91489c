/*
 * Runs a scheduled mailing of reading summaries in three steps: find and build it, send it, then
 * log and mark it. The store is reached only in the first and last steps, through `access`, so the
 * slow sending happens between them. Results leave the callbacks through captured locals, as a
 * return inside one ends only that callback.
 */
#include "VevuvezKit/Mail/SummaryRun.hpp"

#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Reads the exception being handled, so call it only from within a catch block.
std::string failureText() { return describedFailure(std::current_exception(), "Unknown error"); }

}  // namespace

std::optional<std::string> recordSummaryAttempts(LibraryStore& store,
                                                 const decltype(ReadingSummaryEmailer::Outcome::attempts)& attempts) {
    std::optional<std::string> unlogged;
    for (const auto& [email, failure] : attempts) {
        try {
            store.recordReminder(email, failure, Date::now());
        } catch (...) {
            // Keeps the first reason only, and carries on so that the remaining attempts are still
            // logged.
            if (!failure && !unlogged) unlogged = failureText();
        }
    }
    return unlogged;
}

std::optional<ReadingSummaryRun> sendScheduledSummaries(LibraryStore& store, Date now, const std::string& password,
                                                        const Mailer::Program& program) {
    return sendScheduledSummaries(directAccess(store), now, password, program);
}

std::optional<ReadingSummaryRun> sendScheduledSummaries(const StoreAccess& access, Date now,
                                                        const std::string& password, const Mailer::Program& program) {
    std::optional<ScheduledSummary> due;
    std::optional<ReadingSummaryRun> ended;  // a run over before anything is sent
    std::vector<PendingReminder> emails;
    LibrarySettings settings;
    std::optional<Bytes> logo;
    access([&](LibraryStore& store) {
        due = store.dueScheduledSummary(now);
        if (!due) return;
        try {
            emails = store.scheduledSummaryReminders(*due, "", now);
        } catch (...) {
            ended = ReadingSummaryRun{.lastError = failureText()};
            return;
        }
        // With nobody to write to, the date is still marked, and the run ends without reaching the
        // mailer.
        if (emails.empty()) {
            ReadingSummaryRun run;
            try {
                store.markSummaryRun(*due, run, true, now);
            } catch (...) {
                run.lastError = failureText();
            }
            ended = run;
            return;
        }
        // Put into locals because the sending needs them after this access has ended.
        settings = store.settings();
        logo = store.schoolLogo();
    });
    if (!due) return std::nullopt;
    if (ended) return ended;
    const ReadingSummaryEmailer::Outcome outcome =
        ReadingSummaryEmailer::send(emails, settings, password, logo, program);
    ReadingSummaryRun run = outcome.run;
    access([&](LibraryStore& store) {
        try {
            if (auto unlogged = recordSummaryAttempts(store, outcome.attempts)) {
                // Stopped before the mark is attempted, so a mark that throws can't skip the stop.
                // The mark receives the mailer's own result; the logging error goes only into the
                // returned run.
                store.stopSummarySchedule(*unlogged);
                run.lastError = *unlogged;
            }
            store.markSummaryRun(*due, outcome.run, false, now);
        } catch (...) {
            run.lastError = failureText();
        }
    });
    return run;
}

}  // namespace vevuvez
