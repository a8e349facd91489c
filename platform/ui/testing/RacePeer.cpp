// A real race for the thread checker's suppressions check (platform/ui/tests/race-through-qt.sh):
// a worker writes an int after posting a task that reads it, nothing ordering the two, so the
// read's stack passes through Qt's event loop. Built only with ThreadSanitizer.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/ui/Application.hpp"

namespace {

int unordered = 0;
std::atomic<bool> written{false};  // relaxed: it orders nothing

[[gnu::noinline]] void readOnTheInterfaceThread(int& into) { into = unordered; }

}  // namespace

int main() {
    ui::Application& app = ui::Application::shared();
    int seen = -1;
    std::thread worker([&seen] {
        ui::post([&seen] { readOnTheInterfaceThread(seen); });
        unordered = 1;
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    for (int i = 0; i < 400 && seen < 0; ++i) {
        app.processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    std::printf("read %d\n", seen);
    return seen < 0 ? 1 : 0;
}
