#pragma once

// The On Loan, Reservations and Fines lists and their actions: return, renew, cancel, paid and
// waived. Each action answers with a redirect; the loan actions go back to the page that posted.

#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The posted `back` when it stays on this site (begins with "/", not "//", holds no backslash
// and no control character); "/loans" otherwise.
std::string loanActionTarget(std::string_view back);

// The list bodies, inside withStore; overdue is judged at `now`.
std::string loansPageBody(LibraryStore& store, const Req& req, Date now);
std::string reservationsPageBody(LibraryStore& store, const Req& req);
std::string finesPageBody(LibraryStore& store, const Req& req);

// GET /loans, /reservations, /fines and the actions posted from them, then the report pages.
void registerCirculationListRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
