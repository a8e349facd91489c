#pragma once

// A home page that a failing comparison prints as its JSON, indented: the shelves and titles that
// differ read as a page rather than as the value's bytes.

#include <ostream>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/HomeFeed.hpp"

namespace vevuvez {

inline void PrintTo(const HomeFeed& feed, std::ostream* out) { *out << feed.toJson().dump(2); }
inline void PrintTo(const HomeShelf& shelf, std::ostream* out) { *out << shelf.toJson().dump(2); }

}  // namespace vevuvez
