#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "VevuvezKit/tests/Support/HomeFeedPrinter.hpp"
#include "VevuvezWebServer/Core/ReadStores.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Until `done` holds, for as long as a held call may wait.
template <class Done>
bool waitFor(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// Readers still being filled (a large library on a busy computer) keep no request waiting past
// the longest wait: it is answered by the one store, and a reader once filled is handed out.
TEST(ReadStores, ARequestWaitsForNoReaderStillBeingFilled) {
    LibraryFile lib;
    std::mutex lock;
    std::condition_variable changed;
    bool filling = false, letGo = false;
    ReadStores stores(lib.store, 1);
    stores.openAll([&](LibraryStore&) {
        std::unique_lock held(lock);
        filling = true;
        changed.notify_all();
        changed.wait(held, [&] { return letGo; });
    });
    auto release = [&] {
        std::lock_guard held(lock);
        letGo = true;
        changed.notify_all();
    };
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(20), [&] { return filling; }));
    }
    auto asked = std::async(std::launch::async, [&] { return stores.borrow().get() == nullptr; });
    const bool answered = asked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release();
    ASSERT_TRUE(answered) << "the request waited for the reader being filled";
    EXPECT_TRUE(asked.get()) << "answered by the one store";
    ASSERT_TRUE(waitFor([&] { return stores.borrow().get() != nullptr; }));
}

// Readers no request has asked for while the desk lends and takes back book after book take the
// desk's changes in as they come, rather than each reading the whole library again for the first
// pupil once the writer's commits have run past what the readers can take in.
TEST(ReadStores, ReadersLeftIdleWhileTheDeskWorksTakeItsChangesInAsTheyCome) {
    LibraryFile lib;
    LibraryStore& desk = *lib.store;
    const int64_t pupil = addStudent(desk, "S1", "Ann", "Young");
    const int64_t book = addBook(desk, "B1", "Holes");
    std::atomic<int> prepared = 0;
    constexpr size_t readers = 2;
    ReadStores stores(lib.store, readers);
    stores.openAll([&](LibraryStore& reader) {
        reader.readConsistently([&] { reader.homeFeed(std::nullopt, Date::now(), LibraryStore::homeFeedLimit); });
        ++prepared;
    });
    ASSERT_TRUE(waitFor([&] { return prepared >= int(readers); }));

    // Three rounds of 80 lends and their returns: each more than half of what a reader can take in
    // at once, together far more.
    for (int round = 0; round < 3; ++round) {
        const int before = prepared;
        for (int i = 0; i < 80; ++i) {
            desk.checkOut(book, pupil, {}, Date::now());
            desk.checkIn(book, false, Date::now());
        }
        EXPECT_TRUE(waitFor([&] { return prepared >= before + int(readers); })) << "round " << round + 1;
    }
    // And the desk's last lend, before any pupil asks.
    const int before = prepared;
    desk.checkOut(book, pupil, {}, Date::now());
    ASSERT_TRUE(waitFor([&] { return prepared >= before + int(readers); }));

    const std::shared_ptr<LibraryStore> afresh = desk.openReader();
    const Date now = Date::now();
    ReadStores::Lease first = stores.borrow(), second = stores.borrow();
    for (LibraryStore* reader : {first.get(), second.get()}) {
        ASSERT_TRUE(reader);
        EXPECT_FALSE(reader->behindTheWriters());
        HomeFeed feed;
        reader->readConsistently([&] { feed = reader->homeFeed(pupil, now, LibraryStore::homeFeedLimit); });
        EXPECT_EQ(feed, afresh->homeFeed(pupil, now, LibraryStore::homeFeedLimit));
    }
}

// A book saved makes the readers' suggestion engine be built again, which at a million loans on a
// busy computer outlasts a pupil's wait: the page then gets a free reader all the same, whose picks
// are left out rather than built on the page, and once the keeper has built it pages are as before.
TEST(ReadStores, APupilsPageOutwaitingThePicksIsShownWithoutThem) {
    LibraryFile lib;
    LibraryStore& desk = *lib.store;
    const int64_t pupil = addStudent(desk, "S1", "Ann", "Young");
    const int64_t other = addStudent(desk, "S2", "Bea", "Old");
    const int64_t read = addBook(desk, "B1", "Holes");
    addBook(desk, "B2", "Skellig");
    for (int64_t who : {pupil, other}) {
        desk.checkOut(read, who, {}, Date::now());
        desk.checkIn(read, false, Date::now());
    }
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, letGo = true;
    std::atomic<int> prepared = 0;
    ReadStores stores(lib.store, 2);
    stores.openAll(
        [&](LibraryStore& reader) {
            reader.prepareSuggestions();
            ++prepared;
        },
        [&](LibraryStore& reader) {
            {
                std::unique_lock held(lock);
                holding = !letGo;
                changed.notify_all();
                changed.wait(held, [&] { return letGo; });
            }
            reader.prepareSuggestions();
        },
        [](LibraryStore& reader) { return !reader.suggestionsReady(); });
    ASSERT_TRUE(waitFor([&] { return prepared >= 2; }));
    {
        ReadStores::Lease ready = stores.borrowForPupils(true);
        ASSERT_TRUE(ready.get());
        EXPECT_FALSE(ready.picksUnready());
    }
    {
        std::lock_guard held(lock);
        letGo = false;
    }
    Book saved = *desk.bookByBarcode("B2");
    saved.notes = "Shelved by the window";
    desk.saveBook(saved, Date::now());
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(20), [&] { return holding; }));
    }
    auto asked = std::async(std::launch::async, [&] {
        ReadStores::Lease lease = stores.borrowForPupils(true);
        LibraryStore* reader = lease.get();
        if (!reader) return std::string("no reader");
        if (!lease.picksUnready()) return std::string("marked ready");
        reader->leavePicksUnbuilt(true);
        std::string outcome;
        reader->readConsistently([&] {
            if (reader->readingJourney(pupil).booksRead != 1) outcome += "journey; ";
            try {
                reader->suggestions(pupil, 6);
                outcome += "picks built on the page; ";
            } catch (const std::exception&) {
            }
        });
        reader->leavePicksUnbuilt(false);
        return outcome;
    });
    const bool answered = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard held(lock);
        letGo = true;
        changed.notify_all();
    }
    ASSERT_TRUE(answered) << "the page waited for the picks";
    EXPECT_EQ(asked.get(), "");
    ASSERT_TRUE(waitFor([&] {
        ReadStores::Lease lease = stores.borrowForPupils(true);
        return lease.get() && !lease.picksUnready();
    }));
}
