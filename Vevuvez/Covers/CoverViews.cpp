/*
 * Turns a title, an author, a size and perhaps a picture path into the view shown as a cover.
 * CoverView::body picks one of the other views by what it was given, and FileImage passes its
 * values on to NativeFileImage, which keeps its loaded picture between redraws. The drawn covers
 * take colours and measurements from CoverDesign. GeneratedCover then measures its text in the
 * real font: fittingWords settles the size first, and brokenAtSpaces must break the lines with
 * that same font.
 */
#include "Vevuvez/Covers/CoverViews.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "VevuvezKit/Catalogue/CoverDesign.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/Observation.hpp"

namespace vevuvez::desktop {

namespace {

int loads = 0;

// What one on-screen picture holds between redraws.
struct LoadedPicture {
    std::string key;
    ui::ImageSource source;
};

ui::Color colour(const CoverDesign::Colour& c) { return ui::Color(c.r, c.g, c.b); }

// The design's sizes come from estimated widths: a word the font draws wider than the column
// takes the text down in size (to at most two thirds) until it fits, before any word is split.
ui::Font fittingWords(const std::string& text, double size, ui::Font::Weight weight, double width) {
    ui::Font font = ui::Font::system(size, weight);
    double widest = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.find(' ', at), text.size());
        widest = std::max(widest, ui::textWidth(text.substr(at, end - at), font));
        at = end + 1;
    }
    // Width is taken to grow in proportion to size: at size 18, a widest word of 80 in a column of
    // 60 gives 18 * 60 / 80 = 13.5. Rounding down to a tenth keeps the word from coming out too
    // wide again. A widest word of 120 would need 9 but stops at 12, and brokenAtSpaces then
    // splits it.
    if (widest > width && widest > 0) font.size = std::max(size * 2 / 3, std::floor(size * width / widest * 10) / 10);
    return font;
}

// A cover's text broken into lines of the column's width at its spaces; only a word wider than
// the whole line is split, with a hyphen, so no word is broken where it would have fitted.
std::string brokenAtSpaces(const std::string& text, const ui::Font& font, double width) {
    // The small allowance keeps a word that exactly fills the column from being split over a
    // rounding difference.
    auto fits = [&](const std::string& line) { return ui::textWidth(line, font) <= width + 0.001; };
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && fits(line + " " + word)) {
            line += " " + word;
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        // Cuts off the longest head that fits with its hyphen: if four characters and a hyphen
        // fit, "abcdef" gives the line "abcd-" and leaves "ef" to start the next line, where later
        // words may join it.
        while (!fits(word)) {
            const size_t count = text::graphemeCount(word);
            size_t keep = count - 1;
            while (keep > 1 && !fits(text::firstCharacters(word, keep) + "-")) --keep;
            // A single character wider than the column can't be split and stays whole; without
            // this exit the loop would never end. For longer words keep stops at 1, fitting or
            // not, so the word gets shorter on each round.
            if (keep == 0) break;
            std::string head = text::firstCharacters(word, keep);
            lines.push_back(head + "-");
            // keep counts characters but erase takes bytes, so the head's own length is used.
            word.erase(0, head.size());
        }
        line = std::move(word);
    }
    if (!line.empty()) lines.push_back(std::move(line));
    std::string joined;
    for (const std::string& l : lines) joined += (joined.empty() ? "" : "\n") + l;
    return joined;
}

}  // namespace

std::string NativeFileImage::key(const std::filesystem::path& url, double width, double height) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(url, error);
    // Sides of 40 and 60.7 give "|60", so growing to 60.9 keeps the picture already loaded.
    return (error ? url : absolute).string() + "|" + std::to_string(int64_t(std::floor(std::max(width, height))));
}

int NativeFileImage::loadCount() { return loads; }

