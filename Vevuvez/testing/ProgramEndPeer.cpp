// Threads that outlive main, for Vevuvez/tests/ProgramEndTests.cpp. Makes an encrypted library of
// 20,000 books at LIBRARY, starts one background thread that is held until the process's exit has
// run everything else it runs (its last handler, registered before any other), and returns 0 from
// main. What the thread does once let go is the MODE:
//   cover-read    the covers' prune task, held inside its read of the books, reads on
//   worker-ends   a desktop worker ends (its job returns)
//   worker-reads  a desktop worker reads every book of the library, then ends
// Says "held" on stdout once the thread is held and main returns, "let go" when the exit lets it
// go, "read on N" for the books the prune task read after that, and "read N" / "refused CODE" for
// what a worker's read came to.

#include <openssl/crypto.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Database/SQLiteError.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;

namespace {

// Plain memory that nothing destroys, so the held thread and the last handler still meet in it.
struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, letGo = false, done = false;
};
Hold& hold() {
    static auto* h = new Hold;
    return *h;
}
std::atomic<bool> pruning{false};
std::atomic<int> readAfterLetGo{0};  // books the prune task read once let go

void say(const char* line) {
    // Written at once: stdio may already be flushed and closed by the exit.
    std::string text = std::string(line) + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

void waitToBeLetGo() {
    Hold& h = hold();
    std::unique_lock held(h.lock);
    if (h.letGo) {
        ++readAfterLetGo;
        return;
    }
    h.held = true;
    h.changed.notify_all();
    h.changed.wait(held, [&] { return h.letGo; });
}

void markDone() {
    Hold& h = hold();
    std::lock_guard held(h.lock);
    h.done = true;
    h.changed.notify_all();
}

void letGo() {
    Hold& h = hold();
    std::lock_guard held(h.lock);
    if (h.letGo) return;
    h.letGo = true;
    h.changed.notify_all();
    say("let go");
}

// Registered before anything else registers its own, so it runs last of all the exit runs: after
// the other exit handlers and the statics' destructors. Should OpenSSL clean up at the exit, the
// thread is let go as it begins to, and reads while it frees what it keeps.
[[gnu::constructor(102)]] void letGoLast() {
    OPENSSL_atexit([] {
        letGo();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    });
    std::atexit([] {
        letGo();
        Hold& h = hold();
        std::unique_lock held(h.lock);
        if (pruning) {
            held.unlock();
            desktop::CoverCache::waitUntilIdle(10);
            say(("read on " + std::to_string(readAfterLetGo.load())).c_str());
        } else {
            h.changed.wait_for(held, std::chrono::seconds(10), [&] { return h.done; });
            held.unlock();
        }
        // What the thread does after its work (its own leaving) has its moment too.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
}

struct MemoryVault : KeyVault {
    std::map<std::string, LibraryKey> keys;
    std::optional<LibraryKey> loadKey(const std::string& path) const override {
        auto found = keys.find(path);
        return found == keys.end() ? std::nullopt : std::optional<LibraryKey>(found->second);
    }
    void saveKey(const LibraryKey& key, const std::string& path) override { keys.insert_or_assign(path, key); }
    void deleteKey(const std::string& path) noexcept override { keys.erase(path); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s cover-read|worker-ends|worker-reads LIBRARY\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    static MemoryVault* vault = new MemoryVault;
    std::shared_ptr<LibraryStore> store = LibraryStore::open(argv[2], std::nullopt, *vault);
    // Enough books that the read goes on for many pages after the hold.
    LibraryStore::Internals(*store).db_.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO books (barcode, title, authors, added_at) "
        "SELECT 'B' || i, 'Book ' || i || ' ' || hex(randomblob(100)), 'Author', 1800000000 FROM n");

    if (mode == "cover-read") {
        pruning = true;
        desktop::CoverCache::watchPruneReading(waitToBeLetGo);
        desktop::CoverCache::prepareCoversFolder("program-end-peer", store);
    } else if (mode == "worker-ends" || mode == "worker-reads") {
        const bool reads = mode == "worker-reads";
        // A connection of its own, as every worker's, whose pages are read from the file.
        ui::runInBackground(
            [store = desktop::workerStore(store), reads] {
                waitToBeLetGo();
                if (reads) {
                    try {
                        say(("read " + std::to_string(store->searchBooks("").size())).c_str());
                    } catch (const SQLiteError& e) {
                        say(("refused " + std::to_string(e.code())).c_str());
                    }
                }
                markDone();
            },
            [] {});
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    {
        Hold& h = hold();
        std::unique_lock held(h.lock);
        if (!h.changed.wait_for(held, std::chrono::seconds(60), [&] { return h.held; })) return 3;
    }
    say("held");
    // As the desktop's own end: the window's work gets its while, then main returns.
    ui::waitForBackgroundWork(0.2);
    return 0;
}
