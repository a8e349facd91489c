#include "VevuvezKit/Mail/SummaryRun.hpp"

#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

std::string failureText() { return describedFailure(std::current_exception(), "Unknown error"); }

}  // namespace

std::optional<std::string> recordSummaryAttempts(LibraryStore& store,
                                                 const decltype(ReadingSummaryEmailer::Outcome::attempts)& attempts) {
    std::optional<std::string> unlogged;
    for (const auto& [email, failure] : attempts) {
        try {
            store.recordReminder(email, failure, Date::now());
        } catch (...) {
            if (!failure && !unlogged) unlogged = failureText();
        }
    }
    return unlogged;
}

std::optional<ReadingSummaryRun> sendScheduledSummaries(LibraryStore& store, Date now, const std::string& password,
                                                        const Mailer::Program& program) {
    auto due = store.dueScheduledSummary(now);
    if (!due) return std::nullopt;
    std::vector<PendingReminder> emails;
    try {
        emails = store.scheduledSummaryReminders(*due, "", now);
    } catch (...) {
        return ReadingSummaryRun{.lastError = failureText()};
    }
    ReadingSummaryRun run;
    try {
        if (emails.empty()) {
            store.markSummaryRun(*due, run, true, now);
            return run;
        }
        const auto outcome =
            ReadingSummaryEmailer::send(emails, store.settings(), password, store.schoolLogo(), program);
        run = outcome.run;
        if (auto unlogged = recordSummaryAttempts(store, outcome.attempts)) {
            store.stopSummarySchedule(*unlogged);
            run.lastError = *unlogged;
        }
        store.markSummaryRun(*due, outcome.run, false, now);
    } catch (...) {
        run.lastError = failureText();
    }
    return run;
}

}  // namespace vevuvez
