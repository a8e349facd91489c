/*
 * Sends reminders one at a time and logs each attempt before the next one goes. sendDueReminders
 * gathers what is due and wires the mailer and the store into the callbacks; sendReminderBatch
 * runs the loop and knows neither of them. Counts and the last error collect in one
 * ReminderRunResult, which summary turns into a sentence. The hour and the automatic setting
 * aren't checked during a run, so an automatic caller asks automaticRemindersDue first.
 */
#include "VevuvezKit/Mail/ReminderRun.hpp"

#include <cmath>
#include <ctime>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

constexpr int64_t failuresBeforeGivingUp = 3;

std::string failureText(const std::exception_ptr& failure) { return describedFailure(failure, "Unknown error"); }

}  // namespace

// Only the plain body is carried over; the reminder's html and unsubscribeURL play no part in this
// message.
MailMessage reminderMessage(const PendingReminder& reminder, const LibrarySettings& settings, Date now) {
    return MailMessage{.fromName = settings.fromName,
                       .fromAddress = settings.fromAddress,
                       .to = reminder.to,
                       .subject = reminder.subject,
                       .body = reminder.body,
                       .headers = {{"Content-Language", VevuvezLocalisation::languageCode()}},
                       .date = now};
}

ReminderRunResult sendReminderBatch(const std::vector<PendingReminder>& reminders, const LibrarySettings& settings,
                                    const ReminderSending& sending) {
    ReminderRunResult run;
    for (const auto& reminder : reminders) {
        if (!isValidEmailAddress(reminder.to)) continue;
        // Tested for a target first, as calling an empty std::function throws. Stopping here keeps
        // the counts gathered so far.
        if (sending.goOn && !sending.goOn()) break;
        std::optional<std::string> error;
        try {
            sending.send(reminderMessage(reminder, settings));
        } catch (...) {
            error = failureText(std::current_exception());
        }
        // Kept apart from the send's try block, so that a logging failure is never taken for a
        // failed send.
        try {
            sending.record(reminder, error);
        } catch (...) {
            // No error here means the message has gone: it counts as sent, and the run ends at
            // once. After a failed send the lost log row does no harm, and the failure is counted
            // below.
            if (!error) {
                ++run.sent;
                run.lastError = tr("An email was sent but couldn't be logged, so sending stopped: %@",
                                   {failureText(std::current_exception())});
                return run;
            }
        }
        if (!error) {
            ++run.sent;
            continue;
        }
        ++run.failed;
        run.lastError = *error;
        // Three failures at the start end the run, the third already handed to `record`. One
        // success lifts the limit: after one sent message, even five failures in a row don't stop
        // it.
        if (run.sent == 0 && run.failed >= failuresBeforeGivingUp) break;
    }
    return run;
}

std::optional<ReminderRunResult> sendDueReminders(LibraryStore& store, Date now, const std::string& password,
                                                  const Mailer::Program& program, const std::function<bool()>& goOn) {
    const LibrarySettings settings = store.settings();
    std::vector<PendingReminder> due;
    try {
        due = store.pendingReminders(now);
    } catch (...) {
        due.clear();
    }
    // Filtered before the emptiness check, so a list holding only unusable addresses is reported
    // as nothing due.
    std::erase_if(due, [](const PendingReminder& reminder) { return !isValidEmailAddress(reminder.to); });
    // Comes before the check for an empty list, so incomplete settings give none even when nothing
    // is due.
    if (!Mailer::isReady(settings)) return std::nullopt;
    if (due.empty()) return ReminderRunResult{.nothingDue = true};
    return sendReminderBatch(
        due, settings,
        {.send = [&](const MailMessage& message) { Mailer::send(message, settings, password, program); },
         .record = [&](const PendingReminder& reminder,
                       const std::optional<std::string>& error) { store.recordReminder(reminder, error, Date::now()); },
         .goOn = goOn});
}

int localHour(Date now) {
    // Floor rounds towards the past on both sides of 1970: -0.5 becomes -1, where the cast alone
    // would give 0.
    std::time_t moment = std::time_t(std::floor(now.secondsSince1970));
    std::tm local{};
    if (!::localtime_r(&moment, &local)) return 0;
    return local.tm_hour;
}

// Stays true from the chosen hour until midnight: with remindFromHour 8, 07:59 is too early, 08:00
// and 23:59 are not.
bool automaticRemindersDue(const LibrarySettings& settings, Date now) {
    return settings.remindersAuto && localHour(now) >= settings.remindFromHour;
}

std::string summary(const ReminderRunResult& run) {
    std::string text = VevuvezLocalisation::plural(run.sent, "%@ email sent.", "%@ emails sent.");
    // Only the latest error is quoted, however many sends failed.
    if (run.failed > 0)
        text += VevuvezLocalisation::plural(run.failed, "one| %@ failed: %@", " %@ failed: %@", {run.lastError});
    return text;
}

std::string noParentEmail(int64_t count) {
    return VevuvezLocalisation::plural(count, "%@ student has no parent email.", "%@ students have no parent email.");
}

}  // namespace vevuvez
