#include "VevuvezWebServer/Core/ReadStores.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>

#include "VevuvezKit/API/LibraryAPI.hpp"

namespace vevuvez::web {

ReadStores::ReadStores(std::shared_ptr<LibraryStore> writer, size_t size) : writer_(std::move(writer)), size_(size) {
    unavailable_ = !writer_ || writer_->isRemote() || writer_->keepsNothingOnDisk() || size_ == 0;
}

bool ReadStores::servesCall(std::string_view name) {
    if (name == "undoList" || name == "logActivity") return false;
    return LibraryAPI::hasCall(name) && !LibraryAPI::callMutates(name);
}

ReadStores::Lease::~Lease() {
    if (owner_ && store_) owner_->giveBack(std::move(store_));
}

ReadStores::~ReadStores() {
    for (auto& thread : opening_) thread.join();
}

void ReadStores::openAll(std::function<void(LibraryStore&)> prepare, std::function<void(LibraryStore&)> keepReady,
                         std::function<bool(LibraryStore&)> unready) {
    size_t wanted = 0;
    {
        std::lock_guard guard(lock_);
        if (unavailable_) return;
        wanted = size_ - opened_;
        opened_ = size_;
        filling_ += wanted;
    }
    for (size_t i = 0; i < wanted; ++i) {
        opening_.emplace_back([this, prepare] {
            std::shared_ptr<LibraryStore> store;
            try {
                store = writer_->openReader();
            } catch (...) {
            }
            if (store && prepare) {
                try {
                    prepare(*store);
                } catch (...) {
                    // Filled by its first request instead.
                }
            }
            {
                std::lock_guard guard(lock_);
                --filling_;
                if (store) {
                    free_.push_back(std::move(store));
                } else {
                    --opened_;
                    // As in borrow: a library whose file can't be opened twice is served by the one store.
                    if (opened_ == 0) unavailable_ = true;
                }
            }
            returned_.notify_all();
        });
    }
    if (!keepReady) keepReady = prepare;
    if (wanted > 0 && keepReady) {
        {
            std::lock_guard guard(lock_);
            keeperRuns_ = true;
        }
        keeper_ =
            std::jthread([this, keepReady, unready](std::stop_token stop) { keepCurrent(stop, keepReady, unready); });
    }
}

void ReadStores::keepCurrent(std::stop_token stop, const std::function<void(LibraryStore&)>& keepReady,
                             const std::function<bool(LibraryStore&)>& unready) {
    // Far more often than a desk makes a ledger's worth of commits; one reader at a time, so
    // requests always find the others free.
    constexpr auto every = std::chrono::seconds(1);
    std::unique_lock guard(lock_);
    for (;;) {
        stopped_.wait_for(guard, stop, every, [&] { return stop.stop_requested() || unreadySeen_; });
        if (stop.stop_requested()) return;
        unreadySeen_ = false;
        bool prepared = false;
        auto prepareOne = [&](std::vector<std::shared_ptr<LibraryStore>>::iterator chosen) {
            std::shared_ptr<LibraryStore> store = std::move(*chosen);
            free_.erase(chosen);
            guard.unlock();
            try {
                keepReady(*store);
            } catch (...) {
                // Brought up to date by its next request instead.
            }
            giveBack(std::move(store));
            prepared = true;
            guard.lock();
        };
        for (size_t tried = 0; tried < size_; ++tried) {
            auto behind = std::find_if(free_.begin(), free_.end(), [](const auto& s) { return s->behindTheWriters(); });
            if (behind == free_.end()) break;
            prepareOne(behind);
        }
        // The engine is the readers' together: one reader makes it ready for all.
        if (unready && !free_.empty() && unready(*free_.back())) prepareOne(std::prev(free_.end()));
        // What was read again replaced what the readers kept (a suggestion engine is tens of
        // megabytes at a million loans): the allocator gives the freed pages back, so the server's
        // memory stays level over a day of changes rather than keeping the most it ever held.
        if (prepared) {
            guard.unlock();
            ::malloc_trim(0);
            guard.lock();
        }
    }
}

ReadStores::Lease ReadStores::openOne(std::unique_lock<std::mutex>& guard) {
    ++opened_;
    guard.unlock();
    std::shared_ptr<LibraryStore> store;
    try {
        store = writer_->openReader();
    } catch (...) {
    }
    guard.lock();
    if (!store) {
        --opened_;
        // A library whose file can't be opened twice is served by the one store alone.
        unavailable_ = true;
        returned_.notify_all();
        return Lease(nullptr, nullptr);
    }
    return Lease(this, std::move(store));
}

ReadStores::Lease ReadStores::borrow() {
    std::unique_lock guard(lock_);
    if (unavailable_) return Lease(nullptr, nullptr);
    if (!returned_.wait_for(guard, longestWait, [&] { return unavailable_ || !free_.empty() || opened_ < size_; }))
        return Lease(nullptr, nullptr);
    if (unavailable_) return Lease(nullptr, nullptr);
    if (free_.empty()) return openOne(guard);
    auto store = std::move(free_.back());
    free_.pop_back();
    return Lease(this, std::move(store));
}

ReadStores::Lease ReadStores::borrowUnlessFilling() {
    {
        std::lock_guard guard(lock_);
        if (free_.empty() && filling_ > 0) return Lease(nullptr, nullptr);
    }
    return borrow();
}

ReadStores::Lease ReadStores::borrowForPupils(bool picks) {
    auto end = std::chrono::steady_clock::now() + longestPupilsWait;
    std::unique_lock guard(lock_);
    bool waitedOut = false;
    bool unreadySeen = false;  // a free reader was there, its picks not ready
    bool picksGivenUp = false;
    for (;;) {
        if (unavailable_) return Lease(nullptr, nullptr);
        if (!free_.empty()) {
            LibraryStore& reader = *free_.back();
            // With no keeper (readers opened by requests alone) a page's reader builds the engine.
            const bool unready = picks && keeperRuns_ && !reader.suggestionsReady();
            if (!unready || picksGivenUp) {
                auto store = std::move(free_.back());
                free_.pop_back();
                return Lease(this, std::move(store), unready);
            }
            unreadySeen = true;
            // The keeper makes the engine ready: at once, rather than at its next look.
            unreadySeen_ = true;
            stopped_.notify_all();
        } else if (opened_ < size_) {
            Lease opened = openOne(guard);
            if (opened.get() || unavailable_) return opened;
        }
        if (waitedOut) throw ReadersBusy();
        // Woken by every reader handed back, the keeper's among them.
        if (returned_.wait_until(guard, end) != std::cv_status::timeout) continue;
        if (unreadySeen && !picksGivenUp) {
            // Past the wait for the picks (built again after a book saved, longer than the wait on
            // a busy computer at a million loans) the page is shown without them, never refused
            // for them: a reader free by then, or within as long again.
            picksGivenUp = true;
            end = std::chrono::steady_clock::now() + longestPupilsWait;
        } else {
            waitedOut = true;
        }
    }
}

void ReadStores::giveBack(std::shared_ptr<LibraryStore> store) {
    {
        std::lock_guard guard(lock_);
        free_.push_back(std::move(store));
    }
    // Every waiter looks again.
    returned_.notify_all();
}

}  // namespace vevuvez::web
