#pragma once

// The General, Loans, Students and Sounds settings pages, their section save, the school logo and
// the school holidays.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Whole pages inside the staff frame, showing the library's settings or those given (a refused
// save's, as typed). Called inside withStore.
std::string generalSettingsPage(LibraryStore& store, const Req& req);
std::string generalSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& shown);
std::string loansSettingsPage(LibraryStore& store, const Req& req);
std::string loansSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& shown);
std::string studentsSettingsPage(LibraryStore& store, const Req& req);
std::string studentsSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& shown);
std::string soundsSettingsPage(LibraryStore& store, const Req& req);
std::string soundsSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& shown);

// Applies the posted fields of one section (general, loans, students, sounds, reading) to the
// settings; an unknown section changes nothing.
void applySettingsSection(LibrarySettings& settings, const Req& req, std::string_view section);
// That section's page showing these settings; none for an unknown section.
std::optional<std::string> settingsSectionPage(LibraryStore& store, const Req& req, std::string_view section,
                                               const LibrarySettings& shown);

// The options of the language choice: "System", then every language that can be chosen, the
// setting's own selected.
std::string languageOptions(std::string_view current);

// The school holidays card of the Loans page.
std::string holidaysCard(const Req& req, const LibrarySettings& settings);

// The nine settings routes, each behind the administrator gate.
void registerSettingsRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
