#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

namespace {

RemoteFailure sendsItsOwn(const char* what) {
    return RemoteFailure(RemoteFailure::Kind::server,
                         std::string("This library is on this computer, so it sends its own ") + what + ".");
}

}  // namespace

ReminderRunResult LibraryStore::sendReminders() {
    if (!remote_) throw sendsItsOwn("reminders");
    return remoteCall<ReminderRunResult>("sendReminders");
}

ReadingSummaryRun LibraryStore::emailReadingSummaries(const ReportOptions& options,
                                                      const std::vector<int64_t>& studentIDs,
                                                      const std::string& note) {
    if (!remote_) throw sendsItsOwn("emails");
    return remoteCall<ReadingSummaryRun>("emailReadingSummaries",
                                         {{"options", options}, {"studentIDs", studentIDs}, {"note", note}});
}

bool LibraryStore::mailPasswordSet() {
    if (remote_) return remoteCall<bool>("mailPasswordSet");
    return !Mailer::savedPassword().empty();
}

void LibraryStore::setMailPassword(const std::string& password) {
    if (remote_) return remoteCallVoid("setMailPassword", {{"password", password}});
    Mailer::savePassword(password);
}

MailTestResult LibraryStore::sendTestEmail() {
    if (!remote_) throw sendsItsOwn("email");
    return remoteCall<MailTestResult>("sendTestEmail");
}

}  // namespace vevuvez
