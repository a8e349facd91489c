#include "VevuvezWebServer/Core/ReadStores.hpp"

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

void ReadStores::openAll(std::function<void(LibraryStore&)> prepare) {
    size_t wanted = 0;
    {
        std::lock_guard guard(lock_);
        if (unavailable_) return;
        wanted = size_ - opened_;
        opened_ = size_;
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
    if (wanted > 0 && prepare)
        keeper_ = std::jthread([this, prepare](std::stop_token stop) { keepCurrent(stop, prepare); });
}

void ReadStores::keepCurrent(std::stop_token stop, const std::function<void(LibraryStore&)>& prepare) {
    // Far more often than a desk makes a ledger's worth of commits; one reader at a time, so
    // requests always find the others free.
    constexpr auto every = std::chrono::seconds(1);
    std::unique_lock guard(lock_);
    for (;;) {
        stopped_.wait_for(guard, stop, every, [&] { return stop.stop_requested(); });
        if (stop.stop_requested()) return;
        for (size_t tried = 0; tried < size_; ++tried) {
            auto behind = std::find_if(free_.begin(), free_.end(), [](const auto& s) { return s->behindTheWriters(); });
            if (behind == free_.end()) break;
            std::shared_ptr<LibraryStore> store = std::move(*behind);
            free_.erase(behind);
            guard.unlock();
            try {
                prepare(*store);
            } catch (...) {
                // Brought up to date by its next request instead.
            }
            giveBack(std::move(store));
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
        auto store = std::move(free_.back());
        free_.pop_back();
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

void ReadStores::giveBack(std::shared_ptr<LibraryStore> store) {
    {
        std::lock_guard guard(lock_);
        free_.push_back(std::move(store));
    }
    returned_.notify_one();
}

}  // namespace vevuvez::web
