#pragma once

// The three rating faces as one form, shared by the pupils' book page and the desk's question
// after a return; and one face as a small picture, for the staff book pages.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// Posts to `action` with the session's form token, then `fields` in their order, then the chosen
// face as "rating" (3 loved, 2 okay, 1 not for me).
std::string ratingFacesForm(const Req& req, std::string_view action,
                            const std::vector<std::pair<std::string, std::string>>& fields);

// The face's picture at `size` pixels square, with an empty alt: the text beside it says it.
std::string ratingImage(BookRating rating, int size);

}  // namespace vevuvez::web
