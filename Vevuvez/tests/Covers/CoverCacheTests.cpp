// The cover cache over real encrypted libraries holding covers: reached in process through a
// backend that counts and can hold back the cover calls, and over the real VevuvezWeb program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/tests/Support/StatementTrace.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using vevuvez::desktop::CoverCache;
using vvprinting::readFile;
using vvprinting::runUntil;

namespace {

// Counts the cover calls; while `held`, each waits until let go.
class CoverBackend : public InProcessBackend {
public:
    using InProcessBackend::InProcessBackend;
    std::string call(std::string_view name, const std::string& body) override {
        if (name == "bookCover") {
            std::unique_lock<std::mutex> lock(mutex);
            ++asked;
            waiting = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !held; });
            waiting = false;
        }
        return InProcessBackend::call(name, body);
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void letGo() {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
    bool waitForCall() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting; });
    }
    int calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, waiting = false;
    int asked = 0;
};

const std::string png = [] {
    // A real 1 × 1 PNG.
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
        0x56, 0xc7, 0x2f, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}();

// A library whose books 1…count have covers (each its own bytes: the PNG and the book's number
// after its end) unless listed as without.
struct CoveredLibrary {
    vvtest::LibraryFile file;
    std::shared_ptr<CoverBackend> backend = std::make_shared<CoverBackend>(file.store);
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(backend);
    std::vector<int64_t> ids;

    explicit CoveredLibrary(int count, std::set<int> without = {}, const std::string& tag = "A") {
        for (int i = 1; i <= count; ++i) {
            int64_t id = vvtest::addBook(*file.store, tag + std::to_string(i), "Book " + std::to_string(i));
            ids.push_back(id);
            if (!without.count(i)) file.store->setBookCover(coverOf(id, tag), id);
        }
    }
    static Bytes coverOf(int64_t id, const std::string& tag) {
        std::string bytes = png + tag + std::to_string(id);
        return Bytes(bytes.begin(), bytes.end());
    }
    std::string cover(int64_t id, const std::string& tag = "A") const {
        auto b = coverOf(id, tag);
        return std::string(b.begin(), b.end());
    }
};

struct Covers : ::testing::Test {
    std::filesystem::path folder = CoverCache::coversFolder();
    void SetUp() override {
        CoverCache::setPause(0);
        CoverCache::clear();
        ASSERT_TRUE(CoverCache::waitUntilIdle(10));
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry, ignored);
    }
    void TearDown() override {
        CoverCache::cancelPendingFetches();
        EXPECT_TRUE(CoverCache::waitUntilIdle(10));
        CoverCache::setClock(nullptr);
        CoverCache::setWallClock(nullptr);
    }
    std::filesystem::path plant(const std::string& name, const std::string& bytes = "x") {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
};

void setAge(const std::filesystem::path& path, double now, double seconds) {
    double when = now - seconds;
    timespec t{time_t(when), long((when - double(time_t(when))) * 1e9)};
    timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST_F(Covers, TheFolderIsTheUsersAlone) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(folder, LibraryStore::supportFolder() / "Covers");
}

TEST_F(Covers, ABookWithoutACoverIsAskedForOnce) {
    CoveredLibrary library(2, {2});
    const int64_t covered = library.ids[0], bare = library.ids[1];
    EXPECT_FALSE(CoverCache::cachedCover(covered, library.store));
    EXPECT_FALSE(CoverCache::cachedCover(bare, library.store));
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_EQ(library.backend->calls(), 2);

    auto file = CoverCache::cachedCover(covered, library.store);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, folder / (std::to_string(covered) + ".jpg"));
    EXPECT_EQ(readFile(*file), library.cover(covered));
    EXPECT_FALSE(CoverCache::cachedCover(bare, library.store));
    EXPECT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_EQ(library.backend->calls(), 2) << "a known answer went to the library again";
    EXPECT_TRUE(CoverCache::state().isMissing(bare));

    CoverCache::forget(bare);
    EXPECT_FALSE(CoverCache::cachedCover(bare, library.store));
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_EQ(library.backend->calls(), 3);
}

