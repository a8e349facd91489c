/*
 * Draws a rating from the PNG named after its key or, where that is not a regular file, as its
 * emoji in a box of the same size.
 */
#include "Vevuvez/Reading/RatingIcon.hpp"

#include "VevuvezWebServer/Core/WebResources.hpp"
#include "platform/ui/Controls.hpp"

namespace vevuvez::desktop {

std::filesystem::path& RatingIcon::facesFolder() {
    static std::filesystem::path folder = web::webResourceBundle() / "Resources/Ratings";
    return folder;
}

ui::AnyView RatingIcon::body() const {
    const auto file = facesFolder() / (std::string(key(rating)) + ".png");
    // With an error code given, a path that can't be examined answers false instead of throwing.
    std::error_code missing;
    if (!std::filesystem::is_regular_file(file, missing))
        return ui::Text(std::string(emoji(rating)))
            .font(ui::Font::system(size * 0.85))
            .frame({.width = size, .height = size});
    return ui::Image(ui::ImageSource::fromFile(file))
        .aspectRatio(ui::ContentMode::fit)
        .frame({.width = size, .height = size});
}

}  // namespace vevuvez::desktop
