#pragma once

// The offline desk's copy as the web desk's page sends it (GET /desk/offline/data): what
// LibraryStore::offlineCopyText writes for the API's call, under the web's keys: "made" in
// seconds since 1970, each pupil {"f" group, "i" admission number, "l" left, "n" name, "o" loans
// out}, each copy {"c" barcode, "o" borrower, "s" ISBN, "t" title}. The bytes its tree of values
// prints (dump(-1, ' ', false, replace)), written from the columns as their rows are stepped. A
// library on this computer only.

#include <string>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez {

class LibraryStore;

std::string webOfflineCopyText(LibraryStore& store, Date made = Date::now());

}  // namespace vevuvez
