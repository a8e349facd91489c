/*
 * Mails reading summaries in three steps: build everything inside one withStore, send from a
 * worker thread, then log the attempts in a second withStore. Both entry points take a
 * MailRunClaim first and keep it to the end, so a mailing and a reminder run can't overlap. The
 * scheduled one leaves building, sending and marking to the function it calls.
 */
#include "VevuvezWebServer/Mail/SummaryRuns.hpp"

#include <algorithm>
#include <functional>
#include <future>
#include <set>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Mail/ReadingSummaryEmailer.hpp"
#include "VevuvezKit/Mail/SummaryRun.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Mail/ReminderRuns.hpp"

namespace vevuvez::web {

namespace {

// What a mailing needs once the store is let go.
struct Mailing {
    std::vector<PendingReminder> emails;
    LibrarySettings settings;
    std::optional<Bytes> logo;
};

// On a thread of its own, so that the caller holds nothing while the mail server is slow.
ReadingSummaryEmailer::Outcome sendApart(const Mailing& mailing, const Mailer::Program& program) {
    const std::string password = Mailer::savedPassword();
    // get() waits for the worker, which keeps the captured references valid, and rethrows here
    // whatever the sending threw.
    return std::async(std::launch::async,
                      [&] {
                          return ReadingSummaryEmailer::send(mailing.emails, mailing.settings, password, mailing.logo,
                                                             program);
                      })
        .get();
}

}  // namespace

std::string SummaryRunAnswer::reason() const {
    switch (why) {
        case NoSummaryRun::busy:
            return tr("Emails are already being sent. Try again in a minute.");
        case NoSummaryRun::noSummaries:
            return error;
        case NoSummaryRun::notSetUp:
            // Leads to the return below the switch. Look at run before asking for a reason: a
            // successful answer still carries the default notSetUp.
            break;
    }
    return tr("Email isn't set up yet.");
}

std::optional<std::string> recordReminderOutcomes(
    const std::vector<std::pair<PendingReminder, std::optional<std::string>>>& attempts, LibraryStore& store) {
    return recordSummaryAttempts(store, attempts);
}

SummaryRunAnswer emailReadingSummaries(AppState& app, const ReportOptions& options, const std::string& note,
                                       const std::optional<std::vector<int64_t>>& studentIDs,
                                       const Mailer::Program& program) {
    MailRunClaim claim(app);
    if (!claim.held()) return {.why = NoSummaryRun::busy};
    // The lambda has to return a Mailing even when it gives up, so a refusal is told by this and
    // not by an empty Mailing.
    std::optional<SummaryRunAnswer> refused;
    int64_t noAddress = 0;
    Mailing mailing = app.withStore([&](LibraryStore& store) {
        Mailing made{.settings = store.settings()};
        if (!Mailer::isReady(made.settings)) {
            refused = SummaryRunAnswer{.why = NoSummaryRun::notSetUp};
            return made;
        }
        std::vector<ReadingSummary> summaries;
        try {
            summaries = store.readingSummaries(options, Date::now());
        } catch (...) {
            refused = SummaryRunAnswer{.why = NoSummaryRun::noSummaries,
                                       .error = describedFailure(std::current_exception(), "Unknown error")};
            return made;
        }
        if (studentIDs) {
            // A set makes repeated ids harmless: 4, 4, 9 keeps the two pupils 4 and 9.
            const std::set<int64_t> kept(studentIDs->begin(), studentIDs->end());
            std::erase_if(summaries, [&](const ReadingSummary& s) { return !kept.contains(s.studentID); });
        }
        made.emails = store.readingSummaryReminders(summaries, note, "", Date::now());
        // Counted after the filter and once per pupil: with 3 opted out, 2 bad addresses and 1
        // pupil in both groups, the count is 4.
        noAddress = std::count_if(summaries.begin(), summaries.end(), [](const ReadingSummary& s) {
            return s.optedOut || !isValidEmailAddress(s.parentEmail);
        });
        made.logo = store.schoolLogo();
        return made;
    });
    if (refused) return *refused;
    const auto outcome = sendApart(mailing, program);
    app.withStore([&](LibraryStore& store) { (void)recordReminderOutcomes(outcome.attempts, store); });
    ReadingSummaryRun run = outcome.run;
    // Replaces whatever the sender left there with the count taken over the kept pupils.
    run.noAddress = noAddress;
    return {.run = run};
}

void sendScheduledSummaries(AppState& app, Date now, const Mailer::Program& program) {
    MailRunClaim claim(app);
    // Leaves before the store is touched, so a due date stays unmarked for a later check.
    if (!claim.held()) return;
    // The qualified call reaches the outer namespace's function of the same name. The password is
    // read inside the try as well, so a failure there ends the same way.
    try {
        (void)vevuvez::sendScheduledSummaries(
            [&](const std::function<void(LibraryStore&)>& work) { app.withStore([&](LibraryStore& s) { work(s); }); },
            now, Mailer::savedPassword(), program);
    } catch (...) {
        // Due again at the next check.
    }
}

}  // namespace vevuvez::web
