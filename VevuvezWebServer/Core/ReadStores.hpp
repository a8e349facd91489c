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
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::web {

// No reader came free for a pupil's or family's page within ReadStores::longestPupilsWait.
struct ReadersBusy : std::runtime_error {
    ReadersBusy() : std::runtime_error("every reader of the library is busy") {}
};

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
    // (at most longestWait, then the one store answers), rather than opening and filling one of its
    // own. From then on a free reader behind the writer's commits (LibraryStore::behindTheWriters) is
    // given `keepReady` within a second, off any request, so that readers left idle while the desk
    // works take its changes in as they come (the writer's ledger holds only the last few hundred)
    // and a change they can't take in is read again before a pupil asks; so is one reader when
    // `unready` finds the suggestion engine the readers share not answering for the library as it
    // stands (built again, a second or more at a million loans), so the work never falls to a
    // request or to the writer's lock. `keepReady` is `prepare` when not given.
    void openAll(std::function<void(LibraryStore&)> prepare, std::function<void(LibraryStore&)> keepReady = {},
                 std::function<bool(LibraryStore&)> unready = {});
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
        Lease(ReadStores* owner, std::shared_ptr<LibraryStore> store, bool picksUnready = false)
            : owner_(owner), store_(std::move(store)), picksUnready_(picksUnready) {}
        ~Lease();
        Lease(Lease&& other) noexcept
            : owner_(other.owner_), store_(std::move(other.store_)), picksUnready_(other.picksUnready_) {
            other.owner_ = nullptr;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        LibraryStore* get() const { return store_.get(); }
        // Handed out for a page with picks whose engine was not ready within the wait.
        bool picksUnready() const { return picksUnready_; }

    private:
        ReadStores* owner_;
        std::shared_ptr<LibraryStore> store_;
        bool picksUnready_;
    };
    Lease borrow();
    // As borrow, for the staff's calls: while the readers first opened by openAll are still being
    // filled (a pupils' home page read at a million loans, a second or more on a busy computer just
    // after the start), none at once, so that the one store answers the morning's first desk.
    Lease borrowUnlessFilling();
    // For the pupils' and families' pages, which never wait for the one store: a free reader,
    // waiting while all are busy at most longestPupilsWait (as a write waits for the library's
    // lock), then ReadersBusy. With `picks`, once the suggestion engine the readers share answers
    // for the library as it stands (the keeper makes it ready); when it still doesn't by the end of
    // the wait (built again after a book saved, longer than the wait on a busy computer at a
    // million loans), a reader all the same, marked picksUnready, free then or within as long
    // again. None only when the library has no file to share or no reader opens: the one store
    // answers then.
    static constexpr std::chrono::milliseconds longestPupilsWait{3000};
    Lease borrowForPupils(bool picks);

private:
    void giveBack(std::shared_ptr<LibraryStore> store);
    void keepCurrent(std::stop_token stop, const std::function<void(LibraryStore&)>& keepReady,
                     const std::function<bool(LibraryStore&)>& unready);
    // A reader opened for a request while fewer than `size` are; none when it can't be, and the
    // one store answers from then on. Called with `guard` held, which it lets go while it opens.
    Lease openOne(std::unique_lock<std::mutex>& guard);

    std::shared_ptr<LibraryStore> writer_;
    size_t size_;
    std::mutex lock_;
    std::condition_variable returned_;
    std::vector<std::shared_ptr<LibraryStore>> free_;
    size_t opened_ = 0;
    size_t filling_ = 0;  // openAll's readers not handed out yet
    bool unavailable_ = false;
    bool keeperRuns_ = false;
    bool unreadySeen_ = false;  // a page with picks found the engine not answering: the keeper looks at once
    std::vector<std::thread> opening_;
    std::condition_variable_any stopped_;
    std::jthread keeper_;  // last: stopped before what it uses goes
};

}  // namespace vevuvez::web
