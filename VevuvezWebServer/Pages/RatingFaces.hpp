#pragma once

// The three rating faces as one form, shared by the pupils' book page and the desk's question
// after a return.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Posts to `action` with the session's form token, then `fields` in their order, then the chosen
// face as "rating" (3 loved, 2 okay, 1 not for me).
std::string ratingFacesForm(const Req& req, std::string_view action,
                            const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace vevuvez::web
