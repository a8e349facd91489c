#pragma once

// The mail calls. Only a library server answers them (the web server serves them), so the call
// table of a library on this computer has no rows for them.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto sendReminders = describe<ReminderRunResult>("sendReminders", readsLibrary);
inline const auto emailReadingSummaries =
    describe<ReadingSummaryRun>("emailReadingSummaries", readsLibrary, arg<ReportOptions>("options"),
                                arg<std::vector<int64_t>>("studentIDs"), arg<std::string>("note"));
inline const auto mailPasswordSet = describe<bool>("mailPasswordSet", readsLibrary.needing(Permission::manageSettings));
inline const auto setMailPassword = describe<EmptyResult>(
    "setMailPassword", readsLibrary.needing(Permission::manageSettings), arg<std::string>("password"));
inline const auto sendTestEmail =
    describe<MailTestResult>("sendTestEmail", readsLibrary.needing(Permission::manageSettings));

// Every call of this area, for the call table.
inline const auto mail =
    std::tie(sendReminders, emailReadingSummaries, mailPasswordSet, setMailPassword, sendTestEmail);

}  // namespace vevuvez::calls
