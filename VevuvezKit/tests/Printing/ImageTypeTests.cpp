#include <gtest/gtest.h>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"

using namespace vevuvez;

namespace {
// The literal's bytes, NULs included, without its terminator.
template <size_t N>
Bytes bytes(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}
}  // namespace

TEST(ImageMIMEType, LooksAtTheFirstTwelveBytes) {
    struct Case {
        Bytes data;
        std::optional<std::string> type;
    };
    const Case cases[] = {
        {bytes("\x89PNG\r\n\x1a\n"), "image/png"},
        {bytes("\x89PNG"), "image/png"},
        {bytes("\x89PNG and the rest"), "image/png"},
        {bytes("\xff\xd8"), "image/jpeg"},
        {bytes("\xff\xd8\xff\xe0 rest"), "image/jpeg"},
        {bytes("RIFF\x10\0\0\0WEBPVP8 "), "image/webp"},
        {bytes("RIFF\x10\0\0\0WEBP"), "image/webp"},
        {bytes("RIFF\x10\0\0\0WEB"), std::nullopt},
        {bytes("RIFF\x10\0\0\0WAVE"), std::nullopt},
        {bytes("GIF89a\x01\0\x01\0"), std::nullopt},
        {bytes("\x89PN"), std::nullopt},
        {bytes("\xff"), std::nullopt},
        {Bytes{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(imageMIMEType(c.data), c.type) << c.data.size();
}

TEST(ImageDataURL, EmbedsOnlyTheThreeTypes) {
    EXPECT_EQ(imageDataURL(bytes("\xff\xd8\xff")), "data:image/jpeg;base64,/9j/");
    EXPECT_EQ(imageDataURL(bytes("RIFF\x10\0\0\0WEBP")), "data:image/webp;base64,UklGRhAAAABXRUJQ");
    EXPECT_EQ(imageDataURL(bytes("GIF89a")), std::nullopt);
    EXPECT_EQ(imageDataURL(Bytes{}), std::nullopt);
}

TEST(EscapePageText, KeepsTheApostrophe) {
    EXPECT_EQ(escapePageText("a&b<c>d\"e'f &amp;"), "a&amp;b&lt;c&gt;d&quot;e'f &amp;amp;");
}

TEST(PicturePixelSize, ReadsTheHeadersRealToolsWrite) {
    struct Case {
        std::vector<std::string> convert;  // ImageMagick's arguments before the output
        std::string output;
        PixelSize size;
    };
    const Case cases[] = {
        {{"-size", "120x181", "xc:#2266aa"}, "png:-", {120, 181}},
        {{"-size", "301x17", "xc:#2266aa"}, "jpg:-", {301, 17}},
        {{"-size", "64x48", "xc:#2266aa", "-interlace", "JPEG"}, "jpg:-", {64, 48}},  // progressive
        {{"-size", "99x77", "xc:#2266aa", "-define", "webp:lossless=false"}, "webp:-", {99, 77}},
        {{"-size", "99x77", "xc:#2266aa", "-define", "webp:lossless=true"}, "webp:-", {99, 77}},
        {{"-size", "99x77", "xc:#2266aa", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%"}, "webp:-",
         {99, 77}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command{"convert"};
        command.insert(command.end(), c.convert.begin(), c.convert.end());
        command.push_back(c.output);
        std::string out = vevuvez::testing::runProgram(command).out;
        Bytes picture(out.begin(), out.end());
        EXPECT_EQ(picturePixelSize(picture), c.size) << c.output << " " << c.convert.back();
        EXPECT_TRUE(isWithinPixelLimits(picture));
    }
    std::string wide = vevuvez::testing::runProgram({"convert", "-size", "8001x2", "xc:#2266aa", "png:-"}).out;
    EXPECT_FALSE(isWithinPixelLimits(Bytes(wide.begin(), wide.end())));
    EXPECT_EQ(picturePixelSize(bytes("\x89PNG\r\n\x1a\n")), std::nullopt);
    EXPECT_EQ(picturePixelSize(bytes("\xff\xd8\xff\xe0\0\x10JFIF")), std::nullopt);
    EXPECT_EQ(picturePixelSize(bytes("GIF89a\x01\0\x01\0")), std::nullopt);
}
