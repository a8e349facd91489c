#pragma once

// The General, Loans, Students and Sounds settings pages, their section save, the school logo and
// the school holidays.

#include <string>
#include <string_view>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Whole pages inside the staff frame. Called inside withStore.
std::string generalSettingsPage(LibraryStore& store, const Req& req);
std::string loansSettingsPage(LibraryStore& store, const Req& req);
std::string studentsSettingsPage(LibraryStore& store, const Req& req);
std::string soundsSettingsPage(LibraryStore& store, const Req& req);

// Applies the posted fields of one section (general, loans, students, sounds, reading) to the
// settings and saves them whole; an unknown section saves them unchanged. Called inside withStore.
void saveSettingsSection(LibraryStore& store, const Req& req, std::string_view section);

// The options of the language choice: "System", then every language that can be chosen, the
// setting's own selected.
std::string languageOptions(std::string_view current);

// The school holidays card of the Loans page.
std::string holidaysCard(const Req& req, const LibrarySettings& settings);

// The nine settings routes, each behind the administrator gate.
void registerSettingsRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
