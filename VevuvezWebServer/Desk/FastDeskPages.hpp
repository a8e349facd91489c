#pragma once

// The fast-scan desk at "/desk/fast": one field takes cards and books in any order. The student
// at the desk and a pending question travel in the query and hidden fields, never on the server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// How long a desk may sit between requests before its student is forgotten.
inline constexpr double fastDeskIdleLimit = 45;

// The student in `s`, while `t` is less than `idleLimit` seconds before `now`.
std::optional<Student> fastDeskStudent(const Req& req, LibraryStore& store, Date now, double idleLimit);

// "/desk/fast" and, when given, s and t, kind and book, receipt, in that order.
std::string fastDeskURL(std::optional<std::string_view> admissionNumber, Date now, std::string_view kind = "",
                        std::string_view book = "", std::optional<int64_t> receipt = std::nullopt);

// GET: the page's body, inside withStore.
std::string fastDeskPageBody(LibraryStore& store, const Req& req, double idleLimit, Date now);
// POST: one scan, or Return in the empty field; always a redirect to the fast desk.
http::Response fastDeskScan(LibraryStore& store, const Req& req, double idleLimit, Date now);

void registerFastDeskRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
