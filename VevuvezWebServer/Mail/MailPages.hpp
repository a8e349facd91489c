#pragma once

// The e-mail settings page with the teachers' class contacts, and the reminders page with its
// Send Now.

#include <string>
#include <string_view>
#include <utility>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The body of the e-mail settings page, the class contacts below its form. Called inside
// withStore.
std::string emailSettingsPage(LibraryStore& store, const Req& req);
// The same page showing these settings (a refused save's, as typed).
std::string emailSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& shown);
// The class teachers' card. Called inside withStore.
std::string classContactsSection(LibraryStore& store, const Req& req);
// The whole reminders page. Called inside withStore.
std::string remindersPage(LibraryStore& store, const Req& req);

// One reminder kind's subject and body as the form sets them ("dueSoon", "overdue", "ready"):
// empty for the standard wording, whether reset by its button or typed back as it stands.
std::pair<std::string, std::string> readReminderText(std::string_view kind, const std::string& standardSubject,
                                                     const std::string& standardBody, const Req& req);
// Reads the posted form into the settings.
void applyEmailSettings(LibrarySettings& settings, const Req& req);

// The five /settings/email routes are behind the administrator gate; the two /reminders routes
// are open to every staff member.
void registerMailRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
