#pragma once

// SEAM. What the web pages need of the catalogue's generated covers (issue 10), which is being
// built at the same time. The entry names the real type it stands for; when that lands, the real
// one replaces the entry here and its callers stay as they are.

#include <string>

namespace vevuvez::web {

namespace seam {

// vevuvez::CoverDesign of the catalogue. Until it lands, the layout follows the sizes the page
// frame relies on (coverWidth, gutter, textWidth, authorHeight) and the rest is provisional: one
// neutral background for every book, font sizes as fixed shares of the cover's width.
struct CoverDesign {
    struct Layout {
        double coverWidth = 0;
        double gutter = 0;
        double textWidth = 0;
        double titleSize = 0;
        double authorSize = 0;
        double authorHeight = 0;
    };

    CoverDesign(std::string title, std::string author);
    std::string cssBackground() const;
    Layout layout(double width, double height) const;

    std::string title;
    std::string author;
};

}  // namespace seam

}  // namespace vevuvez::web
