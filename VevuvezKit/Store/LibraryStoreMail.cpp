/*
 * Passes the mail calls of a remote store on to the library's own computer. On a local store, the
 * calls that send mail throw a RemoteFailure naming what was asked for, while the mail password is
 * read and saved directly through Mailer.
 */
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Store/Calls/Mail.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

RemoteFailure sendsItsOwn(const char* what) {
    return RemoteFailure(RemoteFailure::Kind::server,
                         std::string("This library is on this computer, so it sends its own ") + what + ".");
}

}  // namespace

ReminderRunResult LibraryStore::sendReminders() {
    if (!remote_) throw sendsItsOwn("reminders");
    return remoteCall(calls::sendReminders);
}

ReadingSummaryRun LibraryStore::emailReadingSummaries(const ReportOptions& options,
                                                      const std::vector<int64_t>& studentIDs, const std::string& note) {
    if (!remote_) throw sendsItsOwn("emails");
    return remoteCall(calls::emailReadingSummaries, options, studentIDs, note);
}

bool LibraryStore::mailPasswordSet() {
    if (remote_) return remoteCall(calls::mailPasswordSet);
    return !Mailer::savedPassword().empty();
}

void LibraryStore::setMailPassword(const std::string& password) {
    if (remote_) return remoteCall(calls::setMailPassword, password);
    // Checked before saving, so an exception from the check leaves the saved password as it was. A
    // remote store has already passed the password on, unchecked here.
    Mailer::checkPassword(password);
    Mailer::savePassword(password);
}

MailTestResult LibraryStore::sendTestEmail() {
    if (!remote_) throw sendsItsOwn("email");
    return remoteCall(calls::sendTestEmail);
}

}  // namespace vevuvez
