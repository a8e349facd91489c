#pragma once

// The books pages: the list with its search and filters, the form of a new or saved book with the
// cards of a saved one, and saving a book with the question asked before a possible duplicate is
// added.

#include <string>

#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// GET /books: the whole page. Store failures leave their part of the page empty. Called inside
// withStore.
std::string bookListPage(const Req& req, LibraryStore& store);

// The whole page of a book (id 0: the new-book form alone), `pendingCover` the key of a looked-up
// picture not yet saved ("" for none). Failing decorating reads drop their card. Called inside
// withStore.
std::string bookPage(const Book& book, const Req& req, LibraryStore& store, const std::string& pendingCover);

// The posted book form as a book (never fails): numbers that don't read are 0, ages below 0 are 0,
// the ISBN as typed, the custom values as posted. Called inside withStore.
Book bookFromForm(const Req& req, LibraryStore& store);

// POST /books/save inside withStore: the duplicate question for a new book (200), the store's
// refusal with everything typed (200), or the saved book's page (303).
http::Response saveBookAction(const Req& req, LibraryStore& store);

// POST /books/:id/copies inside withStore: 1 to 200 copies, else the "Copies" refusal.
http::Response addCopiesAction(int64_t id, int64_t count, const Req& req, LibraryStore& store);
// POST /books/:id/delete inside withStore, for someone who may delete; an id naming no book
// changes, logs and says nothing.
http::Response deleteBookAction(int64_t id, const Req& req, LibraryStore& store);

// The routes of the books pages, in their order.
void registerBookRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