ui::AnyView NativeFileImage::body() const {
    // Held for the view's place on screen and changed in place, so keeping it redraws nothing.
    std::shared_ptr<LoadedPicture> picture = ui::localState(std::make_shared<LoadedPicture>(), "picture").get();
    std::string wanted = key(url, width, height);
    // A new LoadedPicture has an empty key, which can't equal a wanted one because that contains
    // "|", so the first draw loads the file.
    if (picture->key != wanted) {
        picture->key = wanted;
        // Twice the larger side: sharp on a screen of two pixels a point.
        picture->source = ui::ImageSource::fromFile(url, int(std::ceil(2 * std::max(width, height))));
        ++loads;
    }
    return ui::Image(picture->source)
        .aspectRatio(fill ? ui::ContentMode::fill : ui::ContentMode::fit)
        .frame(width, height)
        .clipped();
}

ui::AnyView FileImage::body() const { return NativeFileImage(url, width, height, fill); }

ui::AnyView FlatCover::body() const {
    CoverDesign design(title, author);
    CoverDesign::Layout layout = design.layout(width, height);
    const auto& b = design.base;
    return ui::RoundedRectangle(3)
        .fill(ui::Color(b.r * 0.45, b.g * 0.45, b.b * 0.45))
        .frame(layout.coverWidth, height)
        .frame(width, height);
}

ui::AnyView GeneratedCover::body() const {
    CoverDesign design(title, author);
    CoverDesign::Layout layout = design.layout(width, height);
    const ui::Color ink = ui::Color::grey(0.15);
    std::vector<ui::Shape::GradientStop> stops;
    for (const auto& stop : CoverDesign::spineStops)
        stops.push_back({stop.location, colour(CoverDesign::shaded(design.base, stop.shade))});
    ui::Views layers{ui::AnyView(ui::Rectangle().linearGradient(stops, {0, 0.5}, {1, 0.5}))};
    // This tests the layout's cover width, not the view's: if a view 60 wide got a cover 45 wide,
    // it would show the shading without text.
    if (layout.coverWidth >= 50) {
        const ui::Font titleFont = fittingWords(title, layout.titleSize, ui::Font::Weight::bold, layout.textWidth);
        const ui::Font authorFont =
            fittingWords(author, layout.authorSize, ui::Font::Weight::regular, layout.textWidth);
        ui::Views column{
            ui::Text(brokenAtSpaces(title, titleFont, layout.textWidth))
                .font(titleFont)
                .foregroundColor(ink)
                .multilineTextAlignment(ui::HorizontalAlignment::center)
                .frame(layout.textWidth, std::nullopt)
                .padding(ui::Edges::top, std::floor(height * 0.1)),
            ui::Spacer(),
        };
        if (!author.empty())
            column.push_back(ui::Text(brokenAtSpaces(author, authorFont, layout.textWidth))
                                 .font(authorFont)
                                 .foregroundColor(ink)
                                 .multilineTextAlignment(ui::HorizontalAlignment::center)
                                 .frame(layout.textWidth, std::nullopt)
                                 .padding(ui::Edges::bottom, std::floor(height * 0.06)));
        layers.push_back(ui::VStack(ui::HorizontalAlignment::center, 0, column)
                             .frame(layout.textWidth, height)
                             .padding({.top = 0,
                                       .leading = std::floor(layout.gutter),
                                       .bottom = 0,
                                       .trailing = std::floor(layout.coverWidth * 0.07)}));
    }
    // The corner radius is 3% of the cover's width but at least 2: a width of 50 gives 2, and 120
    // gives 3.6, rounded down to 3.
    return ui::ZStack(layers)
        .frame(layout.coverWidth, height)
        .cornerRadius(std::floor(std::max(layout.coverWidth * 0.03, 2.0)))
        .frame(width, height);
}

ui::AnyView CoverView::body() const {
    // The order decides: a path wins even when there is a title, and whether the file can be read
    // isn't checked here. An author without a title still ends at the grey block.
    if (url) return FileImage(*url, width, height, false);
    if (!title.empty() && width < 50) return FlatCover(title, author, width, height);
    if (!title.empty()) return GeneratedCover(title, author, width, height);
    return ui::RoundedRectangle(3).fill(ui::Color::grey(0.5, 0.18)).frame(width, height);
}

}  // namespace vevuvez::desktop
