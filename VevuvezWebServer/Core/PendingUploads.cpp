/*
 * Covers wait in memory and backups as files on disk, each under a random key that a later request
 * brings back. A backup takes two steps: writeBackupFile puts the bytes in the uploads' folder and
 * returns the path, then addBackup registers that path with its expiry. Pruning goes by the
 * registered entries, so a file written but never registered stays until deleteBackupFile or the
 * destructor removes it. One mutex guards both maps and the folder's path; the methods ending in
 * Locked expect it held, as a std::mutex can't be taken twice by one thread.
 */
#include "VevuvezWebServer/Core/PendingUploads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezWebServer/Core/Expiring.hpp"
#include "VevuvezWebServer/Core/Tokens.hpp"

namespace vevuvez::web {

std::string PendingUploads::addCover(Bytes data, Date now) {
    std::lock_guard guard(lock_);
    pruneExpired(covers_, now);
    std::string key = randomHex(12);
    covers_[key] = Cover{std::move(data), now.adding(3600)};
    return key;
}

std::optional<Bytes> PendingUploads::cover(const std::string& key) const {
    std::lock_guard guard(lock_);
    auto it = covers_.find(key);
    if (it == covers_.end()) return std::nullopt;
    return it->second.data;
}

PendingUploads::~PendingUploads() {
    // The error_code overload keeps remove_all from throwing a filesystem error, which would end
    // the program if it left a destructor.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path PendingUploads::writeBackupFile(const Bytes& data) {
    std::lock_guard guard(lock_);
    auto failed = [](const std::filesystem::path& at) {
        // Reads errno when called, so it must be called before anything else that may change
        // errno.
        return FileError(at, std::error_code(errno, std::generic_category()));
    };
    if (folder_.empty()) {
        // Private to this process's user: nobody else can list, replace or read what waits here.
        std::string pattern = (std::filesystem::temp_directory_path() / "vevuvez-uploads-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place. folder_ is set only once it
        // succeeds, so after a failure the next upload tries again.
        if (!::mkdtemp(pattern.data())) throw failed(pattern);
        folder_ = pattern;
    }
    std::filesystem::path file = folder_ / ("vevuvez-restore-" + randomHex(8) + ".sqlite");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw failed(file);
    size_t written = 0;
    // One write may take only part: if 4096 of 10000 bytes are taken, the next asks for 5904 from
    // offset 4096.
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Built before close and unlink, which may overwrite errno.
            FileError error = failed(file);
            ::close(fd);
            ::unlink(file.c_str());
            throw error;
        }
        written += size_t(n);
    }
    ::close(fd);
    return file;
}

void PendingUploads::deleteLocked(const std::filesystem::path& file) {
    if (folder_.empty() || file.parent_path() != folder_) return;
    std::error_code ignored;
    // With what SQLite may have left beside it while the file was checked.
    for (const char* companion : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + companion, ignored);
}

void PendingUploads::deleteBackupFile(const std::filesystem::path& file) {
    std::lock_guard guard(lock_);
    deleteLocked(file);
}

void PendingUploads::pruneLocked(Date now) {
    for (auto it = backups_.begin(); it != backups_.end();) {
        // An upload ends at its expiry itself: added at 1000, it is still found at 4599 and gone
        // at 4600.
        if (it->second.expires.secondsSince1970 > now.secondsSince1970) {
            ++it;
            continue;
        }
        deleteLocked(it->second.location);
        it = backups_.erase(it);
    }
}

void PendingUploads::pruneBackups(Date now) {
    std::lock_guard guard(lock_);
    pruneLocked(now);
}

std::string PendingUploads::addBackup(std::filesystem::path location, std::optional<LibraryKey> libraryKey, Date now) {
    std::lock_guard guard(lock_);
    pruneLocked(now);
    std::string key = randomHex(12);
    backups_[key] = Upload{std::move(location), std::move(libraryKey), now.adding(backupLifetime)};
    return key;
}

std::optional<std::filesystem::path> PendingUploads::backup(const std::string& key, Date now) {
    std::lock_guard guard(lock_);
    pruneLocked(now);
    auto it = backups_.find(key);
    if (it == backups_.end()) return std::nullopt;
    return it->second.location;
}

std::optional<LibraryKey> PendingUploads::backupKey(const std::string& key, Date now) {
    std::lock_guard guard(lock_);
    pruneLocked(now);
    auto it = backups_.find(key);
    if (it == backups_.end()) return std::nullopt;
    return it->second.key;
}

void PendingUploads::removeBackup(const std::string& key) {
    std::lock_guard guard(lock_);
    auto it = backups_.find(key);
    if (it == backups_.end()) return;
    // Before the erase, which destroys the path held in the entry.
    deleteLocked(it->second.location);
    backups_.erase(it);
}

}  // namespace vevuvez::web
