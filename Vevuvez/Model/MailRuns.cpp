// The reminder runs, the test e-mail, the scheduled reading summaries and the challenge refresh:
// each starts here, works on a worker with a store of its own and brings its outcome back here.

#include <exception>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/OwnStore.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezKit/Mail/SummaryRun.hpp"
#include "VevuvezKit/Mail/TestEmail.hpp"
#include "VevuvezKit/Reading/ChallengeService.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// What a worker hands back: its value, or the failure it ended with.
template <class T>
struct Answer {
    // answerOf sets exactly one of these two, so a reader looks at failure first and may
    // dereference value only when failure is null.
    std::optional<T> value;
    std::exception_ptr failure;
};

// Everything thrown by the work is caught, whatever its type, so a failure on a worker travels
// back as an ordinary value and can be shown where the model lives.
template <class T, class Work>
Answer<T> answerOf(Work&& work) {
    try {
        return {.value = work(), .failure = nullptr};
    } catch (...) {
        return {.value = std::nullopt, .failure = std::current_exception()};
    }
}

// A server's refusal goes where every failed library operation goes.
void showFailure(AppModel& model, const std::exception_ptr& failure) {
    // An exception pointer can only be examined by throwing it again, and rethrowing a null one is
    // not allowed, so callers check that there is a failure before they come here.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        model.showError(error);
    } catch (...) {
        // Something thrown that isn't a std::exception can't be passed to showError, so its text
        // goes straight into the alert.
        model.alertMessage = describedFailure(failure, "Unknown error");
    }
}

}  // namespace

// A remote library does its own run and only hands back the result; for a local one the run
// happens here on a worker, through a writer of its own. An automatic call never starts a server's
// run, and it stays quiet when the writer can't be opened or nothing is due. isSendingReminders
// lets one run out at a time.
void AppModel::sendReminders(bool automatic) {
    if (isSendingReminders.peek()) return;
    if (!Mailer::isReady(settings.peek())) return;
    if (!store) return;
    // The worker may outlast the model, so it holds only a weak pointer and the answer is dropped
    // when the lock fails.
    std::weak_ptr<AppModel*> weak = self_;
    if (store->isRemote()) {
        if (automatic) return;
        std::function<std::shared_ptr<LibraryStore>()> open = ownStoreOpener(store);
        isSendingReminders = true;
        if (!open) {
            // A server reached in this process: its answer is quick and needs no worker.
            Answer<ReminderRunResult> answer = answerOf<ReminderRunResult>([&] { return store->sendReminders(); });
            // Lowered before the failure is looked at, so a refused run doesn't block the next
            // one.
            isSendingReminders = false;
            if (answer.failure) return showFailure(*this, answer.failure);
            reminderMessage = answer.value->nothingDue ? tr("Nothing to send.") : summary(*answer.value);
            refreshReminders();
            return;
        }
        // The opener is called inside answerOf on the worker, so failing to open the connection
        // comes back as an answer just like a failed send.
        ui::runInBackground<Answer<ReminderRunResult>>(
            [open] { return answerOf<ReminderRunResult>([&] { return open()->sendReminders(); }); },
            [weak](Answer<ReminderRunResult> answer) {
                auto model = weak.lock();
                if (!model) return;
                AppModel& m = **model;
                m.isSendingReminders = false;
                if (answer.failure) return showFailure(m, answer.failure);
                m.reminderMessage = answer.value->nothingDue ? tr("Nothing to send.") : summary(*answer.value);
                m.refreshReminders();
            });
        return;
    }
    // One moment serves both the due check and the run itself, so the two can't disagree when the
    // clock passes a boundary in between.
    const Date at = now();
    if (automatic && !automaticRemindersDue(settings.peek(), at)) return;
    std::shared_ptr<LibraryStore> own;
    try {
        // Logged into the library the run starts with, whatever the model opens meanwhile.
        own = store->openWriter();
    } catch (const std::exception& error) {
        if (!automatic) showError(error);
        return;
    }
    if (!own) return;
    // Raised only once no early return is left: from here on just the completion lowers it, and a
    // return in between would block every later run.
    isSendingReminders = true;
    // Read before the worker starts and captured by value, as are the time and the store, so the
    // worker touches nothing of the model's.
    const std::string password = Mailer::savedPassword();
    ui::runInBackground<std::optional<ReminderRunResult>>(
        [own, at, password, weak]() -> std::optional<ReminderRunResult> {
            try {
                // The last argument lets the run ask whether the model still exists; it answers
                // false once the model is gone.
                return sendDueReminders(*own, at, password, {}, [weak] { return !weak.expired(); });
            } catch (const std::exception&) {
                return ReminderRunResult{.nothingDue = true};
            }
        },
        [weak, automatic](std::optional<ReminderRunResult> run) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.isSendingReminders = false;
            if (!run) return;
            if (run->nothingDue) {
                // Only someone who asked for the run is told that it had nothing to send.
                if (!automatic) m.reminderMessage = tr("Nothing to send.");
                return;
            }
            m.reminderMessage = summary(*run);
            m.refreshReminders();
        });
}

