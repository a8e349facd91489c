#pragma once

// The reminder road's calls: family links, class contacts, due reminders and the reminders log.
// Any staff member makes and mails one pupil's family link, as from the pupil's page; mailing
// every family and resetting the links are for those who manage the library's settings.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline constexpr CallEffect managesFamilyLinks = changesLibrary.needing(Permission::manageSettings);

// Without studentIDs every family is mailed, which needs an administrator (APICallsReminders.cpp).
inline const auto queueFamilyLinkEmails =
    describe<FamilyMailResult>("queueFamilyLinkEmails", changesLibrary, optionalArg<std::vector<int64_t>>("studentIDs"),
                               arg<std::string>("baseURL"))
        .servedBy(&LibraryStore::queueFamilyLinkEmails);
// Served with the lifetime kept within bounds (APICallsReminders.cpp).
inline const auto familyToken = describe<std::string>("familyToken", changesLibrary, arg<int64_t>("studentID"),
                                                      arg<int64_t>("days", LibraryStore::familyLinkDays));
inline const auto resetFamilyLinks =
    describe<EmptyResult>("resetFamilyLinks", managesFamilyLinks).servedBy(&LibraryStore::resetFamilyLinks);

inline const auto classContacts =
    describe<std::vector<ClassContact>>("classContacts", readsLibrary).servedBy(&LibraryStore::classContacts);
inline const auto setClassContact =
    describe<EmptyResult>("setClassContact", changesLibrary.needing(Permission::manageSettings),
                          arg<ClassContact>("contact"))
        .servedBy(&LibraryStore::setClassContact);
inline const auto deleteClassContact =
    describe<EmptyResult>("deleteClassContact", changesLibrary.needing(Permission::manageSettings),
                          arg<std::string>("group"))
        .servedBy(&LibraryStore::deleteClassContact);

inline const auto pendingReminders =
    describe<std::vector<PendingReminder>>("pendingReminders", readsLibrary).servedBy(&LibraryStore::pendingReminders);
inline const auto reminderHistory =
    describe<std::vector<ReminderLogEntry>>("reminderHistory", readsLibrary, arg<int64_t>("limit", 50))
        .servedBy(&LibraryStore::reminderHistory);
inline const auto recordReminder =
    describe<EmptyResult>("recordReminder", changesLibrary, arg<PendingReminder>("reminder"),
                          optionalArg<std::string>("error"))
        .servedBy(&LibraryStore::recordReminder);

// Every call of this area, for the call table.
inline const auto reminders =
    std::tie(queueFamilyLinkEmails, familyToken, resetFamilyLinks, classContacts, setClassContact, deleteClassContact,
             pendingReminders, reminderHistory, recordReminder);

}  // namespace vevuvez::calls
