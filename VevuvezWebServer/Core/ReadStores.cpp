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
                         std::function<bool(const LibraryStore&)> unready) {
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
    if (wanted > 0 && prepare)
        keeper_ = std::jthread([this, prepare, keepReady, unready](std::stop_token stop) {
            keepCurrent(stop, prepare, keepReady, unready);
        });
}

void ReadStores::keepCurrent(std::stop_token stop, const std::function<void(LibraryStore&)>& prepare,
                             const std::function<void(LibraryStore&)>& keepReady,
                             const std::function<bool(const LibraryStore&)>& unready) {
    // Far more often than a desk makes a ledger's worth of commits; one reader at a time, so
    // requests always find the others free.
    constexpr auto every = std::chrono::seconds(1);
    std::unique_lock guard(lock_);
    for (;;) {
        stopped_.wait_for(guard, stop, every, [&] { return stop.stop_requested(); });
        if (stop.stop_requested()) return;
        bool prepared = false;
        for (size_t tried = 0; tried < size_; ++tried) {
            // Readers to serve picks are chosen while fewer than enginesKept do.
            if (unready && pickers_.size() < enginesKept) {
                auto other = std::find_if(free_.begin(), free_.end(),
                                          [&](const auto& s) { return !pickers_.contains(s.get()); });
                if (other != free_.end()) pickers_.insert(other->get());
            }
            auto behind = std::find_if(free_.begin(), free_.end(), [&](const auto& s) {
                return s->behindTheWriters() || (unready && pickers_.contains(s.get()) && unready(*s));
            });
            if (behind == free_.end()) break;
            std::shared_ptr<LibraryStore> store = std::move(*behind);
            free_.erase(behind);
            const bool picks = pickers_.contains(store.get());
            guard.unlock();
            try {
                (picks ? keepReady : prepare)(*store);
            } catch (...) {
                // Brought up to date by its next request instead.
            }
            giveBack(std::move(store));
            prepared = true;
            guard.lock();
        }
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

ReadStores::Lease ReadStores::borrow() {
    std::unique_lock guard(lock_);
    if (unavailable_) return Lease(nullptr, nullptr);
    if (!returned_.wait_for(guard, longestWait, [&] { return unavailable_ || !free_.empty() || opened_ < size_; }))
        return Lease(nullptr, nullptr);
    if (unavailable_) return Lease(nullptr, nullptr);
    if (!free_.empty()) {
        // The readers that serve picks are left for them where another is free.
        auto chosen = std::prev(free_.end());
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if (!pickers_.contains(it->get())) chosen = it;
        auto store = std::move(*chosen);
        free_.erase(chosen);
        return Lease(this, std::move(store));
    }
    ++opened_;
    guard.unlock();
    std::shared_ptr<LibraryStore> store;
    try {
        store = writer_->openReader();
    } catch (...) {
    }
    if (!store) {
        std::lock_guard again(lock_);
        --opened_;
        // A library whose file can't be opened twice is served by the one store alone.
        unavailable_ = true;
        returned_.notify_all();
        return Lease(nullptr, nullptr);
    }
    return Lease(this, std::move(store));
}

ReadStores::Lease ReadStores::borrowUnlessFilling() {
    {
        std::lock_guard guard(lock_);
        if (free_.empty() && filling_ > 0) return Lease(nullptr, nullptr);
    }
    return borrow();
}

ReadStores::Lease ReadStores::borrowForPicks() {
    std::unique_lock guard(lock_);
    auto picker = [&] {
        return std::find_if(free_.begin(), free_.end(), [&](const auto& s) { return pickers_.contains(s.get()); });
    };
    returned_.wait(guard, [&] {
        return unavailable_ || picker() != free_.end() ||
               (pickers_.size() < enginesKept && (!free_.empty() || opened_ < size_));
    });
    if (unavailable_) return Lease(nullptr, nullptr);
    auto found = picker();
    if (found == free_.end()) {
        if (free_.empty()) {
            // One more to open, as borrow opens it; it serves picks from its return.
            guard.unlock();
            return borrow();
        }
        found = std::prev(free_.end());
    }
    auto store = std::move(*found);
    free_.erase(found);
    pickers_.insert(store.get());
    return Lease(this, std::move(store));
}

void ReadStores::giveBack(std::shared_ptr<LibraryStore> store) {
    {
        std::lock_guard guard(lock_);
        // A reader that built an engine for a page serves picks from now on, while there is room.
        if (pickers_.size() < enginesKept && store->keepsSuggestions()) pickers_.insert(store.get());
        free_.push_back(std::move(store));
    }
    // Waiting for picks or for any reader: every waiter looks again.
    returned_.notify_all();
}

}  // namespace vevuvez::web
