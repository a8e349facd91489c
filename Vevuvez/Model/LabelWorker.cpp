/*
 * Runs jobs one after another, in the order submitted, on a thread that starts with the object and
 * opens its store only when a job first needs it. `submit` and the destructor reach `loop` through
 * the queue and the stop flag, both guarded by `lock_`. Jobs run outside that lock, so submitting
 * one does not wait for another to end.
 */
#include "Vevuvez/Model/LabelWorker.hpp"

#include "Vevuvez/Printing/PagePrinter.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

LabelPrint defaultLabelPrint() {
    return [](std::function<std::string()> makePage, double widthMM, double heightMM, const std::string& jobName,
              std::function<void(bool)> sent) {
        // The document's own page rule sets the paper and margins.
        PagePrinter::print(std::move(makePage), widthMM, heightMM, 0, jobName, std::move(sent));
    };
}

// The thread may enter `loop` at once, so `thread_` must stay the last member: the lock, queue and
// flags are built before it.
LabelWorker::LabelWorker(Opener open) : open_(std::move(open)), thread_([this] { loop(); }) {}

LabelWorker::~LabelWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

int LabelWorker::openAttempts() const {
    std::lock_guard guard(lock_);
    return openAttempts_;
}

void LabelWorker::submit(std::function<void(LibraryStore*)> job) {
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void LabelWorker::loop() {
    for (;;) {
        std::function<void(LibraryStore*)> job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (!store_) {
            {
                std::lock_guard guard(lock_);
                ++openAttempts_;
            }
            try {
                store_ = open_();
            } catch (...) {
                store_.reset();
            }
        }
        job(store_.get());
    }
}

}  // namespace vevuvez::desktop
