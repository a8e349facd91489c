#pragma once

#include <cstdint>
#include <functional>

namespace vevuvez {

class LibraryStore;

// Every book's id as it is read from a local library, in no order, until `each` answers false: a
// long read that a background task can leave at any book. Throws SQLiteError; a library on a
// server has none to read (std::logic_error).
void forEachBookID(LibraryStore& store, const std::function<bool(int64_t)>& each);

}  // namespace vevuvez
