#pragma once

#include <memory>

#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Database/WaitCutting.hpp"

namespace vevuvez {

class LibraryStore;

// The check of a file larger than LibraryStore::checkedAtOnceBytes while the library is in use. Its
// own connection holds the file's write lock from its making to its end, so that nothing is written
// into a file the check may yet find damaged, by this process or another: writes wait for it
// (past the busy timeout they are refused as busy), reads go on beside it.
class LibraryCheck {
public:
    // Takes the write lock, waiting out a write under way as any write does; when another
    // program keeps it past the busy timeout the check runs without it. None for a library
    // that keeps nothing on disk or is on a server. Throws SQLiteError.
    static std::unique_ptr<LibraryCheck> begin(LibraryStore& store);
    // The same check holding no lock: it reads one snapshot of the file while writes go on beside
    // it (a server's sign-ins and desks just after its start), and a damage it finds is marked
    // once found. None as for begin. Throws SQLiteError.
    static std::unique_ptr<LibraryCheck> beside(LibraryStore& store);
    ~LibraryCheck();
    LibraryCheck(const LibraryCheck&) = delete;
    LibraryCheck& operator=(const LibraryCheck&) = delete;
    // PRAGMA quick_check as LibraryStore::passesQuickCheck() answers it, on one thread at a time;
    // writes are let through at once when it passes. When it fails they are refused as busy until
    // release(), so the stores can be marked damaged first without waiting for them. Throws
    // SQLiteError as LibraryStore::passesQuickCheck().
    bool passes();
    void release() noexcept;

private:
    LibraryCheck(std::unique_ptr<SQLiteDatabase> db, bool holdsWrites)
        : db_(std::move(db)), holdsWrites_(holdsWrites) {}
    std::unique_ptr<SQLiteDatabase> db_;
    bool holdsWrites_ = true;
    // Once the check failed: the writes waiting give up as busy, so the stores can be marked.
    std::unique_ptr<CuttingWaits> cut_;
};

}  // namespace vevuvez
