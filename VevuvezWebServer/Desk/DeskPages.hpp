#pragma once

// The web desk at "/": finding the student, lending, reserving and returning by scanning. Every
// action answers with a redirect to the desk, whose query carries all that the next page needs
// (the student, the book to ask about, the receipt to print); nothing is kept on the server.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"

namespace vevuvez::web {

// Digits only: ids in the desks' queries are written as decimal numbers.
std::optional<int64_t> wholeNumber(std::string_view text);

// None for an empty code or a failing look-up.
std::optional<Book> bookByBarcodeOrNone(LibraryStore& store, const std::string& code);

// An activity's detail: a title and a name with an arrow between.
std::string arrowed(const std::string& title, std::string_view arrow, const std::string& name);

// "/?mode=out&s=" and the student text, percent-encoded.
std::string deskURL(std::string_view studentText);

// GET "/": the body of the desk in either mode, inside withStore.
std::string deskPageBody(LibraryStore& store, const Req& req);
// The book under the check-out form: `last`, else the book of `ask`, else of `reserve`.
std::optional<Book> deskShownBook(LibraryStore& store, const Req& req);
// Cover, title and authors of one book.
std::string deskBookCard(const Book& book);
// The question after a refused loan, asked again of the library in the order the checks take.
std::string lendAnywayNotice(LibraryStore& store, const Req& req, const Student& student,
                             const LibrarySettings& settings);
// The offer to reserve a book that is out to someone else.
std::string reserveOfferNotice(LibraryStore& store, const Req& req, const Student& student);

// What a recorded return says: overdue or not, a late fine owed, a copy to keep aside.
std::string returnSentences(LibraryStore& store, const LoanDetail& returned, int64_t bookID,
                            const LibrarySettings& settings, Date now);

// The desk's four routes: GET "/", POST "/desk/checkout", "/desk/reserve" and "/desk/checkin".
void registerDeskRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
