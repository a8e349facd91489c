/*
 * Writes the rating faces as a posted form with one button per face, or a single face as an image;
 * both find the picture through the rating's key.
 */
#include "VevuvezWebServer/Pages/RatingFaces.hpp"

#include "VevuvezKit/Reading/BookRating.hpp"

namespace vevuvez::web {

std::string ratingFacesForm(const Req& req, std::string_view action,
                            const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string html = "<form method=\"post\" action=\"" + htmlEscape(action) +
                       "\" class=\"faces\"><input type=\"hidden\" name=\"_csrf\" value=\"" + htmlEscape(req.csrf) +
                       "\">";
    for (const auto& [name, value] : fields) {
        html += "<input type=\"hidden\" name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(value) + "\">";
    }
    // Each button submits the form, and a browser sends only the pressed button's value, so
    // exactly one rating arrives without any script.
    for (BookRating rating : {BookRating::loved, BookRating::okay, BookRating::notForMe}) {
        // The new variable already hides the function of the same name here, so the call must be
        // qualified. The button carries the name, which is why the image's alt is empty.
        std::string title = htmlEscape(vevuvez::title(rating));
        html += "<button name=\"rating\" value=\"" + std::to_string(rawValue(rating)) + "\" title=\"" + title +
                "\" aria-label=\"" + title + "\"><img src=\"/ratings/" + std::string(key(rating)) +
                ".png\" alt=\"\" width=\"44\" height=\"44\"></button>";
    }
    return html + "</form>";
}

std::string ratingImage(BookRating rating, int size) {
    std::string pixels = std::to_string(size);
    return "<img src=\"/ratings/" + std::string(key(rating)) + ".png\" alt=\"\" width=\"" + pixels + "\" height=\"" +
           pixels + "\" style=\"vertical-align:middle\">";
}

}  // namespace vevuvez::web
