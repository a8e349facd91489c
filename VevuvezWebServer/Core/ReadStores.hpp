#pragma once

// The server's readers: a few stores of their own on the library file for the API calls that only
// read. The file is in write-ahead-log mode, so they read beside the one store's writes rather
// than waiting for its lock; each call reads one committed state, and a desk's own write has
// committed before its next call arrives, so it always sees it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::web {

class ReadStores {
public:
    // One for each of the server's workers at most (http::Server::defaultWorkerCount): a class at
    // the kiosks is eight pupils at once, each page only reading.
    static constexpr size_t defaultSize = 8;

    // Readers are opened on first need, up to `size`, from the writer's file and key.
    explicit ReadStores(std::shared_ptr<LibraryStore> writer, size_t size = defaultSize);
    ~ReadStores();
    // Opens every reader not open yet, each on a thread of its own, and has `prepare` fill what it
    // keeps before it is handed out: a request arriving meanwhile waits for the first one ready
    // (at most longestWait, then the one store answers), rather than opening and filling one of its own. From then on a
    // free reader behind the writer's commits (LibraryStore::behindTheWriters) is given `prepare` again within a
    // second, off any request, so that readers left idle while the desk works take its changes in as they come (the
    // writer's ledger holds only the last few hundred) and a change they can't take in is read again before a pupil
    // asks. The readers that serve the pupils' picks (at most `enginesKept`, borrowForPicks) are given `keepReady`
    // instead, also when `unready` finds one lacking what it should keep (a suggestion engine, built a second or more),
    // one reader at a time, so the work never falls to a request or to the writer's lock.
    void openAll(std::function<void(LibraryStore&)> prepare, std::function<void(LibraryStore&)> keepReady = {},
                 std::function<bool(const LibraryStore&)> unready = {});
    ReadStores(const ReadStores&) = delete;
    ReadStores& operator=(const ReadStores&) = delete;

    // Whether the API call goes to a reader: a known call that changes nothing and needs nothing
    // of the one store but its file (its undo journal does; "logActivity" writes).
    static bool servesCall(std::string_view name);

    // A free reader, waiting while all are busy, at most longestWait; none when the library has no
    // file to share (in memory, remote), no reader opens, or none is free by then: the one store
    // answers instead. A large library's readers take as long to open and fill as the computer
    // makes them (a check of the file beside them, other programs), and a request must not.
    // Handed back by the lease's end.
    static constexpr std::chrono::milliseconds longestWait{2000};
    class Lease {
    public:
        Lease(ReadStores* owner, std::shared_ptr<LibraryStore> store) : owner_(owner), store_(std::move(store)) {}
        ~Lease();
        Lease(Lease&& other) noexcept : owner_(other.owner_), store_(std::move(other.store_)) {
            other.owner_ = nullptr;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        LibraryStore* get() const { return store_.get(); }

    private:
        ReadStores* owner_;
        std::shared_ptr<LibraryStore> store_;
    };
    Lease borrow();
    // As borrow, for the staff's calls: while the readers first opened by openAll are still being
    // filled (a pupils' home page read at a million loans, a second or more on a busy computer just
    // after the start), none at once, so that the one store answers the morning's first desk.
    Lease borrowUnlessFilling();
    // A suggestion engine is tens to hundreds of megabytes at a million loans: this many readers
    // at most keep one, and serve the pages that show a pupil's picks.
    static constexpr size_t enginesKept = 3;
    // As borrow, for a page with a pupil's picks: a free reader that serves picks, or one more
    // while fewer than enginesKept do; waits for one of those while all are busy.
    Lease borrowForPicks();

private:
    void giveBack(std::shared_ptr<LibraryStore> store);
    void keepCurrent(std::stop_token stop, const std::function<void(LibraryStore&)>& prepare,
                     const std::function<void(LibraryStore&)>& keepReady,
                     const std::function<bool(const LibraryStore&)>& unready);

    std::shared_ptr<LibraryStore> writer_;
    size_t size_;
    std::mutex lock_;
    std::condition_variable returned_;
    std::vector<std::shared_ptr<LibraryStore>> free_;
    std::unordered_set<const LibraryStore*> pickers_;  // the readers that serve picks
    size_t opened_ = 0;
    size_t filling_ = 0;  // openAll's readers not handed out yet
    bool unavailable_ = false;
    std::vector<std::thread> opening_;
    std::condition_variable_any stopped_;
    std::jthread keeper_;  // last: stopped before what it uses goes
};

}  // namespace vevuvez::web
