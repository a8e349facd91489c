#pragma once

#include <optional>
#include <string>

#include "VevuvezKit/Records/Book.hpp"

namespace vevuvez {

class LibraryStore;

// The catalogue's first copy with exactly this title (trimmed), letter case aside; none for an
// empty title. Asked before staff make a request, since a request for a book the library has would
// only wait in the list. Throws the store's failures.
std::optional<Book> bookWithTitle(LibraryStore& store, const std::string& title);

}  // namespace vevuvez
