#pragma once

// Book covers as files of this computer: the screens never show a cover straight from the library
// but ask the cache for a file, which a background task fetches one book at a time when it isn't
// there yet, telling the screens when covers have arrived. Process-wide, under one lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::desktop {

class CoverCache {
public:
    // "Covers" in the data folder, made (mode 0700: pupils' photos sit beside an encrypted
    // library) the first time the cache needs it.
    static std::filesystem::path coversFolder();
    static std::filesystem::path coverFile(int64_t bookID);

    // The cover's file when it is on disk; none while it isn't (or the book has none), in which
    // case a miss with a store queues the book for fetching. Never waits; user-interface thread.
    static std::optional<std::filesystem::path> cachedCover(int64_t bookID, const std::shared_ptr<LibraryStore>& fetch,
                                                            bool urgent = false);
    // Each time a store is installed: a folder that held another library's covers is emptied
    // first; then the folder is pruned in the background.
    static void prepareCoversFolder(const std::string& identity, const std::shared_ptr<LibraryStore>& store);
    static void forget(int64_t bookID);
    static void cancelPendingFetches();
    // Empties the cache and deletes every picture file; the folder's marker stays.
    static void clear();
    // Run on the user-interface thread when covers have arrived; never removed.
    static void addArrivalListener(std::function<void()> listener);

    // The picture file a screen shows for bytes held in memory: "draft-<FNV-1a hex>.jpg", written
    // when it isn't there already. None when it can't be written.
    static std::optional<std::filesystem::path> draftFile(const std::string& bytes);

    // ─── For tests and benchmarks ───
    struct State {
        size_t present = 0, missing = 0, requested = 0;
        std::vector<int64_t> queue;
        bool isFetching = false;
        bool isPresent(int64_t) const;
        bool isMissing(int64_t) const;
        std::vector<int64_t> presentIDs, missingIDs;
    };
    static State state();
    // The seconds the fetch task's notifications are timed by (a steady clock unless set), and
    // its pause between books.
    static void setClock(std::function<double()> clock);
    // Seconds since 1970 that the prune task ages drafts by (the system's clock unless set).
    static void setWallClock(std::function<double()> clock);
    static void setPause(double seconds);
    // Run by each prune task before it starts (none unless set), so a test can hold the task.
    static void holdPruning(std::function<void()> hold);
    // Run by each prune task at each book it reads from the library (none unless set), so a test
    // can hold the task inside its read.
    static void watchPruneReading(std::function<void()> eachBook);
    // Waits (bounded) until no fetch or prune task runs.
    static bool waitUntilIdle(double seconds);
};

}  // namespace vevuvez::desktop
