/*
 * Keeps library keys in files beside the libraries and holds the vault the whole process shares.
 * Saving turns a key into its recovery text, protects that for the current user and writes it;
 * loading takes the same steps backwards and gives none as soon as one fails.
 */
#include "VevuvezKit/Security/KeyVault.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "VevuvezKit/Core/FileError.hpp"
#include "platform/DataProtection/DataProtection.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace vevuvez {

namespace {

// A key file holds one protected recovery text; anything far larger is not one.
constexpr std::streamsize largestKeyFile = 64 * 1024;

std::optional<Bytes> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // One byte above the limit, so that a file that is too large shows itself: 65536 bytes pass,
    // 65537 are refused.
    Bytes content(size_t(largestKeyFile) + 1);
    in.read(reinterpret_cast<char*>(content.data()), std::streamsize(content.size()));
    // Only bad() counts as failure, because a file shorter than the buffer also sets the stream's
    // fail bit.
    if (in.bad()) return std::nullopt;
    std::streamsize got = in.gcount();
    if (got > largestKeyFile) return std::nullopt;
    content.resize(size_t(got));
    return content;
}

std::mutex sharedLock;
// Call with sharedLock held, since setShared replaces the pointer this refers to.
std::shared_ptr<KeyVault>& sharedSlot() {
    static std::shared_ptr<KeyVault> vault = std::make_shared<FileKeyVault>();
    return vault;
}

}  // namespace

std::optional<Bytes> dataProtection(ByteView data, bool protect) {
    auto protection = platform::DataProtection::currentUser();
    return protect ? protection.protect(data) : protection.unprotect(data);
}

std::optional<LibraryKey> FileKeyVault::loadKey(const std::string& libraryPath) const {
    auto content = readSmallFile(keyFilePath(libraryPath));
    if (!content) return std::nullopt;
    auto text = dataProtection(*content, false);
    if (!text) return std::nullopt;
    return LibraryKey::fromText(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

void FileKeyVault::saveKey(const LibraryKey& key, const std::string& libraryPath) {
    std::string text = key.recoveryText();
    auto sealed = dataProtection(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true);
    // Thrown before the file is touched, so an earlier key stays in place.
    if (!sealed) throw KeyVaultError("could not protect the key");
    std::string path = keyFilePath(libraryPath);
    if (auto error = platform::writeFileAtomically(path, *sealed)) throw FileError(path, error);
}

void FileKeyVault::deleteKey(const std::string& libraryPath) noexcept {
    // Passing an error code keeps remove() from throwing when it fails.
    std::error_code ignored;
    std::filesystem::remove(keyFilePath(libraryPath), ignored);
}

namespace KeyVaults {

std::shared_ptr<KeyVault> shared() {
    std::lock_guard lock(sharedLock);
    // Returns a copy of the pointer, so a caller's vault lives on even if setShared replaces it
    // meanwhile.
    return sharedSlot();
}

void setShared(std::shared_ptr<KeyVault> vault) {
    std::lock_guard lock(sharedLock);
    sharedSlot() = std::move(vault);
}

}  // namespace KeyVaults

}  // namespace vevuvez
