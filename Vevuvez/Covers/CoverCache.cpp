#include "Vevuvez/Covers/CoverCache.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/FNV1a.hpp"
#include "VevuvezKit/Store/BookIDs.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

constexpr double draftLifetimeSeconds = 259'200;  // three days
constexpr double notificationSpacingSeconds = 2;

struct Shared {
    std::mutex lock;
    std::set<int64_t> present, missing, requested;
    std::deque<int64_t> queue;
    bool isFetching = false;
    std::vector<std::function<void()>> listeners;
    // Moves on whenever what the folder holds may belong to another library: a fetch started
    // before then writes and marks nothing.
    uint64_t generation = 0;
    std::weak_ptr<LibraryStore> installed;
    std::optional<int64_t> inFlight;
    bool inFlightForgotten = false;
    std::function<double()> clock, wallClock;
    // When arrivals were last told, by any fetch task: one that starts as another's queue drains
    // keeps the spacing rather than telling at once.
    double lastNotified = -std::numeric_limits<double>::infinity();
    double pause = 0.004;
    int tasks = 0;  // fetch and prune tasks running
    std::condition_variable idle;
    // Set once the program's end has stopped waiting for the tasks: what a task still holds is
    // kept to the very end rather than closed while the program is being torn down.
    bool exiting = false;
    std::vector<std::shared_ptr<LibraryStore>> keptToTheEnd;
    std::function<void()> pruneHold;
    std::function<void()> pruneReading;
};

Shared& shared() {
    static auto* s = new Shared;  // lives as long as the tasks that may still hold it
    return *s;
}

double now(Shared& s) {
    if (s.clock) return s.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Cover work gives way to everything else on the computer.
void lowerPriority() {
    sched_param none{};
    if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none) != 0) ::setpriority(PRIO_PROCESS, ::gettid(), 19);
}

std::optional<std::string> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

bool writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

void notifyListeners() {
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard<std::mutex> held(shared().lock);
        copy = shared().listeners;
    }
    ui::post([copy] {
        for (const auto& listener : copy) listener();
    });
}

// The library's connections close before the task counts as ended, unless the program's end has
// stopped waiting for it.
void taskEnded(std::shared_ptr<LibraryStore>& store, std::shared_ptr<LibraryStore>& installed) {
    auto& s = shared();
    {
        std::lock_guard<std::mutex> held(s.lock);
        if (s.exiting) {
            s.keptToTheEnd.push_back(std::move(store));
            s.keptToTheEnd.push_back(std::move(installed));
        }
    }
    store.reset();
    installed.reset();
    std::lock_guard<std::mutex> held(s.lock);
    --s.tasks;
    s.idle.notify_all();
}

bool toldToStop(uint64_t generation) {
    auto& s = shared();
    std::lock_guard<std::mutex> held(s.lock);
    return s.generation != generation;
}

void fetchLoop(std::shared_ptr<LibraryStore> installed, uint64_t generation, std::filesystem::path folder) {
    lowerPriority();
    std::shared_ptr<LibraryStore> store = workerStore(installed);
    auto& s = shared();
    bool owed = false;
    // The clock's reading at the last arrival, which an owed notice at the end is told at.
    double lastArrival = 0;
    for (;;) {
        int64_t id = 0;
        {
            std::unique_lock<std::mutex> held(s.lock);
            if (s.generation != generation) break;
            if (s.queue.empty()) {
                s.isFetching = false;
                if (owed) s.lastNotified = lastArrival;
                held.unlock();
                if (owed) notifyListeners();
                break;
            }
            id = s.queue.front();
            s.queue.pop_front();
            s.inFlight = id;
            s.inFlightForgotten = false;
        }
        const auto file = folder / (std::to_string(id) + ".jpg");
        // The file may have appeared since the id was queued.
        std::optional<std::string> bytes = readBytes(file);
        bool fromDisk = bool(bytes);
        if (!bytes) {
            try {
                if (auto cover = store ? store->bookCover(id) : std::nullopt; cover && !cover->empty())
                    bytes = std::string(cover->begin(), cover->end());
            } catch (const std::exception&) {
                // No picture, as a book without one.
            }
        }
        // Written under another name and put in place only if the cache still wants it.
        const auto part = file.parent_path() / (".fetch-" + std::to_string(id));
        bool written = fromDisk || (bytes && writeBytes(part, *bytes));
        bool fetched = false;
        {
            std::lock_guard<std::mutex> held(s.lock);
            s.inFlight.reset();
            std::error_code ignored;
            if (s.generation != generation) {
                if (!fromDisk) std::filesystem::remove(part, ignored);
                if (std::find(s.queue.begin(), s.queue.end(), id) == s.queue.end()) s.requested.erase(id);
                break;
            }
            s.requested.erase(id);
            if (s.inFlightForgotten) {
                if (!fromDisk) std::filesystem::remove(part, ignored);
                continue;
            }
            if (written && !fromDisk) {
                std::filesystem::rename(part, file, ignored);
                if (ignored) {
                    written = false;
                    std::filesystem::remove(part, ignored);
                }
            }
            fetched = written;
            (fetched ? s.present : s.missing).insert(id);
        }
        if (fetched || owed) {
            double t = now(s);
            lastArrival = t;
            bool tell = false;
            {
                std::lock_guard<std::mutex> held(s.lock);
                tell = t - s.lastNotified > notificationSpacingSeconds;
                if (tell) s.lastNotified = t;
            }
            if (tell) notifyListeners();
            owed = !tell;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(s.pause));
    }
    taskEnded(store, installed);
}