TEST_F(Covers, MissesQueueOnceAndUrgentOnesGoFirst) {
    CoveredLibrary library(5);
    const auto& id = library.ids;
    // Without a store nothing is queued or marked.
    EXPECT_FALSE(CoverCache::cachedCover(id[0], nullptr));
    auto untouched = CoverCache::state();
    EXPECT_EQ(untouched.requested + untouched.present + untouched.missing, 0u);
    EXPECT_TRUE(untouched.queue.empty());
    EXPECT_FALSE(untouched.isFetching);

    library.backend->hold();
    CoverCache::cachedCover(id[0], library.store);
    ASSERT_TRUE(library.backend->waitForCall());  // the first is being fetched
    CoverCache::cachedCover(id[1], library.store);
    CoverCache::cachedCover(id[2], library.store);
    CoverCache::cachedCover(id[1], library.store);        // keeps its place
    CoverCache::cachedCover(id[2], library.store, true);  // urgent, but already queued
    CoverCache::cachedCover(id[3], library.store, true);
    CoverCache::cachedCover(id[4], library.store);
    auto queued = CoverCache::state();
    EXPECT_EQ(queued.queue, (std::vector<int64_t>{id[3], id[1], id[2], id[4]}));
    EXPECT_EQ(queued.requested, 5u);
    EXPECT_TRUE(queued.isFetching);
    library.backend->letGo();
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_EQ(CoverCache::state().present, 5u);
    EXPECT_EQ(library.backend->calls(), 5);
}

TEST_F(Covers, WhatIsOnDiskIsAnsweredAndWhatIsKnownMissingStaysMissing) {
    CoveredLibrary library(2, {2});
    auto planted = plant(std::to_string(library.ids[0]) + ".jpg", png);
    EXPECT_EQ(CoverCache::cachedCover(library.ids[0], nullptr), planted);
    EXPECT_TRUE(CoverCache::state().isPresent(library.ids[0]));

    CoverCache::cachedCover(library.ids[1], library.store);
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    ASSERT_TRUE(CoverCache::state().isMissing(library.ids[1]));
    plant(std::to_string(library.ids[1]) + ".jpg", png);
    EXPECT_FALSE(CoverCache::cachedCover(library.ids[1], library.store));
    EXPECT_EQ(library.backend->calls(), 1);
}

TEST_F(Covers, ArrivalsNotifyAtMostEveryTwoSecondsAndOnceAtTheEnd) {
    CoveredLibrary library(8);
    // Each arrival reads the clock once: covers arrive 0.5 s apart.
    std::mutex mutex;
    double t = 0;
    std::vector<double> readings;
    CoverCache::setClock([&] {
        std::lock_guard<std::mutex> lock(mutex);
        t += 0.5;
        readings.push_back(t);
        return t;
    });
    // Listeners stay registered after the test, so this one counts into what outlives it.
    static int notified;
    static const bool listening = (CoverCache::addArrivalListener([] { ++notified; }), true);
    ASSERT_TRUE(listening);
    ui::Application::shared().processEvents();  // what an earlier test's fetch still had to tell
    notified = 0;
    // The first cover alone, its fetch over before the others are asked for (as when a list shows
    // a row and then scrolls): the spacing holds from one fetch to the next.
    CoverCache::cachedCover(library.ids[0], library.store);
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    // The other seven in one queue: its first fetch waits until every one is asked for.
    library.backend->hold();
    for (size_t i = 1; i < library.ids.size(); ++i) CoverCache::cachedCover(library.ids[i], library.store);
    library.backend->letGo();
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    // Every notice is posted before the fetches count as ended.
    runUntil([] { return false; }, 0.2);
    // At 0.5 s, at 3.0 s (more than 2 s after), and once more as the queue drains at 4.0 s.
    EXPECT_EQ(readings.size(), 8u);
    EXPECT_EQ(notified, 3);
}

TEST_F(Covers, TheMarkerKeepsTheFolderOnlyForTheSameLibrary) {
    CoveredLibrary library(1);
    const std::string kept = std::to_string(library.ids[0]) + ".jpg";
    auto fill = [&] {
        plant(kept);
        plant("draft-1a2b.jpg");
        plant("notes.txt");
    };
    struct Case {
        std::string name;
        std::optional<std::string> marker;  // none: no marker file
        bool keeps;
    };
    const std::vector<Case> cases = {
        {"the same identity", "local:/school/Library.sqlite", true},
        {"another library", "local:/other/Library.sqlite", false},
        {"the same with a line end", "local:/school/Library.sqlite\n", false},
        {"no marker", std::nullopt, false},
    };
    for (const auto& c : cases) {
        fill();
        std::filesystem::remove(folder / ".library");
        if (c.marker) plant(".library", *c.marker);
        CoverCache::prepareCoversFolder("local:/school/Library.sqlite", library.store);
        ASSERT_TRUE(CoverCache::waitUntilIdle(10));
        EXPECT_EQ(std::filesystem::exists(folder / kept), c.keeps) << c.name;
        EXPECT_EQ(std::filesystem::exists(folder / "draft-1a2b.jpg"), c.keeps) << c.name;
        EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt")) << c.name;
        EXPECT_EQ(readFile(folder / ".library"), "local:/school/Library.sqlite") << c.name;
    }
}

