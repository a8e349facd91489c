#pragma once

// The views that show covers and photos: `CoverView` chooses between the picture file, a drawn
// cover and a grey block; `FileImage` shows a picture file; `GeneratedCover` draws a book's cover
// with its title and author; `FlatCover` is the plain block for small sizes.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// A picture file through the layer's image cache. Its format is read from the bytes (covers are
// all named ".jpg"); the file is read again only when its path or the whole part of the larger
// side changes.
struct NativeFileImage : ui::View<NativeFileImage> {
    std::filesystem::path url;
    double width = 0, height = 0;
    bool fill = false;
    NativeFileImage(std::filesystem::path url, double width, double height, bool fill)
        : url(std::move(url)), width(width), height(height), fill(fill) {}
    ui::AnyView body() const;

    // "<absolute path>|<whole larger side>".
    static std::string key(const std::filesystem::path& url, double width, double height);
    // Files read so far by every NativeFileImage (for checks).
    static int loadCount();
};

struct FileImage : ui::View<FileImage> {
    std::filesystem::path url;
    double width = 0, height = 0;
    bool fill = false;
    FileImage(std::filesystem::path url, double width, double height, bool fill = false)
        : url(std::move(url)), width(width), height(height), fill(fill) {}
    ui::AnyView body() const;
};

struct GeneratedCover : ui::View<GeneratedCover> {
    std::string title, author;
    double width = 0, height = 0;
    GeneratedCover(std::string title, std::string author, double width, double height)
        : title(std::move(title)), author(std::move(author)), width(width), height(height) {}
    ui::AnyView body() const;
};

struct FlatCover : ui::View<FlatCover> {
    std::string title, author;
    double width = 0, height = 0;
    FlatCover(std::string title, std::string author, double width, double height)
        : title(std::move(title)), author(std::move(author)), width(width), height(height) {}
    ui::AnyView body() const;
};

struct CoverView : ui::View<CoverView> {
    std::optional<std::filesystem::path> url;
    double width = 0, height = 0;
    std::string title, author;
    CoverView(std::optional<std::filesystem::path> url, double width, double height, std::string title,
              std::string author)
        : url(std::move(url)), width(width), height(height), title(std::move(title)), author(std::move(author)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
