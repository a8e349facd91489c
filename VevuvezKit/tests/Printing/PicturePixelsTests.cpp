// Pictures are judged by the size their headers declare: a tiny file can declare a picture that
// takes gigabytes to decode on every kiosk page and printed card.

#include <gtest/gtest.h>

#include "../Store/QueryFixture.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Printing/LabelData.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;
using vevuvez::testing::TempFolder;

namespace {

// A picture ImageMagick draws, as its encoders lay out the header.
Bytes drawn(const std::string& size, const std::string& name, std::vector<std::string> options = {},
            const std::string& canvas = "xc:white") {
    TempFolder folder;
    std::vector<std::string> arguments = {"convert", "-size", size, canvas};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(folder.file(name));
    auto made = vevuvez::testing::runProgram(arguments);
    EXPECT_EQ(made.status, 0) << made.err;
    std::string text = vevuvez::testing::readFile(folder.file(name));
    return Bytes(text.begin(), text.end());
}

// A PNG of a signature and an IHDR chunk alone, declaring any size.
Bytes declaredPNG(uint32_t width, uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(v >> shift));
    for (uint8_t b : {8, 2, 0, 0, 0, 0, 0, 0, 0}) png.push_back(b);
    return png;
}

std::string refusal(const std::function<void()>& store) {
    try {
        store();
    } catch (const LibraryError& e) {
        return e.description();
    }
    return "none";
}

}  // namespace

TEST(PicturePixels, ReadsTheSizeFromEachKindOfHeader) {
    if (!vevuvez::testing::programExists("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        Bytes picture;
        std::pair<uint32_t, uint32_t> pixels;
    };
    const Case cases[] = {
        {drawn("8001x1", "a.png"), {8001, 1}},
        {drawn("3x8001", "a.jpg"), {3, 8001}},
        {drawn("31x17", "b.jpg", {"-interlace", "JPEG"}), {31, 17}},          // progressive: SOF2
        {drawn("8001x2", "a.webp"), {8001, 2}},                               // lossy: VP8
        {drawn("5x7", "b.webp", {"-define", "webp:lossless=true"}), {5, 7}},  // VP8L
        {drawn("9x4", "c.webp", {}, "xc:none"), {9, 4}},                      // with transparency: VP8X
    };
    for (const auto& c : cases) EXPECT_EQ(picturePixels(c.picture), c.pixels) << c.pixels.first;
    EXPECT_EQ(picturePixels(declaredPNG(30000, 30000)), std::pair(30000u, 30000u));
    // Headers that don't say: no size, and the stores judge them as before.
    for (const Bytes& unsaid : {Bytes{0x89, 'P', 'N', 'G'}, Bytes{0xFF, 0xD8}, Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2},
                                Bytes{'G', 'I', 'F', '8', '9', 'a'}})
        EXPECT_FALSE(picturePixels(unsaid)) << unsaid.size();
}

TEST(PicturePixels, EveryStoreOfPicturesRefusesOnesTooLargeToShow) {
    QueryLibrary lib;
    int64_t book = lib.addBook("B1", "Holes");
    int64_t pupil = lib.addStudent("S1", "Ann", "Lee");
    const std::string refused = "Choose a PNG, JPEG or WebP picture of at most 8000 pixels a side and 40 megapixels.";
    struct Case {
        Bytes picture;
        bool accepted;
    };
    const Case cases[] = {
        {declaredPNG(30000, 30000), false}, {declaredPNG(8001, 1), false},
        {declaredPNG(1, 8001), false},      {declaredPNG(7000, 6000), false},  // 42 megapixels
        {declaredPNG(8000, 5000), true},                                       // 40 megapixels exactly
        {declaredPNG(640, 480), true},
    };
    Date now = Date::fromDatabase(QueryLibrary::now);
    for (const auto& c : cases) {
        std::string expected = c.accepted ? "none" : refused;
        EXPECT_EQ(refusal([&] { lib.store->setBookCover(c.picture, book, now); }), expected);
        EXPECT_EQ(refusal([&] { lib.store->setStudentPhoto(pupil, c.picture, now); }), expected);
        EXPECT_EQ(refusal([&] { lib.store->setSchoolLogo(c.picture); }), expected);
        auto imported = lib.store->importStudentPhotos({PhotoFile{"S1.png", c.picture}}, now);
        EXPECT_EQ(imported.matched, c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(imported.skipped, std::vector<std::string>{"S1.png"});
        }
    }
    // What was refused left what was there.
    EXPECT_EQ(lib.store->bookCover(book), declaredPNG(640, 480));
    EXPECT_EQ(lib.store->studentPhoto(pupil), declaredPNG(640, 480));
}
