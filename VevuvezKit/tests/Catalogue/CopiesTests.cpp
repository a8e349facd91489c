#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::TempFolder;

namespace {

// A store on a file, with a second connection for putting rows in directly.
struct Library {
    TempFolder folder;
    std::string path = folder.file("Library.sqlite");
    LibraryStore store{path, std::nullopt};
    SQLiteDatabase db{path, std::nullopt};

    int64_t addBook(const std::string& barcode, const std::string& isbn, const std::string& title,
                    const std::string& authors = "") {
        db.query("INSERT INTO books(barcode, isbn, title, authors, title_key, added_at) VALUES(?,?,?,?,?,0)",
                 {SQLiteValue(barcode), SQLiteValue(isbn), SQLiteValue(title), SQLiteValue(authors),
                  SQLiteValue(Book::titleKey(isbn, title, authors))});
        return db.lastInsertRowID();
    }
};

}  // namespace

TEST(CopyCounts, CountsBooksPerTitleKeyOnBothRoads) {
    Library lib;
    EXPECT_TRUE(lib.store.copyCounts().empty());
    lib.addBook("A1", "9780141036144", "Nineteen Eighty-Four");
    lib.addBook("A2", "9780141036144", "1984 (another printing)");
    lib.addBook("B1", "", "Holes", "Louis Sachar");
    EXPECT_EQ(lib.store.copyCounts(),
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