// A task still running when the program ends would read a library that is being torn down, so
// the end tells the tasks to stop, which they do at their next book or file, and waits (a little)
// for them. A task the computer gives no time to may outlive the wait: it reads only what is never
// destroyed (the shared state, its own copy of the folder, the stores it holds and keeps).
void stopTasksAtExit() {
    static const bool registered = [] {
        std::atexit([] {
            auto& s = shared();
            std::unique_lock<std::mutex> held(s.lock);
            ++s.generation;
            s.idle.wait_for(held, std::chrono::seconds(5), [&] { return s.tasks == 0; });
            s.exiting = true;
        });
        return true;
    }();
    (void)registered;
}

// Called with the lock held, so two misses never start two tasks.
void startFetching(Shared& s, const std::shared_ptr<LibraryStore>& store) {
    stopTasksAtExit();
    s.isFetching = true;
    ++s.tasks;
    std::thread(fetchLoop, store, s.generation, CoverCache::coversFolder()).detach();
}

// Books between two looks at whether the task is to stop, while it reads the library's.
constexpr int64_t booksBetweenStopChecks = 256;

void pruneFolder(std::shared_ptr<LibraryStore> installed, uint64_t generation, std::filesystem::path folder,
                 std::function<void()> hold, std::function<void()> reading) {
    lowerPriority();
    if (hold) hold();
    std::shared_ptr<LibraryStore> store;
    if (toldToStop(generation)) return taskEnded(store, installed);
    std::optional<std::set<int64_t>> known;
    store = workerStore(installed);
    if (store && !store->isRemote()) {
        try {
            // Ids alone, row by row: on a large library at idle priority the read is long, and
            // a task told to stop leaves it at once (rather than with the last of 18,000 books).
            std::set<int64_t> ids;
            bool stopped = false;
            forEachBookID(*store, [&](int64_t id) {
                if (ids.size() % booksBetweenStopChecks == 0 && toldToStop(generation)) {
                    stopped = true;
                    return false;
                }
                if (reading) reading();
                ids.insert(id);
                return true;
            });
            if (!stopped) known = std::move(ids);
        } catch (const std::exception&) {
            // Unknown: no numbered file is deleted this time.
        }
    }
    double nowSeconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    {
        std::lock_guard<std::mutex> held(shared().lock);
        if (shared().wallClock) nowSeconds = shared().wallClock();
    }
    std::vector<int64_t> gone;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (toldToStop(generation)) break;
        const auto& path = entry.path();
        if (path.extension() != ".jpg") continue;
        const std::string name = path.stem().string();
        std::error_code ignored;
        if (name.rfind("draft-", 0) == 0) {
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) continue;
            double modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
            if (nowSeconds - modified > draftLifetimeSeconds) std::filesystem::remove(path, ignored);
            continue;
        }
        if (name.size() >= 2 && (name.ends_with("-s") || name.ends_with("-m"))) {
            std::filesystem::remove(path, ignored);
            continue;
        }
        if (!known) continue;
        size_t digits = (!name.empty() && (name[0] == '+' || name[0] == '-')) ? 1 : 0;
        if (digits == name.size() || name.find_first_not_of("0123456789", digits) != std::string::npos) continue;
        int64_t id = 0;
        try {
            id = std::stoll(name);
        } catch (const std::exception&) {
            continue;
        }
        if (known->count(id)) continue;
        std::filesystem::remove(path, ignored);
        gone.push_back(id);
    }
    if (!gone.empty()) {
        auto& s = shared();
        std::lock_guard<std::mutex> held(s.lock);
        for (int64_t id : gone) {
            s.present.erase(id);
            s.missing.erase(id);
        }
    }
    taskEnded(store, installed);
}

std::string hex(uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return out;
}

}  // namespace

std::filesystem::path CoverCache::coversFolder() {
    // Never destroyed, as the shared state: the program's end must not pull it from under a task.
    static const auto* folder = [] {
        auto* made = new std::filesystem::path(LibraryStore::supportFolder() / "Covers");
        std::error_code ignored;
        std::filesystem::create_directories(*made, ignored);
        ::chmod(made->c_str(), 0700);
        return made;
    }();
    return *folder;
}

std::filesystem::path CoverCache::coverFile(int64_t bookID) {
    return coversFolder() / (std::to_string(bookID) + ".jpg");
}

