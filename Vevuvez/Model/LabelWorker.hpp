#pragma once

// Label and card lists and whole sheets are slow for a large library, so for a library file here
// they are made on one thread of their own with the worker's own connection to the file; each
// result is posted back to the user-interface thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VevuvezKit/Printing/LabelData.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::desktop {

// What one reload of the labels page brings back.
struct LabelsLoaded {
    std::vector<Book> books;
    std::vector<Student> students;
    std::optional<CardGroupOptions> options;
};

// Hands a page to paper: what makes the document (called off the user-interface thread, once the
// window shows), the sheet's size in millimetres, the job name and what to call with whether it
// was sent.
using LabelPrint = std::function<void(std::function<std::string()> makePage, double widthMM, double heightMM,
                                      const std::string& jobName, std::function<void(bool)> sent)>;
LabelPrint defaultLabelPrint();

class LabelWorker final {
public:
    using Opener = std::function<std::shared_ptr<LibraryStore>()>;

    explicit LabelWorker(Opener open);
    // Waits for the job running now; jobs not started are dropped unanswered.
    ~LabelWorker();
    LabelWorker(const LabelWorker&) = delete;
    LabelWorker& operator=(const LabelWorker&) = delete;

    // Runs `body` with the worker's store, opened on first need (a failure is retried next time);
    // `done` gets the result on the user-interface thread, or none when there was no store or the
    // body threw.
    template <class R>
    void run(std::function<R(LibraryStore&)> body, std::function<void(std::optional<R>)> done) {
        submit([body = std::move(body), done = std::move(done)](LibraryStore* store) mutable {
            auto result = std::make_shared<std::optional<R>>();
            if (store) {
                try {
                    *result = body(*store);
                } catch (...) {
                    result->reset();
                }
            }
            ui::post([done = std::move(done), result] { done(std::move(*result)); });
        });
    }

    // How many times opening the library was tried (tests).
    int openAttempts() const;

private:
    void submit(std::function<void(LibraryStore*)> job);
    void loop();

    Opener open_;
    std::shared_ptr<LibraryStore> store_;  // touched on the worker's thread only
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void(LibraryStore*)>> jobs_;
    bool stopping_ = false;
    int openAttempts_ = 0;
    std::thread thread_;
};

}  // namespace vevuvez::desktop
