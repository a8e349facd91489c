#include <gtest/gtest.h>

#include "../Store/QueryFixture.hpp"
#include "../Support/CannedBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::QueryLibrary;

TEST(CopyCounts, CountsBooksPerTitleKeyOnBothRoads) {
    QueryLibrary lib;
    EXPECT_TRUE(lib.store->copyCounts().empty());
    lib.addBook("A1", "Nineteen Eighty-Four", "9780141036144");
    lib.addBook("A2", "1984 (another printing)", "9780141036144");
    lib.addBook(Book{.barcode = "B1", .title = "Holes", .authors = "Louis Sachar"});
    EXPECT_EQ(lib.store->copyCounts(),
              (std::map<std::string, int64_t>{{"isbn:9780141036144", 2}, {"title:holes|louis sachar", 1}}));

    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    LibraryStore remote(backend);
    backend->calls.clear();
    backend->reply("copyCounts", Json{{"isbn:1", 3}});
    EXPECT_EQ(remote.copyCounts(), (std::map<std::string, int64_t>{{"isbn:1", 3}}));
    ASSERT_EQ(backend->callNames(), std::vector<std::string>{"copyCounts"});
    EXPECT_EQ(backend->calls[0].body, Json::object());
    backend->reply("copyCounts", Json{{"isbn:1", "three"}});
    EXPECT_THROW(remote.copyCounts(), RemoteFailure);
}