void AppModel::sendTestEmail() {
    // The worker gets this copy, so the test uses the settings as they were when it was asked for,
    // even if they are edited while it is under way.
    const LibrarySettings copied = settings.peek();
    if (!Mailer::isReady(copied)) {
        mailTestMessage = tr("Fill in the mail server and From address first.");
        return;
    }
    mailTestMessage = tr("Sending…");
    const std::string password = Mailer::savedPassword();
    std::weak_ptr<AppModel*> weak = self_;
    // The namespace is spelled out because the member function of the same name hides the free
    // function inside this class.
    ui::runInBackground<MailTestResult>([copied, password] { return vevuvez::sendTestEmail(copied, password); },
                                        [weak](MailTestResult result) {
                                            auto model = weak.lock();
                                            if (!model) return;
                                            (*model)->mailTestMessage = result.error ? tr("Failed: %@", {*result.error})
                                                                                     : tr("Sent to %@.", {result.to});
                                        });
}

// Both places are written: the runs in this file read the password back through
// Mailer::savedPassword, not from mailPassword.
void AppModel::setMailPassword(const std::string& password) {
    mailPassword = password;
    Mailer::savePassword(password);
}

// Works only on a local library and shows no error: a writer that can't be opened or a run that
// throws just ends the attempt. Its flag is separate from the reminders' one, so the two kinds of
// run don't hold each other up.
void AppModel::sendScheduledSummaries() {
    if (isSendingScheduledSummaries || !store || store->isRemote()) return;
    std::shared_ptr<LibraryStore> own;
    try {
        own = store->openWriter();
    } catch (const std::exception&) {
        return;  // tried again at the next pass
    }
    if (!own) return;
    isSendingScheduledSummaries = true;
    const Date at = now();
    const std::string password = Mailer::savedPassword();
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground<std::optional<ReadingSummaryRun>>(
        [own, at, password]() -> std::optional<ReadingSummaryRun> {
            try {
                return vevuvez::sendScheduledSummaries(*own, at, password);
            } catch (const std::exception&) {
                // No value marks a run that failed, which the completion tells apart from one that
                // finished with nothing sent.
                return std::nullopt;
            }
        },
        [weak](std::optional<ReadingSummaryRun> run) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.isSendingScheduledSummaries = false;
            if (!run) return;
            // A finished run refreshes the reminders even when it sent nothing; the message needs
            // at least one summary sent.
            m.refreshReminders();
            if (run->sent > 0)
                m.reminderMessage = VevuvezLocalisation::plural(run->sent, "%@ reading summary emailed to parents.",
                                                                "%@ reading summaries emailed to parents.");
        });
}

// The checks run from cheap to dear: the setting and the role, then the pause since the last sync,
// and only then a read of the store. With no challenge joined, nothing is started.
void AppModel::refreshChallengesIfDue() {
    // A lambda because it is asked twice, before the store is read and again just before the task
    // starts, each time from the current settings and sign-in.
    auto wanted = [this] { return settings.peek().challengesOn && isAdministrator(); };
    if (!wanted() || !store) return;
    if (now().secondsSince(lastChallengeSync) < challengeRefreshPause) return;
    try {
        if (store->joinedChallenges().empty()) return;
    } catch (const std::exception&) {
        return;
    }
    // The loop's refresh sends the school's figures; the pane's own refresh only reads.
    if (wanted()) runChallengeTask(challengeRefresh(true, now()), {});
}

}  // namespace vevuvez::desktop