std::optional<std::filesystem::path> CoverCache::cachedCover(int64_t bookID, const std::shared_ptr<LibraryStore>& fetch,
                                                             bool urgent) {
    auto file = coverFile(bookID);
    auto& s = shared();
    std::lock_guard<std::mutex> held(s.lock);
    if (s.present.count(bookID)) return file;
    if (s.missing.count(bookID)) return std::nullopt;
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
        s.present.insert(bookID);
        return file;
    }
    if (!fetch) return std::nullopt;
    if (s.requested.insert(bookID).second) {
        if (urgent)
            s.queue.push_front(bookID);
        else
            s.queue.push_back(bookID);
        if (!s.isFetching) startFetching(s, fetch);
    }
    return std::nullopt;
}

void CoverCache::prepareCoversFolder(const std::string& identity, const std::shared_ptr<LibraryStore>& store) {
    const auto marker = coversFolder() / ".library";
    auto text = readBytes(marker);
    if (!text || *text != identity) {
        clear();
        platform::writeFileAtomically(
            marker, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(identity.data()), identity.size()));
    }
    auto& s = shared();
    {
        std::lock_guard<std::mutex> held(s.lock);
        // Fetches already under way belong to the store that was installed before.
        if (s.installed.lock() != store) {
            ++s.generation;
            s.isFetching = false;
            s.installed = store;
            if (!s.queue.empty() && store) startFetching(s, store);
        }
        if (!store) return;
        stopTasksAtExit();
        ++s.tasks;
        std::thread(pruneFolder, store, s.generation, coversFolder(), s.pruneHold, s.pruneReading).detach();
    }
}

void CoverCache::forget(int64_t bookID) {
    auto& s = shared();
    {
        std::lock_guard<std::mutex> held(s.lock);
        s.present.erase(bookID);
        s.missing.erase(bookID);
        if (s.inFlight == bookID) s.inFlightForgotten = true;
    }
    std::error_code ignored;
    std::filesystem::remove(coverFile(bookID), ignored);
}

void CoverCache::cancelPendingFetches() {
    auto& s = shared();
    std::lock_guard<std::mutex> held(s.lock);
    for (int64_t id : s.queue) s.requested.erase(id);
    s.queue.clear();
}

void CoverCache::clear() {
    auto& s = shared();
    {
        std::lock_guard<std::mutex> held(s.lock);
        s.present.clear();
        s.missing.clear();
        s.requested.clear();
        s.queue.clear();
        // A fetch under way may hold the old library's picture: it is dropped, and the next miss
        // starts a task of its own.
        ++s.generation;
        s.isFetching = false;
    }
    std::error_code error;
    std::vector<std::filesystem::path> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(coversFolder(), error))
        if (entry.path().extension() == ".jpg") pictures.push_back(entry.path());
    for (const auto& picture : pictures) std::filesystem::remove(picture, error);
}

void CoverCache::addArrivalListener(std::function<void()> listener) {
    auto& s = shared();
    std::lock_guard<std::mutex> held(s.lock);
    s.listeners.push_back(std::move(listener));
}

std::optional<std::filesystem::path> CoverCache::draftFile(const std::string& bytes) {
    const uint64_t hash = FNV1a64::of(bytes);
    auto file = coversFolder() / ("draft-" + hex(hash) + ".jpg");
    std::error_code error;
    if (std::filesystem::exists(file, error)) return file;
    if (!writeBytes(file, bytes)) return std::nullopt;
    return file;
}

bool CoverCache::State::isPresent(int64_t id) const {
    return std::find(presentIDs.begin(), presentIDs.end(), id) != presentIDs.end();
}
bool CoverCache::State::isMissing(int64_t id) const {
    return std::find(missingIDs.begin(), missingIDs.end(), id) != missingIDs.end();
}

CoverCache::State CoverCache::state() {
    auto& s = shared();
    std::lock_guard<std::mutex> held(s.lock);
    State out;
    out.present = s.present.size();
    out.missing = s.missing.size();
    out.requested = s.requested.size();
    out.queue.assign(s.queue.begin(), s.queue.end());
    out.isFetching = s.isFetching;
    out.presentIDs.assign(s.present.begin(), s.present.end());
    out.missingIDs.assign(s.missing.begin(), s.missing.end());
    return out;
}

void CoverCache::setClock(std::function<double()> clock) {
    std::lock_guard<std::mutex> held(shared().lock);
    shared().clock = std::move(clock);
}

void CoverCache::setWallClock(std::function<double()> clock) {
    std::lock_guard<std::mutex> held(shared().lock);
    shared().wallClock = std::move(clock);
}

void CoverCache::holdPruning(std::function<void()> hold) {
    std::lock_guard<std::mutex> held(shared().lock);
    shared().pruneHold = std::move(hold);
}

void CoverCache::watchPruneReading(std::function<void()> eachBook) {
    std::lock_guard<std::mutex> held(shared().lock);
    shared().pruneReading = std::move(eachBook);
}

void CoverCache::setPause(double seconds) {
    std::lock_guard<std::mutex> held(shared().lock);
    shared().pause = seconds;
}

bool CoverCache::waitUntilIdle(double seconds) {
    auto& s = shared();
    std::unique_lock<std::mutex> held(s.lock);
    return s.idle.wait_for(held, std::chrono::duration<double>(seconds), [&] { return s.tasks == 0; });
}

}  // namespace vevuvez::desktop
