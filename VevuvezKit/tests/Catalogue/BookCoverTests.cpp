/*
 * Sets, replaces and removes book covers through LibraryStore::setBookCover, on a local library
 * and over a canned remote backend. A picture is judged by its kind and then its size, and a
 * refusal is thrown as a LibraryError, which a helper turns into text so that cases fit in a
 * table. Locally each accepted picture adds a history record; remotely a refused one is never
 * sent.
 */
#include <gtest/gtest.h>

#include "../Store/QueryFixture.hpp"
#include "../Support/CannedBackend.hpp"
#include "../Support/Pictures.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::pictureHeader;
using vevuvez::testing::QueryLibrary;
using namespace std::string_view_literals;

namespace {

const Date now = Date::fromDatabase(1'750'000'000);

// Zero bytes that open with head. The size must be at least head's length, or the copy would write
// past the end.
Bytes picture(std::string_view head, size_t size) {
    Bytes b(size, 0);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

// Gives "none" when the cover was accepted. Only LibraryError is caught, so an exception of
// another type fails the test.
std::string refusal(LibraryStore& store, const std::optional<Bytes>& data, int64_t id) {
    try {
        store.setBookCover(data, id, now);
        return "none";
    } catch (const LibraryError& e) {
        return e.caseName() + ": " + e.description();
    }
}

}  // namespace

TEST(SetBookCover, StoresOrRemovesTheCoverAndNotesItInTheHistory) {
    QueryLibrary lib;
    int64_t id = lib.addBook("B1", "Holes");
    Bytes png = pictureHeader("png", 64);
    lib.store->setBookCover(png, id, now);
    EXPECT_EQ(lib.store->bookCover(id), png);
    auto history = lib.store->recordHistory(HistoryKind::book, id);
    // Adding the book left no record of its own, so the single one is the cover's.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].summary, "Cover changed");
    EXPECT_EQ(history[0].at, now);

    lib.store->setBookCover(std::nullopt, id, now);
    EXPECT_FALSE(lib.store->bookCover(id));
    EXPECT_FALSE(lib.store->book(id)->hasCover);
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::book, id).size(), 2u);
    lib.store->setBookCover(std::nullopt, id, now);  // a book without one: still fine
}

TEST(SetBookCover, RefusesOtherPicturesAndOversizeOnesAndUnknownBooks) {
    QueryLibrary lib;
    int64_t id = lib.addBook("B1", "Holes");
    const std::string kind = "invalidPhoto: Choose a PNG, JPEG or WebP picture.";
    const std::string size = "invalidPhoto: That picture is too big. Choose one under 5 MB.";
    struct Case {
        Bytes data;
        std::string outcome;
    } cases[] = {
        {picture("GIF89a", 100), kind},
        {Bytes{}, kind},
        {pictureHeader("jpeg", LibraryStore::largestBookCover), "none"},
        {pictureHeader("jpeg", LibraryStore::largestBookCover + 1), size},
        {pictureHeader("webp", 40), "none"},
        {picture("GIF89a", LibraryStore::largestBookCover + 1), kind},  // the kind is judged first
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(*lib.store, c.data, id), c.outcome) << c.data.size();
    // The WebP picture was the last one accepted, and the refused one after it left it in place.
    EXPECT_EQ(lib.store->bookCover(id), cases[4].data);
    EXPECT_EQ(refusal(*lib.store, cases[4].data, id + 1),
              "bookNotFound: " + LibraryError::bookNotFound().description());
    // Two records for the two accepted pictures; refusals add none.
    EXPECT_EQ(lib.store->recordHistory(HistoryKind::book, id).size(), 2u);
}

TEST(SetBookCover, RemoteRoadChecksBeforeSending) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    LibraryStore remote(backend);
    // Forgets calls made while the store was set up, so that only cover calls are counted below.
    backend->calls.clear();
    backend->reply("setBookCover", Json::object());
    EXPECT_EQ(refusal(remote, picture("GIF89a", 10), 4), "invalidPhoto: Choose a PNG, JPEG or WebP picture.");
    EXPECT_TRUE(backend->calls.empty());
    remote.setBookCover(pictureHeader("jpeg"), 4, now);
    remote.setBookCover(std::nullopt, 4, now);
    ASSERT_EQ(backend->calls.size(), 2u);
    EXPECT_EQ(backend->calls[0].body, (Json{{"id", 4}, {"data", base64Encode(pictureHeader("jpeg"))}}));
    // Removing a cover sends an explicit null for data; the key is not left out.
    EXPECT_EQ(backend->calls[1].body, Json::parse(R"({"id": 4, "data": null})"));
}
