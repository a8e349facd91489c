// Pictures are judged by the size their headers declare: a tiny file can declare a picture that
// takes gigabytes to decode on every kiosk page and printed card.

#include <gtest/gtest.h>

#include <algorithm>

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
        {drawn("9x4", "d.webp", {"-size", "9x4", "xc:blue", "-loop", "0"}, "xc:red"), {9, 4}},  // animated
    };
    for (const auto& c : cases) EXPECT_EQ(picturePixels(c.picture), c.pixels) << c.pixels.first;
    EXPECT_EQ(picturePixels(declaredPNG(30000, 30000)), std::pair(30000u, 30000u));
    // Headers that don't say: no size.
    for (const Bytes& unsaid : {Bytes{0x89, 'P', 'N', 'G'}, Bytes{0xFF, 0xD8}, Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2},
                                Bytes{'G', 'I', 'F', '8', '9', 'a'}})
        EXPECT_FALSE(picturePixels(unsaid)) << unsaid.size();
}

namespace {

// A simple file's one bitstream chunk inside an extended file's header that says `width` ×
// `height`.
Bytes extended(const Bytes& simple, uint32_t width, uint32_t height) {
    Bytes chunks = {'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t side : {width - 1, height - 1})
        for (int i = 0; i < 3; ++i) chunks.push_back(uint8_t(side >> (8 * i)));
    chunks.insert(chunks.end(), simple.begin() + 12, simple.end());
    Bytes file = {'R', 'I', 'F', 'F'};
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t((chunks.size() + 4) >> (8 * i)));
    file.insert(file.end(), {'W', 'E', 'B', 'P'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

}  // namespace

// The decoder allocates for what the bitstream says: an extended header that says otherwise has
// no size.
TEST(PicturePixels, AnExtendedWebPHeaderMustSayWhatItsPictureSays) {
    if (!vevuvez::testing::programExists("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const Bytes lossy = drawn("5x7", "a.webp"), lossless = drawn("5x7", "b.webp", {"-define", "webp:lossless=true"});
    for (const Bytes& simple : {lossy, lossless}) {
        EXPECT_EQ(picturePixels(extended(simple, 5, 7)), std::pair(5u, 7u));
        EXPECT_FALSE(picturePixels(extended(simple, 100, 100)));
        EXPECT_FALSE(picturePixels(extended(simple, 5, 8)));
    }
    // 100 × 100 around a lossless stream of 16384 × 16384.
    Bytes huge = {'R', 'I', 'F', 'F', 22, 0,    0,    0,    'W',  'E',  'B', 'P', 'V', 'P', '8',
                  'L', 10,  0,   0,   0,  0x2F, 0xFF, 0xFF, 0xFF, 0x0F, 0,   0,   0,   0,   0};
    EXPECT_EQ(picturePixels(huge), std::pair(16384u, 16384u));
    EXPECT_FALSE(picturePixels(extended(huge, 100, 100)));
    EXPECT_FALSE(pictureWithinPixelLimits(extended(huge, 100, 100)));
}

namespace {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A JPEG segment: its marker, then its length (two bytes, counting themselves) and payload.
Bytes segment(uint8_t marker, const Bytes& payload) {
    size_t length = payload.size() + 2;
    return Bytes{0xFF, marker, uint8_t(length >> 8), uint8_t(length)} + payload;
}

// A frame header of one component.
Bytes frame(uint32_t width, uint32_t height, uint8_t marker = 0xC0) {
    return segment(marker,
                   {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
}

const Bytes soi = {0xFF, 0xD8};
const Bytes jfif = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
const Bytes scan = segment(0xDA, {1, 1, 0, 0, 63, 0}) + Bytes(40, 0x5A) + Bytes{0xFF, 0xD9};

}  // namespace

// The decoders read past what a strict reader gives up on: a stray byte before a marker, fill
// bytes, markers without a length. A size read more strictly than that lets a 30000 by 30000
// picture through; one a decoder refuses has no size.
TEST(PicturePixels, ReadsAJPEGsFrameAsTheDecodersDo) {
    using Size = std::optional<std::pair<uint32_t, uint32_t>>;
    const Size huge = std::pair(30000u, 30000u);
    struct Case {
        const char* what;
        Bytes picture;
        Size pixels;
    };
    const Case cases[] = {
        {"a stray byte before the frame", soi + jfif + Bytes{0x00} + frame(30000, 30000) + scan, huge},
        {"stray bytes before the first segment", soi + Bytes{'x', 'y'} + jfif + frame(30000, 30000) + scan, huge},
        {"fill bytes", soi + jfif + Bytes{0xFF, 0xFF, 0xFF} + frame(30000, 30000) + scan, huge},
        {"a stuffed zero", soi + jfif + Bytes{0xFF, 0x00} + frame(30000, 30000) + scan, huge},
        {"a restart and a TEM marker", soi + Bytes{0xFF, 0xD3, 0xFF, 0x01} + frame(30000, 30000) + scan, huge},
        {"progressive", soi + jfif + frame(30000, 30000, 0xC2) + scan, huge},
        {"lossless", soi + frame(30000, 30000, 0xC3) + scan, huge},
        {"arithmetic", soi + frame(30000, 30000, 0xC9) + scan, huge},
        {"the last frame kind", soi + frame(30000, 30000, 0xCF) + scan, huge},
        {"tables that look like frames", soi + segment(0xC4, {0, 0, 0}) + segment(0xCC, {0}) + frame(640, 480) + scan,
         std::pair(640u, 480u)},
        {"a frame inside another segment", soi + segment(0xE1, frame(1, 1)) + frame(30000, 30000) + scan, huge},
        {"a scan before the frame", soi + jfif + scan + frame(30000, 30000), std::nullopt},
        {"the end before the frame", soi + jfif + Bytes{0xFF, 0xD9} + frame(30000, 30000) + scan, std::nullopt},
        {"two frames", soi + frame(16, 16) + frame(30000, 30000) + scan, std::nullopt},
        {"a second start", soi + Bytes{0xFF, 0xD8} + frame(16, 16) + scan, std::nullopt},
        {"no scan", soi + jfif + frame(16, 16), std::nullopt},
        {"an empty frame", soi + frame(0, 16) + scan, std::nullopt},
        {"a short frame", soi + segment(0xC0, {8, 0x75, 0x30, 0x75}) + scan, std::nullopt},
        {"a length below its own two bytes", soi + Bytes{0xFF, 0xE0, 0, 1} + frame(16, 16) + scan, std::nullopt},
        {"a segment past the end", soi + Bytes{0xFF, 0xE0, 0xFF, 0xF0} + frame(16, 16) + scan, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(picturePixels(c.picture), c.pixels) << c.what;
    // A cover, a photo and a logo nobody could show.
    EXPECT_FALSE(pictureWithinPixelLimits(cases[0].picture));
}

// ImageMagick's own JPEG, edited, and read back by its decoder: wherever the decoder reads a
// size, it is the size read here.
TEST(PicturePixels, AgreesWithTheDecoderOnEditedJPEGs) {
    if (!vevuvez::testing::programExists("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    Bytes made = drawn("31x17", "a.jpg");
    const Bytes sof0 = {0xFF, 0xC0};
    auto at = std::search(made.begin(), made.end(), sof0.begin(), sof0.end()) - made.begin();
    ASSERT_LT(size_t(at), made.size());
    // Over the side limit, within what the decoder's own limits let it read.
    Bytes declared = made;
    const std::pair<int, uint8_t> heightAndWidth[] = {{5, 0}, {6, 10}, {7, 0x23}, {8, 0x29}};  // 10 high, 9001 wide
    for (auto [offset, value] : heightAndWidth) declared[at + offset] = value;
    auto before = [&](const Bytes& inserted) {
        Bytes edited(declared.begin(), declared.begin() + at);
        return edited + inserted + Bytes(declared.begin() + at, declared.end());
    };
    const std::pair<const char*, Bytes> edits[] = {
        {"as made", made},
        {"declared 9001 wide", declared},
        {"a stray byte", before({0x00})},
        {"three stray bytes", before({'a', 'b', 'c'})},
        {"fill bytes", before({0xFF, 0xFF})},
        {"a restart marker", before({0xFF, 0xD5})},
        {"a stuffed zero", before({0xFF, 0x00})},
        {"a second start", before({0xFF, 0xD8})},
        {"the end", before({0xFF, 0xD9})},
        {"two frames", before(Bytes(declared.begin() + at, declared.begin() + at + 13))},
    };
    TempFolder folder;
    int read = 0;
    for (const auto& [what, picture] : edits) {
        SCOPED_TRACE(what);
        vevuvez::testing::writeFile(folder.file("e.jpg"), std::string(picture.begin(), picture.end()));
        auto decoded = vevuvez::testing::runProgram({"identify", "-format", "%w %h", folder.file("e.jpg")});
        auto pixels = picturePixels(picture);
        if (decoded.status == 0) {
            ++read;
            ASSERT_TRUE(pixels);
            EXPECT_EQ(std::to_string(pixels->first) + " " + std::to_string(pixels->second), decoded.out);
        } else {
            EXPECT_FALSE(pixels) << decoded.err;
        }
        EXPECT_EQ(pictureWithinPixelLimits(picture), std::string(what) == "as made");
    }
    EXPECT_EQ(read, 7);
}

// A PNG or WebP header a decoder refuses says no size.
TEST(PicturePixels, RefusesPNGAndWebPHeadersADecoderRefuses) {
    if (!vevuvez::testing::programExists("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    Bytes png = drawn("5x7", "a.png"), lossy = drawn("5x7", "a.webp"),
          lossless = drawn("5x7", "b.webp", {"-define", "webp:lossless=true"});
    auto edited = [](Bytes picture, size_t at, uint8_t value) {
        picture[at] = value;
        return picture;
    };
    struct Case {
        const char* what;
        Bytes picture;
    };
    const Case cases[] = {
        {"a PNG signature cut short", edited(png, 5, 0)},
        {"an IHDR of another length", edited(png, 11, 12)},
        {"a PNG no pixels wide", declaredPNG(0, 7)},
        {"a PNG wider than a decoder counts", declaredPNG(0x80000000, 1)},
        {"a WebP frame that is no key frame", edited(lossy, 20, lossy[20] | 0x01)},
        {"a WebP frame not shown", edited(lossy, 20, lossy[20] & ~0x10)},
        {"a WebP frame of an unknown profile", edited(lossy, 20, lossy[20] | 0x0E)},
        {"a WebP frame no pixels wide", edited(edited(lossy, 26, 0), 27, 0)},
        {"a lossless WebP of an unknown version", edited(lossless, 24, lossless[24] | 0x20)},
    };
    ASSERT_TRUE(picturePixels(png) && picturePixels(lossy) && picturePixels(lossless));
    for (const auto& c : cases) {
        EXPECT_FALSE(picturePixels(c.picture)) << c.what;
        EXPECT_FALSE(pictureWithinPixelLimits(c.picture)) << c.what;
    }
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
        {declaredPNG(30000, 30000), false},
        {declaredPNG(8001, 1), false},
        {declaredPNG(1, 8001), false},
        {declaredPNG(7000, 6000), false},  // 42 megapixels
        {declaredPNG(8000, 5000), true},   // 40 megapixels exactly
        {declaredPNG(0, 480), false},      // a size that can't be read
        {Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2,    0x00, 0xFF, 0xC0, 0, 11, 8, 0x75, 0x30, 0x75,
               0x30, 1,    1,    0x11, 0, 0xFF, 0xDA, 0,    8,    1, 1,  0, 0,    63,   0},
         false},  // a stray byte before a frame of 30000 by 30000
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
