/*
 * Gives generated book covers one fixed gradient and sizes that follow the box they are drawn in.
 */
#include "VevuvezWebServer/Core/CoverDesignSeam.hpp"

#include <algorithm>

namespace vevuvez::web::seam {

CoverDesign::CoverDesign(std::string t, std::string a) : title(std::move(t)), author(std::move(a)) {}

std::string CoverDesign::cssBackground() const {
    return "linear-gradient(90deg, #4f5a71 0%, #606e8a 3%, #97a2b8 5.5%, #56627a 8.5%, #636f8e 13%, #6b7a99 28%, "
           "#6b7a99 100%)";
}

CoverDesign::Layout CoverDesign::layout(double width, double height) const {
    Layout l;
    // A box 200 wide and 300 high is limited by its width, as 0.68 * 300 is 204; the gutter is
    // then 26 and the text 160.
    l.coverWidth = std::min(0.68 * height, width);
    l.gutter = 0.13 * l.coverWidth;
    l.textWidth = 0.8 * l.coverWidth;
    l.titleSize = 0.12 * l.coverWidth;
    l.authorSize = 0.08 * l.coverWidth;
    l.authorHeight = author.empty() ? 0 : 0.2 * height;
    return l;
}

}  // namespace vevuvez::web::seam
