#include <sqlcipher/sqlite3.h>

#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

std::shared_ptr<LibraryStore> LibraryStore::openReader() const {
    if (remote_ || keepsNothingOnDisk_) return nullptr;
    const char* file = sqlite3_db_filename(db_.handle(), "main");
    if (!file || !*file) return nullptr;
    return std::make_shared<LibraryStore>(std::string(file), libraryKey_, SQLiteDatabase::Access::readOnly);
}

std::shared_ptr<LibraryStore> LibraryStore::openWriter() const {
    if (remote_ || keepsNothingOnDisk_) return nullptr;
    const char* file = sqlite3_db_filename(db_.handle(), "main");
    if (!file || !*file) return nullptr;
    return std::make_shared<LibraryStore>(std::string(file), libraryKey_);
}

void LibraryStore::readConsistently(const std::function<void()>& body) {
    if (remote_ || db_.inTransaction()) return body();
    db_.execute("BEGIN");
    try {
        body();
    } catch (...) {
        try {
            db_.execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    db_.execute("COMMIT");
}

}  // namespace vevuvez
