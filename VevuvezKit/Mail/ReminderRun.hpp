#pragma once

// Sending the reminder road's e-mails: one after another, each attempt logged as it ends.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderRecords.hpp"

namespace vevuvez {

class LibraryStore;

// The plain-text message of one reminder, from the school's sender.
MailMessage reminderMessage(const PendingReminder& reminder, const LibrarySettings& settings, Date now = Date::now());

// How one run hands on its messages and its attempts. `send` throws to say a message was not
// sent; `record` logs an attempt (the error text, none when it went out) and throws when it can't.
struct ReminderSending {
    std::function<void(const MailMessage&)> send;
    std::function<void(const PendingReminder&, const std::optional<std::string>& error)> record;
    // Asked before each reminder; false ends the run there, leaving the rest due. None: go on.
    std::function<bool()> goOn;
};

// Sends the reminders with a valid address in order (the others are neither sent nor logged) and
// logs each attempt. Three failures before any success stop the run, leaving the rest due. A
// reminder that went out but can't be logged stops the run with that error, as it would otherwise
// go out again at every run; a failed send that can't be logged is passed over.
ReminderRunResult sendReminderBatch(const std::vector<PendingReminder>& reminders, const LibrarySettings& settings,
                                    const ReminderSending& sending);

// One whole run on a library kept here: the reminders due at `now`, sent through the mailer with
// `password`, each attempt logged at its own moment. None while the mail settings are incomplete;
// a failure to work out what is due counts as nothing due. Blocks for every send; `goOn` as in
// ReminderSending.
std::optional<ReminderRunResult> sendDueReminders(LibraryStore& store, Date now, const std::string& password,
                                                  const Mailer::Program& program = {},
                                                  const std::function<bool()>& goOn = {});

// The hour of `now` in the process's time zone, 0 to 23.
int localHour(Date now);
// Whether an automatic run may send at `now`: automatic sending on and remindFromHour reached.
bool automaticRemindersDue(const LibrarySettings& settings, Date now);

// "3 emails sent.", and " 1 failed: …" after it when any failed; translated.
std::string summary(const ReminderRunResult& run);
// "1 student has no parent email." or "4 students have no parent email."; translated.
std::string noParentEmail(int64_t count);

}  // namespace vevuvez