TEST_F(Covers, PruningKeepsWhatBelongsAndDropsWhatDoesNot) {
    CoveredLibrary library(3);  // books 1, 2 and 3; book 12 isn't there
    ASSERT_TRUE(std::find(library.ids.begin(), library.ids.end(), 12) == library.ids.end());
    const double now = 1'800'000'000;
    CoverCache::setWallClock([now] { return now; });
    const std::string own = std::to_string(library.ids[0]) + ".jpg";
    struct Planted {
        std::string name;
        double ageSeconds;
        bool stays;
    };
    const std::vector<Planted> planted = {
        {"draft-aa.jpg", 259'200, true},
        {"draft-bb.jpg", 259'201, false},
        {"7-s.jpg", 0, false},
        {"7-m.jpg", 0, false},
        {"12.jpg", 0, false},
        {"+12.jpg", 0, false},
        {"-12.jpg", 0, false},
        {"abc.jpg", 0, true},
        {"12.png", 0, true},
        {own, 400'000, true},
    };
    for (const auto& p : planted) setAge(plant(p.name), now, p.ageSeconds);
    EXPECT_TRUE(CoverCache::cachedCover(12, nullptr));  // 12 is known present before the prune
    plant(".library", "local:x");
    CoverCache::prepareCoversFolder("local:x", library.file.store);
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    for (const auto& p : planted) EXPECT_EQ(std::filesystem::exists(folder / p.name), p.stays) << p.name;
    auto after = CoverCache::state();
    EXPECT_FALSE(after.isPresent(12));
    EXPECT_FALSE(after.isMissing(12));
}

TEST_F(Covers, OverAServerOnlyDraftsAndOldLayoutsArePruned) {
    vvdesktop::ServedLibrary served;
    auto store = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served.url()));
    store->signIn("head", "correct horse");
    const double now = 1'800'000'000;
    CoverCache::setWallClock([now] { return now; });
    for (const auto& [name, age] : std::vector<std::pair<std::string, double>>{
             {"draft-cc.jpg", 259'201}, {"9-s.jpg", 0}, {"9-m.jpg", 0}, {"12.jpg", 0}, {"-12.jpg", 0}})
        setAge(plant(name), now, age);
    plant(".library", "server:127.0.0.1");
    CoverCache::prepareCoversFolder("server:127.0.0.1", store);
    ASSERT_TRUE(CoverCache::waitUntilIdle(20));
    EXPECT_FALSE(std::filesystem::exists(folder / "draft-cc.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "9-s.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "9-m.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "12.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "-12.jpg"));
}

TEST_F(Covers, AFetchOfTheOldLibraryLandsNowhereAfterASwitch) {
    CoveredLibrary first(1, {}, "A");
    CoveredLibrary second(1, {}, "B");
    const int64_t id = first.ids[0];
    ASSERT_EQ(second.ids[0], id);  // the same book id in both libraries
    CoverCache::prepareCoversFolder("local:first", first.store);
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));

    first.backend->hold();
    CoverCache::cachedCover(id, first.store);
    ASSERT_TRUE(first.backend->waitForCall());
    CoverCache::prepareCoversFolder("local:second", second.store);
    // The next miss starts a task with the new library at once.
    EXPECT_FALSE(CoverCache::cachedCover(id, second.store));
    ASSERT_TRUE(runUntil([&] { return CoverCache::cachedCover(id, second.store).has_value(); }, 10));
    first.backend->letGo();
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_EQ(readFile(CoverCache::coverFile(id)), second.cover(id, "B"));
    EXPECT_TRUE(CoverCache::state().isPresent(id));
    // Nothing of the first library's fetch is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == ".library" || entry.path() == CoverCache::coverFile(id)) << entry.path();
}

TEST_F(Covers, AFetchFinishingAfterForgetWritesAndMarksNothing) {
    CoveredLibrary library(1);
    const int64_t id = library.ids[0];
    library.backend->hold();
    CoverCache::cachedCover(id, library.store);
    ASSERT_TRUE(library.backend->waitForCall());
    CoverCache::forget(id);
    library.backend->letGo();
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_FALSE(std::filesystem::exists(CoverCache::coverFile(id)));
    auto after = CoverCache::state();
    EXPECT_FALSE(after.isPresent(id));
    EXPECT_FALSE(after.isMissing(id));
    EXPECT_EQ(after.requested, 0u);
    // Asked again, it is fetched afresh.
    CoverCache::cachedCover(id, library.store);
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_TRUE(CoverCache::cachedCover(id, library.store));
}

TEST_F(Covers, ClearDeletesEveryPictureButKeepsTheMarker) {
    plant("4.jpg");
    plant("draft-9.jpg");
    plant(".library", "local:x");
    plant("keep.txt");
    CoverCache::cachedCover(4, nullptr);
    CoverCache::clear();
    EXPECT_EQ(CoverCache::state().present, 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "4.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "draft-9.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".library"));
    EXPECT_TRUE(std::filesystem::exists(folder / "keep.txt"));
}

TEST_F(Covers, LeavingASectionDropsWhatIsQueuedAndTheFetchUnderWayFinishes) {
    CoveredLibrary library(3);
    vvdesktop::ModelFixture folders;
    vevuvez::desktop::AppModel model(folders.environment());
    library.backend->hold();
    for (int64_t id : library.ids) CoverCache::cachedCover(id, library.store);
    ASSERT_TRUE(library.backend->waitForCall());
    model.go(vevuvez::desktop::Section::desk);  // the same section: nothing changes
    EXPECT_EQ(CoverCache::state().queue.size(), 2u);
    model.go(vevuvez::desktop::Section::books);
    auto dropped = CoverCache::state();
    EXPECT_TRUE(dropped.queue.empty());
    EXPECT_EQ(dropped.requested, 1u);
    library.backend->letGo();
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_EQ(CoverCache::state().presentIDs, std::vector<int64_t>{library.ids[0]});
    EXPECT_EQ(library.backend->calls(), 1);
}

// A prune told to stop before it starts (the cache cleared for another library meanwhile) never
// opens the library it was started for, let alone reads its books.
TEST_F(Covers, APruneToldToStopBeforeItStartsNeverOpensItsLibrary) {
    vvtest::LibraryFile library;
    vvtest::addBook(*library.store, "A1", "Book 1");
    plant(".library", "local:x");
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, open = false;
    CoverCache::holdPruning([&] {
        std::unique_lock<std::mutex> held(lock);
        holding = true;
        changed.notify_all();
        changed.wait(held, [&] { return open; });
    });
    CoverCache::prepareCoversFolder("local:x", library.store);
    {
        std::unique_lock<std::mutex> held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(10), [&] { return holding; }));
    }
    CoverCache::holdPruning(nullptr);
    CoverCache::clear();
    vevuvez::testing::StatementTrace opened;  // the next connection the process opens
    {
        std::lock_guard<std::mutex> held(lock);
        open = true;
    }
    changed.notify_all();
    ASSERT_TRUE(CoverCache::waitUntilIdle(10));
    EXPECT_EQ(opened.connection(), nullptr) << "the stopped prune opened the library";
    EXPECT_TRUE(opened.statements().empty());
}

