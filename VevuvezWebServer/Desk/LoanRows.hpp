#pragma once

// The open-loans table with Renew and Return forms, and the student block of the desks; shared
// by the desks, the loans list and the student page.

#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Records/Loan.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// One row per loan in the given order. Overdue and the fine so far are judged at `now`. `back` is
// the address the row's forms send along, written HTML-escaped (never URL-encoded), so an "&"
// reaches the action unchanged.
std::string loanRows(const std::vector<LoanDetail>& loans, const Req& req, const LibrarySettings& settings,
                     bool showStudent, std::string_view back, Date now = Date::now());

// The first letters of the first and last names that exist, upper-cased; "?" for neither.
std::string initials(const Student& student);

// Photo (or initials), name, and year group and form.
std::string studentCard(const Student& student, bool hasPhoto);

}  // namespace vevuvez::web
