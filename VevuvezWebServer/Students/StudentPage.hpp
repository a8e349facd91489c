#pragma once

// One student's page: the form of their details (empty for a new student), and for a student on
// record their photo, books out, borrowing, suggestions, change history and the actions on them;
// and the saving of that form, with the question asked before a second student of the same name
// is added.

#include <cstdint>
#include <string>

#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The page for the student, saved or not, inside withStore.
std::string studentPage(const Student& student, const Req& req, LibraryStore& store, Date now = Date::now());

// "Why These Suggestions?", or nothing when the library can't say.
std::string suggestionsCard(int64_t studentID, LibraryStore& store, Date now = Date::now());

// A family e-mail that the family-link e-mail can go to: one word of no spaces, "@", "<", ">",
// quotes, "," or ";", then "@", then such a word holding a "." with something either side.
bool looksLikeAddress(const std::string& email);

// GET "/students/new", GET "/students/:id" and POST "/students/save".
http::Response newStudentAction(AppState& app, const Req& req);
http::Response studentRecordAction(AppState& app, const Req& req);
http::Response saveStudentAction(AppState& app, Req& req);

}  // namespace vevuvez::web
