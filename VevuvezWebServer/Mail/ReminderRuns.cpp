/*
 * Claims the server's one mail run, takes the settings and the due reminders out of the store in
 * one step, and hands them to sendReminderBatch with two callbacks, one that mails and one that
 * logs. Both are held by value from then on, so the store is entered again just to log an attempt.
 */
#include "VevuvezWebServer/Mail/ReminderRuns.hpp"

#include <future>
#include <mutex>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

MailRunClaim::MailRunClaim(AppState& app) : app_(app) {
    std::lock_guard guard(app_.lock);
    // Test and set share one lock, so of two threads arriving together just one gets the run.
    if (app_.sendingReminders) return;
    app_.sendingReminders = true;
    held_ = true;
}

MailRunClaim::~MailRunClaim() {
    // A refused claim must leave the flag alone, or it would end the other run's hold.
    if (!held_) return;
    std::lock_guard guard(app_.lock);
    app_.sendingReminders = false;
}

std::optional<std::string> sendMail(const MailMessage& message, const LibrarySettings& settings,
                                    const std::string& password, const Mailer::Program& program) {
    // The captures are references, which hold because get() waits for the thread before this
    // function returns.
    auto sending = std::async(std::launch::async, [&] { Mailer::send(message, settings, password, program); });
    try {
        sending.get();
    } catch (...) {
        return describedFailure(std::current_exception(), "Unknown error");
    }
    return std::nullopt;
}

ReminderRunAnswer runReminders(AppState& app, bool scheduled, Date now, const Mailer::Program& program) {
    MailRunClaim claim(app);
    if (!claim.held()) return {.why = NoReminderRun::busy};
    auto [settings, due] = app.withStore([&](LibraryStore& store) {
        LibrarySettings settings = store.settings();
        std::vector<PendingReminder> due;
        try {
            due = store.pendingReminders(now);
        } catch (const std::exception&) {
            // Worked out again at the next run.
            due.clear();
        }
        // A reminder with a bad address dropped here is neither tried nor logged.
        std::erase_if(due, [](const PendingReminder& reminder) { return !isValidEmailAddress(reminder.to); });
        return std::pair{std::move(settings), std::move(due)};
    });
    if (!Mailer::isReady(settings)) return {.why = NoReminderRun::notSetUp};
    if (scheduled && !automaticRemindersDue(settings, now)) return {.why = NoReminderRun::notNow};
    if (due.empty()) return {.run = ReminderRunResult{.nothingDue = true}};
    const std::string password = Mailer::savedPassword();
    ReminderRunResult run = sendReminderBatch(
        due, settings,
        {.send =
             [&](const MailMessage& message) {
                 // sendMail returns a failure as text; throwing it again tells the batch that this
                 // message failed.
                 if (auto failure = sendMail(message, settings, password, program)) throw Mailer::Failure(*failure);
             },
         .record =
             [&](const PendingReminder& reminder, const std::optional<std::string>& error) {
                 app.withStore([&](LibraryStore& store) { store.recordReminder(reminder, error, Date::now()); });
             }});
    return {.run = run};
}

}  // namespace vevuvez::web
