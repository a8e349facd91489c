#pragma once

namespace vevuvez {

// For its scope, every connection of this process waiting for another's write lock (the busy
// timeout's wait of SQLiteDatabase) stops waiting at once and fails as busy: the lock's holder
// needs them to let go of what they hold first.
class CuttingWaits {
public:
    CuttingWaits();
    ~CuttingWaits();
    CuttingWaits(const CuttingWaits&) = delete;
    CuttingWaits& operator=(const CuttingWaits&) = delete;
};

}  // namespace vevuvez
