#pragma once

// Pictures: `ImageSource` holds encoded bytes (PNG, JPEG or WebP) decoded once on first use;
// `Bitmap` is a decoded picture, as a window is rendered for tests and checks.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.hpp"
#include "platform/ui/Geometry.hpp"

namespace ui {

namespace detail {
struct ImageData;
}

class ImageSource {
public:
    ImageSource();
    static ImageSource fromBytes(std::string_view bytes);
    static ImageSource fromBytes(const std::vector<uint8_t>& bytes);
    static ImageSource fromFile(const std::filesystem::path& path);
    // Decoded once with its longer side at most `decodeLongSide` pixels, however large it is
    // drawn (a cover shown at several sizes shares that one picture).
    static ImageSource fromFile(const std::filesystem::path& path, int decodeLongSide);

    // False for bytes no decoder reads; such an image draws nothing and has size zero.
    bool isValid() const;
    // The natural size in points (one pixel is one point).
    Size size() const;
    const std::shared_ptr<detail::ImageData>& data() const { return data_; }

private:
    std::shared_ptr<detail::ImageData> data_;
};

struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}
    int width() const { return width_; }
    int height() const { return height_; }
    Pixel pixel(int x, int y) const { return pixels_.at(size_t(y) * width_ + x); }
    void setPixel(int x, int y, Pixel p) { pixels_.at(size_t(y) * width_ + x) = p; }
    bool isEmpty() const { return pixels_.empty(); }
    // Writes a PNG file; false when the file cannot be written.
    bool writePNG(const std::filesystem::path& path) const;
    static Bitmap readPNG(const std::filesystem::path& path);

private:
    int width_ = 0, height_ = 0;
    std::vector<Pixel> pixels_;  // straight (not premultiplied) alpha, rows top to bottom
};

// True when the pixel is within `tolerance` of the colour on each channel (0...255).
bool near(Pixel p, RGBA c, int tolerance = 2);

}  // namespace ui
