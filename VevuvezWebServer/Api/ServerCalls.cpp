#include "VevuvezWebServer/Api/ServerCalls.hpp"

#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezKit/Mail/TestEmail.hpp"
#include "VevuvezKit/Store/Calls/Mail.hpp"

namespace vevuvez::web {

namespace {

using api::Call;

// What the server answers when a mail run can't take place.
const char* const mailNotSetUp = "Email isn't set up yet.";

// The mail calls keep the texts their callers know.
const std::string notAdministrator = "Only an administrator can do that.";

void serveMailCalls(LibraryAPI::Table& t) {
    // The server's API runs the reminders without the store lock (see apiCall); this row serves
    // every other dispatch of the table, on the store it is given.
    api::serve(t, calls::sendReminders, [](const Call& c) {
        return sendDueReminders(c.store, api::now(), Mailer::savedPassword())
            .value_or(ReminderRunResult{.lastError = mailNotSetUp, .nothingDue = false});
    });
    // The server's API mails the summaries without the store lock (see apiCall); this row serves
    // every other dispatch of the table.
    api::serve(t, calls::emailReadingSummaries,
               [](const Call&, const ReportOptions&, const std::vector<int64_t>&, const std::string&) {
                   return ReadingSummaryRun{.lastError = mailNotSetUp};
               },
               {.unreadableArguments = "Send the period, note and students."});
    api::serve(t, calls::mailPasswordSet, [](const Call&) { return !Mailer::savedPassword().empty(); },
               {.notAdministrator = notAdministrator});
    api::serve(t, calls::setMailPassword,
               [](const Call& c, const std::string& password) {
                   Mailer::checkPassword(password);
                   Mailer::savePassword(password);
                   c.store.logActivity("Changed the email settings", "", c.staff, api::now());
               },
               {.notAdministrator = notAdministrator, .unreadableArguments = "Send a password."});
    // The server's API answers this call without the store lock (see apiCall); this row serves
    // every other dispatch of the table.
    api::serve(t, calls::sendTestEmail,
               [](const Call& c) { return sendTestEmail(c.store.settings(), Mailer::savedPassword()); },
               {.notAdministrator = notAdministrator});
}

}  // namespace

const LibraryAPI::Table& serverCallTable() {
    static const LibraryAPI::Table table = [] {
        LibraryAPI::Table t = LibraryAPI::standardTable();
        serveMailCalls(t);
        return t;
    }();
    return table;
}

}  // namespace vevuvez::web
