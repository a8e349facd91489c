/*
 * Checks how image bytes are recognised by their leading signature and turned into data URLs, and
 * how text is escaped for a page.
 */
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
    // PNG needs its first four bytes and JPEG its first two. WebP needs RIFF at 0 and WEBP at 8,
    // with the four size bytes between them ignored, so eleven bytes ending in WEB are too short
    // and WAVE is another format.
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
    // An ampersand is escaped even where it already begins an entity, so &amp; becomes &amp;amp;
    // and the page shows the text as it was given.
    EXPECT_EQ(escapePageText("a&b<c>d\"e'f &amp;"), "a&amp;b&lt;c&gt;d&quot;e'f &amp;amp;");
}
