/*
 * Sets the school logo on a store in memory and on one with a canned backend, and checks which
 * pictures are taken and with which words the others are refused. A refused picture must leave the
 * earlier logo in place, and on the backend's road it must not cause a call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../Support/CannedBackend.hpp"
#include "../Support/Pictures.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;

namespace {

const std::string wrongKind = "Choose a PNG, JPEG or WebP image.";
const std::string tooBig = "That image is too big. Choose one under 8 MB.";

Bytes webp(size_t size = 0) { return vevuvez::testing::pictureHeader("webp", size); }

// Fills up with zeros after the given bytes. The size must be no less than their number, as the
// copy doesn't grow the vector.
Bytes startingWith(std::initializer_list<uint8_t> start, size_t size) {
    Bytes b(size, 0);
    std::copy(start.begin(), start.end(), b.begin());
    return b;
}

// Gives "" when the logo is taken, else the message; every refusal must be of the invalidPhoto
// case.
std::string refusal(LibraryStore& store, const std::optional<Bytes>& logo) {
    try {
        store.setSchoolLogo(logo);
        return "";
    } catch (const LibraryError& e) {
        EXPECT_EQ(e.kind(), LibraryError::Case::invalidPhoto);
        return e.description();
    }
}

}  // namespace

// The limit itself is allowed: 8,000,000 bytes pass, one more is refused.
TEST(SchoolLogo, TakesPNGJPEGAndWebPUpTo8000000Bytes) {
    struct Case {
        const char* name;
        Bytes picture;
        std::string refused;
    };
    const Case cases[] = {
        {"WebP of 8,000,000 bytes", webp(8'000'000), ""},
        {"WebP of 8,000,001 bytes", webp(8'000'001), tooBig},
        {"PNG", vevuvez::testing::pictureHeader("png", 100), ""},
        {"JPEG", vevuvez::testing::pictureHeader("jpeg"), ""},
        {"JPEG of 8,000,001 bytes", vevuvez::testing::pictureHeader("jpeg", 8'000'001), tooBig},
        {"JPEG whose size can't be read", startingWith({0xFF, 0xD8}, 2),
         "Choose a PNG, JPEG or WebP picture of at most 8000 pixels a side and 40 megapixels."},
        {"GIF", startingWith({'G', 'I', 'F', '8', '9', 'a'}, 100), wrongKind},
        {"GIF over the size", startingWith({'G', 'I', 'F', '8', '9', 'a'}, 9'000'000), wrongKind},  // kind first
        {"11-byte RIFF", startingWith({'R', 'I', 'F', 'F'}, 11), wrongKind},
        {"RIFF that isn't WebP", startingWith({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 64), wrongKind},
        {"no bytes", Bytes{}, wrongKind},
    };
    const Bytes earlier = vevuvez::testing::pictureHeader("jpeg");
    for (const auto& c : cases) {
        auto store = LibraryStore::inMemory();
        // Puts a logo in first, so a refusal that cleared it would show.
        store->setSchoolLogo(earlier);
        EXPECT_EQ(refusal(*store, c.picture), c.refused) << c.name;
        EXPECT_EQ(store->schoolLogo(), c.refused.empty() ? c.picture : earlier) << c.name;
    }

    auto store = LibraryStore::inMemory();
    store->setSchoolLogo(webp());
    // No picture at all is a valid choice: it removes the logo together with its stored asset.
    EXPECT_EQ(refusal(*store, std::nullopt), "");
    EXPECT_EQ(store->schoolLogo(), std::nullopt);
    EXPECT_EQ(store->asset("schoolLogo"), std::nullopt);
}

TEST(SchoolLogo, IsCheckedBeforeAnythingIsSent) {
    auto backend = std::make_shared<CannedBackend>();
    // These two replies are laid ready before the store opens; calls made while opening are then
    // cleared, so the empty list below speaks for the refused logo alone.
    backend->reply("settings", nullptr);
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    backend->calls.clear();
    backend->reply("setAsset", Json::object());
    EXPECT_EQ(refusal(store, webp(8'000'001)), tooBig);
    EXPECT_TRUE(backend->calls.empty());
    store.setSchoolLogo(webp());
    ASSERT_EQ(backend->callNames(), std::vector<std::string>{"setAsset"});
    EXPECT_EQ(store.schoolLogo(), webp());
}