// The program's end waits five seconds for the cover tasks. A prune the computer gives no time
// until after that wait finds nothing it reads destroyed and stops where it is, told to: the
// process ends with 0, and the draft it would have pruned is left for the next start.
TEST_F(Covers, APruneHeldPastTheEndsWaitStopsAndTheProgramEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto end = [this] {
        // What the last exit handler reads is never destroyed.
        struct Gate {
            std::mutex lock;
            std::condition_variable changed;
            bool open = false;
            std::filesystem::path draft, library;
        };
        static Gate* gate = new Gate;
        auto* library = new vvtest::LibraryFile;
        gate->library = library->folder.path;
        gate->draft = plant("draft-aa.jpg");
        setAge(gate->draft, double(::time(nullptr)), 400'000);
        plant(".library", "local:x");
        // Registered before the cache's own, so it runs after the cache has stopped waiting.
        std::atexit([] {
            {
                std::lock_guard<std::mutex> held(gate->lock);
                gate->open = true;
            }
            gate->changed.notify_all();
            const bool ended = CoverCache::waitUntilIdle(10);
            const bool kept = std::filesystem::exists(gate->draft);
            std::error_code ignored;
            std::filesystem::remove_all(gate->library, ignored);
            std::_Exit(ended && kept ? 0 : 3);
        });
        CoverCache::holdPruning([] {
            std::unique_lock<std::mutex> held(gate->lock);
            gate->changed.wait(held, [] { return gate->open; });
        });
        CoverCache::prepareCoversFolder("local:x", library->store);
        library->store.reset();
        std::exit(0);
    };
    EXPECT_EXIT(end(), ::testing::ExitedWithCode(0), "");
}
