#pragma once

// The call table this server answers the JSON API with: the kit's own rows, and the mail calls
// that only a server answers, served here.

#include "VevuvezKit/API/LibraryAPI.hpp"

namespace vevuvez::web {

// Built on first use, read-only afterwards.
const LibraryAPI::Table& serverCallTable();

}  // namespace vevuvez::web
