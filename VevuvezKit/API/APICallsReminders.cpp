#include <algorithm>

#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Store/Calls/Reminders.hpp"

namespace vevuvez::api {

void serveReminderCalls(LibraryAPI::Table& t) {
    // Mail to every family is Settings › Reading's, an administrator's while staff logins are on.
    checkFirst(t, calls::queueFamilyLinkEmails, [](const Call& c) {
        if (argument<0>(c, calls::queueFamilyLinkEmails) || !c.store.loginsEnabled()) return;
        if (!c.staff || !c.staff->isAdministrator()) throw APIPermission();
    });
    // A caller's number of days never makes a link that lasts for ever, nor one born expired.
    serve(t, calls::familyToken, [](const Call& c, int64_t studentID, int64_t days) {
        return c.store.familyToken(studentID, std::clamp<int64_t>(days, 1, LibraryStore::longestFamilyLinkDays), now());
    });
}

}  // namespace vevuvez::api
