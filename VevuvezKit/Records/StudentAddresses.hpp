#pragma once

// What a student's email boxes may hold when a person types them in.

#include <optional>
#include <string_view>

#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez {

// One "@" with something before it and a domain after it, one name or names joined by full stops,
// and no white space anywhere. Mail asks more of an address it sends to (isValidEmailAddress).
bool looksLikeEmailAddress(std::string_view address);

// Refuses a student whose email or parent's email, trimmed, is neither empty nor an address:
// LibraryError invalidCustomValue with the box's name. A box that holds what `stored` (the record as
// the library has it) holds already passes: that is no doing of this save, and a box the school
// system locks can't be mended in it. The web form, the API, the desktop's form and the import
// check call it; the store itself keeps what older files and the school system hold, and mail
// passes over what it can't use.
void checkTypedAddresses(const Student& student, const std::optional<Student>& stored = std::nullopt);

}  // namespace vevuvez
