#pragma once

// "/settings/import": the import wizard. A file is uploaded and read into a job kept in memory,
// its columns are matched to fields, the importer's preview is checked, then imported; the last
// import, from here or the desktop, can be undone. Administrators only, while staff logins are on.

#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The page bodies; the last three inside withStore.
std::string importStartPage(const Req& req);
std::string importMappingPage(const ImportJob& job, const std::string& key, const Req& req, LibraryStore& store);
std::string importCheckPage(const ImportPreview& preview, const std::string& key, const Req& req);
std::string importDonePage(const ImportResult& result, const Req& req, LibraryStore& store);

// Importer::suggestedMapping for the job's sheet and heading setting, with every custom field.
void suggestImportMapping(ImportJob& job, LibraryStore& store);

// The nine routes of the wizard.
void registerImportRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
