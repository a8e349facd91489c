#pragma once

// The students section: the list at "/students", the photo of a student's card, and marking a
// student as left, bringing them back and deleting them.

#include <cstdint>
#include <optional>
#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The path's "id" as a signed 64-bit decimal number (a "+" or "-" allowed); none for anything else.
std::optional<int64_t> studentPathID(const Req& req);

// "/students/<id>", the student's page.
std::string studentURL(int64_t id);

// GET "/students": the whole page, inside withStore.
std::string studentListPage(const Req& req, LibraryStore& store);

// Every route of the section, in its fixed order.
void registerStudentRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
