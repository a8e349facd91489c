#pragma once

// One rating face, the same pictures the web pages show; where the pictures can't be found, the
// face's character in their place.

#include <filesystem>

#include "VevuvezKit/Reading/BookRating.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct RatingIcon : ui::View<RatingIcon> {
    BookRating rating;
    double size;
    RatingIcon(BookRating rating, double size) : rating(rating), size(size) {}
    ui::AnyView body() const;

    // "Resources/Ratings" of the web module's resources unless replaced; tests point it elsewhere.
    static std::filesystem::path& facesFolder();
};

}  // namespace vevuvez::desktop
