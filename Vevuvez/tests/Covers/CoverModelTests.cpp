// The model's side of the cover cache over a real encrypted library: the folder follows the
// installed library, arrivals raise coverRevision, and a saved or deleted book's file goes.

#include <gtest/gtest.h>

#include <fstream>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/tests/Support/Pictures.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using vvprinting::readFile;
using vvprinting::runUntil;

namespace {

// Runs an AppModel and the process-wide CoverCache together and checks which cover files are left
// on disk. The tests put books with pictures into the library, hand its store to the model through
// adopt, then ask the cache for covers. A first request comes back empty and the file arrives
// later, so the tests wait for the cache to fall idle before they look in the folder. Because the
// cache is static and outlives each test, SetUp empties it, and both SetUp and TearDown wait until
// its work has ended.
struct CoverModel : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    std::filesystem::path folder = CoverCache::coversFolder();
    void SetUp() override {
        CoverCache::setPause(0);
        CoverCache::clear();
        ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    }
    void TearDown() override { EXPECT_TRUE(CoverCache::waitUntilIdle(10)); }
    int64_t coveredBook(const std::string& barcode) {
        int64_t id = vvtest::addBook(*library.store, barcode, "Holes");
        Bytes png = vevuvez::testing::pictureHeader("png");
        // The barcode's bytes follow the header, so books "B1" and "B2" get different pictures.
        png.insert(png.end(), barcode.begin(), barcode.end());
        library.store->setBookCover(png, id);
        return id;
    }
};

}  // namespace

TEST_F(CoverModel, InstallingALibraryMarksTheFolderAndArrivalsRaiseTheRevision) {
    const int64_t id = coveredBook("B1");
    AppModel model(environment());
    model.adopt(library.store);
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_EQ(readFile(folder / ".library"), "local:" + environment().libraryPath);

    // Both revisions are read before the first request, so that even a very quick arrival counts
    // as a rise.
    const int64_t before = model.coverRevision.peek(), kioskBefore = model.kiosk->coverRevision.peek();
    EXPECT_FALSE(CoverCache::cachedCover(id, model.store));
    ASSERT_TRUE(runUntil([&] { return model.coverRevision.peek() > before; }, 10));
    EXPECT_GT(model.kiosk->coverRevision.peek(), kioskBefore);
    EXPECT_TRUE(CoverCache::cachedCover(id, model.store));

    // The same library installed again keeps its covers; a reload empties the cache.
    model.adopt(library.store);
    // Waiting first gives any removal begun by the second adopt time to finish; otherwise the file
    // could be seen just before it went.
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_TRUE(std::filesystem::exists(CoverCache::coverFile(id)));
    model.reloadAll();
    // There is no wait here: the file must be gone by the time reloadAll returns.
    EXPECT_FALSE(std::filesystem::exists(CoverCache::coverFile(id)));
}

TEST_F(CoverModel, SavingOrDeletingABookForgetsItsCover) {
    const int64_t kept = coveredBook("B1"), gone = coveredBook("B2");
    AppModel model(environment());
    model.adopt(library.store);
    vvtest::addAdministrator(*library.store);
    model.currentStaff = library.store->staffMembers().front();
    // The answers are dropped; the requests are made so that both files are on disk before the
    // edit and the deletion.
    for (int64_t id : {kept, gone}) CoverCache::cachedCover(id, model.store);
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    ASSERT_TRUE(std::filesystem::exists(CoverCache::coverFile(kept)));

    model.selectBook(*library.store->book(kept));
    // Only the title changes and the picture stays as it was, yet saving must still drop the
    // cached file.
    model.bookDraft.modify([](Book& b) { b.title = "Holes (new edition)"; });
    model.saveBook();
    EXPECT_FALSE(std::filesystem::exists(CoverCache::coverFile(kept)));
    // The cache's own record has to go along with the file.
    EXPECT_FALSE(CoverCache::state().isPresent(kept));

    model.selectBook(*library.store->book(gone));
    model.deleteBook();
    EXPECT_FALSE(library.store->book(gone));
    EXPECT_FALSE(std::filesystem::exists(CoverCache::coverFile(gone)));
}
