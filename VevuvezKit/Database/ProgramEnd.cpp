#include "VevuvezKit/Database/ProgramEnd.hpp"

#include <openssl/crypto.h>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "VevuvezKit/Database/SQLiteError.hpp"

namespace vevuvez {

namespace {

// Before anything else starts OpenSSL: with its exit cleanup, the locks and tables that page
// decryption takes are freed while a reader may still be inside. The process's end frees them.
[[gnu::constructor(101)]] void keepOpenSSLToTheEnd() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

std::atomic<bool> ending{false};
std::atomic<std::thread::id> endingThread{};
std::atomic<int> inside{0};  // threads inside a library call
thread_local int depth = 0;  // this thread's calls, one inside another

// Never destroyed: a late thread leaves after the process's statics are gone.
std::mutex& leavingLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::condition_variable& everyoneLeft() {
    static auto* left = new std::condition_variable;
    return *left;
}

void leave() {
    if (--depth > 0) return;
    if (inside.fetch_sub(1) == 1 && ending.load()) {
        std::lock_guard held(leavingLock());
        everyoneLeft().notify_all();
    }
}

void endAtExit() {
    static const bool registered = [] {
        // The exit's own begin waits a little for threads the program's code did not stop.
        std::atexit([] { beginProgramEnd(5); });
        return true;
    }();
    (void)registered;
}

}  // namespace

bool beginProgramEnd(double seconds) {
    {
        std::lock_guard held(leavingLock());
        if (!ending.load()) {
            endingThread.store(std::this_thread::get_id());
            ending.store(true);
        }
    }
    std::unique_lock held(leavingLock());
    const int own = depth > 0 ? 1 : 0;
    return everyoneLeft().wait_for(held, std::chrono::duration<double>(seconds > 0 ? seconds : 0),
                                   [own] { return inside.load() <= own; });
}

bool programEndHasBegun() { return ending.load(); }

bool programEndStopsThisThread() { return ending.load() && endingThread.load() != std::this_thread::get_id(); }

LibraryUse::LibraryUse(bool refusable) {
    // Counted before the end is looked at: either the end sees this thread inside and waits, or
    // this thread sees the end and leaves.
    if (depth++ == 0) {
        inside.fetch_add(1);
        endAtExit();
    }
    if (refusable && programEndStopsThisThread()) {
        leave();
        throw SQLiteError(SQLITE_INTERRUPT, "interrupted: the program is ending");
    }
}

LibraryUse::~LibraryUse() { leave(); }

}  // namespace vevuvez
