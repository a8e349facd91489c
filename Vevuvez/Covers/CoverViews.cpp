#include "Vevuvez/Covers/CoverViews.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "VevuvezKit/Catalogue/CoverDesign.hpp"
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

}  // namespace

std::string NativeFileImage::key(const std::filesystem::path& url, double width, double height) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(url, error);
    return (error ? url : absolute).string() + "|" + std::to_string(int64_t(std::floor(std::max(width, height))));
}

int NativeFileImage::loadCount() { return loads; }

ui::AnyView NativeFileImage::body() const {
    // Held for the view's place on screen and changed in place, so keeping it redraws nothing.
    std::shared_ptr<LoadedPicture> picture = ui::localState(std::make_shared<LoadedPicture>(), "picture").get();
    std::string wanted = key(url, width, height);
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
    if (layout.coverWidth >= 50) {
        ui::Views column{
            ui::Text(title)
                .font(ui::Font::system(layout.titleSize, ui::Font::Weight::bold))
                .foregroundColor(ink)
                .multilineTextAlignment(ui::HorizontalAlignment::center)
                .frame(layout.textWidth, std::nullopt)
                .padding(ui::Edges::top, std::floor(height * 0.1)),
            ui::Spacer(),
        };
        if (!author.empty())
            column.push_back(ui::Text(author)
                                 .font(ui::Font::system(layout.authorSize))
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
    return ui::ZStack(layers)
        .frame(layout.coverWidth, height)
        .cornerRadius(std::floor(std::max(layout.coverWidth * 0.03, 2.0)))
        .frame(width, height);
}

ui::AnyView CoverView::body() const {
    if (url) return FileImage(*url, width, height, false);
    if (!title.empty() && width < 50) return FlatCover(title, author, width, height);
    if (!title.empty()) return GeneratedCover(title, author, width, height);
    return ui::RoundedRectangle(3).fill(ui::Color::grey(0.5, 0.18)).frame(width, height);
}

}  // namespace vevuvez::desktop
