#pragma once

#include <string>

#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez {

// A plain SQLite file at the library's path that this program didn't make (without the library's
// tables or user version): LibraryStore::open refuses it and changes not a byte of it.
class NotALibrary : public Error {
public:
    // "This file isn't a Vevuvez library."
    std::string description() const override;
    std::string caseName() const override { return "notALibrary"; }
};

}  // namespace vevuvez
