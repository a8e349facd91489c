#include "VevuvezWebServer/Core/PendingUploads.hpp"

#include "VevuvezWebServer/Core/Expiring.hpp"
#include "VevuvezWebServer/Core/Tokens.hpp"

namespace vevuvez::web {

namespace {

template <class Map>
std::optional<typename Map::mapped_type> found(const Map& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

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

std::string PendingUploads::addBackup(std::filesystem::path location, std::optional<LibraryKey> libraryKey) {
    std::lock_guard guard(lock_);
    std::string key = randomHex(12);
    backups_[key] = std::move(location);
    if (libraryKey) backupKeys_[key] = std::move(*libraryKey);
    return key;
}

std::optional<std::filesystem::path> PendingUploads::backup(const std::string& key) const {
    std::lock_guard guard(lock_);
    return found(backups_, key);
}

std::optional<LibraryKey> PendingUploads::backupKey(const std::string& key) const {
    std::lock_guard guard(lock_);
    return found(backupKeys_, key);
}

}  // namespace vevuvez::web
