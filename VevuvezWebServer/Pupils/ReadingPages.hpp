#pragma once

// The reading programme's pages: for pupils, the top readers, "My reading", rating a book and
// asking for one (the pupil named afresh by the ID on every form); for staff, the book requests,
// the desk's rating answer, the reading settings and the book of the week.

#include <cstdint>
#include <string>

#include "VevuvezKit/Reading/ReadingGoal.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Whether the pupil is one of the goal's: an empty group is everyone's; else the pupil's form or
// year group, letter case ignored.
bool goalIsFor(const ReadingGoal& goal, const Student& pupil);

// /books/new with the request's title, authors and ISBN, each percent-encoded.
std::string addBookLink(const std::string& title, const std::string& authors, const std::string& isbn);

// The staff's GET and POST /requests, POST /requests/:id and POST /desk/rate, the reading settings
// page with its goal and family-link POSTs (administrators only) and POST /books/:id/botw, then, while the
// configuration's publicLibrary is on, the pupils' GET /library/leaders, GET and POST
// /library/me, POST /library/rate and POST /library/request.
void registerReadingRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
